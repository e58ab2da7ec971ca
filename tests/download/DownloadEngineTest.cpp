// The download engine against the board model: in this process through a model port (every
// failure a one-line setup) and over the simulated FTDI bridge at 1000000 baud.

#include "download/DownloadEngine.h"
#include "link/BoardSession.h"
#include "link/UsbDriver.h"
#include "link/UsbWatch.h"
#include "record/Prompt.h"
#include "record/TvexDoc.h"
#include "sim/VirtualBoard.h"
#include "support/SimFtdi.h"
#include "support/TempDir.h"

#include "DownloadCheck.h"
#include "ModelPort.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QSettings>

#include <algorithm>

namespace {
using ::testing::Contains;
using ::testing::ElementsAre;

CSimFlight Flight(int rate, int mask, bool digital, double duration, uint64_t seed = 3)
{
    CSimFlightParams params;
    params.Seed = seed;
    params.SampleRate = rate;
    params.ChannelMask = mask;
    params.DigitalInputs = digital;
    params.Duration = duration;
    return SynthesizeFlight(params);
}

CSimBoardOptions Options(SimModel model, int firmware)
{
    CSimBoardOptions options = SimDefaultOptions(model);
    options.FirmwareVersion = firmware;
    options.Pacing = false;
    options.ReplyLatencyMs = 0;
    return options;
}

std::vector<std::string> DataRequests(const CVirtualBoard& board)
{
    std::vector<std::string> lines;
    for (const std::string& line : board.ReceivedLines())
        if (line.rfind("d ", 0) == 0 || line.rfind("dl ", 0) == 0 || line.rfind("baud", 0) == 0)
            lines.push_back(line);
    return lines;
}

class DownloadEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A single temporary directory, created on the first SetUp and kept for the rest of the
        // process, is made the configuration home for every test in both fixtures.
        static CTempDir home;
        home.UseAsConfigHome();
        // Resetting the shared document here means each test starts with no record, no samples and
        // no firmware data left by an earlier test.
        doc.OnNewDocument();
        doc.DeleteContents();
        doc.ClearSamples();
    }

    // The Download command with the board already identified at version.
    DownloadOutcome Download(CBoardPort& port, int version, IDownloadObserver* observer = nullptr)
    {
        // Runs the whole Download command against a port that is already open. Tests that must
        // look at the engine while it transfers build a CDownloadEngine with a CQueueExecutor
        // instead.
        return RunDownload(doc, port, version, observer);
    }

    // Declared before doc on purpose: members are built in declaration order, and doc takes this
    // prompt by reference in its initializer.
    CRecordingPrompt prompt;
    CTvexDoc doc{prompt};
};

// Observer that keeps the total passed with each retry, ignoring the first argument, and counts
// how often the download reports its end.
struct CRetryCounter : IDownloadObserver {
    std::vector<int> retries;
    int ends = 0;
    void OnDownloadRetry(int, int total) override { retries.push_back(total); }
    void OnDownloadEnded(bool) override { ++ends; }
};

