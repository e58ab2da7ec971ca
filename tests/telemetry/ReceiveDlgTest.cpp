// The receive window in the real frame under Qt's offscreen platform: the simulation played
// through it, the menus and closing while it exists, and the offer to rebuild an unfinished
// reception at start.

#include "record/Prompt.h"
#include "shell/CommandIds.h"
#include "shell/MainWindow.h"
#include "support/QtApp.h"
#include "support/RecordBuilder.h"
#include "support/TempDir.h"
#include "telemetry/ReceiveDlg.h"
#include "telemetry/ReceptionJournal.h"
#include "telemetry/TelemetryEncoder.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Slot 8 holds the inputs: phase 1 (0x10) up to point 0 and phase 2 (0x20) after, with the low bit
// flipping every 50 points. The other slots hold a 10-bit pattern: point 10, slot 3 gives (50 +
// 291) & 0x3FF = 341.
uint16_t Word(int point, int slot)
{
    if (slot == 8)
        return static_cast<uint16_t>((point > 0 ? 0x20 : 0x10) | ((point / 50) & 1));
    return static_cast<uint16_t>((point * 5 + slot * 97) & 0x3FF);
}

// Saves a record from second −2 to end whose nine words per point come from Word, and returns its
// path.
std::string SaveFlight(const CTempDir& dir, int end)
{
    CRecordingPrompt prompt;
    CTvexDoc doc(prompt);
    doc.OnNewDocument();
    BuildRecord(doc, 100, 255, true, -2, end, [](int point, uint16_t* w) {
        for (int s = 0; s < 9; ++s)
            w[s] = Word(point, s);
    });
    const std::string path = dir.File("flight.tvx");
    EXPECT_TRUE(doc.OnSaveDocument(path));
    return path;
}

// False also when no top-level menu has that title.
bool MenuEnabled(CMainWindow& window, const QString& title)
{
    for (QAction* a : window.menuBar()->actions())
        if (a->text() == title)
            return a->isEnabled();
    return false;
}

class ReceiveDlgTest : public testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        dir.UseAsConfigHome();
        // Journals and settings land inside the test's folder, away from the user's.
        setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
    }
    void TearDown() override { unsetenv("XDG_DATA_HOME"); }
    CTempDir dir;
    CRecordingPrompt prompt;
};

TEST_F(ReceiveDlgTest, SimulationPlaysThroughTheReceiveWindow)
{
    CMainWindow window(prompt);
    ASSERT_TRUE(window.OpenFile(SaveFlight(dir, 1)));
    CRecordingView view;
    // The view records the document's updates, counted at the end for live point hints.
    window.Doc().AddView(&view);
    window.UpdateCommandUi();
    ASSERT_TRUE(window.RunCommand(ID_SIMULATE_TELEMETRY));
    auto* dialog = static_cast<CReceiveDlg*>(window.Doc().GetReceiveWindow());
    ASSERT_NE(dialog, nullptr);
    QStringList said; // the call-outs, whether or not a voice speaks them
    QObject::connect(dialog, &CReceiveDlg::Announced, [&said](const QString& text) { said << text; });
    EXPECT_EQ(dialog->windowTitle(), "Receive transmitter data");
    EXPECT_EQ(dialog->StartButton()->text(), "&Stop receiving");
    EXPECT_FALSE(MenuEnabled(window, "&File"));
    EXPECT_FALSE(MenuEnabled(window, "&Edit"));
    // Either the speak box is usable, or it is disabled and its tooltip says why.
    EXPECT_TRUE(dialog->SpeakBox()->isEnabled() || !dialog->SpeakBox()->toolTip().isEmpty());

    // While it runs: no closing the frame, no closing the window.
    EXPECT_FALSE(window.Doc().CanCloseFrame());
    // Refused while receiving: the refusal is the prompt's last text.
    dialog->close();
    const auto texts = prompt.Texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts.back(), "First stop the receive process!");

    // The end of the simulation ends the reception and hands the record back.
    QElapsedTimer timer;
    timer.start();
    // Events are pumped in 50 ms slices until the document drops its receive window, for at most
    // 120 s.
    while (window.Doc().GetReceiveWindow() && timer.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(window.Doc().GetReceiveWindow(), nullptr);
    EXPECT_EQ(said, QStringList{"Launch"}); // the inputs go from pad to rising once
    // Runs the deleteLater of the finished dialog before the menus are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(MenuEnabled(window, "&File"));
    const CTvexDoc& doc = window.Doc();
    EXPECT_EQ(doc.GetSampleRate(), 10);
    EXPECT_EQ(doc.GetStartSecond(), -2);
    EXPECT_EQ(doc.GetEndSecond(), 1);
    EXPECT_TRUE(doc.IsModified());
    for (int i = 0; i < doc.GetPointCount(); ++i)
        EXPECT_EQ(doc.GetSamples()[i * 9 + 3], Word((i - 20) * 10, 3)) << i;
    int live = 0;
    for (const auto& u : view.updates)
        live += u.hasInfo && (u.info.Kind & HINT_POINT_ADDED) ? 1 : 0;
    // Points must arrive as live point-added hints while receiving, at least 30, not only at the
    // end.
    EXPECT_GE(live, 30);
    window.Doc().RemoveView(&view);
}

TEST_F(ReceiveDlgTest, ReliabilityText)
{
    EXPECT_EQ(CReceiveDlg::ReliabilityText(100), "Signal reliability: 100 %");
    EXPECT_EQ(CReceiveDlg::ReliabilityText(5), "Signal reliability:   5 %");
}

TEST_F(ReceiveDlgTest, UnfinishedReceptionOfferedAtStart)
{
    // A reception killed mid-flight left its journal unfinished.
    CRecordingPrompt sourcePrompt;
    CTvexDoc source(sourcePrompt);
    ASSERT_EQ(source.OnOpenDocument(SaveFlight(dir, 3)), CTvexDoc::LoadResult::Ok);
    const std::vector<uint8_t> stream = TelemetryStreamFromChunks(EncodeTelemetry(source));
    const std::string folder = dir.File("journals");
    std::filesystem::create_directories(folder);
    const std::string part = folder + "/reception-20260102-030405.rxj.part";
    // Only the first half of the stream is written, as if the reception had been killed
    // mid-flight.
    std::ofstream(part, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()),
                                                 static_cast<std::streamsize>(stream.size() / 2));

    CMainWindow window(prompt);
    // Clear drops the texts from building the window, so only the offer is counted; Yes accepts
    // the rebuild.
    prompt.Clear();
    prompt.Answer(PromptAnswer::Yes);
    OfferUnfinishedReceptions(window, folder);
    ASSERT_EQ(prompt.Texts().size(), 1u);
    EXPECT_EQ(prompt.Texts()[0],
              "The telemetry reception reception-20260102-030405.rxj.part did not finish.\nRebuild its flight from the "
              "reception journal?");
    EXPECT_TRUE(window.Doc().HasData());
    EXPECT_EQ(window.Doc().GetSampleRate(), 10);
    // Accepting renames the journal from .part to its finished name, so a later call finds nothing
    // to offer.
    EXPECT_FALSE(std::filesystem::exists(part));
    EXPECT_TRUE(std::filesystem::exists(folder + "/reception-20260102-030405.rxj"));
    // Not offered again.
    OfferUnfinishedReceptions(window, folder);
    // Still one text: no second offer.
    EXPECT_EQ(prompt.Texts().size(), 1u);
}

} // namespace
