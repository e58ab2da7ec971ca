/*
 * Drives CTerminalView inside a Qt application. UseFakePorts installs a port factory that builds
 * CFakePort objects and records each one with its board flag; for a board port that opens, it also
 * sets the release hook, as Open would. Tests feed bytes to the made ports and run the event loop
 * until lines appear. They check hex display and selection mapping, typing and pasting into the
 * send ring, switching ports, release by another command, waiting for a board's USB arrival, and a
 * session with a simulated board on the real ports. UsbWatchClear runs around each test so watches
 * do not carry over.
 */
#include "support/QtApp.h"
#include "link/BoardSession.h"
#include "link/PortSettings.h"
#include "link/UsbWatch.h"
#include "record/Prompt.h"
#include "support/SimProcess.h"
#include "support/TempDir.h"
#include "textviews/FakePort.h"
#include "views/TerminalView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <gtest/gtest.h>

namespace {
class TerminalViewTest : public ::testing::Test {
protected:
    // The suite shares a single test application, created once before its first test.
    static void SetUpTestSuite()
    {
        TestApplication();
    }
    void SetUp() override { UsbWatchClear(); }
    void TearDown() override { UsbWatchClear(); }

    // Ports made by the view, kept for inspection; opens says whether the next ones open.
    void UseFakePorts(CTerminalView& view)
    {
        // The lambda captures this, so opens is read each time a port is made; tests flip it
        // between starts.
        view.SetPortFactory([this](bool board, ReleaseCallback callback, void* context) {
            auto port = std::make_unique<CFakePort>(prompt, opens);
            if (board && opens)
                SetReleaseHook(callback, context);  // what Open does on success
            made.push_back({port.get(), board});
            return port;
        });
    }

    // Runs the event loop until done() or the time-out.
    static bool Wait(const std::function<bool()>& done, unsigned long timeoutMs = 5000)
    {
        const unsigned long start = TickCount();
        // Each pass handles events for up to 20 ms and then sleeps 2 ms. The result is false once
        // the time-out passes while done() is still false.
        while (!done()) {
            if (TickCount() - start > timeoutMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            SleepMs(2);
        }
        return true;
    }

    CRecordingPrompt prompt;
    bool opens = true;
    std::vector<std::pair<CFakePort*, bool>> made;
};

void Type(QWidget* target, int key, const QString& text)
{
    // The key event goes straight to the widget with its text, so no focus or window activation is
    // needed.
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &event);
}
} // namespace

TEST_F(TerminalViewTest, ReceivedBytesAppearAsLinesInAsciiAndHex)
{
    CTerminalView view(prompt);
    UseFakePorts(view);
    view.resize(500, 300);
    view.show();
    view.StartTerminal(true);
    ASSERT_TRUE(view.Running());
    made[0].first->Feed("AB\r\nCD");
    ASSERT_TRUE(Wait([&] { return view.LineText(1) == "CD"; }));
    // The CR LF stay in the line and render as two blanks after "AB".
    EXPECT_EQ(view.LineText(0), "AB  ");

    view.ClearScreen();
    made[0].first->Feed("0123456789");
    ASSERT_TRUE(Wait([&] { return view.LineText(0) == "0123456789"; }));
    EXPECT_EQ(view.GetMaxLineLength(), 10);
    // Columns 2 to 4 selected; hex display triples both the columns and the width.
    view.SetSelection({0, 2}, {0, 4});
    view.Action(ID_TERM_HEX)->trigger();
    EXPECT_TRUE(view.HexDisplay());
    // Ten bytes at three characters each give 30.
    EXPECT_EQ(view.LineText(0).size(), 30u);
    EXPECT_EQ(view.GetMaxLineLength(), 30);
    EXPECT_EQ(view.DocumentWidth(), 30 * view.CharWidth());
    EXPECT_EQ(view.SelectionStart(), (CTxtView::Place{0, 6}));
    EXPECT_EQ(view.SelectionEnd(), (CTxtView::Place{0, 12}));
    EXPECT_EQ(view.SelectedText(), "32 33 ");
    view.UpdateCommands();
    EXPECT_TRUE(view.Action(ID_TERM_HEX)->isChecked());
    EXPECT_FALSE(view.Action(ID_TERM_ASCII)->isChecked());
    view.Action(ID_TERM_HEX)->trigger();  // already on: nothing changes
    EXPECT_EQ(view.SelectionStart().column, 6);
    view.Action(ID_TERM_ASCII)->trigger();
    EXPECT_EQ(view.SelectionStart(), (CTxtView::Place{0, 2}));
    EXPECT_EQ(view.SelectionEnd(), (CTxtView::Place{0, 4}));
}

