/*
 * Wraps CGpsMaintenance in the page's three buttons and log text, and serves as the engine's view
 * and its timer. A button press first closes whatever runs, then opens a fresh board port through
 * the opener, and only then starts the engine. The engine's link opener uses that port. The port
 * is dropped once the engine reports that it is idle again.
 */
#include "gps/GpsMaintenancePanel.h"
#include "gps/GpsLinkWindow.h"
#include "link/BoardPort.h"
#include "record/Prompt.h"
#include "record/QtExecutor.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

CGpsMaintenancePanel::CGpsMaintenancePanel(IPrompt& prompt, BoardOpener opener, QWidget* parent)
    : QWidget(parent), m_Prompt(prompt), m_Opener(std::move(opener)), m_Executor(std::make_unique<CQtExecutor>(this))
{
    m_Capacity = new QPushButton(QStringLiteral("&Capacity"), this);
    m_Erase = new QPushButton(QStringLiteral("&Erase"), this);
    m_Cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    m_Cancel->setEnabled(false);
    for (QPushButton* b : {m_Capacity, m_Erase, m_Cancel})
        b->setAutoDefault(false);
    m_Log = new QPlainTextEdit(this);
    m_Log->setObjectName(QStringLiteral("gpsLog"));
    m_Log->setReadOnly(true);
    m_Log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_Capacity);
    buttons->addWidget(m_Erase);
    buttons->addStretch(1);
    buttons->addWidget(m_Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(buttons);
    layout->addWidget(m_Log, 1);

    auto open = [this](IGpsMessageSink& sink) -> std::unique_ptr<IGpsLink> {
        // With no port held, the opener yields null, which the engine records as an I/O failure.
        if (!m_Port)
            return nullptr;
        return OpenGpsLink(this, *m_Port, m_Version, *m_Executor, m_Prompt, sink);
    };
    m_Engine = std::make_unique<CGpsMaintenance>(m_Prompt, static_cast<IGpsTimer&>(*this), open,
                                                 static_cast<IGpsMaintenanceView*>(this));
    connect(&m_Timer, &QTimer::timeout, this, [this] { m_Engine->OnTimer(); });
    connect(m_Capacity, &QPushButton::clicked, this, [this] { Start(CGpsMaintenance::Capacity); });
    connect(m_Erase, &QPushButton::clicked, this, [this] { Start(CGpsMaintenance::Erase); });
    connect(m_Cancel, &QPushButton::clicked, this, [this] { m_Engine->Cancel(); });
}

CGpsMaintenancePanel::~CGpsMaintenancePanel()
{
    // Close runs before the engine is destroyed so that an erase still running shows its warning.
    // The engine goes before the port its link uses.
    m_Engine->Close();
    m_Engine.reset();
    m_Port.reset();
}

void CGpsMaintenancePanel::Start(int mode)
{
    // A port kept after a start that failed is given up first.
    m_Engine->Close();
    m_Port.reset();
    m_Port = m_Opener ? m_Opener(&m_Version) : nullptr;
    if (!m_Port)
        return;
    if (mode == CGpsMaintenance::Erase)
        m_Engine->StartErase();
    else
        m_Engine->StartCapacity();
}

void CGpsMaintenancePanel::OnGpsLogText(const std::string& text)
{
    // The whole text replaces the edit's content each time; moving the cursor to its end keeps the
    // newest line in view.
    m_Log->setPlainText(QString::fromStdString(text));
    QTextCursor cursor = m_Log->textCursor();
    cursor.movePosition(QTextCursor::End);
    m_Log->setTextCursor(cursor);
    m_Log->ensureCursorVisible();
}

void CGpsMaintenancePanel::OnGpsBusy(bool busy)
{
    m_Capacity->setEnabled(!busy);
    m_Erase->setEnabled(!busy);
    m_Cancel->setEnabled(busy);
    if (!busy) {
        // Possibly inside the link's delivery of a message: the port goes once that returns.
        QTimer::singleShot(0, this, [this] {
            if (m_Engine && m_Engine->GetMode() == CGpsMaintenance::Idle)
                m_Port.reset();
        });
    }
}

void CGpsMaintenancePanel::StartTimer(unsigned periodMs) { m_Timer.start(static_cast<int>(periodMs)); }
void CGpsMaintenancePanel::StopTimer() { m_Timer.stop(); }
