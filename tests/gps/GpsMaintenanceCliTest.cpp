// tvex gps capacity and tvex gps erase through tvex-sim's pseudo-terminal: the texts the user
// sees, the order of what the unit received (its own record), and the log really gone after.

#include "gps/GpsDownload.h"
#include "gps/GpsRequest.h"
#include "support/RunProgram.h"
#include "support/SimProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {
// The tvex command-line program, found under the build directory given by TVEX_BINARY_DIR.
const std::string kTvex = std::string(TVEX_BINARY_DIR) + "/cli/tvex";

// A missing file gives an empty vector; the erase test relies on this after removing the record.
std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class GpsMaintenanceCli : public ::testing::Test {
protected:
    void SetUp() override { dir.UseAsConfigHome(); }
    std::unique_ptr<CSimProcess> Sim(std::vector<std::string> args)
    {
        // Every simulator is a Sigma at rate 20 with a GPS unit that writes each line it receives
        // to received.txt. The case's own options follow.
        std::vector<std::string> all = {"--model", "sigma", "--rate", "20", "--gps", "--gps-received", Received()};
        all.insert(all.end(), args.begin(), args.end());
        auto sim = std::make_unique<CSimProcess>(all);
        // EXPECT rather than ASSERT: a simulator that failed to start is still returned, and the
        // tvex run against it then fails on its own.
        EXPECT_TRUE(sim->IsRunning()) << sim->Error();
        return sim;
    }
    ProgramResult Tvex(std::vector<std::string> args) { return RunProgram(kTvex, args); }
    std::string Received() { return dir.File("received.txt"); }

    CTempDir dir;
};

// The reset as the record writes it: id 80, then 24 payload bytes as 48 hex digits, all zero
// except the second-last byte 0c. These are the same 25 bytes the engine test builds with byte 23
// set to 12.
const std::string kReset = "message 80 " + std::string(44, '0') + "0c00";
} // namespace

