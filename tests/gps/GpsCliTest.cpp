// tvex gps list and tvex gps download (and the GPS part of tvex download) through tvex-sim's
// pseudo-terminal, with the GPS unit behind the board: the points that arrive are compared
// with the track the unit logged, exactly.

#include "gps/GpsDownload.h"
#include "record/GpsRecords.h"
#include "record/Prompt.h"
#include "record/TvexDoc.h"
#include "support/RunProgram.h"
#include "support/SimProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
const std::string kTvex = std::string(TVEX_BINARY_DIR) + "/cli/tvex";

struct TrackPoint {
    int flight;
    unsigned week, second;
    int x, y, z, fix, speed, gpio;
};

std::vector<TrackPoint> ReadTrack(const std::string& path)
{
    std::vector<TrackPoint> track;
    std::ifstream in(path);
    TrackPoint p{};
    while (in >> p.flight >> p.week >> p.second >> p.x >> p.y >> p.z >> p.fix >> p.speed >> p.gpio)
        track.push_back(p);
    return track;
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The points of the data file against the unit's track (of one flight, or all when -1).
void ExpectTrack(const std::string& file, const std::vector<TrackPoint>& track, int flight)
{
    CRecordingPrompt prompt;
    CTvexDoc doc(prompt);
    ASSERT_EQ(doc.OnOpenDocument(file), CTvexDoc::LoadResult::Ok);
    std::vector<TrackPoint> expected;
    for (const TrackPoint& p : track)
        if (flight < 0 || p.flight == flight)
            expected.push_back(p);
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(doc.GetGpsCount(), static_cast<int>(expected.size()));
    EXPECT_TRUE(doc.GetGpsHasSpeed());
    for (size_t i = 0; i < expected.size(); ++i) {
        const TrackPoint& e = expected[i];
        const GpsPoint& p = *doc.GetGpsPoint(static_cast<int>(i));
        double lat = 0, lon = 0;
        int height = 0;
        EcefToGeodetic(e.x, e.y, e.z, lat, lon, height);
        EXPECT_EQ(p.Time, GPS_EPOCH_1970 + e.week * 604800u + e.second) << i;
        EXPECT_EQ(p.Latitude, lat) << i;
        EXPECT_EQ(p.Longitude, lon) << i;
        EXPECT_EQ(p.Altitude, height) << i;
        EXPECT_EQ(p.FixType, e.fix) << i;
        EXPECT_EQ(p.Speed, e.speed) << i;
        EXPECT_EQ(p.Gpio, e.gpio) << i;
    }
}

class GpsCli : public ::testing::Test {
protected:
    void SetUp() override { dir.UseAsConfigHome(); }
    // tvex-sim with its GPS unit; the unit's track goes to track.txt.
    std::unique_ptr<CSimProcess> Sim(std::vector<std::string> args)
    {
        std::vector<std::string> all = {"--model", "sigma", "--rate", "20", "--gps", "--gps-track", dir.File("track.txt")};
        all.insert(all.end(), args.begin(), args.end());
        auto sim = std::make_unique<CSimProcess>(all);
        EXPECT_TRUE(sim->IsRunning()) << sim->Error();
        track = ReadTrack(dir.File("track.txt"));
        return sim;
    }
    ProgramResult Tvex(std::vector<std::string> args) { return RunProgram(kTvex, args); }

    CTempDir dir;
    std::vector<TrackPoint> track;
};
} // namespace

TEST_F(GpsCli, ListsTheFlightsAndDownloadsOneOrAllExactly)
{
    auto sim = Sim({"--gps-flights", "3"});
    ASSERT_FALSE(track.empty());
    ProgramResult list = Tvex({"gps", "list", "--port", sim->Path()});
    ASSERT_EQ(list.status, 0) << list.err;
    std::string expected;
    for (int f = 0; f < 3; ++f) {
        const auto first = std::find_if(track.begin(), track.end(), [f](const TrackPoint& p) { return p.flight == f; });
        char text[40];
        ASSERT_TRUE(FormatGpsTime(text, sizeof text, static_cast<int>(first->week), static_cast<int>(first->second), false, 0));
        char line[64];
        std::snprintf(line, sizeof line, "%2d - %s\n", f + 1, text);
        expected += line;
    }
    EXPECT_EQ(list.out, expected);

    const ProgramResult one = Tvex({"gps", "download", "--port", sim->Path(), "--flight", "2", dir.File("two.tvx")});
    ASSERT_EQ(one.status, 0) << one.err;
    ExpectTrack(dir.File("two.tvx"), track, 1);

    const ProgramResult all = Tvex({"gps", "download", "--all", "--port", sim->Path(), dir.File("all.tvx")});
    ASSERT_EQ(all.status, 0) << all.err;
    ExpectTrack(dir.File("all.tvx"), track, -1);

    // Without a flag and with several flights the dialog would wait for a choice.
    const ProgramResult choose = Tvex({"gps", "download", "--port", sim->Path(), dir.File("none.tvx")});
    EXPECT_EQ(choose.status, 2) << choose.err;
    EXPECT_NE(choose.err.find("choose one with --flight N"), std::string::npos) << choose.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("none.tvx")));
}

