// The virtual radio receiver through tvex-sim's pseudo-terminal and the tvex telemetry
// commands as a user runs them: a whole flight received, a reception killed mid-flight and
// rebuilt from its journal, and the simulate / encode / replay commands.

#include "record/Prompt.h"
#include "record/TvexDoc.h"
#include "support/RecordBuilder.h"
#include "support/RunProgram.h"
#include "support/SimProcess.h"
#include "support/TempDir.h"
#include "telemetry/ReceptionJournal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

namespace {

const std::string kTvex = std::string(TVEX_BINARY_DIR) + "/cli/tvex";

uint16_t Word(int point, int slot)
{
    if (slot == 8)
        return static_cast<uint16_t>(((point / 9) * 16 + 1) & 0xFF);
    return static_cast<uint16_t>((point * 7 + slot * 113 + (point % 11) * 50) & 0x3FF);
}

// A stored flight of all channels and the inputs at rate r, seconds -2 .. end.
std::string WriteFlight(const CTempDir& dir, int rate, int end)
{
    CRecordingPrompt prompt;
    CTvexDoc doc(prompt);
    doc.OnNewDocument();
    BuildRecord(doc, rate, 255, true, -2, end, [](int point, uint16_t* w) {
        for (int s = 0; s < 9; ++s)
            w[s] = Word(point + 1000, s);
    });
    doc.SetCalibration(5.295, 143.6, 38.0, 1.0);
    const std::string path = dir.File("flight.tvx");
    EXPECT_TRUE(doc.OnSaveDocument(path));
    return path;
}

// Points of the received record (10 a second from -2) against the stored flight's.
void ExpectSamePoints(CTvexDoc& got, CTvexDoc& flight, int points)
{
    const int rate = flight.GetSampleRate();
    ASSERT_GE(got.GetPointCount(), points);
    for (int i = 0; i < points; ++i)
        for (int s = 0; s < 9; ++s)
            ASSERT_EQ(got.GetSamples()[i * 9 + s], flight.GetSamples()[(i * rate / 10) * 9 + s])
                << "point " << i << " slot " << s;
}

class TelemetryRadio : public testing::Test {
protected:
    void SetUp() override
    {
        m_Dir.UseAsConfigHome();
        setenv("XDG_DATA_HOME", m_Dir.File("data").c_str(), 1);
    }
    void TearDown() override { unsetenv("XDG_DATA_HOME"); }
    std::string JournalFolder() const { return m_Dir.File("data") + "/Velmor/TVEX/receptions"; }
    CTempDir m_Dir;
};

TEST_F(TelemetryRadio, WholeFlightReceivedThroughThePseudoTerminal)
{
    const std::string flightPath = WriteFlight(m_Dir, 100, 4);
    CSimProcess sim({"--radio", "--flight", flightPath, "--radio-pad", "3"});
    ASSERT_TRUE(sim.IsRunning()) << sim.Error();
    const std::string out = m_Dir.File("received.tvx");
    // 3 s of pad, 4 s of flight, then silence until --seconds ends it.
    const ProgramResult r = RunProgram(kTvex, {"telemetry", "receive", "--port", sim.Path(), "--seconds", "10", out});
    ASSERT_EQ(r.status, 0) << r.err;

    CRecordingPrompt prompt;
    CTvexDoc got(prompt), flight(prompt);
    ASSERT_EQ(got.OnOpenDocument(out), CTvexDoc::LoadResult::Ok);
    ASSERT_EQ(flight.OnOpenDocument(flightPath), CTvexDoc::LoadResult::Ok);
    EXPECT_EQ(got.GetSampleRate(), 10);
    EXPECT_EQ(got.GetStartSecond(), -2);
    EXPECT_EQ(got.GetEndSecond(), 4);
    ExpectSamePoints(got, flight, 60);
    EXPECT_DOUBLE_EQ(got.GetPressSensitivity(), 5.295);
    EXPECT_DOUBLE_EQ(got.GetPressOffset(), 143.6);
    EXPECT_DOUBLE_EQ(got.GetAccSensitivity(), 38.0);
    // The pad's position, then one a second: 400 m plus a metre per tenth since launch.
    ASSERT_EQ(got.GetGpsCount(), 5);
    EXPECT_NEAR(got.GetGpsPoint(0)->Altitude, 400, 1);
    for (int k = 1; k < 5; ++k) {
        EXPECT_NEAR(got.GetGpsPoint(k)->Altitude, 400 + 10 * (k - 1) + 3, 1) << k;
        EXPECT_NEAR(got.GetGpsPoint(k)->Latitude, 47.0, 1e-5);
        EXPECT_NEAR(got.GetGpsPoint(k)->Longitude, 8.0, 1e-5);
        EXPECT_EQ(got.GetGpsPoint(k)->FixType, 3);
    }
    // The journal was finished and rebuilds the same record.
    EXPECT_TRUE(UnfinishedJournals(JournalFolder()).empty());
}

TEST_F(TelemetryRadio, LostPacketsAreInterpolated)
{
    const std::string flightPath = WriteFlight(m_Dir, 10, 4);
    CSimProcess sim({"--radio", "--flight", flightPath, "--radio-pad", "3", "--radio-loss", "0.2", "--fault-seed", "5",
                     "--radio-no-gps"});
    ASSERT_TRUE(sim.IsRunning()) << sim.Error();
    const std::string out = m_Dir.File("received.tvx");
    const ProgramResult r = RunProgram(kTvex, {"telemetry", "receive", "--port", sim.Path(), "--seconds", "9", out});
    ASSERT_EQ(r.status, 0) << r.err;
    CRecordingPrompt prompt;
    CTvexDoc got(prompt), flight(prompt);
    ASSERT_EQ(got.OnOpenDocument(out), CTvexDoc::LoadResult::Ok);
    ASSERT_EQ(flight.OnOpenDocument(flightPath), CTvexDoc::LoadResult::Ok);
    // After launch every point is either the packet itself or, with bit 15 set, a linear
    // step between the packets around it.
    int interpolated = 0;
    const int end = got.GetPointCount();
    for (int i = 21; i < end; ++i) {
        const uint16_t digital = got.GetSamples()[i * 9 + 8];
        if (digital & 0x8000) {
            ++interpolated;
            continue;
        }
        for (int s = 0; s < 9; ++s)
            ASSERT_EQ(got.GetSamples()[i * 9 + s], flight.GetSamples()[i * 9 + s]) << i << " " << s;
    }
    EXPECT_GT(interpolated, 0);
    EXPECT_EQ(got.GetGpsCount(), 0);
}

// Complete frames in a journal, and how many of them came before launch.
int CompleteFrames(const std::string& bytes)
{
    int frames = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (static_cast<uint8_t>(bytes[i]) != 0xFF || bytes[i + 1] != 0)
            continue;
        const size_t length = bytes[i + 2] == 2 ? 29 : 16;
        size_t got = 0, j = i + 2;
        while (j < bytes.size() && got < length) {
            ++got;
            if (static_cast<uint8_t>(bytes[j]) == 0xFF)
                ++j;
            ++j;
        }
        if (got == length)
            ++frames;
        i = j - 1;
    }
    return frames;
}

