// The "Download data from TVEX" dialog on Qt's offscreen platform, against the board model.

#include "download/DownloadDlg.h"
#include "download/DownloadFeature.h"
#include "download/TransferLog.h"
#include "link/TransferDump.h"
#include "link/BoardSession.h"
#include "link/PortSettings.h"
#include "shell/MainWindow.h"
#include "support/SimProcess.h"
#include "record/Prompt.h"
#include "record/TvexDoc.h"
#include "sim/SimArguments.h"
#include "sim/VirtualBoard.h"
#include "support/RecordBuilder.h"
#include "support/TempDir.h"

#include "DownloadCheck.h"
#include "ModelPort.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include "support/QtApp.h"

#include <QApplication>

#include <filesystem>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {
using ::testing::ElementsAre;

// Each fixture's SetUp calls this, so a QApplication exists before any widget is built.
QApplication& App()
{
    return TestApplication();
}

// Runs Qt events in slices of up to 10 ms until done holds or ms milliseconds pass. It returns
// done() once more, so a condition met in the last slice still counts.
template <typename Done>
bool PumpUntil(Done done, int ms = 10000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < until)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// The fixed seed makes the flight the same on every call. For example, Flight(4) gives four
// seconds at 100 points a second.
CSimFlight Flight(double duration)
{
    CSimFlightParams params;
    params.Seed = 9;
    params.SampleRate = 100;
    params.Duration = duration;
    return SynthesizeFlight(params);
}

class DownloadDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        // The static temp folder lives for the whole test run. Making it the config home keeps the
        // port and transfer-log settings written by the tests out of the user's own settings.
        static CTempDir home;
        home.UseAsConfigHome();
        // These calls reset the document to an empty record without samples before each test.
        doc.OnNewDocument();
        doc.DeleteContents();
        doc.ClearSamples();
    }

    CRecordingPrompt prompt;
    // doc is declared after prompt, so prompt is constructed first and outlives the document that
    // reports to it.
    CTvexDoc doc{prompt};
};

TEST_F(DownloadDlgTest, StartsOnOpeningShowsRetriesAndClosesWhenDone)
{
    CSimBoardOptions options = SimDefaultOptions(SimModel::Sigma);
    options.Pacing = true;
    options.Baud = 115200;
    CVirtualBoard board(options, Flight(4));
    CModelPort port(board, prompt);
    port.Open(1, 57600);
    // Two spoiled answers must show up as a retry count of "2" once the dialog closes.
    port.SpoilAnswers(2, 501);
    CDownloadDlg dlg(nullptr, doc, port, 350);
    EXPECT_EQ(dlg.windowTitle(), "Download data from TVEX");
    EXPECT_EQ(dlg.StartButton()->text(), "&Start Download");
    EXPECT_TRUE(dlg.RetryLabel()->isHidden());
    dlg.show();
    // The dialog starts the transfer by itself on show. Waiting until the engine transfers makes
    // the button text and the refused close below certain.
    ASSERT_TRUE(PumpUntil([&] { return dlg.Engine().IsTransferring(); }));
    EXPECT_EQ(dlg.StartButton()->text(), "&Stop Download");
    EXPECT_EQ(dlg.RetryLabel()->text(), "Nr of retries in data transmission:");

    // Closing while the transfer runs is refused.
    dlg.reject();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_THAT(prompt.Texts(), ElementsAre("First stop the download process!"));
    EXPECT_EQ(prompt.Messages()[0].title, "Error");

    // On success the dialog accepts and hides itself, then resets the progress bar to 0 and shows
    // the retry label.
    ASSERT_TRUE(PumpUntil([&] { return !dlg.isVisible(); }));
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.RetryLabel()->isHidden());
    EXPECT_EQ(dlg.RetryCount()->text(), "2");
    EXPECT_EQ(dlg.StartButton()->text(), "&Start Download");
    EXPECT_EQ(dlg.Progress()->value(), 0);
    // Firmware 350 is below 400, so HoldsWholeFlight expects the last five points as filler.
    ASSERT_TRUE(FinishDownloadedRecord(doc, dlg.Engine()));
    EXPECT_TRUE(HoldsWholeFlight(doc, board.Flight(), 350));
}