TEST_F(GpsMaintenanceCli, CapacityForTwoFillLevelsAndContradictoryAddresses)
{
    struct Case {
        std::vector<std::string> options;
        int status;
        std::string out, err;
    };
    // First case: (1000000 − 0 − 280000) / 1440 = 720000 / 1440 = 500 minutes. Third case: 1000001
    // bytes used cannot fit below a flash end of 1000000, so tvex exits 1. Fourth case: firmware
    // 2.49 is refused.
    const std::vector<Case> cases = {
        {{"--gps-flash-end", "1000000", "--gps-log-base", "0", "--gps-log-used", "280000"}, 0,
         "The GPS unit has enough free flash memory to hold at least 500 minutes of logging data.\n", ""},
        {{"--gps-log-used", "0"}, 0,
         "The GPS unit has enough free flash memory to hold at least 2867 minutes of logging data.\n", ""},
        {{"--gps-flash-end", "1000000", "--gps-log-base", "0", "--gps-log-used", "1000001"}, 1, "",
         "does not fit below the end of its log flash"},
        {{"--firmware", "2.49"}, 1, "", "does not support the GPS unit"},
    };
    for (const Case& c : cases) {
        auto sim = Sim(c.options);
        const ProgramResult run = Tvex({"gps", "capacity", "--port", sim->Path(), "--line-pause", "20"});
        // options[1] is the value of the case's first option; it labels which case failed.
        EXPECT_EQ(run.status, c.status) << c.options[1] << "\n" << run.err;
        EXPECT_EQ(run.out, c.out) << c.options[1];
        // In the successful cases c.err is empty, and finding an empty string returns 0, so this
        // check accepts any error output there.
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
}

TEST_F(GpsMaintenanceCli, EraseGoesSectorBySectorThenIndexThenResetAndEmptiesTheLog)
{
    // The unit names sectors 1 to 3 and holds two flights.
    auto sim = Sim({"--gps-flights", "2", "--gps-first-sector", "1", "--gps-last-sector", "3"});
    const ProgramResult before = Tvex({"gps", "list", "--port", sim->Path(), "--line-pause", "20"});
    ASSERT_EQ(before.status, 0) << before.err;
    // " 2 - " shows that the second flight is listed before the erase.
    ASSERT_NE(before.out.find(" 2 - "), std::string::npos) << before.out;

    // Without --yes the question is answered No and nothing reaches the unit.
    std::filesystem::remove(Received());
    // With no --yes the question is answered No; the command exits 1 before sending anything, so
    // the removed record stays absent.
    const ProgramResult no = Tvex({"gps", "erase", "--port", sim->Path()});
    EXPECT_EQ(no.status, 1);
    EXPECT_NE(no.err.find("Erase every flight in the GPS unit's log?"), std::string::npos) << no.err;
    EXPECT_TRUE(ReadLines(Received()).empty());

    const ProgramResult erase = Tvex({"gps", "erase", "--yes", "--port", sim->Path(), "--line-pause", "20"});
    ASSERT_EQ(erase.status, 0) << erase.err;
    EXPECT_EQ(erase.out, "Erasing 3 flash sectors:\n\n"
                         "Erasing sector 1... done\n"
                         "Erasing sector 2... done\n"
                         "Erasing sector 3... done\n"
                         "Erasing index table... done\n"
                         "Resetting GPS unit... done\n\n"
                         "Gps erase operation complete.\n");
    // The unit's record in order: the status request bb, one b6 line for each of sectors 01 to 03,
    // the board's "gps erase" command, and the reset.
    EXPECT_EQ(ReadLines(Received()), (std::vector<std::string>{"message bb", "message b6 01", "message b6 02",
                                                               "message b6 03", "gps erase", kReset}));

    // After the erase, list prints nothing to stdout and reports no flights on stderr, yet still
    // exits 0.
    const ProgramResult after = Tvex({"gps", "list", "--port", sim->Path(), "--line-pause", "20"});
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(after.out, "");
    EXPECT_NE(after.err.find(kGpsNoFlights), std::string::npos) << after.err;
    // Downloading every flight from the emptied log fails with status 1.
    const ProgramResult all = Tvex({"gps", "download", "--all", "--port", sim->Path(), "--line-pause", "20", dir.File("x.tvx")});
    EXPECT_EQ(all.status, 1);
    EXPECT_NE(all.err.find(kGpsNoData), std::string::npos) << all.err;
}

TEST_F(GpsMaintenanceCli, AnEraseWithoutSectorsClearsTheIndexAndOneUnconfirmedEnds)
{
    {
        // No sector named: none is erased, the board's index is cleared and the unit reset.
        auto sim = Sim({"--gps-first-sector", "5", "--gps-last-sector", "2"});
        // A last sector of 2 before a first sector of 5 names no sector, so no b6 message is sent.
        const ProgramResult run = Tvex({"gps", "erase", "--yes", "--port", sim->Path(), "--line-pause", "20"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "The GPS unit named no flash sectors to erase (first sector 5, last sector 2); no sector "
                           "has been erased.\n\n"
                           "Erasing index table... done\n"
                           "Resetting GPS unit... done\n\n"
                           "Gps erase operation complete.\n");
        EXPECT_EQ(ReadLines(Received()), (std::vector<std::string>{"message bb", "gps erase", kReset}));
        const ProgramResult list = Tvex({"gps", "list", "--port", sim->Path(), "--line-pause", "20"});
        EXPECT_EQ(list.out, "");
        EXPECT_NE(list.err.find(kGpsNoFlights), std::string::npos) << list.err;
    }
    // Both simulators write the same received.txt, so the first one's lines are removed before the
    // second runs.
    std::filesystem::remove(Received());
    {
        // --gps-erase-silent makes the unit never confirm a sector erase.
        auto sim = Sim({"--gps-first-sector", "1", "--gps-last-sector", "2", "--gps-erase-silent"});
        const ProgramResult run = Tvex({"gps", "erase", "--yes", "--port", sim->Path(), "--line-pause", "20"});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(kGpsCommunicationFailed), std::string::npos) << run.err;
        // Sector 1 is sent once and repeated three times before the failure; no index erase or
        // reset follows.
        EXPECT_EQ(run.out, "Erasing 2 flash sectors:\n\nErasing sector 1... retry... retry... retry... \n");
        EXPECT_EQ(ReadLines(Received()), (std::vector<std::string>{"message bb", "message b6 01", "message b6 01",
                                                                   "message b6 01", "message b6 01"}));
    }
}
