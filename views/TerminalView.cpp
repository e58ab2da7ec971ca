/*
 * A text view joins a port to CTerminalText. StartTerminal makes a port through m_PortFactory; on
 * success m_Link starts and its notices run OnTerminalData on this view's executor, which feeds
 * the received pieces to m_Text with this view as its ITerminalDisplay, and on failure a USB watch
 * is registered whose arrival starts again. StopTerminal undoes all of that and runs before each
 * start, when the page is hidden, on release and in the destructor. Typing and paste go through
 * Send into the link's transmit queue.
 */
#include "views/TerminalView.h"

#include "link/PortFactory.h"
#include "link/UsbWatch.h"
#include "record/Executor.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>

CTerminalView::CTerminalView(IPrompt& prompt, QWidget* parent) : CTxtView(parent), m_Prompt(prompt)
{
    // The receiver port is made without the callback and context, so only the board port reports a
    // release.
    m_PortFactory = [this](bool board, ::ReleaseCallback callback, void* context) {
        return board ? CreateBoardPort(m_Prompt, callback, context) : CreateReceiverPort(m_Prompt);
    };
    // Ctrl+V and Shift+Ins come through the frame's accelerators, like Copy's keys.
    AddCommand(ID_EDIT_PASTE, QStringLiteral("&Paste"), [this] { Paste(); });
    AddCommand(ID_EDIT_CLEAR, QStringLiteral("C&lear screen"), [this] { ClearScreen(); });
    AddCommand(ID_TERM_TVEX_PORT, QStringLiteral("&Tvex port"), [this] {
        // Choosing the port already open does nothing; otherwise StartTerminal stops the current
        // port and opens the chosen kind.
        if (!(m_Port && m_BoardPort))
            StartTerminal(true);
    })->setCheckable(true);
    AddCommand(ID_TERM_RECEIVER_PORT, QStringLiteral("R&eceiver port"), [this] {
        if (!(m_Port && !m_BoardPort))
            StartTerminal(false);
    })->setCheckable(true);
    AddCommand(ID_TERM_ASCII, QStringLiteral("&ASCII display"), [this] { SetHexDisplay(false); })->setCheckable(true);
    AddCommand(ID_TERM_HEX, QStringLiteral("&HEX display"), [this] { SetHexDisplay(true); })->setCheckable(true);
    OnInitialUpdate();
}

CTerminalView::~CTerminalView()
{
    // Stopping here takes down the link, the port, the USB watch and the release hook before the
    // view is gone.
    StopTerminal();
}

void CTerminalView::GetLine(std::string& text, int index)
{
    m_Text.LineText(index, m_Hex, text);
}

int CTerminalView::GetMaxLineLength()
{
    // Hex shows each byte as three characters, so the widest line triples.
    return m_Text.LongestLine() * (m_Hex ? 3 : 1);
}

void CTerminalView::InvalidateAll()
{
    viewport()->update();
}

void CTerminalView::SetAdded(bool added)
{
    m_Added = added;
    NotifyPageState();
}

void CTerminalView::OnPageShown(bool shown)
{
    // Hiding the page gives up the port; showing it reopens the kind chosen last.
    StopTerminal();
    if (shown)
        StartTerminal(m_BoardPort);
}

void CTerminalView::StartTerminal(bool board)
{
    StopTerminal();
    m_Port = m_PortFactory(board, &CTerminalView::OnRelease, this);
    // The kind is stored even when opening fails, so the USB arrival and the next showing retry
    // the same kind.
    m_BoardPort = board;
    if (!m_Port || !m_Port->IsOpen()) {
        // The port layer has told the user why; wait for the board to be plugged in.
        StopTerminal();
        m_WatchIndex = UsbWatchRegister(kBoardVendorId, kBoardProductId, std::string(), &CTerminalView::UsbArrival, this);
        return;
    }
    // The link posts through this view's executor: a notice for a view that is gone is dropped.
    m_Link.Start(*m_Port, [this] { OnTerminalData(); });
    UpdateCommands();
}

