/*
 * Shows the about box and runs its Control+OK trick. The constructor lays out the labels, the OK
 * button and the manual link in a grid, puts the version into the format, and filters OK's input
 * events. showEvent centres the box over its owner's window. A click on OK works out whether
 * Control was held and passes that to OnOK. OnOK closes the box, or starts FlyAway, or, while the
 * icon is hidden, stops the flight and shows the icon again. FlyAway hides the icon and lets a
 * parentless copy climb the screen on timerEvent ticks until StopFlying deletes it.
 */
#include "shell/AboutDlg.h"

#include "shell/HyperLink.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimerEvent>
#include <QUrl>
#include <QVBoxLayout>

const char* const CAboutDlg::kVersionFormat = "Version %s\nCopyright (C) Velmor. All rights reserved.";

namespace {
// Two pixels every 10 ms is about 200 pixels a second, so an icon 600 pixels below the screen's
// top needs 300 ticks, roughly three seconds.
constexpr int kFlyStepPixels = 2;
constexpr int kFlyStepMs = 10;
} // namespace

CAboutDlg::CAboutDlg(IPrompt& prompt, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About TVEX"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    m_Icon = new QLabel(this);
    m_Icon->setObjectName(QStringLiteral("AboutIcon"));
    m_Icon->setPixmap(QIcon(QStringLiteral(":/tvex/tvex.svg")).pixmap(32, 32));
    m_Icon->setFixedSize(32, 32);
    auto* name = new QLabel(QStringLiteral("TVEX flight data workbench"), this);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    // The text is a format; the version goes into its "%s".
    m_Version = new QLabel(QString::fromLatin1(kVersionFormat), this);
    // QString::replace swaps every "%s" in the text for the build's version string, so the format
    // never reaches a printf-style call.
    m_Version->setText(m_Version->text().replace(QStringLiteral("%s"), QStringLiteral(TVEX_VERSION_TEXT)));
    auto* credit = new QLabel(QStringLiteral("For the TVEX flight data-acquisition board and its expansion boards."), this);
    credit->setWordWrap(true);
    m_Ok = new QPushButton(QStringLiteral("OK"), this);
    m_Ok->setDefault(true);
    m_Ok->installEventFilter(this);
    auto* visit = new QLabel(QStringLiteral("For more information, visit  "), this);
    visit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_Link = new CHyperLink(prompt, this);
    m_Link->setText(QStringLiteral("the TVEX user manual"));
    m_Link->Attach(ManualAddress(), CHyperLink::kAboutStyle);

    auto* layout = new QGridLayout(this);
    layout->addWidget(m_Icon, 0, 0, 3, 1, Qt::AlignTop);
    layout->addWidget(name, 0, 1);
    layout->addWidget(m_Version, 1, 1);
    layout->addWidget(credit, 2, 1);
    layout->addWidget(m_Ok, 0, 2, Qt::AlignTop);
    auto* linkRow = new QHBoxLayout;
    linkRow->addWidget(visit, 1);
    linkRow->addWidget(m_Link);
    linkRow->addStretch(1);
    layout->addLayout(linkRow, 3, 0, 1, 3);
    layout->setColumnStretch(1, 1);

    connect(m_Ok, &QPushButton::clicked, this, [this] {
        // Control counts if the filter saw it on the last press or release over OK, or if it is
        // held right now, which also covers activations the filter never sees. The flag is cleared
        // so that it cannot carry over into the next click.
        const bool control = m_ControlAtPress || (QGuiApplication::keyboardModifiers() & Qt::ControlModifier);
        m_ControlAtPress = false;
        OnOK(control);
    });
}

CAboutDlg::~CAboutDlg()
{
    // The flying label has no parent, so Qt would not delete it along with the dialog; this call
    // kills the timer and deletes the label.
    StopFlying();
}