TEST_F(DownloadEngineTest, StartSequenceFillsTheRecordWithGatedQueries)
{
    struct Case {
        SimModel model;
        int firmware;
        std::vector<std::string> queries;
    };
    // The configuration queries depend on the model and firmware. 2.11 asks only "c?", 2.21 adds
    // "c ign?", 3.50 adds the GPS, transmitter and channel queries, and the Zeta at 4.15 asks for
    // flash info and length before its own set.
    const Case cases[] = {
        {SimModel::Kappa, 211, {"c?"}},
        {SimModel::Kappa, 221, {"c?", "c ign?"}},
        {SimModel::Sigma, 350, {"c?", "c ign?", "c gps?", "c xmit?", "c chan?"}},
        {SimModel::Zeta, 415,
         {"flash info", "flash length", "c?", "c gps?", "c xmit?", "c chan?", "c pyro?", "c cal?", "c specs?"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firmware);
        CSimBoardOptions options = Options(c.model, c.firmware);
        // These raw values come back scaled: 5000 gives 5.0, 1500 gives 150.0, 40000 gives 40.0
        // and 990 gives 0.99, which are the expectations checked below for firmware 4.00 and
        // later.
        options.Calibration = {5000, 1500, 40000, 990};
        options.SerialNumber = 4321;
        CVirtualBoard board(options, Flight(50, SIM_CH_PRESS | SIM_CH_ACC, true, 2));
        CModelPort port(board, prompt);
        port.Open(1, 57600);
        doc.DeleteContents();
        ASSERT_EQ(Download(port, c.firmware), DownloadOutcome::Finished);
        std::vector<std::string> queries;
        // Keeps every line the board received except the version query and anything starting with
        // "d". That drops both "d" and "dl" data requests, so what remains is the configuration
        // queries in the order they were sent.
        for (const std::string& line : board.ReceivedLines())
            if (line != "v" && line.rfind("d", 0) != 0)
                queries.push_back(line);
        EXPECT_EQ(queries, c.queries);
        EXPECT_EQ(doc.GetFirmwareVersion(), c.firmware);
        EXPECT_FALSE(port.IsOpen()) << "the worker closes the port at the end";
        // Only the 4.15 case asks "c cal?" and "c specs?", so only there are calibration, serial
        // number and hardware version stored in the record.
        if (c.firmware >= 400) {
            EXPECT_DOUBLE_EQ(doc.GetPressSensitivity(), 5.0);
            EXPECT_DOUBLE_EQ(doc.GetPressOffset(), 150.0);
            EXPECT_DOUBLE_EQ(doc.GetAccSensitivity(), 40.0);
            EXPECT_DOUBLE_EQ(doc.GetStartAcc(), 0.99);
            EXPECT_EQ(doc.GetSerialNumber(), 4321);
            EXPECT_EQ(doc.GetHardwareMajor(), 2);
        }
        EXPECT_TRUE(HoldsWholeFlight(doc, board.Flight(), c.firmware));
        EXPECT_TRUE(prompt.Texts().empty());
        // The prompt belongs to the fixture and would otherwise carry this case's messages into
        // the next one.
        prompt.Clear();
    }
}

TEST_F(DownloadEngineTest, PerSecondRequestsAndTheErasedSecondThatEndsThem)
{
    // 100 Hz, three words with digital inputs: 5 bytes a point, so 1024 / 5 = 204 points fit a
    // request and a second goes in one "d" request of 100 points; 2.11 asks whole seconds.
    for (int firmware : {211, 350}) {
        SCOPED_TRACE(firmware);
        // Firmware 2.11 runs on the Kappa model and 3.50 on the Sigma, matching the pairs used in
        // the start-sequence cases.
        CVirtualBoard board(Options(firmware <= 211 ? SimModel::Kappa : SimModel::Sigma, firmware),
                            Flight(100, SIM_CH_PRESS | SIM_CH_ACC, true, 3));
        CModelPort port(board, prompt);
        port.Open(1, 57600);
        doc.DeleteContents();
        ASSERT_EQ(Download(port, firmware), DownloadOutcome::Finished);
        const std::vector<std::string> requests = DataRequests(board);
        const int seconds = board.Flight().Seconds();
        // Every second of the flight, then the erased one that ends the download.
        ASSERT_EQ(requests.size(), static_cast<size_t>(seconds + 1));
        // 2.11 asks by second number; 3.50 asks by point index and count. For example, second -2
        // at 100 Hz becomes point -200 and 100 points.
        EXPECT_EQ(requests.front(), firmware <= 211 ? "d -2" : "d -200 100");
        EXPECT_EQ(requests.back(), firmware <= 211 ? "d " + std::to_string(seconds - 2)
                                                   : "d " + std::to_string((seconds - 2) * 100) + " 100");
        EXPECT_TRUE(HoldsWholeFlight(doc, board.Flight(), firmware));
    }
}

TEST_F(DownloadEngineTest, PartialRequestsWhenASecondDoesNotFitOne)
{
    // 500 Hz with all nine words: 17 bytes a point, 1024 / 17 = 60 points a request.
    CVirtualBoard board(Options(SimModel::Sigma, 350), Flight(500, 0xFF, true, 1));
    CModelPort port(board, prompt);
    port.Open(1, 57600);
    ASSERT_EQ(Download(port, 350), DownloadOutcome::Finished);
    const std::vector<std::string> requests = DataRequests(board);
    ASSERT_GE(requests.size(), 9u);
    // Second -2 starts at point -1000. Eight requests of 60 points cover 480 points, so the ninth
    // starts at -520 and asks only the 20 points that are left of the second's 500.
    EXPECT_THAT(std::vector<std::string>(requests.begin(), requests.begin() + 9),
                ElementsAre("d -1000 60", "d -940 60", "d -880 60", "d -820 60", "d -760 60", "d -700 60",
                            "d -640 60", "d -580 60", "d -520 20"));
    EXPECT_TRUE(HoldsWholeFlight(doc, board.Flight(), 350));
}

TEST_F(DownloadEngineTest, PagePlanForA128KFlash)
{
    CSimBoardOptions options = Options(SimModel::Zeta, 415);
    // 0x20000 bytes is 131072, which is 512 pages of 256 data bytes. The planned end is therefore
    // page 1 + 512 = 513.
    options.FlashLengthReply = "0x20000";
    // 200 Hz, 4 bytes a point: long enough to fill the 512 planned pages.
    CVirtualBoard board(options, Flight(200, SIM_CH_PRESS | SIM_CH_ACC, true, 200));
    CModelPort port(board, prompt);
    port.Open(1, 57600);
    CQueueExecutor executor;
    CDownloadEngine engine(doc, port, 415, executor);
    ASSERT_TRUE(engine.Start());
    EXPECT_EQ(engine.FirstBlock(), 1);
    EXPECT_EQ(engine.PlannedEnd(), 513);
    // Pumps the executor in 50 ms waits until the worker reports that the transfer is over.
    while (engine.IsTransferring())
        executor.WaitAndPump(std::chrono::milliseconds(50));
    const std::vector<std::string> requests = DataRequests(board);
    // Each request covers 64 pages of 264 bytes, that is 256 data bytes and 8 spare bytes. 512
    // pages take 512 / 64 = 8 requests.
    ASSERT_EQ(requests.size(), 8u);
    EXPECT_EQ(requests[0], "dl 264 16896") << "pages 1 to 64 with their spare bytes";
    // The eighth request starts at page 1 + 7 * 64 = 449, so its byte offset is 449 * 264.
    EXPECT_EQ(requests[7], "dl " + std::to_string(449 * 264) + " 16896");
    // The flight is longer than the flash, so no erased page ends the recording early and the
    // result reaches the planned end.
    EXPECT_EQ(engine.Result(), 513);
    // The transfer only hands over pages; this call turns them into the record in doc.
    ASSERT_TRUE(FinishDownloadedRecord(doc, engine));
    // Pages 1 to 512 hold 131072 data bytes: 32768 points of the flight.
    EXPECT_TRUE(HoldsFlightPrefix(doc, board.Flight(), 512 * 256 / 4));
}

TEST_F(DownloadEngineTest, TheRecordingEndsBeforeAnErasedOrForeignPage)
{
    // 50 Hz, pressure and digital inputs: 3 bytes a point, 150 bytes a second.
    struct Case {
        const char* what;
        double duration;
        int stalePages;
        int dataPages;
    };
    const Case cases[] = {
        // Six seconds are 900 bytes: pages 1..4 written, the fifth page of the request erased.
        {"erased fifth page", 4, 0, 4},
        // Twenty seconds fill pages 1..12; pages of an older recording follow.
        {"another recording id", 18, 5, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSimBoardOptions options = Options(SimModel::Zeta, 415);
        options.StalePages = c.stalePages;
        // With a 1 MB flash, the first 64-page request reaches past the four written pages into
        // erased ones. The stale case keeps the default flash length, because foreign pages follow
        // its data.
        if (c.stalePages == 0)
            options.FlashLengthReply = "0x100000";
        CVirtualBoard board(options, Flight(50, SIM_CH_PRESS, true, c.duration));
        const CSimFlash& flash = board.Flash();
        // Data pages are the recorded bytes after the first 256, rounded up to whole pages. For
        // example, 900 bytes give (900 + 255) / 256 = 4.
        ASSERT_EQ((flash.RecordedLength - 256 + 255) / 256, c.dataPages);
        ASSERT_EQ(flash.BytesPerPoint, 3);
        CModelPort port(board, prompt);
        port.Open(1, 57600);
        doc.DeleteContents();
        ASSERT_EQ(Download(port, 415), DownloadOutcome::Finished);
        EXPECT_EQ(DataRequests(board).size(), 1u) << "the recording ended in the first request";
        // The last written page goes with the end: the pages before it stay.
        EXPECT_TRUE(HoldsFlightPrefix(doc, board.Flight(), (c.dataPages - 1) * 256 / 3));
        EXPECT_TRUE(prompt.Texts().empty()) << "an ended recording is no abort";
        prompt.Clear();
    }
}

TEST_F(DownloadEngineTest, ARecordingThatEndsWithARequestKeepsEveryDeliveredPage)
{
    // 50 Hz, 3 bytes a point: 108 seconds fill pages 1..64, exactly one request of 64 pages;
    // the next request's first page is erased. Whenever the owner unpacks the first answer,
    // before or after the worker meets the erased page, all of its pages stand.
    CSimBoardOptions options = Options(SimModel::Zeta, 415);
    options.FlashLengthReply = "0x100000";
    CVirtualBoard board(options, Flight(50, SIM_CH_PRESS, true, 106));
    // The recording fills exactly one 64-page request. The page that ends the recording is
    // therefore the first page of the second request.
    ASSERT_EQ((board.Flash().RecordedLength - 256 + 255) / 256, 64);
    CModelPort port(board, prompt);
    port.Open(1, 57600);
    doc.DeleteContents();
    ASSERT_EQ(Download(port, 415), DownloadOutcome::Finished);
    // The full request, then the one whose first page is erased.
    EXPECT_EQ(DataRequests(board).size(), 2u);
    EXPECT_TRUE(HoldsFlightPrefix(doc, board.Flight(), board.Flight().PointCount()));
    EXPECT_TRUE(prompt.Texts().empty());
}

TEST_F(DownloadEngineTest, ThreeFailuresReopenThePortAndTheDownloadStaysExact)
{
    struct Case {
        SimModel model;
        int firmware;
        // For per-second answers of 100 points at 5 bytes each, byte 501 comes right after the 500
        // point bytes. For a page answer, byte 256 comes right after the first page's data.
        long long spoilAt;  // the check's last byte, or the first page's marker
    };
    for (const Case& c : {Case{SimModel::Sigma, 350, 501}, Case{SimModel::Kappa, 211, 501}, Case{SimModel::Zeta, 415, 256}}) {
        SCOPED_TRACE(c.firmware);
        CVirtualBoard board(Options(c.model, c.firmware), Flight(100, SIM_CH_PRESS | SIM_CH_ACC, true, 4));
        CModelPort port(board, prompt);
        port.Open(1, 57600);
        // Spoils the next four answers, so the fifth try of the same request succeeds.
        port.SpoilAnswers(4, c.spoilAt);
        doc.DeleteContents();
        CRetryCounter counter;
        // Counted after the test's own Open, so only the opens made by the download are compared.
        const int opensBefore = port.Opens();
        ASSERT_EQ(Download(port, c.firmware, &counter), DownloadOutcome::Finished);
        // One retry report for each spoiled answer, with a running total of 1 to 4.
        EXPECT_EQ(counter.retries, (std::vector<int>{1, 2, 3, 4}));
        // Reopen, close, reopen at the start, and once more after the third failure.
        EXPECT_EQ(port.Opens() - opensBefore, 3);
        EXPECT_TRUE(HoldsWholeFlight(doc, board.Flight(), c.firmware));
        EXPECT_TRUE(prompt.Texts().empty());
    }
}

TEST_F(DownloadEngineTest, TheTwentyFifthFailureEndsTheDownloadWithAnError)
{
    for (int firmware : {350, 415}) {
        SCOPED_TRACE(firmware);
        CVirtualBoard board(Options(firmware < 400 ? SimModel::Sigma : SimModel::Zeta, firmware),
                            Flight(100, SIM_CH_PRESS | SIM_CH_ACC, true, 4));
        CModelPort port(board, prompt);
        port.Open(1, 57600);
        // Every answer is spoiled, so no request ever succeeds and the retry limit decides the
        // outcome.
        port.SpoilAnswers(1000, firmware < 400 ? 501 : 256);
        CRetryCounter counter;
        const int opensBefore = port.Opens();
        prompt.Clear();
        doc.DeleteContents();
        EXPECT_EQ(Download(port, firmware, &counter), DownloadOutcome::Failed);
        ASSERT_EQ(counter.retries.size(), 25u);
        EXPECT_EQ(counter.retries.back(), 25);
        EXPECT_EQ(counter.ends, 1);
        // The 25th failure ends it before its reopen: eight reopens after failures 3 .. 24.
        EXPECT_EQ(port.Opens() - opensBefore, 2 + 8);
        // Every failure was an answer to a data request, and no request followed the 25th.
        EXPECT_EQ(DataRequests(board).size(), 25u);
        EXPECT_FALSE(doc.HasData()) << "nothing was stored";
        EXPECT_THAT(prompt.Texts(), ElementsAre("Error during download!"));
        EXPECT_EQ(prompt.Messages()[0].title, "Download");
        EXPECT_FALSE(port.IsOpen());
    }
}

TEST_F(DownloadEngineTest, StoppingKeepsTheSecondsReceived)
{
    for (int firmware : {350, 415}) {
        SCOPED_TRACE(firmware);
        CSimBoardOptions options = Options(firmware < 400 ? SimModel::Sigma : SimModel::Zeta, firmware);
        // Paced, so that the transfer is still running when the stop comes.
        options.Pacing = true;
        // The Zeta case runs faster and its flight is longer, so both transfers are still going
        // when progress reaches 8.
        options.Baud = firmware < 400 ? 57600 : 460800;
        CVirtualBoard board(options, Flight(100, SIM_CH_PRESS | SIM_CH_ACC, true, firmware < 400 ? 60 : 200));
        CModelPort port(board, prompt);
        port.Open(1, 57600);
        prompt.Clear();
        doc.DeleteContents();
        doc.ClearSamples();
        CQueueExecutor executor;
        struct CStopper : IDownloadObserver {
            CDownloadEngine* engine = nullptr;
            int position = 0;
            void OnDownloadProgress(int p) override
            {
                position = p;
                // Stops the engine once progress reaches 8. The test below expects at least 8 *
                // 100 points at 100 Hz.
                if (p >= 8)
                    engine->Stop();
            }
        } stopper;
        CDownloadEngine engine(doc, port, firmware, executor, &stopper);
        stopper.engine = &engine;
        ASSERT_TRUE(engine.Start());
        while (engine.IsTransferring())
            executor.WaitAndPump(std::chrono::milliseconds(50));
        EXPECT_THAT(prompt.Texts(), ElementsAre("Download aborted"));
        EXPECT_EQ(prompt.Messages()[0].title, "Download");
        // A stopped transfer ends short of the planned end, and its pages or seconds are still
        // stored by FinishDownloadedRecord.
        EXPECT_LT(engine.Result(), engine.PlannedEnd());
        ASSERT_TRUE(FinishDownloadedRecord(doc, engine));
        // Whatever arrived is exact; a page download's half second ends in filler points.
        const int n = doc.GetWordsPerPoint();
        int kept = 0;
        while (kept < doc.GetPointCount() && !(doc.GetSamples()[kept * n + n - 1] & 0x8000))
            ++kept;
        // Per-second downloads store only whole seconds, so none of their points are filler.
        if (firmware < 400) {
            EXPECT_EQ(kept, doc.GetPointCount()) << "whole seconds only";
        }
        EXPECT_GE(kept, 8 * 100);
        // The record ends before the flight does, so the stop really cut the transfer short.
        EXPECT_LT(doc.GetSeconds(), board.Flight().Seconds());
        EXPECT_TRUE(HoldsFlightPrefix(doc, board.Flight(), kept));
    }
}

TEST_F(DownloadEngineTest, ACommPortNeverSwitchesTheRate)
{
    CVirtualBoard board(Options(SimModel::Zeta, 415), Flight(200, SIM_CH_PRESS | SIM_CH_ACC, true, 5));
    CModelPort port(board, prompt);
    port.Open(1, 57600);
    ASSERT_EQ(Download(port, 415), DownloadOutcome::Finished);
    // A CModelPort stands for a comm port. No line sent during the download may start with "baud",
    // unlike the USB test below.
    for (const std::string& line : board.ReceivedLines())
        EXPECT_EQ(line.rfind("baud", 0), std::string::npos) << line;
    EXPECT_EQ(port.Baud(), 57600);
    EXPECT_TRUE(HoldsWholeFlight(doc, board.Flight(), 415));
}

TEST_F(DownloadEngineTest, InvalidFlashAnswersWarnAndFallBack)
{
    struct Case {
        const char* info;
        const char* length;
        std::vector<std::string> texts;
        int end;
    };
    // An unreadable info reply still leaves a valid length, so the end stays 513. A missing length
    // or impossible sizes (pages of 8 bytes with 2 spare) fall back to a planned end of 4095.
    const Case cases[] = {
        {"garbage", "0x20000",
         {"TVEX returned invalid flash info, downloaded data may be corrupted."}, 513},
        {"4096 256 8", "none",
         {"TVEX returned invalid flash length, downloaded data may be corrupted."}, 4095},
        {"4096 8 2", "0x20000",
         {"TVEX returned invalid flash sizes (4096, 8, 2, 131072), downloaded data may be corrupted."}, 4095},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info);
        CSimBoardOptions options = Options(SimModel::Zeta, 415);
        options.FlashInfoReply = c.info;
        options.FlashLengthReply = c.length;
        CVirtualBoard board(options, Flight(50, SIM_CH_PRESS, true, 2));
        CModelPort port(board, prompt);
        port.Open(1, 57600);
        prompt.Clear();
        doc.DeleteContents();
        CQueueExecutor executor;
        CDownloadEngine engine(doc, port, 415, executor);
        ASSERT_TRUE(engine.Start());
        EXPECT_EQ(prompt.Texts(), c.texts);
        EXPECT_EQ(engine.PlannedEnd(), c.end);
        // Only the setup is under test here. The transfer is stopped at once and drained, so the
        // next case starts on an idle document.
        engine.Stop();
        while (engine.IsTransferring())
            executor.WaitAndPump(std::chrono::milliseconds(50));
    }
    int flashInfoQueries = 0;
    {
        CSimBoardOptions options = Options(SimModel::Zeta, 415);
        options.FlashInfoReply = "x";
        CVirtualBoard board(options, Flight(50, SIM_CH_PRESS, true, 2));
        CModelPort port(board, prompt);
        port.Open(1, 57600);
        CQueueExecutor executor;
        CDownloadEngine engine(doc, port, 415, executor);
        ASSERT_TRUE(engine.Start());
        // The lines are counted while the engine of this block still exists; it is destroyed at
        // the closing brace.
        for (const std::string& line : board.ReceivedLines())
            flashInfoQueries += line == "flash info";
    }
    EXPECT_EQ(flashInfoQueries, 3) << "asked three times before giving up";
}

TEST_F(DownloadEngineTest, UnreadableConfigurationStopsBeforeAnyTransfer)
{
    CSimBoardOptions options = Options(SimModel::Sigma, 350);
    CVirtualBoard board(options, Flight(50, SIM_CH_PRESS, true, 2));
    CModelPort port(board, prompt);
    port.Open(1, 57600);
    // The board answers "c?" only after a reset of its line: a board in its bootloader.
    board.Input("reset\r\n");
    SleepMs(100);
    CQueueExecutor executor;
    CDownloadEngine engine(doc, port, 350, executor);
    // Start fails during the configuration step. The port is closed again, and no data request is
    // sent.
    EXPECT_FALSE(engine.Start());
    EXPECT_THAT(prompt.Texts(), Contains("TVEX returned invalid configuration data"));
    EXPECT_EQ(prompt.Messages().back().title, "Comm error");
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(doc.HasData());
    EXPECT_TRUE(DataRequests(board).empty());
}

TEST_F(DownloadEngineTest, TheStatusSaysHowTheTransferEnded)
{
    struct Case {
        const char* name;
        // -1 keeps the board answering for the whole transfer.
        long long unplugAfter;  // reply bytes before the board goes quiet for good (-1 never)
        int spoil;              // answers spoiled
        bool stop;              // stopped after the first seconds
        EngineStatus status;
    };
    const Case cases[] = {
        {"whole flight", -1, 0, false, EngineStatus::Success},
        {"bad answers", -1, 1000, false, EngineStatus::Protocol},
        {"a board that goes quiet", 3000, 0, false, EngineStatus::TimeOut},
        {"stopped", -1, 0, true, EngineStatus::Cancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSimBoardOptions options = Options(SimModel::Sigma, 350);
        options.UnplugAfterBytes = c.unplugAfter;
        // Pacing is on only for the stopped case, so that a transfer of 60 seconds is still
        // running when progress reaches 3.
        options.Pacing = c.stop;
        options.Baud = 57600;
        CVirtualBoard board(options, Flight(100, SIM_CH_PRESS | SIM_CH_ACC, true, c.stop ? 60 : 4));
        CModelPort port(board, prompt);
        port.Open(1, 57600);
        port.SpoilAnswers(c.spoil, 501);
        doc.DeleteContents();
        doc.ClearSamples();
        CQueueExecutor executor;
        struct CStopper : IDownloadObserver {
            CDownloadEngine* engine = nullptr;
            bool stop = false;
            void OnDownloadProgress(int p) override
            {
                if (stop && p >= 3)
                    engine->Stop();
            }
        } stopper;
        stopper.stop = c.stop;
        CDownloadEngine engine(doc, port, 350, executor, &stopper);
        stopper.engine = &engine;
        ASSERT_TRUE(engine.Start());
        while (engine.IsTransferring())
            executor.WaitAndPump(std::chrono::milliseconds(50));
        // Prints the status name when the comparison fails.
        EXPECT_EQ(engine.Status(), c.status) << EngineStatusName(engine.Status());
    }

    // No transfer: a board that answers the configuration query with something else.
    CVirtualBoard board(Options(SimModel::Sigma, 350), Flight(50, SIM_CH_PRESS, true, 2));
    CModelPort port(board, prompt);
    port.Open(1, 57600);
    board.Input("reset\r\n");
    SleepMs(100);
    CQueueExecutor executor;
    CDownloadEngine engine(doc, port, 350, executor);
    ASSERT_FALSE(engine.Start());
    // A Start that fails on the configuration reply also sets a status, and it is Protocol, the
    // same as for spoiled data answers.
    EXPECT_EQ(engine.Status(), EngineStatus::Protocol) << EngineStatusName(engine.Status());
}

// ---- over the simulated FTDI bridge ---------------------------------------------------------

class UsbDownloadTest : public DownloadEngineTest {
protected:
    void SetUp() override
    {
        DownloadEngineTest::SetUp();
        // Clears the stored application settings before the fake driver is installed, so nothing
        // saved by another test changes how the board is found.
        QSettings("Velmor", "TVEX").clear();
        // The real driver is unloaded first, and the simulated bus and device watch are emptied.
        // Only then is the simulated FTDI table installed as the driver, so devices added by the
        // test are the only ones seen.
        UnloadUsbDriver();
        CSimFtdiBus::Clear();
        UsbWatchClear();
        InstallUsbDriverForTest(CSimFtdiBus::Table());
    }
    void TearDown() override
    {
        // Mirrors SetUp so the next test starts without a loaded driver or leftover simulated
        // boards.
        UnloadUsbDriver();
        CSimFtdiBus::Clear();
        UsbWatchClear();
    }
};

TEST_F(UsbDownloadTest, PageDownloadAtOneMegabaud)
{
    CSimBoardOptions options = Options(SimModel::Zeta, 415);
    options.Pacing = true;
    options.Baud = 19200;
    options.ReplyLatencyMs = 1;
    // The mask includes bit 1 as well as the pressure and acceleration channels. The board itself
    // runs at 19200 baud with pacing and 1 ms reply latency.
    CVirtualBoard board(options, Flight(200, SIM_CH_PRESS | SIM_CH_ACC | 1, true, 20));
    CSimFtdiDevice& device = CSimFtdiBus::AddBoard("TVEX zeta", "TZ000123", board);
    int version = 0;
    // Finds the board on the simulated bus, opens it and reports the firmware version it
    // identified.
    std::unique_ptr<CBoardPort> port = OpenBoard(prompt, &version);
    ASSERT_TRUE(port->IsOpen());
    ASSERT_EQ(version, 415);
    ASSERT_NE(board.Flash().RecordedLength % 256, 0) << "a flight that ends inside a page";
    // Drops the identification lines, so DataRequests below sees only what the download sent.
    board.ClearReceivedLines();
    const int opensBefore = device.OpenCount();
    ASSERT_EQ(Download(*port, version), DownloadOutcome::Finished);
    const std::vector<std::string> lines = DataRequests(board);
    ASSERT_GE(lines.size(), 3u);
    // Over USB the download first moves the board to 1000000 baud. Its last line puts the board
    // back at its own 19200.
    EXPECT_EQ(lines.front(), "baud 1000000");
    EXPECT_EQ(lines.back(), "baud 19200");
    // The download opens the device twice, and the device is closed when it ends.
    EXPECT_EQ(device.OpenCount() - opensBefore, 2);
    EXPECT_EQ(board.Baud(), 19200) << "the board is back at its own rate";
    EXPECT_FALSE(device.IsOpen());
    EXPECT_TRUE(HoldsWholeFlight(doc, board.Flight(), 415));
    EXPECT_TRUE(prompt.Texts().empty());
}
} // namespace