TEST_F(DownloadDlgTest, StopButtonAbortsAndAnErrorKeepsTheDialogOpenForAnotherStart)
{
    CSimBoardOptions options = SimDefaultOptions(SimModel::Sigma);
    options.Pacing = true;
    // A 60-second flight leaves time to press the button after the first three seconds of
    // progress.
    CVirtualBoard board(options, Flight(60));
    CModelPort port(board, prompt);
    port.Open(1, 57600);
    {
        CDownloadDlg dlg(nullptr, doc, port, 350);
        dlg.show();
        ASSERT_TRUE(PumpUntil([&] { return dlg.Progress()->value() >= 3; }));
        EXPECT_GT(dlg.Progress()->maximum(), 100);
        // While a transfer runs, the start button is the stop button. The dialog still ends
        // accepted, reporting an abort, and keeps exactly the points received.
        dlg.StartButton()->click();
        ASSERT_TRUE(PumpUntil([&] { return !dlg.isVisible(); }));
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_THAT(prompt.Texts(), ElementsAre("Download aborted"));
        EXPECT_GE(doc.GetSeconds(), 3);
        EXPECT_TRUE(HoldsFlightPrefix(doc, board.Flight(), doc.GetPointCount()));
    }
    prompt.Clear();
    port.Open(1, 57600);
    // So many spoiled answers push the retries up to the count the dialog shows below, "25", which
    // ends the transfer with an error.
    port.SpoilAnswers(1000, 501);
    CDownloadDlg dlg(nullptr, doc, port, 350);
    dlg.show();
    // The longer timeout covers a transfer that goes through every retry before the error message
    // appears.
    ASSERT_TRUE(PumpUntil([&] { return !prompt.Texts().empty(); }, 20000));
    PumpUntil([&] { return !dlg.Engine().IsTransferring(); });
    EXPECT_THAT(prompt.Texts(), ElementsAre("Error during download!"));
    EXPECT_TRUE(dlg.isVisible()) << "the dialog stays open after an error";
    EXPECT_EQ(dlg.RetryCount()->text(), "25");
    EXPECT_EQ(dlg.StartButton()->text(), "&Start Download");

    // Starting again reopens the port the worker closed, and this time the line is clean.
    port.SpoilAnswers(0, 0);
    prompt.Clear();
    dlg.StartButton()->click();
    ASSERT_TRUE(PumpUntil([&] { return !dlg.isVisible(); }, 20000));
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(prompt.Texts().empty());
    ASSERT_TRUE(FinishDownloadedRecord(doc, dlg.Engine()));
    EXPECT_TRUE(HoldsWholeFlight(doc, board.Flight(), 350));
}

TEST_F(DownloadDlgTest, MainWindowDownloadCommand)
{
    const std::vector<std::string> args = {"--model", "zeta", "--duration", "4"};
    CSimProcess sim(args);
    ASSERT_TRUE(sim.IsRunning()) << sim.Error();
    std::string error;
    // The pseudo-terminal path of the simulator becomes a port number, and the main window reads
    // that number from the settings.
    const int number = PortNumberFromText(sim.Path(), false, error);
    ASSERT_GT(number, 0) << error;
    SetBoardPortSetting(number);

    CMainWindow window(prompt);
    ASSERT_NE(window.DownloadAction(), nullptr);
    EXPECT_EQ(window.DownloadAction()->text(), "&Download...");
    EXPECT_TRUE(window.DownloadAction()->isEnabled());
    CTvexDoc& record = window.Document();
    record.SetModifiedFlag();
    // A modified flight is offered for saving; cancelling leaves everything as it was.
    prompt.Answer(PromptAnswer::Cancel);
    EXPECT_FALSE(DownloadFromBoard(window));
    EXPECT_TRUE(record.IsModified());
    ASSERT_EQ(prompt.Texts().size(), 1u);
    EXPECT_EQ(prompt.Messages()[0].buttons, PromptButtons::YesNoCancel);

    prompt.Clear();
    // No skips saving and goes on with the download. The view then records each update hint sent
    // to it.
    prompt.Answer(PromptAnswer::No);
    CRecordingView view;
    record.AddView(&view);
    ASSERT_TRUE(DownloadFromBoard(window));
    record.RemoveView(&view);
    EXPECT_EQ(prompt.Texts().size(), 1u) << "only the save question";
    // The simulated Zeta reports firmware 415, so whole-flight checks expect no filler points.
    EXPECT_EQ(record.GetFirmwareVersion(), 415);
    EXPECT_TRUE(record.IsModified());
    ASSERT_FALSE(view.updates.empty());
    EXPECT_EQ(view.updates.back().hint, 2) << "the views return to the whole flight";
    // The same arguments rebuild the simulator's flight here, so its words can be compared with
    // the downloaded record.
    CSimSettings settings;
    ASSERT_TRUE(ParseSimArguments(args, settings, error));
    std::unique_ptr<CVirtualBoard> board = MakeSimBoard(settings, error);
    ASSERT_NE(board, nullptr);
    EXPECT_TRUE(HoldsWholeFlight(record, board->Flight(), 415));
}

