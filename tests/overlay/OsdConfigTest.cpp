// The overlay board's configuration: the exchange against the virtual overlay board on a real
// pseudo-terminal, the dialog, and `tvex overlay get|store` against tvex-sim.

#include "link/ComPort.h"
#include "link/ComPortNames.h"
#include "link/PortSettings.h"
#include "overlay/OsdDlg.h"
#include "overlay/OsdExchange.h"
#include "record/Prompt.h"
#include "sim/SimLine.h"
#include "sim/SimOsdBoard.h"
#include "sim/VirtualBoard.h"

#include "link/LinkTestSupport.h"
#include "link/PtyBoard.h"
#include "support/RunProgram.h"
#include "support/SimProcess.h"
#include "support/TempDir.h"

#include <QComboBox>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace {

// The overlay board behind a pseudo-terminal bound to a COM number.
class OsdExchangeTest : public ::testing::Test {
protected:
    // Runs before every test, so each test's COM bindings start from ResetLinkState instead of
    // from whatever an earlier test left behind.
    void SetUp() override { ResetLinkState(); }

    // Builds the board from the given options, hangs it on the simulated line and plugs the line
    // in; ConnectionFailuresSayWhy skips this so that it can put a different board, or none, at
    // the far end.
    void Attach(const CSimOsdOptions& options = {})
    {
        m_Board = std::make_unique<CSimOsdBoard>(options);
        m_Line.Attach(m_Board.get());
        Plug();
    }
    // Wraps the line's end in a pseudo-terminal and binds its path to a COM number; the exchange
    // functions below reach the board only through that number.
    void Plug()
    {
        m_Pty = std::make_unique<CPtyBoard>(SimLineEndOf(m_Line));
        ASSERT_TRUE(m_Pty->Ok());
        m_Number = BindComPort(m_Pty->Path(), false);
        ASSERT_GT(m_Number, 0);
    }
    // Reads the board's stored text while holding the line's lock, the same lock used when
    // Received() packets are read in the playback tests.
    std::string Stored()
    {
        auto lock = m_Line.Lock();
        return m_Board->StoredConfig();
    }
    // The command lines the board received, in order.
    std::vector<std::string> Commands()
    {
        std::vector<std::string> out;
        for (const CSimReceived& item : m_Line.Received())
            out.push_back(item.Data);
        return out;
    }

    // m_Prompt is declared before m_Port because m_Port keeps it; members are built in declaration
    // order, so moving it below would hand m_Port an unbuilt prompt.
    CRecordingPrompt m_Prompt;
    CSimLine m_Line{CSimLineOptions{}};
    std::unique_ptr<CSimOsdBoard> m_Board;
    std::unique_ptr<CPtyBoard> m_Pty;
    CComPort m_Port{kOsdDeviceName, m_Prompt};
    int m_Number = 0;
};

// Every ready-made text and one typed text are stored, read back, and compared, both as
// OsdGetConfig returns them and as the board holds them.
TEST_F(OsdExchangeTest, EveryReadyMadeConfigurationAndACustomOneGoesRoundTrip)
{
    Attach();
    std::vector<std::string> texts;
    for (const OsdPreset& preset : OsdPresets())
        texts.push_back(preset.Text);
    // Typed in the dialog's edit with line feeds only, and the longest line the board takes.
    texts.push_back("10 100 MY ROCKET\n-14 9 %5aft\n" + std::string(79, 'x') + "\n");
    for (const std::string& text : texts) {
        // OsdStoreConfig opens and closes the port itself; the check after it shows no handle
        // stays open between the store and the get.
        ASSERT_TRUE(OsdStoreConfig(m_Port, m_Number, m_Prompt, text)) << text;
        EXPECT_FALSE(m_Port.IsOpen());
        std::string back;
        ASSERT_TRUE(OsdGetConfig(m_Port, m_Number, m_Prompt, back));
        std::string expected = text;
        // Builds the expected reply by putting '\r' before each bare '\n', because the board gives
        // back CRLF line ends: "A\nB\n" becomes "A\r\nB\r\n", and i += 2 steps past the inserted
        // '\r' and its '\n'.
        for (size_t i = 0; (i = expected.find('\n', i)) != std::string::npos; i += 2)
            if (i == 0 || expected[i - 1] != '\r')
                expected.insert(i, "\r");
        EXPECT_EQ(back, expected);
        EXPECT_EQ(Stored(), expected);
    }
    // No round trip, presets or custom, may show the user any message.
    EXPECT_TRUE(m_Prompt.Texts().empty());
}

