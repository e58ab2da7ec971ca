/*
 * Drives the workbench's main window and its board helpers as a user would: opening a saved flight
 * and a damaged copy of it, the Info and Export commands with their progress and status texts, a
 * virtual board started as a simulator process, and a workbench killed outright. WriteFlight saves
 * a small record through CTvexDoc into the temporary config home, and each test opens it through
 * the window; messages go to a recording prompt so tests read them as text. One Qt application
 * serves the whole suite, and the last two tests run the real simulator and workbench programs
 * from the build directory.
 */
#include "support/QtApp.h"
#include "record/TvexDoc.h"
#include "shell/MainWindow.h"
#include "shell/ProgressBar.h"
#include "shell/VirtualBoardLauncher.h"
#include "views/DataTxtView.h"
#include "views/TxtLines.h"
#include "link/BoardPort.h"
#include "link/BoardSession.h"
#include "link/PortSettings.h"
#include "support/RecordBuilder.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QSettings>
#include <QAction>
#include <QStatusBar>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {
class MainWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Created once for the suite, since every test builds widgets and widgets need a running
        // Qt application.
        TestApplication();
    }
    void SetUp() override { dir.UseAsConfigHome(); }

    std::string WriteFlight()
    {
        CRecordingPrompt p;
        CTvexDoc doc(p);
        doc.OnNewDocument();
        // Ten points a second from second -2 up to second 3 give five seconds, the 50 points the
        // Data page shows as 50 lines.
        BuildRecord(doc, 10, 0xC1, true, -2, 3, [](int pt, uint16_t* w) {
            w[0] = 512; w[1] = 500; w[2] = static_cast<uint16_t>(800 - pt); w[3] = 0x10;
        });
        doc.SetFirmwareVersion(415);
        const std::string path = dir.File("flight.tvx");
        EXPECT_TRUE(doc.OnSaveDocument(path));
        return path;
    }

    CTempDir dir;
    CRecordingPrompt prompt;
};
} // namespace

TEST_F(MainWindowTest, ShowsTheDataOfAnOpenedFile)
{
    CMainWindow window(prompt);
    ASSERT_TRUE(window.OpenFile(WriteFlight()));
    EXPECT_EQ(window.windowTitle(), "flight.tvx - TVEX");
    // The Data page holds one line per point, formatted as the record reads.
    CDataTxtView* data = window.DataPage();
    ASSERT_EQ(data->GetLineCount(), 50);
    std::string line, expected;
    data->GetLine(line, 7);
    // The page's line must equal the text FormatDataLine gives for the same point of the window's
    // record.
    FormatDataLine(window.Document(), 7, expected);
    EXPECT_EQ(line, expected);
    // -2 + 7 / 10 = -1.3, the time of point 7.
    EXPECT_NE(line.find("-1.3"), std::string::npos) << line;
    EXPECT_TRUE(prompt.Texts().empty());
}

TEST_F(MainWindowTest, ADamagedFileIsReportedAndDoesNotTakeTheFileName)
{
    const std::string good = ReadFileBytes(WriteFlight());
    const std::string path = dir.File("cut.tvx");
    // Dropping the last 100 bytes leaves a file that cannot be read as a record; the window shows
    // one message and stays untitled instead of adopting the damaged file's name.
    WriteFileBytes(path, good.substr(0, good.size() - 100));
    CMainWindow window(prompt);
    EXPECT_FALSE(window.OpenFile(path));
    ASSERT_EQ(prompt.Texts().size(), 1u);
    EXPECT_EQ(prompt.Texts()[0], "Unexpected file format.");
    EXPECT_TRUE(window.FilePath().empty());
    EXPECT_EQ(window.windowTitle(), "Untitled - TVEX");
}

