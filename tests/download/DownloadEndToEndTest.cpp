// Whole downloads through tvex-sim's pseudo-terminal: the `tvex download` program saving a
// data file, and the engine over a serial port with a line that corrupts reply bytes. The
// board's flight is rebuilt here from the same options, so the words can be compared.

#include "download/DownloadEngine.h"
#include "link/BoardSession.h"
#include "link/TransferDump.h"
#include "record/Prompt.h"
#include "record/TvexDoc.h"
#include "sim/SimArguments.h"
#include "support/RunProgram.h"
#include "support/SimProcess.h"
#include "support/TempDir.h"

#include "DownloadCheck.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QSettings>

#include <algorithm>
#include <filesystem>

namespace {
using ::testing::HasSubstr;

const std::string kTvex = std::string(TVEX_BINARY_DIR) + "/cli/tvex";

// The flight a tvex-sim started with args holds.
CSimFlight BoardFlight(const std::vector<std::string>& args)
{
    CSimSettings settings;
    std::string error;
    EXPECT_TRUE(ParseSimArguments(args, settings, error)) << error;
    std::unique_ptr<CVirtualBoard> board = MakeSimBoard(settings, error);
    EXPECT_NE(board, nullptr) << error;
    return board ? board->Flight() : CSimFlight{};
}

class DownloadEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static CTempDir home;
        home.UseAsConfigHome();
        QSettings("Velmor", "TVEX").clear();
    }
    CTempDir dir;
};

TEST_F(DownloadEndToEndTest, TheCommandSavesTheBoardsFlight)
{
    struct Case {
        const char* what;
        int firmware;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"2.11: whole seconds with a byte sum", 211, {"--model", "kappa", "--duration", "6", "--seed", "5"}},
        {"3.5: point ranges with CRC-16", 350, {"--model", "sigma", "--duration", "6", "--rate", "200", "--channels", "193"}},
        {"4.15: pages over a COM port", 415, {"--model", "zeta", "--duration", "8"}},
        {"4.0: pages without digital inputs", 400, {"--model", "zeta", "--firmware", "4.0", "--duration", "5", "--no-digital", "--channels", "195"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSimProcess sim(c.args);
        ASSERT_TRUE(sim.IsRunning()) << sim.Error();
        const std::string out = dir.File("flight.tvx");
        const ProgramResult r = RunProgram(kTvex, {"download", "--port", sim.Path(), out});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "") << "progress only on a terminal";

        CRecordingPrompt prompt;
        CTvexDoc doc(prompt);
        doc.OnNewDocument();
        ASSERT_EQ(doc.OnOpenDocument(out), CTvexDoc::LoadResult::Ok);
        EXPECT_EQ(doc.GetFirmwareVersion(), c.firmware);
        EXPECT_GT(doc.GetDownloadTime(), 0);
        EXPECT_TRUE(HoldsWholeFlight(doc, BoardFlight(c.args), c.firmware));
    }
}

// How many points from the start of the record are the board's, word for word.
int MatchingPoints(const CTvexDoc& doc, const CSimFlight& flight)
{
    const int n = flight.WordsPerPoint();
    if (doc.GetWordsPerPoint() != n)
        return 0;
    const int points = std::min(doc.GetPointCount(), flight.PointCount());
    const uint16_t* w = doc.GetSamples();
    int p = 0;
    while (p < points && std::equal(w + static_cast<size_t>(p) * n, w + static_cast<size_t>(p + 1) * n,
                                    flight.Samples.begin() + static_cast<std::ptrdiff_t>(p) * n))
        ++p;
    return p;
}

