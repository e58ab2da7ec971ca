// The "GPS" page's maintenance buttons under Qt's offscreen platform, with the virtual board
// and its GPS unit in this process behind the port: the capacity sentence, a whole erase with
// its texts, the buttons while an operation runs, the port given back, and the warning when
// the page goes away during an erase.

#include "gps/GpsMaintenancePanel.h"
#include "download/ModelPort.h"
#include "record/Prompt.h"
#include "sim/VirtualBoard.h"
#include "support/QtApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {
// Processes Qt events in slices of at most 10 ms, for up to 30 seconds, then checks pred once
// more.
template <typename Pred>
bool ProcessUntil(Pred pred)
{
    const unsigned long start = TickCount();
    while (!pred() && TickCount() - start < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
}

struct Bench {
    // A Sigma board with a 20 Hz flight and a GPS unit built from the given options, with Present
    // always forced on.
    explicit Bench(CSimGpsOptions gps) : board(SimDefaultOptions(SimModel::Sigma), SynthesizeFlight(Params()))
    {
        gps.Present = true;
        board.AttachGps(std::make_unique<CSimGpsUnit>(gps, board.Flight(), 1));
    }
    static CSimFlightParams Params()
    {
        CSimFlightParams params;
        params.SampleRate = 20;
        return params;
    }
    CGpsMaintenancePanel::BoardOpener Opener()
    {
        // Each open is counted and opens a model port to the in-process board. Version 350 goes
        // back through the out parameter, above the link's gate.
        return [this](int* version) -> std::unique_ptr<CBoardPort> {
            ++opened;
            auto port = std::make_unique<CModelPort>(board, prompt);
            port->Open(1, 57600);
            *version = 350;
            return port;
        };
    }
    CVirtualBoard board;
    CRecordingPrompt prompt;
    int opened = 0;
};
} // namespace

TEST(GpsMaintenancePanel, CapacityThenAWholeEraseWithTheButtonsAndThePort)
{
    TestApplication();
    CSimGpsOptions gps;
    // (1000000 − 0 − 280000) / 1440 = 500 minutes, the number in the sentence checked below.
    // Sectors 1 and 2 are erased later.
    gps.FlashEnd = 1000000;
    gps.LogBase = 0;
    gps.LogUsed = 280000;
    gps.FirstSector = 1;
    gps.LastSector = 2;
    Bench bench(gps);
    CGpsMaintenancePanel panel(bench.prompt, bench.Opener());
    panel.show();
    // Cancel stays disabled until an operation runs.
    EXPECT_FALSE(panel.CancelButton()->isEnabled());

    panel.CapacityButton()->click();
    EXPECT_TRUE(panel.CancelButton()->isEnabled());
    EXPECT_FALSE(panel.EraseButton()->isEnabled());
    // Waits until the engine's mode is 0 and the panel has given the port back.
    ASSERT_TRUE(ProcessUntil([&] { return panel.Engine().GetMode() == 0 && !panel.HoldsPort(); }));
    // The page shows the engine's text with plain line feeds, and the capacity sentence has no
    // trailing newline.
    EXPECT_EQ(panel.LogEdit()->toPlainText().toStdString(),
              "The GPS unit has enough free flash memory to hold at least 500 minutes of logging data.");
    EXPECT_FALSE(panel.CancelButton()->isEnabled());
    EXPECT_TRUE(panel.CapacityButton()->isEnabled());

    panel.EraseButton()->click();
    ASSERT_TRUE(ProcessUntil([&] { return panel.Engine().GetMode() == 0 && !panel.HoldsPort(); }));
    EXPECT_EQ(panel.LogEdit()->toPlainText().toStdString(),
              "Erasing 2 flash sectors:\n\nErasing sector 1... done\nErasing sector 2... done\n"
              "Erasing index table... done\nResetting GPS unit... done\n\nGps erase operation complete.\n");
    // After the erase, the cursor sits at the end of the page text.
    EXPECT_EQ(panel.LogEdit()->textCursor().position(), panel.LogEdit()->toPlainText().size());
    EXPECT_EQ(bench.prompt.Texts(), std::vector<std::string>{"Gps erase operation complete."});
    // The erase emptied the unit's log and set every index entry to all ones.
    EXPECT_EQ(bench.board.Gps()->LogFill(), 0u);
    for (uint32_t entry : bench.board.Gps()->Index())
        EXPECT_EQ(entry, 0xFFFFFFFFu);
    // Two opens, one for each operation, since the port is given back after each.
    EXPECT_EQ(bench.opened, 2);
}

TEST(GpsMaintenancePanel, ClosingDuringAnEraseWarnsAndDuringACapacityNot)
{
    TestApplication();
    CSimGpsOptions gps;
    gps.EraseSilent = true;  // the erase waits on its first sector
    Bench bench(gps);
    {
        CGpsMaintenancePanel panel(bench.prompt, bench.Opener());
        panel.EraseButton()->click();
        // Waits until the erase has written its first text, so it is still running when the panel
        // is destroyed at the end of this scope.
        ASSERT_TRUE(ProcessUntil([&] { return !panel.LogEdit()->toPlainText().isEmpty(); }));
    }
    // Destroying the panel during the erase gives exactly the interrupted warning.
    EXPECT_EQ(bench.prompt.Texts(), std::vector<std::string>{kGpsEraseInterrupted});
    // Cleared, so the next block's check sees only its own boxes.
    bench.prompt.Clear();
    {
        CGpsMaintenancePanel panel(bench.prompt, bench.Opener());
        panel.CapacityButton()->click();
        // The capacity request is still running when this panel is destroyed.
        EXPECT_EQ(panel.Engine().GetMode(), CGpsMaintenance::Capacity);
    }
    // Destroying the panel during capacity shows no box.
    EXPECT_TRUE(bench.prompt.Texts().empty());
}