TEST_F(GpsCli, ASingleFlightDownloadsAtOnceAndReplacesPointsOnlyWithYes)
{
    auto sim = Sim({"--gps-flights", "1"});
    const std::string file = dir.File("flight.tvx");
    ASSERT_EQ(Tvex({"gps", "download", "--port", sim->Path(), file}).status, 0);
    ExpectTrack(file, track, 0);
    const std::string before = ReadBytes(file);
    const ProgramResult no = Tvex({"gps", "download", "--port", sim->Path(), file});
    EXPECT_EQ(no.status, 1);
    EXPECT_NE(no.err.find("This file already contains GPS data."), std::string::npos) << no.err;
    EXPECT_EQ(ReadBytes(file), before);
    const ProgramResult yes = Tvex({"gps", "download", "--yes", "--port", sim->Path(), file});
    EXPECT_EQ(yes.status, 0) << yes.err;
    ExpectTrack(file, track, 0);
}

// A data file of a newer program holds what this version cannot keep: the download would save
// the record back over it, so it is refused before the board is asked anything.
TEST_F(GpsCli, ADataFileOfANewerProgramIsNotWrittenOver)
{
    auto sim = Sim({"--gps-received", dir.File("received.txt")});
    const std::string file = dir.File("newer.tvx");
    ASSERT_EQ(Tvex({"gps", "download", "--port", sim->Path(), "--line-pause", "20", file}).status, 0);
    // The versions block (required, then feature version) asks for features of version 9.99.
    std::string bytes = ReadBytes(file);
    const size_t versions = bytes.find(std::string("\x14\0\0\0\x08\0\0\0", 8));
    ASSERT_NE(versions, std::string::npos);
    const uint32_t feature = 999;
    std::memcpy(&bytes[versions + 12], &feature, 4);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    std::filesystem::remove(dir.File("received.txt"));

    const ProgramResult run = Tvex({"gps", "download", "--yes", "--port", sim->Path(), "--line-pause", "20", file});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(file + " was not written over: this version cannot keep everything it holds."),
              std::string::npos)
        << run.err;
    EXPECT_EQ(ReadBytes(file), bytes);
    EXPECT_FALSE(std::filesystem::exists(dir.File("received.txt")));  // the unit was never asked
}

// Damaged, lost and misdirected replies, and a reply that comes after its request was repeated:
// each costs a repeated request, none a point.
TEST_F(GpsCli, FaultyRepliesAreRepeatedUntilEveryPointIsExact)
{
    const std::vector<std::vector<std::string>> faults = {
        {"--gps-corrupt-frames", "0.01", "--gps-pad-seconds", "400"},
        {"--gps-corrupt-frames", "0.1", "--gps-drop", "0.05", "--gps-bad-checksum", "0.05", "--gps-wrong-address", "0.05",
         "--gps-fault-seed", "3"},
        {"--gps-late-block", "1"},
    };
    for (const auto& options : faults) {
        auto sim = Sim(options);
        const std::string file = dir.File("faults.tvx");
        std::filesystem::remove(file);
        const ProgramResult run = Tvex({"gps", "download", "--port", sim->Path(), "--line-pause", "20", file});
        ASSERT_EQ(run.status, 0) << options[0] << "\n" << run.err;
        ExpectTrack(file, track, 0);
    }
}