QString CAboutDlg::ManualAddress()
{
    const QString installed = QDir(QCoreApplication::applicationDirPath())
                                  .absoluteFilePath(QStringLiteral("../" TVEX_MANUAL_RELATIVE "/index.html"));
    for (const QString& candidate :
         {installed, QStringLiteral(TVEX_MANUAL_INSTALLED "/index.html"), QStringLiteral(TVEX_MANUAL_SOURCE "/index.html")}) {
        // Candidates are tried in order: beside the executable, then the installed path, then the
        // source path. The first one that exists is returned as a file URL of its canonical path,
        // with any "..", such as the one in the executable-relative path, resolved.
        if (QFileInfo::exists(candidate))
            return QUrl::fromLocalFile(QFileInfo(candidate).canonicalFilePath()).toString();
    }
    // When no candidate exists, the installed path is returned anyway, so the link always has a
    // target.
    return QUrl::fromLocalFile(QStringLiteral(TVEX_MANUAL_INSTALLED "/index.html")).toString();
}

void CAboutDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (parentWidget()) {
        const QRect owner = parentWidget()->window()->frameGeometry();
        // Centres the box on the owner's top-level frame: an owner centre of (500, 400) and a
        // dialog rect centre of (150, 100) move the box to (350, 300). Without a parent, the
        // default placement stays.
        move(owner.center() - rect().center());
    }
}

bool CAboutDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Whether Control was down when OK was pressed, by mouse or key.
    if (watched == m_Ok) {
        if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonPress)
            m_ControlAtPress = (static_cast<QMouseEvent*>(event)->modifiers() & Qt::ControlModifier) != 0;
        else if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
            m_ControlAtPress = (static_cast<QKeyEvent*>(event)->modifiers() & Qt::ControlModifier) != 0;
    }
    // The event is never swallowed, so the button still sees every press, release and key.
    return QDialog::eventFilter(watched, event);
}

void CAboutDlg::OnOK(bool control)
{
    if (!control) {
        accept();
        return;
    }
    // A second Control+OK after a flight, finished or not, brings the icon back instead of flying
    // again.
    if (m_Icon->isHidden()) {
        StopFlying();
        m_Icon->show();
        return;
    }
    FlyAway();
}

void CAboutDlg::FlyAway()
{
    // Ends any earlier flight first, so its label and timer are never left behind.
    StopFlying();
    // A borderless copy of the icon rises from where the icon stands to the top of the screen.
    auto* flying = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    flying->setAttribute(Qt::WA_TranslucentBackground);
    flying->setAttribute(Qt::WA_ShowWithoutActivating);
    flying->setPixmap(m_Icon->pixmap());
    flying->resize(m_Icon->size());
    // The copy starts in global coordinates exactly over the icon it replaces.
    flying->move(m_Icon->mapToGlobal(QPoint(0, 0)));
    m_Flying = flying;
    m_Icon->hide();
    flying->show();
    m_FlyTimer = startTimer(kFlyStepMs);
}

void CAboutDlg::timerEvent(QTimerEvent* event)
{
    // Timers other than the flight's go to the base class.
    if (event->timerId() != m_FlyTimer || !m_Flying)
        return QDialog::timerEvent(event);
    const QScreen* screen = m_Flying->screen();
    const int top = screen ? screen->geometry().top() : 0;
    const QPoint at = m_Flying->pos();
    // Moving two pixels at a time can pass the top by one. From y 5 with the top at 0, the label
    // goes to 3, then 1, then -1, and is deleted on the next tick. The icon stays hidden
    // afterwards.
    if (at.y() <= top) {
        StopFlying();
        return;
    }
    m_Flying->move(at.x(), at.y() - kFlyStepPixels);
}

void CAboutDlg::StopFlying()
{
    // StopFlying treats 0 as no timer and resets the id and pointer, so it can be called
    // repeatedly, for example from OnOK and from the destructor.
    if (m_FlyTimer) {
        killTimer(m_FlyTimer);
        m_FlyTimer = 0;
    }
    delete m_Flying;
    m_Flying = nullptr;
}
