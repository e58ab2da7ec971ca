// tvex config and tvex calibration against the tvex-sim program, as a user runs them.

#include "support/RunProgram.h"
#include "support/SimProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {
const std::string kTvex = std::string(TVEX_BINARY_DIR) + "/cli/tvex";

// Each test gets its own CTempDir, made the config home in SetUp before any tvex run, and every
// file the tests write is placed in it through m_Dir.File.
class ConfigCliTest : public ::testing::Test {
protected:
    void SetUp() override { m_Dir.UseAsConfigHome(); }
    // Runs the tvex binary as a separate process with these arguments; the tests read its exit
    // status, standard output and standard error from the returned ProgramResult.
    ProgramResult Tvex(const std::vector<std::string>& args) { return RunProgram(kTvex, args); }
    CTempDir m_Dir;
};

TEST_F(ConfigCliTest, ConfigGetPrintsTheLinesAndStoreTakesThemBack)
{
    // The Zeta simulator runs firmware 4.0, and the test reads the port it serves through
    // sim.Path().
    CSimProcess sim({"--model", "zeta", "--firmware", "4.0", "--no-pacing", "--restart-ms", "20"});
    // If the simulator did not start, the test stops here and prints the simulator's own error
    // instead of failing on every later command.
    ASSERT_TRUE(sim.IsRunning()) << sim.Error();
    ProgramResult r = Tvex({"config", "get", "--port", sim.Path()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The board's own description of its flight: 200 Hz, acceleration and pressure, smart recovery.
    ASSERT_EQ(r.out.rfind("c 200 192 12 ", 0), 0u) << r.out;
    // The search string starts with a newline, so gps, xmit, chan and pyro must follow the main
    // line directly and in this order.
    EXPECT_NE(r.out.find("\nc gps 0\nc xmit 0 10 0\nc chan 0\nc pyro "), std::string::npos) << r.out;
    // Firmware 4.0 prints no "c ign" line, so the pyro line is the only igniter line this test
    // edits.
    EXPECT_EQ(r.out.find("c ign"), std::string::npos);

    // Change the rate and the igniter 3 line, store, and read it back.
    std::string lines = r.out;
    // Characters 2 to 4 are the rate right after "c ", so "c 200 192 ..." becomes "c 500 192 ...".
    lines.replace(2, 3, "500");
    const size_t pyro = lines.find("c pyro ");
    // Only the text up to the pyro line's newline is replaced, so the newline stays and the edited
    // text still has the same lines in the same order as the get output.
    lines.replace(pyro, lines.find('\n', pyro) - pyro, "c pyro 1 3000 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0");
    WriteFileBytes(m_Dir.File("config.txt"), lines);
    r = Tvex({"config", "store", "--port", sim.Path(), m_Dir.File("config.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Configuration data stored"), std::string::npos) << r.err;
    r = Tvex({"config", "get", "--port", sim.Path()});
    // An exact match of the whole get output shows that store followed by get gives back every
    // line, not only the two that were edited.
    EXPECT_EQ(r.out, lines);

    // A file with only the main line changes only that: the board's igniter 3 setting stays.
    WriteFileBytes(m_Dir.File("main.txt"), lines.substr(0, lines.find('\n') + 1));
    // The file holds only the first line and its newline, and the model is named on the command
    // line instead of being left to the program.
    r = Tvex({"config", "store", "--port", sim.Path(), "--model", "zeta", m_Dir.File("main.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    r = Tvex({"config", "get", "--port", sim.Path()});
    // The output still matches the full edited text, so the pyro line stored earlier survives a
    // store that leaves it out.
    EXPECT_EQ(r.out, lines);

    // As a Kappa/Sigma configuration the same file is refused: 500 Hz, and no Zeta to ask about.
    r = Tvex({"config", "store", "--port", sim.Path(), "--model", "kappa", m_Dir.File("config.txt")});
    // Exit status 1 marks a configuration that was read but refused, while status 2 below marks a
    // command line that could not be used.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Select 50, 100 or 200 Hz."), std::string::npos) << r.err;
}

// A query the firmware does not know would be answered with an error and fail the command, so
// the lines printed are exactly the queries the firmware allows.
TEST_F(ConfigCliTest, ConfigGetFromOlderFirmware)
{
    const struct {
        const char* model;
        const char* firmware;
        const char* keys;
    } cases[] = {{"kappa", "2.2", "c,c ign"}, {"sigma", "3.1", "c,c ign,c gps,c xmit"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.firmware);
        CSimProcess sim({"--model", k.model, "--firmware", k.firmware, "--no-pacing"});
        ASSERT_TRUE(sim.IsRunning()) << sim.Error();
        const ProgramResult r = Tvex({"config", "get", "--port", sim.Path()});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string keys;
        // at moves to the first character after each newline, and the loop ends when the newline
        // at the end of the output puts at at the end of out.
        for (size_t at = 0; at < r.out.size(); at = r.out.find('\n', at) + 1) {
            const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
            // For a named line such as "c gps 0", the first space after position 2 is at 5, so the
            // key is "c gps".
            const size_t space = line.find(' ', 2);
            // The main line has a digit right after "c " (in "c 200 ...", line[2] is '2'), so it
            // is recorded as "c" and not cut at a space.
            const bool numbers = line.size() > 2 && line[2] >= '0' && line[2] <= '9';
            // The keys are joined with commas, so Kappa 2.2 gives "c,c ign".
            keys += (keys.empty() ? "" : ",") + (numbers ? std::string("c") : line.substr(0, space));
        }
        EXPECT_EQ(keys, k.keys) << r.out;
    }
}

TEST_F(ConfigCliTest, StoreQuestionsAreNoUnlessYesAndErrorsFail)
{
    CSimProcess sim({"--model", "sigma", "--no-pacing", "--restart-ms", "20"});
    ASSERT_TRUE(sim.IsRunning()) << sim.Error();
    // Timed recovery only, the drogue after 3 s: asked about the early drogue.
    WriteFileBytes(m_Dir.File("early.txt"), "c 100 192 12 0 3 10 1 0 1 0 1\r\n");
    // Without --yes the question about the early drogue is answered No, so nothing is stored and
    // the exit status is 1.
    ProgramResult r = Tvex({"config", "store", "--port", sim.Path(), m_Dir.File("early.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("less than 5 seconds"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[no]"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--yes answers the questions with Yes"), std::string::npos) << r.err;
    // The same file with --yes is stored.
    r = Tvex({"config", "store", "--port", sim.Path(), "--yes", m_Dir.File("early.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    r = Tvex({"config", "get", "--port", sim.Path()});
    // The file ended its line with "\r\n" but get prints "\n", so the prefix check also shows that
    // line endings are not carried through. rfind with position 0 matches only at the start.
    EXPECT_EQ(r.out.rfind("c 100 192 12 0 3 10 1 0 1 0 1\n", 0), 0u) << r.out;

    WriteFileBytes(m_Dir.File("bad.txt"), "c 100 192 12 0 3 10 1 0 1 0 1\nc gps 2\n");
    r = Tvex({"config", "store", "--port", sim.Path(), "--yes", m_Dir.File("bad.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("bad.txt:2"), std::string::npos) << r.err;
    // Storing with no file, and the unknown subcommand "fetch", both exit with 2, which is kept
    // apart from the 1 of a refused store.
    EXPECT_EQ(Tvex({"config", "store", "--port", sim.Path()}).status, 2);
    EXPECT_EQ(Tvex({"config", "fetch"}).status, 2);
}

// A number the board's field cannot hold would reach it as another number (wrapped to 32 bits,
// cut to 16); such a file is refused before anything is sent, naming the line.
TEST_F(ConfigCliTest, StoreRefusesNumbersTheBoardCannotHold)
{
    CSimProcess sim({"--model", "zeta", "--firmware", "4.0", "--no-pacing", "--restart-ms", "20"});
    ASSERT_TRUE(sim.IsRunning()) << sim.Error();
    // The output captured here is compared after all the bad files, to show that none of them
    // changed the board.
    const ProgramResult before = Tvex({"config", "get", "--port", sim.Path()});
    ASSERT_EQ(before.status, 0) << before.err;
    const std::string main = "c 200 192 12 300 0 0 1 0 1 1 0\n";
    const std::string pyro = "c pyro 1 3000 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
    const struct {
        std::string text;
        int line;
        const char* why;
    } cases[] = {
        {main + "c ign -5 70000 0 0 0 0 0 0\n", 2, "-5 is outside 0..65535"},
        {main + "c ign 1 70000 0 0 0 0 0 0\n", 2, "70000 is outside 0..65535"},
        {"c 200 192 12 300 70000 0 1 0 1 1 1\n", 1, "70000 is outside 0..65535"},
        {"c tvex 200 192 12 65536 0 0 1 0 1 1 0\n", 1, "65536 is outside 0..65535"},
        {"c tvex -200 192 12 300 0 0 1 0 1 1 0\n", 1, "-200 is outside 0..65535"},
        {"c 200 256 12 300 0 0 1 0 1 1 0\n", 1, "256 is outside 0..255"},
        {"c 200 192 12 300 0 0 2 0 1 1 0\n", 1, "2 is outside 0..1"},
        {"c 200 192 12 300 0 0 1 0 1 5 0\n", 1, "5 is not a recovery code"},
        {"c 200 192 12 300 0 0 1 0 1 1\n", 1, "too few numbers"},
        {main + "c chan 99\n", 2, "99 is outside 0..7"},
        {main + "c chan -1\n", 2, "-1 is outside 0..7"},
        {main + "c chan 12345678901\n", 2, "12345678901 is outside 0..7"},
        {main + "c chan 4294967301\n", 2, "4294967301 is outside 0..7"}, // 5 once wrapped
        {main + "c chan 5 6\n", 2, "text after the last number"},
        {main + "c chan 5x\n", 2, "'5x' is not a number"},
        {main + "c xmit 70000 10 0\n", 2, "70000 is outside 0..65535"},
        {main + "c gps 2\n", 2, "2 is outside 0..1"},
        {main + "c pyro 4 3000 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n", 2, "4 is outside 0..3"},
        {main + "c pyro 1 -5 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n", 2, "-5 is outside 0..4294967295"},
        {main + "c pyro 1 4294967296 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n", 2, "4294967296 is outside"},
        // Both set igniters 3 and up: one would silently replace the other.
        {main + "c ign 1 0 0 0 0 0 0 0\n" + pyro, 3, "line 2 already sets the same igniters"},
        {main + pyro + "c ign 1 0 0 0 0 0 0 0\n", 3, "line 2 already sets the same igniters"},
        {main + "c chan 1\n\nc chan 2\n", 4, "line 2 already sets the same values"},
    };
    // Every case runs with --yes and the Zeta model, so only the range and format checks can stop
    // the store.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        WriteFileBytes(m_Dir.File("bad.txt"), k.text);
        const ProgramResult r = Tvex({"config", "store", "--port", sim.Path(), "--yes", "--model", "zeta",
                                      m_Dir.File("bad.txt")});
        EXPECT_EQ(r.status, 1);
        // The expected prefix, for example "bad.txt:2: not a valid configuration line: ", names
        // the file and line. The reason follows it as a separate substring.
        const std::string where = "bad.txt:" + std::to_string(k.line) + ": not a valid configuration line: ";
        EXPECT_NE(r.err.find(where), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(k.why), std::string::npos) << r.err;
    }
    EXPECT_EQ(Tvex({"config", "get", "--port", sim.Path()}).out, before.out) << "nothing reached the board";

    // The ends of the ranges are taken as they are.
    WriteFileBytes(m_Dir.File("edge.txt"), "c 200 255 12 65535 0 0 1 0 1 1 0\nc chan 7\nc gps 1\n"
                                           "c xmit 4800 10 0\nc pyro 3 4294967295 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    // The limits themselves are accepted: 255, 65535, chan 7, gps 1, pyro 3 and 4294967295.
    const ProgramResult r = Tvex({"config", "store", "--port", sim.Path(), "--yes", m_Dir.File("edge.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string after = Tvex({"config", "get", "--port", sim.Path()}).out;
    EXPECT_EQ(after.rfind("c 200 255 12 65535 ", 0), 0u) << after;
    // The file gives chan before gps and xmit, but get prints gps, xmit, chan, pyro, so the output
    // order is fixed whatever order the file used.
    EXPECT_NE(after.find("\nc gps 1\nc xmit 4800 10 0\nc chan 7\nc pyro 3 4294967295 0 0 "), std::string::npos) << after;
}

TEST_F(ConfigCliTest, AWrongReadBackFailsTheStore)
{
    // --bad-readback makes the simulator answer the read-back with something other than what was
    // sent, and tvex then reports a failed store with status 1.
    CSimProcess sim({"--model", "zeta", "--bad-readback", "--no-pacing"});
    ASSERT_TRUE(sim.IsRunning()) << sim.Error();
    WriteFileBytes(m_Dir.File("c.txt"), "c 200 192 12 300 0 0 1 0 1 1 0\n");
    const ProgramResult r = Tvex({"config", "store", "--port", sim.Path(), "--model", "zeta", m_Dir.File("c.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error while storing configuration data"), std::string::npos) << r.err;
}

TEST_F(ConfigCliTest, CalibrationGetAndStore)
{
    // The simulator holds board integers. Tracing them through the expected output: 5295 becomes
    // PressSensitivity 5.295 (divided by 1000), 1436 becomes PressOffset 143.6 (divided by 10),
    // and 38000 and 1000 become AccSensitivity 38 and StartAcc 1.
    CSimProcess sim({"--model", "zeta", "--no-pacing", "--calibration", "5295,1436,38000,1000"});
    ASSERT_TRUE(sim.IsRunning()) << sim.Error();
    ProgramResult r = Tvex({"calibration", "get", "--port", sim.Path()});
    ASSERT_EQ(r.status, 0) << r.err;
    // get prints a fixed order with the values in one column and "\r\n" endings, whatever order
    // the board or a file uses.
    EXPECT_EQ(r.out, "AccSensitivity   38\r\nStartAcc         1\r\nPressSensitivity 5.295\r\nPressOffset      143.6\r\n");

    // The file's order does not matter. Values are rounded to the board's units: 5.2956 becomes
    // 5296/1000, shown as 5.296, and -0.05 becomes -0.5 tenths, stored as -1 and shown as -0.1.
    WriteFileBytes(m_Dir.File("new.tcf"), "PressOffset -0.05\nPressSensitivity 5.2956\nAccSensitivity 40\nStartAcc 0.99\n");
    r = Tvex({"calibration", "store", "--port", sim.Path(), m_Dir.File("new.tcf")});
    EXPECT_EQ(r.status, 0) << r.err;
    r = Tvex({"calibration", "get", "--port", sim.Path()});
    EXPECT_EQ(r.out, "AccSensitivity   40\r\nStartAcc         0.99\r\nPressSensitivity 5.296\r\nPressOffset      -0.1\r\n");

    // A file missing keys is refused, and the message names a missing key such as AccSensitivity.
    WriteFileBytes(m_Dir.File("part.tcf"), "PressOffset 100\n");
    r = Tvex({"calibration", "store", "--port", sim.Path(), m_Dir.File("part.tcf")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("AccSensitivity"), std::string::npos) << r.err;
    // A value whose board integer (x 1000, the offset x 10) is beyond 32 bits would be clamped:
    // refused, nothing sent, the board keeps its values.
    const char* tooLarge[] = {"AccSensitivity 1e12\nStartAcc 1\nPressSensitivity 5\nPressOffset 100\n",
                              "AccSensitivity 40\nStartAcc 1\nPressSensitivity 5\nPressOffset -214748364.9\n",
                              "AccSensitivity 40\nStartAcc 2147483.648\nPressSensitivity 5\nPressOffset 100\n"};
    // Each value just crosses 32 bits: 1e12 x 1000, -214748364.9 x 10 = -2147483649, and
    // 2147483.648 x 1000 = 2147483648, one past 2147483647.
    const char* named[] = {"AccSensitivity (1e+12)", "PressOffset (-214748364.9)", "StartAcc (2147483.648)"};
    for (int i = 0; i < 3; ++i) {
        WriteFileBytes(m_Dir.File("big.tcf"), tooLarge[i]);
        r = Tvex({"calibration", "store", "--port", sim.Path(), m_Dir.File("big.tcf")});
        EXPECT_EQ(r.status, 1) << tooLarge[i];
        EXPECT_NE(r.err.find(std::string("The calibration value ") + named[i] + " does not fit the T-VEX board"),
                  std::string::npos)
            << r.err;
        // The success message never appears, so the refusal happens before anything is written.
        EXPECT_EQ(r.err.find("written to T-VEX board."), std::string::npos) << r.err;
    }
    // The values from the earlier successful store are still on the board after the three
    // refusals.
    r = Tvex({"calibration", "get", "--port", sim.Path()});
    EXPECT_EQ(r.out, "AccSensitivity   40\r\nStartAcc         0.99\r\nPressSensitivity 5.296\r\nPressOffset      -0.1\r\n");
    // The ends themselves fit.
    WriteFileBytes(m_Dir.File("edge.tcf"), "AccSensitivity 2147483.647\nStartAcc -2147483.648\nPressSensitivity 5\n"
                                           "PressOffset 214748364.7\n");
    // These are the exact ends of the range: 2147483.647 x 1000 = 2147483647, -2147483.648 x 1000
    // = -2147483648, and 214748364.7 x 10 = 2147483647.
    r = Tvex({"calibration", "store", "--port", sim.Path(), m_Dir.File("edge.tcf")});
    EXPECT_EQ(r.status, 0) << r.err;
    r = Tvex({"calibration", "get", "--port", sim.Path()});
    EXPECT_EQ(r.out, "AccSensitivity   2147483.647\r\nStartAcc         -2147483.648\r\nPressSensitivity 5\r\n"
                     "PressOffset      214748364.7\r\n");

    r = Tvex({"calibration", "store", "--port", sim.Path(), m_Dir.File("missing.tcf")});
    EXPECT_EQ(r.status, 1);
    // A missing file gets the same message as an unreadable one or one larger than 1024 bytes, and
    // status 1.
    EXPECT_NE(r.err.find("missing.tcf is missing, unreadable or larger than 1024 bytes"), std::string::npos) << r.err;

    // A second simulator for Sigma, where calibration get is refused with status 1.
    CSimProcess sigma({"--model", "sigma", "--no-pacing"});
    ASSERT_TRUE(sigma.IsRunning()) << sigma.Error();
    r = Tvex({"calibration", "get", "--port", sigma.Path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not available on T-VEX Kappa / Sigma"), std::string::npos) << r.err;
}
} // namespace
