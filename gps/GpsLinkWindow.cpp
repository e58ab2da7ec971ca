/*
 * Pairs a GPS link with a non-modal log window. CWindowGpsLink builds the link and the window,
 * sends every log text the link reports into the window's read-only edit, and tears both down in
 * Finish. OpenGpsLink reads the Control key at the moment of opening to decide whether the window
 * shows, starts the link, and returns null when the start fails.
 */
#include "gps/GpsLinkWindow.h"

#include "record/Prompt.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

CGpsLinkWindow::CGpsLinkWindow(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint)
{
    setWindowTitle("GPS connection");
    setModal(false);
    m_Edit = new QPlainTextEdit(this);
    m_Edit->setReadOnly(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_Edit);
    resize(380, 200);
}

void CGpsLinkWindow::Append(const std::string& text)
{
    // The log's lines end in CR LF; the edit wants plain line ends.
    QString plain = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    plain.remove('\r');
    // The cursor moves to the end before inserting, so text lands after what is shown even if the
    // user clicked elsewhere. It moves there again afterwards so the view follows the newest line.
    m_Edit->moveCursor(QTextCursor::End);
    m_Edit->insertPlainText(plain);
    m_Edit->moveCursor(QTextCursor::End);
    m_Edit->ensureCursorVisible();
}

CWindowGpsLink::CWindowGpsLink(QWidget* owner, CBoardPort& port, int version, IExecutor& executor, IPrompt& prompt,
                               IGpsMessageSink& sink, bool showLog, GpsLinkTiming timing)
    : m_Prompt(prompt), m_Link(port, version, executor, prompt, &sink, timing)
{
    m_Window = std::make_unique<CGpsLinkWindow>(owner);
    // The listener holds a raw pointer to the window. Finish clears the listener before it resets
    // the window, so no log text reaches a destroyed window.
    m_Link.SetLogListener([window = m_Window.get()](const std::string& text) { window->Append(text); });
    if (showLog)
        m_Window->show();
}

CWindowGpsLink::~CWindowGpsLink()
{
    Finish();
}

bool CWindowGpsLink::Start()
{
    return m_Link.Start();
}

void CWindowGpsLink::Finish()
{
    m_Link.Finish();
    if (m_Window && m_Window->isVisible())
        m_Prompt.Message("Press OK to close the GPS message window", "GPS finished", PromptIcon::Information);
    if (m_Window) {
        m_Link.SetLogListener({});
        m_Window->hide();
        m_Window.reset();
    }
}

std::unique_ptr<IGpsLink> OpenGpsLink(QWidget* owner, CBoardPort& port, int version, IExecutor& executor,
                                      IPrompt& prompt, IGpsMessageSink& sink)
{
    // The modifier state is queried now rather than taken from an event, so what shows the log is
    // Control held while the link opens.
    const bool control = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
    auto link = std::make_unique<CWindowGpsLink>(owner, port, version, executor, prompt, sink, control);
    if (!link->Start()) {
        // Finish runs even after a failed start, so the listener is cleared and the window
        // destroyed before the link object goes.
        link->Finish();
        return nullptr;
    }
    return link;
}