void CTerminalView::StopTerminal()
{
    if (m_WatchIndex) {
        UsbWatchUnregister(m_WatchIndex);
        m_WatchIndex = 0;
    }
    // Taken before Stop, which ends Running.
    const bool wasRunning = m_Link.Running();
    m_Link.Stop();
    // What the reader received before it stopped is still shown; the pieces stay valid
    // until the next start.
    if (wasRunning)
        OnTerminalData();
    if (m_Port) {
        if (m_Port->IsOpen())
            m_Port->Close();
        m_Port.reset();
    }
    // Nobody must call back into a terminal that holds no port (or no longer exists).
    if (GetReleaseHook().context == this)
        SetReleaseHook(nullptr, nullptr);
    UpdateCommands();
}

void CTerminalView::OnRelease(void* context)
{
    auto* view = static_cast<CTerminalView*>(context);
    // A release arriving after the terminal has already stopped is ignored.
    if (!view->m_Port)
        return;
    view->StopTerminal();
    if (view->m_ShowGraphPage)
        view->m_ShowGraphPage();
}

void CTerminalView::UsbArrival(int arrived, void* context)
{
    auto* view = static_cast<CTerminalView*>(context);
    // Only an arrival restarts, and only while no port is held.
    if (arrived && !view->m_Port)
        view->StartTerminal(view->m_BoardPort);
}

void CTerminalView::OnTerminalData()
{
    // Each piece is stamped with the tick at which it is taken here, and the pause rule of Append
    // compares these ticks.
    m_Link.TakePieces([this](const uint8_t* data, int n) { m_Text.Append(data, n, TickCount(), m_BoardPort, this); });
}

void CTerminalView::ClearScreen()
{
    // The selection is cleared because its places would point at lines that no longer exist.
    m_Text.Clear();
    ClearSelection();
    UpdateScrollSizes();
    viewport()->update();
}

void CTerminalView::SetHexDisplay(bool hex)
{
    if (hex == m_Hex)
        return;
    m_Hex = hex;
    // Columns scale by three between the modes: column 5 in ASCII becomes 15 in hex, and 16 in hex
    // gives 16 / 3 = 5, the byte whose pair it lies in. A line below 0 means no selection.
    Place start = SelectionStart(), end = SelectionEnd();
    if (end.line >= 0) {
        if (hex) {
            start.column *= 3;
            end.column *= 3;
        } else {
            start.column /= 3;
            end.column /= 3;
        }
        SetSelection(start, end);
    }
    UpdateScrollSizes();
    viewport()->update();
    UpdateCommands();
}

int CTerminalView::Send(const QString& text)
{
    if (!m_Link.Running())
        return 0;
    QByteArray bytes;
    // At most kMaxPaste bytes are sent; characters above 255 become '?', the others their Latin-1
    // byte.
    bytes.reserve(std::min<qsizetype>(text.size(), kMaxPaste));
    for (QChar ch : text) {
        if (bytes.size() >= kMaxPaste)
            break;
        bytes.push_back(ch.unicode() < 256 ? static_cast<char>(ch.unicode()) : '?');
    }
    return m_Link.Queue(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<int>(bytes.size()));
}

int CTerminalView::Paste()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard || !m_Link.Running())
        return 0;
    return Send(clipboard->text());
}

void CTerminalView::UpdateCommands()
{
    CTxtView::UpdateCommands();
    const bool running = m_Link.Running();
    if (QAction* a = Action(ID_EDIT_PASTE)) {
        // Paste is enabled only while the link runs and the clipboard holds text.
        const QMimeData* data = QGuiApplication::clipboard() ? QGuiApplication::clipboard()->mimeData() : nullptr;
        a->setEnabled(running && data && data->hasText());
    }
    if (QAction* a = Action(ID_TERM_TVEX_PORT))
        a->setChecked(m_Port && m_BoardPort);
    if (QAction* a = Action(ID_TERM_RECEIVER_PORT))
        a->setChecked(m_Port && !m_BoardPort);
    if (QAction* a = Action(ID_TERM_ASCII))
        a->setChecked(!m_Hex);
    if (QAction* a = Action(ID_TERM_HEX))
        a->setChecked(m_Hex);
}

void CTerminalView::keyPressEvent(QKeyEvent* event)
{
    // Navigation keys always scroll the view and are never sent, even while the link runs.
    switch (event->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        CTxtView::keyPressEvent(event);
        return;
    default:
        break;
    }
    // Any other key with text is sent and consumed while the link runs; otherwise the view handles
    // it.
    if (!event->text().isEmpty() && m_Link.Running()) {
        Send(event->text());
        event->accept();
        return;
    }
    CTxtView::keyPressEvent(event);
}