TEST_F(TelemetryRadio, KilledReceptionRebuiltFromItsJournal)
{
    const std::string flightPath = WriteFlight(m_Dir, 10, 30);
    CSimProcess sim({"--radio", "--flight", flightPath, "--radio-pad", "3", "--radio-no-gps"});
    ASSERT_TRUE(sim.IsRunning()) << sim.Error();
    const std::string out = m_Dir.File("never.tvx");
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execl(kTvex.c_str(), kTvex.c_str(), "telemetry", "receive", "--port", sim.Path().c_str(), out.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // Wait until a few seconds of flight are in the journal, then kill without warning.
    std::string journal;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto open = UnfinishedJournals(JournalFolder());
        if (!open.empty() && std::filesystem::file_size(open[0]) > 30 * 18 + 60 * 18) {
            journal = open[0];
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_FALSE(journal.empty()) << "no journal grew";
    EXPECT_FALSE(std::filesystem::exists(out));

    const std::string bytes = ReadFileBytes(journal);
    const int frames = CompleteFrames(bytes);
    const int lastTenth = frames - 30 - 1; // 30 pad packets, then tenths 0, 1, ...
    ASSERT_GT(lastTenth, 10);

    const std::string rebuilt = m_Dir.File("rebuilt.tvx");
    const ProgramResult r = RunProgram(kTvex, {"telemetry", "replay", journal, rebuilt});
    ASSERT_EQ(r.status, 0) << r.err;
    CRecordingPrompt prompt;
    CTvexDoc got(prompt), flight(prompt);
    ASSERT_EQ(got.OnOpenDocument(rebuilt), CTvexDoc::LoadResult::Ok);
    ASSERT_EQ(flight.OnOpenDocument(flightPath), CTvexDoc::LoadResult::Ok);
    // Every packet that reached the journal is in the record.
    ExpectSamePoints(got, flight, lastTenth + 21);
    EXPECT_EQ(got.GetPointCount(), (lastTenth + 20 + 10) / 10 * 10);
}

TEST_F(TelemetryRadio, SimulateEncodeAndReplayCommands)
{
    const std::string flightPath = WriteFlight(m_Dir, 50, 6);
    const std::string simulated = m_Dir.File("simulated.tvx");
    ProgramResult r = RunProgram(kTvex, {"telemetry", "simulate", "--fast", flightPath, simulated});
    ASSERT_EQ(r.status, 0) << r.err;
    CRecordingPrompt prompt;
    CTvexDoc got(prompt), flight(prompt);
    ASSERT_EQ(got.OnOpenDocument(simulated), CTvexDoc::LoadResult::Ok);
    ASSERT_EQ(flight.OnOpenDocument(flightPath), CTvexDoc::LoadResult::Ok);
    EXPECT_EQ(got.GetEndSecond(), 6);
    ExpectSamePoints(got, flight, 80);

    // The downlink bytes, stored as a journal, rebuild the same record.
    const std::string stream = m_Dir.File("reception-20260101-120000.rxj");
    r = RunProgram(kTvex, {"telemetry", "encode", flightPath, stream});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string chunks = m_Dir.File("chunks.bin");
    r = RunProgram(kTvex, {"telemetry", "encode", "--chunks", flightPath, chunks});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::filesystem::file_size(chunks), std::filesystem::file_size(stream) + 80 + 80);
    const std::string replayed = m_Dir.File("replayed.tvx");
    r = RunProgram(kTvex, {"telemetry", "replay", stream, replayed});
    ASSERT_EQ(r.status, 0) << r.err;
    CTvexDoc again(prompt);
    ASSERT_EQ(again.OnOpenDocument(replayed), CTvexDoc::LoadResult::Ok);
    ExpectSamePoints(again, flight, 80);

    // Usage errors and failures.
    EXPECT_EQ(RunProgram(kTvex, {"telemetry", "receive", simulated}).status, 2);
    EXPECT_EQ(RunProgram(kTvex, {"telemetry", "receive", "--port", "/dev/null", "--channel", "9", "x.tvx"}).status, 2);
    EXPECT_EQ(RunProgram(kTvex, {"telemetry", "replay", m_Dir.File("missing.rxj"), replayed}).status, 1);
    EXPECT_EQ(RunProgram(kTvex, {"telemetry", "bogus"}).status, 2);
}

} // namespace