TEST_F(MainWindowTest, InfoAndExportCommands)
{
    CMainWindow window(prompt);
    // Both commands need a record, so they stay disabled until a file is open.
    EXPECT_FALSE(window.InfoAction()->isEnabled());
    EXPECT_FALSE(window.ExportRawAction()->isEnabled());
    ASSERT_TRUE(window.OpenFile(WriteFlight()));
    EXPECT_TRUE(window.InfoAction()->isEnabled());
    EXPECT_TRUE(window.ExportRawAction()->isEnabled());

    window.ShowInfo();
    ASSERT_EQ(prompt.Messages().size(), 1u);
    EXPECT_EQ(prompt.Messages()[0].title, "TVEX data info");
    EXPECT_EQ(prompt.Messages()[0].text.rfind("Sample frequency: 10 Hz\n", 0), 0u);

    window.show();
    std::vector<int> positions;
    std::vector<QString> texts;
    // The observer runs at each progress step, capturing the bar position and status text at that
    // moment so the steps and the first status message can be checked afterwards.
    window.SetExportObserver([&](const CProgressBar& bar) {
        positions.push_back(bar.Pos());
        texts.push_back(window.statusBar()->currentMessage());
    });
    const std::string out = dir.File("export.txt");
    ASSERT_TRUE(window.ExportTo(true, out));
    EXPECT_EQ(positions, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(texts.front(), "Exporting data");
    EXPECT_EQ(window.statusBar()->currentMessage(), "Ready");
    EXPECT_EQ(ReadFileBytes(out).rfind("*** Configuration ***\r\n", 0), 0u);
    // The prompt's wait depth returns to 0 after at least one wait, so each wait the export began
    // was also ended.
    EXPECT_EQ(prompt.WaitDepth(), 0);
    EXPECT_GE(prompt.WaitCount(), 1);
}

TEST_F(MainWindowTest, VirtualBoardBecomesTheBoardPortForTheRun)
{
    // These names select the settings store that is read back below, where the stored board port
    // is 3.
    QCoreApplication::setOrganizationName("Velmor");
    QCoreApplication::setApplicationName("TVEX");
    SetBoardPortSetting(3);
    {
        // While the launcher lives, the board port setting reports the simulator's pseudo-terminal
        // port while the stored choice stays 3; leaving this scope restores 3.
        CVirtualBoardLauncher launcher;
        ASSERT_TRUE(launcher.Start(QString(TVEX_BINARY_DIR) + "/sim/tvex-sim", {"--model", "sigma", "--firmware", "3.5"}))
            << launcher.Error().toStdString();
        EXPECT_TRUE(launcher.PtyPath().startsWith("/dev/pts/"));
        EXPECT_EQ(GetBoardPortSetting(), launcher.PortNumber());
        EXPECT_EQ(QSettings("Velmor", "TVEX").value("Com/TVEX-board").toInt(), 3); // stored choice untouched
        int version = 0;
        std::unique_ptr<CBoardPort> port = OpenBoard(prompt, &version);
        ASSERT_TRUE(port && port->IsOpen()) << (prompt.Texts().empty() ? "" : prompt.Texts().back());
        // Firmware "3.5" on the simulator's command line reads back as version 350.
        EXPECT_EQ(version, 350);
    }
    EXPECT_EQ(GetBoardPortSetting(), 3);

    // A program that does not exist fails to start and leaves a non-empty error text.
    CVirtualBoardLauncher missing;
    EXPECT_FALSE(missing.Start(QString::fromStdString(dir.File("no-such-program"))));
    EXPECT_FALSE(missing.Error().isEmpty());
}

namespace {
// The process ids whose parent is parent and whose program name is name.
std::vector<pid_t> ChildrenNamed(pid_t parent, const std::string& name)
{
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        // Entries of /proc that are not processes have no stat file and are skipped here.
        if (!std::getline(stat, text))
            continue;
        // pid (comm) state ppid ...
        const size_t open = text.find('('), close = text.rfind(')');
        // The program name is taken between the first '(' and the last ')', since a name may
        // itself hold spaces or parentheses; the parent pid is the second field after it.
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(text.substr(close + 1));
        char state = 0;
        long ppid = 0;
        rest >> state >> ppid;
        // std::stol of the whole line reads the pid that opens it.
        if (ppid == parent && text.substr(open + 1, close - open - 1) == name)
            found.push_back(static_cast<pid_t>(std::stol(text)));
    }
    return found;
}

bool Gone(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return true;
    const size_t close = text.rfind(')');
    // A missing stat means the process has been reaped; state Z, two characters after the last
    // ')', means it has exited and only waits to be reaped, which counts as gone as well.
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}
} // namespace

// A workbench that is killed takes its virtual board with it.
TEST_F(MainWindowTest, AKilledWorkbenchLeavesNoVirtualBoardRunning)
{
    const pid_t workbench = fork();
    if (workbench == 0) {
        // The offscreen platform lets the workbench run without a display.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const std::string program = std::string(TVEX_BINARY_DIR) + "/tvex-workbench";
        execl(program.c_str(), program.c_str(), "--virtual-board", static_cast<char*>(nullptr));
        // 127 tells the parent that exec failed; _exit keeps the child from running the test
        // process's exit handlers.
        _exit(127);
    }
    ASSERT_GT(workbench, 0);
    std::vector<pid_t> boards;
    // Polls up to 200 × 50 ms = 10 s for the workbench to start its simulator child.
    for (int i = 0; i < 200 && boards.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        boards = ChildrenNamed(workbench, "tvex-sim");
    }
    // SIGKILL cannot be caught, so the workbench gets no chance to stop its board; the board has
    // to end without its help.
    kill(workbench, SIGKILL);
    // Reaped at once so the workbench does not remain as a zombie.
    waitpid(workbench, nullptr, 0);
    // Checked only after the kill, so a failed assertion never leaves the workbench running.
    ASSERT_EQ(boards.size(), 1u) << "the workbench started no virtual board";
    bool gone = false;
    // Waits up to 200 × 25 ms = 5 s for the board to go.
    for (int i = 0; i < 200 && !gone; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        gone = Gone(boards[0]);
    }
    // A board still running is killed so it does not outlive the test, which still fails on the
    // check below.
    if (!gone)
        kill(boards[0], SIGKILL);
    EXPECT_TRUE(gone);
}