TEST_F(GpsCli, EmptyAndBadIndexesAndASilentUnit)
{
    {
        auto sim = Sim({"--gps-flights", "0"});
        const ProgramResult list = Tvex({"gps", "list", "--port", sim->Path()});
        EXPECT_EQ(list.status, 0);
        EXPECT_EQ(list.out, "");
        EXPECT_NE(list.err.find(kGpsNoFlights), std::string::npos) << list.err;
        EXPECT_EQ(Tvex({"gps", "download", "--port", sim->Path(), dir.File("x.tvx")}).status, 1);
        EXPECT_FALSE(std::filesystem::exists(dir.File("x.tvx")));
    }
    {
        auto sim = Sim({"--gps-flights", "2", "--gps-bad-index"});
        const ProgramResult list = Tvex({"gps", "list", "--port", sim->Path()});
        EXPECT_EQ(list.status, 0) << list.err;
        EXPECT_NE(list.out.find("\n 3 - -- ERROR\n"), std::string::npos) << list.out;
        const ProgramResult beyond = Tvex({"gps", "download", "--flight", "3", "--port", sim->Path(), dir.File("x.tvx")});
        EXPECT_EQ(beyond.status, 1);
        EXPECT_NE(beyond.err.find(kGpsNoData), std::string::npos) << beyond.err;
        const ProgramResult missing = Tvex({"gps", "download", "--flight", "9", "--port", sim->Path(), dir.File("x.tvx")});
        EXPECT_EQ(missing.status, 1);
        EXPECT_NE(missing.err.find("The GPS unit holds no flight 9."), std::string::npos) << missing.err;
    }
    {
        auto sim = Sim({"--gps-silent"});
        const ProgramResult silent = Tvex({"gps", "download", "--port", sim->Path(), dir.File("x.tvx")});
        EXPECT_EQ(silent.status, 1);
        EXPECT_NE(silent.err.find("Communication with the GPS unit failed.\nThe operation has been aborted."),
                  std::string::npos)
            << silent.err;
        EXPECT_FALSE(std::filesystem::exists(dir.File("x.tvx")));
    }
    {
        auto sim = Sim({"--firmware", "2.49"});
        const ProgramResult old = Tvex({"gps", "list", "--port", sim->Path()});
        EXPECT_EQ(old.status, 1);
        EXPECT_NE(old.err.find("does not support the GPS unit"), std::string::npos) << old.err;
    }
    EXPECT_EQ(Tvex({"gps", "download", "--flight", "0", "--port", "/dev/null", "x.tvx"}).status, 2);
    EXPECT_EQ(Tvex({"gps", "download", "--all", "--flight", "1", "--port", "/dev/null", "x.tvx"}).status, 2);
}

// An index entry that takes log base + entry past 4 GiB: the request wraps at 32 bits, and so
// must the test of its reply, or the same request would be sent for ever.
TEST_F(GpsCli, AnIndexEntryPastFourGibibytesIsListedFromItsWrappedAddress)
{
    auto sim = Sim({"--gps-wrapping-index", "--gps-received", dir.File("received.txt")});
    const ProgramResult list = Tvex({"gps", "list", "--port", sim->Path(), "--line-pause", "20"});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("\n 2 - -- ERROR\n"), std::string::npos) << list.out;  // no record there
    std::ifstream received(dir.File("received.txt"));
    int requests = 0;
    for (std::string line; std::getline(received, line);)
        requests += line == "message b8 00000100";
    EXPECT_EQ(requests, 1);

    // The download lists the same two flights and asks which one.
    const ProgramResult download = Tvex({"gps", "download", "--port", sim->Path(), "--line-pause", "20", dir.File("x.tvx")});
    EXPECT_EQ(download.status, 2) << download.err;
    EXPECT_NE(download.err.find(" 2 - -- ERROR\n"), std::string::npos) << download.err;
}

// A board that logs with its GPS unit: the flight download goes on with the unit's track.
TEST_F(GpsCli, TheFlightDownloadHandsOverToTheGpsDownload)
{
    auto sim = Sim({"--gps"});
    const std::string file = dir.File("flight.tvx");
    const ProgramResult run = Tvex({"download", "--port", sim->Path(), file});
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectTrack(file, track, 0);
    CRecordingPrompt prompt;
    CTvexDoc doc(prompt);
    ASSERT_EQ(doc.OnOpenDocument(file), CTvexDoc::LoadResult::Ok);
    EXPECT_TRUE(doc.GetConfig().GetGpsEnabled());
    EXPECT_GT(doc.GetPointCount(), 0);
}
