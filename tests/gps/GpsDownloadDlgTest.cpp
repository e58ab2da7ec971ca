// The "Download GPS data" dialog under Qt's offscreen platform, with the virtual board and its
// GPS unit in this process behind the port: the list as it opens, a chosen flight's download,
// the buttons while an operation runs.

#include "gps/GpsDownloadDlg.h"
#include "download/ModelPort.h"
#include "record/GpsRecords.h"
#include "record/Prompt.h"
#include "record/TvexDoc.h"
#include "sim/VirtualBoard.h"
#include "support/QtApp.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QTimer>

namespace {
template <typename Pred>
bool ProcessUntil(Pred pred)
{
    const unsigned long start = TickCount();
    while (!pred() && TickCount() - start < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
}
} // namespace

TEST(GpsDownloadDlg, ListsTheFlightsAndDownloadsTheOneChosen)
{
    TestApplication();
    CSimBoardOptions options = SimDefaultOptions(SimModel::Sigma);
    CSimFlightParams params;
    params.SampleRate = 20;
    CVirtualBoard board(options, SynthesizeFlight(params));
    CSimGpsOptions gps;
    gps.Present = true;
    gps.Flights = 2;
    board.AttachGps(std::make_unique<CSimGpsUnit>(gps, board.Flight(), 1));
    CRecordingPrompt prompt;
    CModelPort port(board, prompt);
    port.Open(1, 57600);
    CTvexDoc doc(prompt);

    CGpsDownloadDlg dialog(nullptr, doc, port, 350, prompt);
    dialog.show();
    ASSERT_TRUE(ProcessUntil([&] { return dialog.List()->count() == 2 && dialog.Engine().GetMode() == 0; }));
    EXPECT_TRUE(dialog.List()->item(0)->text().startsWith(" 1 - "));
    EXPECT_TRUE(dialog.GetIndexButton()->isEnabled());
    EXPECT_FALSE(dialog.CancelButton()->isEnabled());

    dialog.DownloadButton()->click();
    EXPECT_EQ(prompt.Texts(), std::vector<std::string>{"First select an index!"});
    dialog.List()->setCurrentRow(1);
    dialog.DownloadButton()->click();
    EXPECT_FALSE(dialog.DownloadAllButton()->isEnabled());
    EXPECT_TRUE(dialog.CancelButton()->isEnabled());
    ASSERT_TRUE(ProcessUntil([&] { return dialog.result() == QDialog::Accepted && !dialog.isVisible(); }));
    int expected = 0;
    for (const CSimGpsPoint& p : board.Gps()->Track())
        expected += p.Flight == 1 ? 1 : 0;
    EXPECT_EQ(doc.GetGpsCount(), expected);
    EXPECT_EQ(doc.GetGpsPoint(0)->Time, GPS_EPOCH_1970 + 700u * 604800u + 36000u + 7200u);
}
