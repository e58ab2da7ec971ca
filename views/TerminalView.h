#pragma once
// The "Term" page: a plain terminal on the board's port or the telemetry receiver's port. What
// the port sends is shown as text or hexadecimal bytes; what the user types or pastes is sent.
// The port is open only while the page is shown, is given up at once when another command
// opens a port, and the terminal restarts by itself when the board's USB cable comes back.

#include "link/BoardPort.h"
#include "link/TerminalLink.h"
#include "record/QtExecutor.h"
#include "views/TerminalText.h"
#include "views/TxtView.h"

#include <functional>
#include <memory>

class IPrompt;

class CTerminalView : public CTxtView, private ITerminalDisplay {
public:
    static constexpr int kBoardVendorId = 0x0403;
    static constexpr int kBoardProductId = 0xC7B8;
    static constexpr int kMaxPaste = CTerminalLink::kTransmitRing - 1;

    // Makes the board port (board true, opened with the release callback) or the receiver port.
    using PortFactory =
        std::function<std::unique_ptr<CBoardPort>(bool board, ::ReleaseCallback callback, void* context)>;

    explicit CTerminalView(IPrompt& prompt, QWidget* parent = nullptr);
    ~CTerminalView() override;

    int GetHeaderLineCount() override { return 0; }
    int GetLineCount() override { return m_Text.LineCount(); }
    void GetLine(std::string& text, int index) override;
    int GetMaxLineLength() override;
    int GetContextMenuId() override { return IDR_TERM_POPUP; }
    bool IsPageHidden() override { return !m_Added; }
    void OnPageShown(bool shown) override;
    void UpdateCommands() override;

    // The frame's "Add &terminal window" state; tells the tab window.
    void SetAdded(bool added);
    bool Added() const { return m_Added; }
    // What the release callback does besides stopping: the frame shows its graph page.
    void SetShowGraphPage(std::function<void()> show) { m_ShowGraphPage = std::move(show); }
    void SetPortFactory(PortFactory factory) { m_PortFactory = std::move(factory); }

    void StartTerminal(bool board);
    void StopTerminal();
    bool Running() const { return m_Link.Running(); }
    bool OnBoardPort() const { return m_BoardPort; }
    CBoardPort* Port() const { return m_Port.get(); }
    int WatchIndex() const { return m_WatchIndex; }
    bool HexDisplay() const { return m_Hex; }
    void SetHexDisplay(bool hex);
    void ClearScreen();
    // Queues text to send (typing and paste); returns the bytes queued.
    int Send(const QString& text);
    // "&Paste": the clipboard's text, at most as much as fits unsent (never above 1023 bytes).
    int Paste();
    int Unsent() const { return m_Link.Unsent(); }
    // Takes what the reader received so far (normally run by the reader's posted notice).
    void OnTerminalData();
    const CTerminalText& Text() const { return m_Text; }

    static void OnRelease(void* context);
    static void UsbArrival(int arrived, void* context);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // ITerminalDisplay
    void UpdateScrollSizes() override { CTxtView::UpdateScrollSizes(); }
    void MakeLineVisible(int n) override { CTxtView::MakeLineVisible(n); }
    void InvalidateLines(int first, int last) override { CTxtView::InvalidateLines(first, last); }
    void InvalidateAll() override;

    IPrompt& m_Prompt;
    CTerminalText m_Text;
    CQtExecutor m_Executor{this};
    CTerminalLink m_Link{m_Executor};
    std::unique_ptr<CBoardPort> m_Port;
    PortFactory m_PortFactory;
    std::function<void()> m_ShowGraphPage;
    bool m_BoardPort = true;
    bool m_Hex = false;
    bool m_Added = true;
    int m_WatchIndex = 0;
};
