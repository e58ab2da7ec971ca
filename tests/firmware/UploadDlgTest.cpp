// The upload dialog is thin: it runs the wait and the upload and shows their outcome. One run
// against the virtual Kappa's loader under the offscreen platform shows the whole path.
#include "firmware/UploadDlg.h"
#include "link/PortFactory.h"
#include "link/PtyBoard.h"
#include "record/Prompt.h"
#include "sim/SimBootloader.h"
#include "sim/VirtualBoard.h"
#include "support/QtApp.h"
#include "support/TempDir.h"

#include <algorithm>

#include <QCoreApplication>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

TEST(UploadDlg, ALineUploadRunsFromTheStartButtonToItsSuccessMessage)
{
    // Sets up the Qt application that the dialog's widgets need.
    TestApplication();
    CTempDir dir;
    dir.UseAsConfigHome();
    CSimBoardOptions options = SimDefaultOptions(SimModel::Kappa);
    CVirtualBoard board(options, CSimFlight{});
    // Default loader options in front of the full Kappa board. The port number given below is
    // PORT_USB, so no cable question is asked.
    CSimBootloader loader(board.Line(), CSimBootloaderOptions{}, &board);
    board.Line().Attach(&loader);
    CPtyBoard pty(SimLineEndOf(board.Line()));
    ASSERT_TRUE(pty.Ok());

    CRecordingPrompt prompt;
    FirmwarePortSource ports;
    ports.Number = [](bool) { return PORT_USB; };
    ports.Open = [&](bool, const std::string& name) {
        std::string usage;
        return CreatePortFromArgument(pty.Path(), prompt, usage, name);
    };
    CUploadDlg dialog(nullptr, std::string(TVEX_TEST_DATA) + "/firmware/kappa.hex", prompt, ports);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Upload kappa.hex"));
    EXPECT_EQ(dialog.StartButton()->text(), QStringLiteral("&Start Upload"));
    EXPECT_EQ(FirmwareFileFilter(), QStringLiteral("Firmware upgrade files (*.hex *.upg);;All Files (*)"));

    // OnStart returns with the upload under way. The loop below pumps Qt events until the dialog
    // goes back to state 0.
    dialog.OnStart();  // the switch-on wait is modal and returns once the loader was started
    ASSERT_EQ(dialog.State(), 1);
    EXPECT_EQ(dialog.StartButton()->text(), QStringLiteral("Cancel &Upload"));
    // The close button stays disabled while the upload runs.
    EXPECT_FALSE(dialog.CloseButton()->isEnabled());
    int highest = 0;
    for (const unsigned long start = TickCount(); dialog.State() != 0 && TickCount() - start < 60000;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        SleepMs(5);
        // The progress bar is sampled on each pass, because by the end it may have been reset. The
        // highest value seen must show that progress moved.
        highest = std::max(highest, dialog.Progress()->value());
    }
    ASSERT_EQ(dialog.State(), 0);
    EXPECT_GT(highest, 0);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(prompt.Messages().size(), 1u);
    EXPECT_EQ(prompt.Messages()[0].title, "Success");
    EXPECT_EQ(prompt.Messages()[0].text, FirmwareText::kSuccess);
    // The memory map has one entry per programmed address.
    EXPECT_EQ(loader.Memory().size(), 1536u);
}