TEST_F(TerminalViewTest, TypingAndAPasteOfTwoThousandCharactersQueueAtMost1023Bytes)
{
    CTerminalView view(prompt);
    UseFakePorts(view);
    view.show();
    // Not running: typing goes nowhere.
    Type(&view, Qt::Key_V, "v");
    EXPECT_EQ(view.Unsent(), 0);

    view.StartTerminal(true);
    CFakePort* port = made.at(0).first;
    // With the gate closed, typed bytes stay counted as unsent instead of being written.
    port->SetGate(true);
    Type(&view, Qt::Key_V, "v");
    Type(&view, Qt::Key_Return, "\r");
    EXPECT_EQ(view.Unsent(), 2);
    // The clipboard holds 1990 'p', then two characters above ASCII, then 8 'q': 2000 characters
    // in all.
    QGuiApplication::clipboard()->setText(QString(1990, QLatin1Char('p')) + QString::fromUtf8("\u00e9\u20ac") +
                                          QString(8, QLatin1Char('q')));
    view.UpdateCommands();
    ASSERT_TRUE(view.Action(ID_EDIT_PASTE)->isEnabled());
    // Only the free room is filled: the two typed bytes are not overwritten.
    EXPECT_EQ(view.Paste(), 1021);
    EXPECT_EQ(view.Unsent(), 1023);
    port->SetGate(false);
    EXPECT_EQ(port->WaitWritten(1023), "v\r" + std::string(1021, 'p'));

    // With an empty ring a paste of 2000 characters queues 1023 bytes; wide characters
    // outside Latin-1 go as "?".
    ASSERT_TRUE(Wait([&] { return view.Unsent() == 0; }));
    port->SetGate(true);
    // On an empty ring, é becomes the single byte 0xE9 and € becomes '?'. 1021 'z' then fill the
    // remaining room, 1023 bytes in all.
    QGuiApplication::clipboard()->setText(QString::fromUtf8("\u00e9\u20ac") + QString(1998, QLatin1Char('z')));
    EXPECT_EQ(view.Paste(), 1023);
    port->SetGate(false);
    // Both pastes total 1023 + 1023 = 2046 bytes; substr(1023) takes the second one.
    const std::string written = port->WaitWritten(2046);
    EXPECT_EQ(written.substr(1023), "\xE9?" + std::string(1021, 'z'));
}

TEST_F(TerminalViewTest, ChoosingTheOtherPortClosesOneAndOpensTheOther)
{
    CTerminalView view(prompt);
    UseFakePorts(view);
    view.StartTerminal(true);
    ASSERT_EQ(made.size(), 1u);
    view.UpdateCommands();
    EXPECT_TRUE(view.Action(ID_TERM_TVEX_PORT)->isChecked());
    // Already on the board: nothing happens.
    view.Action(ID_TERM_TVEX_PORT)->trigger();
    EXPECT_EQ(made.size(), 1u);
    EXPECT_EQ(view.Port(), made[0].first);

    CFakePort* board = made[0].first;
    // Switching asks the factory for a second port with board false, and the view keeps running on
    // it.
    view.Action(ID_TERM_RECEIVER_PORT)->trigger();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_FALSE(made[1].second);
    EXPECT_EQ(view.Port(), made[1].first);
    EXPECT_FALSE(view.OnBoardPort());
    EXPECT_TRUE(view.Running());
    view.UpdateCommands();
    EXPECT_TRUE(view.Action(ID_TERM_RECEIVER_PORT)->isChecked());
    EXPECT_FALSE(view.Action(ID_TERM_TVEX_PORT)->isChecked());
    (void)board;  // deleted with its close; the view holds only the receiver now
    EXPECT_EQ(GetReleaseHook().context, nullptr);  // the board port's hook went with it
}