TEST_F(DownloadEndToEndTest, AFailedTransferSavesTheSecondsReceived)
{
    struct Case {
        const char* what;
        int firmware;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        // Enough corrupted replies over a long flight that the retry limit ends it.
        {"3.5: the retry limit",
         350,
         {"--model", "sigma", "--firmware", "3.5", "--no-pacing", "--duration", "120", "--corrupt", "0.0012",
          "--data-faults-only", "--fault-seed", "3"}},
        // The board goes in the second page request and the port will not reopen; the pages of
        // the first end inside a second, whose points are kept too.
        {"4.15: the board is gone", 415, {"--model", "zeta", "--no-pacing", "--duration", "30", "--unplug-after", "20000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSimProcess sim(c.args);
        ASSERT_TRUE(sim.IsRunning()) << sim.Error();
        const std::string out = dir.File("part.tvx");
        const ProgramResult r = RunProgram(kTvex, {"download", "--port", sim.Path(), out});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_THAT(r.err, HasSubstr("Error during download!"));
        EXPECT_THAT(r.err, HasSubstr(out + " holds only the seconds received before the error"));

        CRecordingPrompt prompt;
        CTvexDoc doc(prompt);
        doc.OnNewDocument();
        ASSERT_EQ(doc.OnOpenDocument(out), CTvexDoc::LoadResult::Ok);
        EXPECT_EQ(doc.GetFirmwareVersion(), c.firmware);
        EXPECT_GT(doc.GetDownloadTime(), 0);
        const CSimFlight flight = BoardFlight(c.args);
        const int kept = MatchingPoints(doc, flight);
        EXPECT_GT(kept, 3 * flight.SampleRate) << "seconds arrived before the error";
        EXPECT_LT(kept, flight.PointCount() - flight.SampleRate) << "the transfer did not get far";
        EXPECT_TRUE(HoldsFlightPrefix(doc, flight, kept));
        if (c.firmware >= 400)
            EXPECT_NE(kept % flight.SampleRate, 0) << "the half-assembled last second is kept";
        else
            EXPECT_EQ(kept, doc.GetPointCount()) << "whole seconds only";
    }
}

TEST_F(DownloadEndToEndTest, CorruptedReplyBytesAreRetriedUntilExact)
{
    // One reply byte in a hundred is changed. Only the checked per-second replies can show it,
    // so the flight is small enough that the retries stay well below the limit.
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    const std::vector<std::string> common = {"--rate", "50", "--channels", "128", "--no-digital", "--duration", "3",
                                             "--corrupt", "0.01", "--data-faults-only"};
    const Case cases[] = {
        {"CRC-16", {"--model", "sigma", "--fault-seed", "7"}},
        {"byte sum", {"--model", "kappa", "--fault-seed", "11"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), common.begin(), common.end());
        CSimProcess sim(args);
        ASSERT_TRUE(sim.IsRunning()) << sim.Error();
        CRecordingPrompt prompt;
        CTvexDoc doc(prompt);
        doc.OnNewDocument();
        std::string usage;
        int version = 0;
        std::unique_ptr<CBoardPort> port = OpenBoardFromArgument(sim.Path(), prompt, &version, usage);
        ASSERT_TRUE(port && port->IsOpen()) << usage;
        struct CRetries : IDownloadObserver {
            int last = 0;
            void OnDownloadRetry(int, int total) override { last = total; }
        } retries;
        ASSERT_EQ(RunDownload(doc, *port, version, &retries), DownloadOutcome::Finished);
        EXPECT_GT(retries.last, 0) << "the line did corrupt answers";
        EXPECT_LT(retries.last, 25);
        EXPECT_TRUE(HoldsWholeFlight(doc, BoardFlight(args), version));
        EXPECT_TRUE(prompt.Texts().empty());
    }
}

TEST_F(DownloadEndToEndTest, CommandFailuresAndUsage)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* err;
    };
    const Case cases[] = {
        {{"download"}, 2, "--port"},
        {{"download", "--port", "COMx", dir.File("a.tvx")}, 2, "COMx"},
        {{"download", "--port", "/dev/pts/0"}, 2, "output file"},
        // Checked before the board is asked for anything.
        {{"download", "--port", "/dev/pts/0", dir.File("no/such/folder/a.tvx")}, 1, "Cannot write"},
        {{"download", "--port", "/dev/pts/0", dir.Path()}, 2, "not a folder"},
        {{"download", "--port", "/dev/pts/0", dir.Path() + "/"}, 2, "not a folder"},
        {{"download", "--port", "/dev/pts/0", ""}, 2, "not an empty one"},
    };
    for (const Case& c : cases) {
        const ProgramResult r = RunProgram(kTvex, c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.err));
    }
    // A board that reports an empty flash: nothing to save, and no file.
    CSimProcess empty({"--model", "zeta", "--no-pacing", "--flash-length-reply", "0x0"});
    ASSERT_TRUE(empty.IsRunning()) << empty.Error();
    const ProgramResult r = RunProgram(kTvex, {"download", "--port", empty.Path(), dir.File("none.tvx")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr("holds no flight data"));
    EXPECT_FALSE(std::filesystem::exists(dir.File("none.tvx")));
}
} // namespace