TEST_F(OsdExchangeTest, StoringGpsSendsTheLinesThenStore)
{
    Attach();
    ASSERT_TRUE(OsdStoreConfig(m_Port, m_Number, m_Prompt, OsdPresets()[6].Text));
    // The order of the exchange: a version query, "conf 0", one "line" command per configuration
    // line with its line end removed, then "store".
    EXPECT_EQ(Commands(), (std::vector<std::string>{"v", "conf 0", "line 20 200 TVEX", "line -14 9 %36o %26l", "store"}));
}

TEST_F(OsdExchangeTest, ARefusedLineStopsTheLinesAndSaysTheBoardIsIncomplete)
{
    CSimOsdOptions options;
    // With room for only two lines, the board answers the third "line" with an error; the expected
    // commands show that "store" is still sent after the refused line.
    options.MaxLines = 2;
    Attach(options);
    EXPECT_EQ(OsdStoreConfig(m_Port, m_Number, m_Prompt, OsdPresets()[5].Text), EngineStatus::Partial);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"v", "conf 0", "line 20 200 TVEX", "line -24 9 %31ts %5aft %3sMPH %21gG",
                                                    "line -19 9   Max: %5Aft %3SMPH %21GG", "store"}));
    ASSERT_EQ(m_Prompt.Texts().size(), 1u);
    // The line is numbered from 1 and the board's reply is quoted in the message.
    EXPECT_EQ(m_Prompt.Texts()[0], "The OSD board did not take line 3 (\"*ERROR: configuration full\"); the lines after "
                                   "it were not sent.\nThe configuration on the board is incomplete.");
    EXPECT_FALSE(m_Port.IsOpen());
}

// Refused before the board is touched: the board receives nothing at all.
TEST_F(OsdExchangeTest, TextTheBoardCannotTakeIsRefusedBeforeAnythingIsSent)
{
    Attach();
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"20 200 TVEX\r\n" + std::string(80, 'x') + "\r\n",
         "Line 2 of the configuration is longer than 79 characters; the OSD board cannot take it."},
        {"20 200 T\tVEX\r\n", "Line 1 of the configuration holds a character the OSD board cannot take."},
        {"20 200 TVEX \xC3\xA9\r\n", "Line 1 of the configuration holds a character the OSD board cannot take."},
    };
    // The three cases are an 80-character line (one over the limit), a tab, and bytes above 0x7F;
    // each message counts lines from 1.
    for (const auto& c : cases) {
        // Cleared per case, so each message is checked on its own.
        m_Prompt.Clear();
        EXPECT_FALSE(OsdStoreConfig(m_Port, m_Number, m_Prompt, c.text));
        EXPECT_EQ(m_Prompt.Texts(), std::vector<std::string>{c.message});
    }
    // An empty command list shows the checks happen before the port is ever opened.
    EXPECT_TRUE(Commands().empty());
    EXPECT_FALSE(m_Port.IsOpen());
}

TEST_F(OsdExchangeTest, ConnectionFailuresSayWhy)
{
    // The cable on the TVEX board.
    CVirtualBoard tvex(SimDefaultOptions(SimModel::Zeta), CSimFlight{});
    // Takes the OSD board off m_Line, so the Plug() further down leaves a line that nothing
    // answers.
    m_Line.Attach(nullptr);
    m_Pty = std::make_unique<CPtyBoard>(SimBoardEndOf(tvex));
    m_Number = BindComPort(m_Pty->Path(), false);
    std::string text;
    EXPECT_EQ(OsdGetConfig(m_Port, m_Number, m_Prompt, text), EngineStatus::NotFound);
    // Nothing answers at all.
    Plug();
    EXPECT_EQ(OsdStoreConfig(m_Port, m_Number, m_Prompt, OsdPresets()[0].Text), EngineStatus::NotFound);
    // The USB bridge cannot reach an expansion board.
    EXPECT_EQ(OsdGetConfig(m_Port, PORT_USB, m_Prompt, text), EngineStatus::NotFound);
    EXPECT_EQ(m_Prompt.Texts(),
              (std::vector<std::string>{
                  "Please remove the serial cable from the TVEX board, and connect it directly to the OSD board.",
                  "No OSD board detected.", "Please select a com port first"}));
    // All three failures carry the same title.
    for (const auto& m : m_Prompt.Messages())
        EXPECT_EQ(m.title, "Comm error");
    EXPECT_FALSE(m_Port.IsOpen());
}

TEST_F(OsdExchangeTest, ConnectReadsTheVersion)
{
    CSimOsdOptions options;
    options.Version = "2.31";
    Attach(options);
    std::string error;
    int version = 0;
    EXPECT_TRUE(ConnectOsd(m_Port, m_Number, error, &version));
    EXPECT_EQ(error, "");
    // The version text "2.31" comes back as the number 231.
    EXPECT_EQ(version, 231);
}

