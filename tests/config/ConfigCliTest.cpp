// tvex config and tvex calibration against the tvex-sim program, as a user runs them.

#include "support/RunProgram.h"
#include "support/SimProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {
const std::string kTvex = std::string(TVEX_BINARY_DIR) + "/cli/tvex";

class ConfigCliTest : public ::testing::Test {
protected:
    void SetUp() override { m_Dir.UseAsConfigHome(); }
    ProgramResult Tvex(const std::vector<std::string>& args) { return RunProgram(kTvex, args); }
    CTempDir m_Dir;
};

TEST_F(ConfigCliTest, ConfigGetPrintsTheLinesAndStoreTakesThemBack)
{
    CSimProcess sim({"--model", "zeta", "--firmware", "4.0", "--no-pacing", "--restart-ms", "20"});
    ASSERT_TRUE(sim.IsRunning()) << sim.Error();
    ProgramResult r = Tvex({"config", "get", "--port", sim.Path()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The board's own description of its flight: 200 Hz, acceleration and pressure, smart recovery.
    ASSERT_EQ(r.out.rfind("c 200 192 12 ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nc gps 0\nc xmit 0 10 0\nc chan 0\nc pyro "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("c ign"), std::string::npos);

    // Change the rate and the igniter 3 line, store, and read it back.
    std::string lines = r.out;
    lines.replace(2, 3, "500");
    const size_t pyro = lines.find("c pyro ");
    lines.replace(pyro, lines.find('\n', pyro) - pyro, "c pyro 1 3000 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0");
    WriteFileBytes(m_Dir.File("config.txt"), lines);
    r = Tvex({"config", "store", "--port", sim.Path(), m_Dir.File("config.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Configuration data stored"), std::string::npos) << r.err;
    r = Tvex({"config", "get", "--port", sim.Path()});
    EXPECT_EQ(r.out, lines);

    // A file with only the main line changes only that: the board's igniter 3 setting stays.
    WriteFileBytes(m_Dir.File("main.txt"), lines.substr(0, lines.find('\n') + 1));
    r = Tvex({"config", "store", "--port", sim.Path(), "--model", "zeta", m_Dir.File("main.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    r = Tvex({"config", "get", "--port", sim.Path()});
    EXPECT_EQ(r.out, lines);

    // As a Kappa/Sigma configuration the same file is refused: 500 Hz, and no Zeta to ask about.
    r = Tvex({"config", "store", "--port", sim.Path(), "--model", "kappa", m_Dir.File("config.txt")});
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
        for (size_t at = 0; at < r.out.size(); at = r.out.find('\n', at) + 1) {
            const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
            const size_t space = line.find(' ', 2);
            const bool numbers = line.size() > 2 && line[2] >= '0' && line[2] <= '9';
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
    ProgramResult r = Tvex({"config", "store", "--port", sim.Path(), m_Dir.File("early.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("less than 5 seconds"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[no]"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--yes answers the questions with Yes"), std::string::npos) << r.err;
    r = Tvex({"config", "store", "--port", sim.Path(), "--yes", m_Dir.File("early.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    r = Tvex({"config", "get", "--port", sim.Path()});
    EXPECT_EQ(r.out.rfind("c 100 192 12 0 3 10 1 0 1 0 1\n", 0), 0u) << r.out;

    WriteFileBytes(m_Dir.File("bad.txt"), "c 100 192 12 0 3 10 1 0 1 0 1\nc gps 2\n");
    r = Tvex({"config", "store", "--port", sim.Path(), "--yes", m_Dir.File("bad.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("bad.txt:2"), std::string::npos) << r.err;
    EXPECT_EQ(Tvex({"config", "store", "--port", sim.Path()}).status, 2);
    EXPECT_EQ(Tvex({"config", "fetch"}).status, 2);
}

TEST_F(ConfigCliTest, AWrongReadBackFailsTheStore)
{
    CSimProcess sim({"--model", "zeta", "--bad-readback", "--no-pacing"});
    ASSERT_TRUE(sim.IsRunning()) << sim.Error();
    WriteFileBytes(m_Dir.File("c.txt"), "c 200 192 12 300 0 0 1 0 1 1 0\n");
    const ProgramResult r = Tvex({"config", "store", "--port", sim.Path(), "--model", "zeta", m_Dir.File("c.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error while storing configuration data"), std::string::npos) << r.err;
}

TEST_F(ConfigCliTest, CalibrationGetAndStore)
{
    CSimProcess sim({"--model", "zeta", "--no-pacing", "--calibration", "5295,1436,38000,1000"});
    ASSERT_TRUE(sim.IsRunning()) << sim.Error();
    ProgramResult r = Tvex({"calibration", "get", "--port", sim.Path()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "AccSensitivity   38\r\nStartAcc         1\r\nPressSensitivity 5.295\r\nPressOffset      143.6\r\n");

    WriteFileBytes(m_Dir.File("new.tcf"), "PressOffset -0.05\nPressSensitivity 5.2956\nAccSensitivity 40\nStartAcc 0.99\n");
    r = Tvex({"calibration", "store", "--port", sim.Path(), m_Dir.File("new.tcf")});
    EXPECT_EQ(r.status, 0) << r.err;
    r = Tvex({"calibration", "get", "--port", sim.Path()});
    EXPECT_EQ(r.out, "AccSensitivity   40\r\nStartAcc         0.99\r\nPressSensitivity 5.296\r\nPressOffset      -0.1\r\n");

    WriteFileBytes(m_Dir.File("part.tcf"), "PressOffset 100\n");
    r = Tvex({"calibration", "store", "--port", sim.Path(), m_Dir.File("part.tcf")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("AccSensitivity"), std::string::npos) << r.err;
    r = Tvex({"calibration", "store", "--port", sim.Path(), m_Dir.File("missing.tcf")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("missing.tcf is missing, unreadable or larger than 1024 bytes"), std::string::npos) << r.err;

    CSimProcess sigma({"--model", "sigma", "--no-pacing"});
    ASSERT_TRUE(sigma.IsRunning()) << sigma.Error();
    r = Tvex({"calibration", "get", "--port", sigma.Path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not available on T-VEX Kappa / Sigma"), std::string::npos) << r.err;
}
} // namespace