// A download that met faults, kept as a transfer dump and served back by tvex-sim --replay,
// gives the same record: what a user sends with a bug report reproduces what they saw.
TEST_F(DownloadEndToEndTest, ADumpedDownloadReplaysToTheSameRecord)
{
    const std::vector<std::string> args = {"--model", "sigma", "--fault-seed", "7", "--rate", "50", "--channels", "128",
                                           "--no-digital", "--duration", "3", "--corrupt", "0.01", "--data-faults-only"};
    const std::string dump = dir.File("transfer.dump");
    const std::string original = dir.File("original.tvx");
    {
        CSimProcess sim(args);
        ASSERT_TRUE(sim.IsRunning()) << sim.Error();
        const ProgramResult r = RunProgram(kTvex, {"download", "--port", sim.Path(), "--dump", dump, original});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // The dump holds the conversation, corrupted answers and their repeats included.
    const std::string bytes = ReadFileBytes(dump);
    std::vector<TransferRecord> records;
    std::string error;
    ReadTransferDump(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), records, error);
    ASSERT_EQ(error, "");
    ASSERT_GT(records.size(), 10u);
    EXPECT_EQ(records.front().kind, TransferRecord::Opened);
    EXPECT_EQ(records.back().kind, TransferRecord::Closed);
    size_t written = 0, read = 0;
    for (const TransferRecord& r : records) {
        written += r.kind == TransferRecord::Written ? r.bytes.size() : 0;
        read += r.kind == TransferRecord::Read ? r.bytes.size() : 0;
    }
    EXPECT_GT(written, 0u);
    EXPECT_GT(read, 3u * 50 * 2);

    const std::string replayed = dir.File("replayed.tvx");
    {
        CSimProcess sim({"--model", "sigma", "--replay", dump});
        ASSERT_TRUE(sim.IsRunning()) << sim.Error();
        const ProgramResult r = RunProgram(kTvex, {"download", "--port", sim.Path(), replayed});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    CRecordingPrompt prompt;
    CTvexDoc a(prompt), b(prompt);
    a.OnNewDocument();
    b.OnNewDocument();
    ASSERT_EQ(a.OnOpenDocument(original), CTvexDoc::LoadResult::Ok);
    ASSERT_EQ(b.OnOpenDocument(replayed), CTvexDoc::LoadResult::Ok);
    EXPECT_TRUE(HoldsWholeFlight(a, BoardFlight(args), a.GetFirmwareVersion()));
    EXPECT_EQ(b.GetStartSecond(), a.GetStartSecond());
    EXPECT_EQ(b.GetEndSecond(), a.GetEndSecond());
    EXPECT_EQ(b.GetFirmwareVersion(), a.GetFirmwareVersion());
    char lineA[256] = "", lineB[256] = "";
    ASSERT_TRUE(a.GetConfig().FormatMain(lineA, sizeof lineA));
    ASSERT_TRUE(b.GetConfig().FormatMain(lineB, sizeof lineB));
    EXPECT_STREQ(lineB, lineA);
    const size_t words = static_cast<size_t>(a.GetPointCount()) * a.GetWordsPerPoint();
    ASSERT_GT(words, 0u);
    EXPECT_TRUE(std::equal(a.GetSamples(), a.GetSamples() + words, b.GetSamples()));

    // A file that is no dump is refused by the virtual board at once.
    WriteFileBytes(dir.File("not-a-dump"), "hello");
    const ProgramResult bad = RunProgram(std::string(TVEX_BINARY_DIR) + "/sim/tvex-sim", {"--replay", dir.File("not-a-dump")});
    EXPECT_EQ(bad.status, 1);
    EXPECT_THAT(bad.err, HasSubstr("not a transfer dump"));
}