// A board that keeps answering "line?" must not keep the command running.
TEST_F(OsdExchangeTest, ReadingStopsAfterTheLineLimit)
{
    CSimOsdOptions options;
    options.Endless = true;
    Attach(options);
    std::string text;
    EXPECT_EQ(OsdGetConfig(m_Port, m_Number, m_Prompt, text), EngineStatus::Partial);
    EXPECT_EQ(m_Prompt.Texts(),
              std::vector<std::string>{"The OSD board sent more than 64 lines; reading stopped there."});
    // Exactly 64 copies of the board's repeated line are kept, so nothing past the limit is added
    // to the text.
    EXPECT_EQ(text.size(), 64 * std::string("-14 9 %36o %26l\r\n").size());
    EXPECT_FALSE(m_Port.IsOpen());
}

TEST_F(OsdExchangeTest, DialogListCustomTextGetAndStore)
{
    TestApp();
    Attach();
    // The dialog takes its COM number from this setting, not from a constructor argument.
    SetExpansionsPortSetting(m_Number);
    COsdDlg dlg(m_Prompt);
    // The dialog opens on the first ready-made text, shown with bare line feeds.
    EXPECT_EQ(dlg.Edit()->toPlainText(), "20 200 TVEX\n-14 9 %31ts %5aft\n");
    // Typing switches to "Custom"; a ready-made entry and "Custom" again bring the typed text back.
    dlg.Edit()->setPlainText("1 2 A\n");
    EXPECT_EQ(dlg.List()->currentIndex(), dlg.CustomIndex());
    dlg.List()->setCurrentIndex(6);
    EXPECT_EQ(dlg.Edit()->toPlainText(), "20 200 TVEX\n-14 9 %36o %26l\n");
    dlg.List()->setCurrentIndex(dlg.CustomIndex());
    EXPECT_EQ(dlg.Edit()->toPlainText(), "1 2 A\n");

    dlg.OnStore();
    EXPECT_EQ(Stored(), "1 2 A\r\n");
    dlg.List()->setCurrentIndex(1);
    // A text read back that is no ready-made entry selects "Custom", even though entry 1 was
    // picked just before.
    dlg.OnGet();
    EXPECT_EQ(dlg.Edit()->toPlainText(), "1 2 A\n");
    EXPECT_EQ(dlg.List()->currentIndex(), dlg.CustomIndex());
    EXPECT_TRUE(m_Prompt.Texts().empty());

    // With the expansions port on USB both buttons say so.
    SetExpansionsPortSetting(PORT_USB);
    dlg.OnGet();
    dlg.OnStore();
    EXPECT_EQ(m_Prompt.Texts(),
              (std::vector<std::string>{"Please select a com port first", "Please select a com port first"}));
}

const std::string kTvex = std::string(TVEX_BINARY_DIR) + "/cli/tvex";

// The "\\n" reaches tvex-sim as a backslash followed by n between the two lines; "get" prints them
// as two CRLF-ended lines.
TEST(OsdCliTest, GetAndStoreAgainstTheVirtualOverlayBoard)
{
    CTempDir dir;
    dir.UseAsConfigHome();
    CSimProcess sim({"--osd", "--osd-config", "5 5 HELLO\\n-14 9 %5aft"});
    ASSERT_TRUE(sim.IsRunning()) << sim.Error();
    ProgramResult r = RunProgram(kTvex, {"overlay", "get", "--port", sim.Path()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "5 5 HELLO\r\n-14 9 %5aft\r\n");

    // The file has LF line ends; the "get" after "store" shows the board now holds them with CRLF.
    WriteFileBytes(dir.File("osd.txt"), "20 200 TVEX\n-14 9 %36o %26l\n");
    r = RunProgram(kTvex, {"overlay", "store", "--port", sim.Path(), dir.File("osd.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    r = RunProgram(kTvex, {"overlay", "get", "--port", sim.Path()});
    EXPECT_EQ(r.out, "20 200 TVEX\r\n-14 9 %36o %26l\r\n");

    // "usb" as the port makes the command exit with status 1 and write the message to stderr.
    r = RunProgram(kTvex, {"overlay", "get", "--port", "usb"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Please select a com port first"), std::string::npos) << r.err;
}

// Started without "--osd", tvex-sim answers as the TVEX board, and "get" names that board in its
// error.
TEST(OsdCliTest, TheTvexBoardOnTheCableIsNamed)
{
    CTempDir dir;
    dir.UseAsConfigHome();
    CSimProcess sim({"--no-pacing"});
    ASSERT_TRUE(sim.IsRunning()) << sim.Error();
    const ProgramResult r = RunProgram(kTvex, {"overlay", "get", "--port", sim.Path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Please remove the serial cable from the TVEX board"), std::string::npos) << r.err;
}

} // namespace