TEST_F(TerminalViewTest, AnotherCommandOpeningAPortTakesTheTerminalsPortAndShowsTheGraph)
{
    CTerminalView view(prompt);
    UseFakePorts(view);
    int graphShown = 0;
    view.SetShowGraphPage([&] { ++graphShown; });
    view.StartTerminal(true);
    ASSERT_TRUE(view.Running());
    // Starting on the board port registers the view itself as the hook's context.
    EXPECT_EQ(GetReleaseHook().context, &view);
    // Calling the hook stands for another command taking the port. The view stops, drops its port
    // and asks once for the graph page.
    CallReleaseHook();  // what the next Open of any port does
    EXPECT_FALSE(view.Running());
    EXPECT_EQ(view.Port(), nullptr);
    EXPECT_EQ(graphShown, 1);

    // Stopped by hiding the page: no hook is left pointing at the view.
    view.StartTerminal(true);
    // Hiding the page stops the terminal without showing the graph and clears the hook's callback.
    view.OnPageShown(false);
    EXPECT_EQ(view.Port(), nullptr);
    EXPECT_EQ(GetReleaseHook().callback, nullptr);
    EXPECT_EQ(graphShown, 1);
}

TEST_F(TerminalViewTest, ABoardThatIsNotThereIsAwaitedOnItsUsbArrival)
{
    CTerminalView view(prompt);
    UseFakePorts(view);
    // The first port fails to open, so the view is not running and keeps a nonzero watch index to
    // wait for the board.
    opens = false;
    view.OnPageShown(true);
    EXPECT_FALSE(view.Running());
    ASSERT_NE(view.WatchIndex(), 0);
    // Removals and other devices do nothing.
    UsbWatchNotify(0x0403, 0xC7B8, "A1", 0);
    UsbWatchNotify(0x0403, 0x6001, "A1", 1);
    EXPECT_EQ(made.size(), 1u);
    opens = true;
    // A matching arrival while ports open makes the second port, starts the terminal and resets
    // the watch index to zero.
    UsbWatchNotify(0x0403, 0xC7B8, "A1", 1);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_TRUE(view.Running());
    EXPECT_EQ(view.WatchIndex(), 0);
    // The kept text survives stopping and restarting.
    made[1].first->Feed("kept\r\n");
    ASSERT_TRUE(Wait([&] { return view.LineText(0) == "kept  "; }));
    // Hiding and showing the page stops and restarts the terminal, but the received lines stay.
    view.OnPageShown(false);
    view.OnPageShown(true);
    EXPECT_EQ(view.LineText(0), "kept  ");
}

TEST_F(TerminalViewTest, ASessionWithTheVirtualBoardShowsItsVersionLine)
{
    // Settings go to a temporary config home. The simulated board's port path is turned into a
    // port number and stored as the board port setting, so the view opens the real port.
    CTempDir dir;
    dir.UseAsConfigHome();
    QCoreApplication::setOrganizationName("Velmor");
    QCoreApplication::setApplicationName("TVEX");
    CSimProcess sim({"--model", "sigma", "--firmware", "3.5"});
    ASSERT_TRUE(sim.IsRunning()) << sim.Error();
    std::string error;
    const int number = PortNumberFromText(sim.Path(), false, error);
    ASSERT_GT(number, 0) << error;
    SetBoardPortSetting(number);

    CTerminalView view(prompt);  // the real ports, from the settings
    view.resize(600, 300);
    view.show();
    view.OnPageShown(true);
    // On failure, the last prompt text is printed to show why the start failed.
    ASSERT_TRUE(view.Running()) << (prompt.Texts().empty() ? "" : prompt.Texts().back());
    Type(&view, Qt::Key_V, "v");
    Type(&view, Qt::Key_Return, "\r");
    auto versionShown = [&] {
        for (int k = 0; k < view.GetLineCount(); ++k)
            if (view.LineText(k).rfind("*VERSION: T-VEX Sigma", 0) == 0)
                return true;
        return false;
    };
    ASSERT_TRUE(Wait(versionShown)) << view.LineText(0);
    // An unknown command gets the board's error line.
    for (QChar c : QString("hello\r"))
        Type(&view, 0, QString(c));
    ASSERT_TRUE(Wait([&] {
        for (int k = 0; k < view.GetLineCount(); ++k)
            if (view.LineText(k).rfind("*ERROR", 0) == 0)
                return true;
        return false;
    }));
    // Hiding the page releases the real port before the simulated process ends.
    view.OnPageShown(false);
    EXPECT_EQ(view.Port(), nullptr);
}