// "Keep a transfer log": the next download writes a dump of everything that crossed the port
// into the user's data folder, which reads back as a whole conversation.
TEST_F(DownloadDlgTest, AKeptTransferLogHoldsTheWholeConversation)
{
    CTempDir data;
    // The transfer log goes under XDG_DATA_HOME, so pointing it at a temp folder puts the log
    // where the test can find it.
    setenv("XDG_DATA_HOME", data.Path().c_str(), 1);
    CSimProcess sim({"--model", "zeta", "--duration", "2"});
    ASSERT_TRUE(sim.IsRunning()) << sim.Error();
    std::string error;
    const int number = PortNumberFromText(sim.Path(), false, error);
    ASSERT_GT(number, 0) << error;
    SetBoardPortSetting(number);
    SetKeepTransferLog(true);
    CMainWindow window(prompt);
    const bool downloaded = DownloadFromBoard(window);
    // The log setting and the environment are restored before any assertion can end the test
    // early.
    SetKeepTransferLog(false);
    unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(downloaded) << ::testing::PrintToString(prompt.Texts());
    const std::filesystem::path folder = std::filesystem::path(data.Path()) / "Velmor/TVEX/transfer-logs";
    std::vector<std::filesystem::path> logs;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        logs.push_back(entry.path());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].extension(), ".dump");
    const std::string bytes = ReadFileBytes(logs[0].string());
    std::vector<TransferRecord> records;
    ReadTransferDump(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), records, error);
    EXPECT_EQ(error, "");
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().kind, TransferRecord::Opened);
    size_t read = 0;
    bool askedVersion = false;
    for (const TransferRecord& r : records) {
        // Read byte counts are summed, and a written record containing 'v' is taken as the version
        // query.
        read += r.kind == TransferRecord::Read ? r.bytes.size() : 0;
        askedVersion |= r.kind == TransferRecord::Written && r.bytes.find('v') != std::string::npos;
    }
    EXPECT_TRUE(askedVersion) << "identification is in the log";
    EXPECT_GT(read, 2u * 200);
}

TEST_F(DownloadDlgTest, AnEmptyBoardIsSaidSo)
{
    // The simulator reports an empty flash, so the download fails with its own message and leaves
    // the document without data.
    CSimProcess empty({"--model", "zeta", "--no-pacing", "--flash-length-reply", "0x0"});
    ASSERT_TRUE(empty.IsRunning()) << empty.Error();
    std::string error;
    const int number = PortNumberFromText(empty.Path(), false, error);
    ASSERT_GT(number, 0) << error;
    SetBoardPortSetting(number);
    CMainWindow window(prompt);
    EXPECT_FALSE(DownloadFromBoard(window));
    ASSERT_FALSE(prompt.Texts().empty());
    EXPECT_EQ(prompt.Texts().back(), "The board holds no flight data.");
    EXPECT_FALSE(window.Document().HasData());
}
} // namespace
