// The export and clip commands in the real frame: their menu places and rules, the dialogs
// under Qt's offscreen platform, and the files they write.

#include "GpsTrack.h"

#include "record/ClipDlgs.h"
#include "record/ExportClipFeature.h"
#include "shell/MainWindow.h"
#include "support/QtApp.h"
#include "support/WhenOpen.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

namespace {
// Each test gets its own temporary folder, set as the configuration home before any window is
// built, and a recording prompt that stores the window's messages with their titles so the tests
// can read them back.
class ExportClipFeatureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        dir.UseAsConfigHome();
    }
    // Clearing the chooser after each test stops a lambda that captured one test's locals by
    // reference from being called in a later test.
    void TearDown() override { SetExportFileChooser({}); }

    CTempDir dir;
    CRecordingPrompt prompt;
};

// The menu is matched by its exact text, ampersand included; when the bar has no such entry this
// returns null, which the caller asserts against.
QMenu* FileMenu(CMainWindow& window)
{
    for (QAction* a : window.menuBar()->actions())
        if (a->menu() && a->text() == "&File")
            return a->menu();
    return nullptr;
}
} // namespace

// First checks that the two text exports follow the GPS export in the File menu, then that each
// command's enabled state follows what the opened record holds.
TEST_F(ExportClipFeatureTest, CommandsSitAfterExportGpsDataAndFollowTheirRules)
{
    CMainWindow window(prompt);
    QMenu* file = FileMenu(window);
    ASSERT_NE(file, nullptr);
    std::vector<QString> texts;
    for (QAction* a : file->actions())
        texts.push_back(a->text());
    const auto gps = std::find(texts.begin(), texts.end(), "Expor&t gps data...");
    ASSERT_NE(gps, texts.end());
    // At least three entries from the GPS export onward, so reading gps[1] and gps[2] stays inside
    // the list.
    ASSERT_GE(texts.end() - gps, 3);
    EXPECT_EQ(gps[1], "Export &CSV...");
    EXPECT_EQ(gps[2], "Export &KML...");

    struct Case {
        bool data, gps;
        bool csv, kml, clipData, clipGps;
    };
    // SaveTrack with {} writes data without a track, and the gps record's case expects both data
    // commands off, so it holds a track alone; with nothing open, every command is off.
    const Case cases[] = {
        {false, false, false, false, false, false},
        {true, false, true, false, true, false},
        {false, true, false, true, false, true},
    };
    for (const Case& c : cases) {
        CMainWindow w(prompt);
        if (c.data) {
            ASSERT_TRUE(w.OpenFile(SaveTrack(dir, "data.tvx", {})));
        }
        if (c.gps) {
            ASSERT_TRUE(w.OpenFile(SaveTrack(dir, "gps.tvx", {Flight(3, 1, -1, -1), 0, false, false})));
        }
        w.UpdateCommandUi();
        EXPECT_EQ(w.CommandAction(ID_EXPORT_CSV)->isEnabled(), c.csv);
        EXPECT_EQ(w.CommandAction(ID_EXPORT_KML)->isEnabled(), c.kml);
        // The GPS export follows the KML rule: both need a track, not data.
        EXPECT_EQ(w.CommandAction(ID_EXPORT_GPS)->isEnabled(), c.kml);
        EXPECT_EQ(w.CommandAction(ID_CLIP_DATA)->isEnabled(), c.clipData);
        EXPECT_EQ(w.CommandAction(ID_CLIP_GPS)->isEnabled(), c.clipGps);
    }
}

TEST_F(ExportClipFeatureTest, ExportGpsWritesWhatTheChosenNameAsksFor)
{
    CMainWindow window(prompt);
    const std::vector<GpsPoint> points = Flight(6, 2, 4, -1);
    const std::string record = SaveTrack(dir, "my flight.v2.tvx", {points});
    ASSERT_TRUE(window.OpenFile(record));
    QString offered;
    std::string answer = dir.File("chosen.gpx");
    // The chooser stands in for the file dialog: it records the suggested name, suffix and
    // filters, picks filter 0 and answers with whatever path answer holds when the command runs.
    SetExportFileChooser([&](const QString&, const QStringList& filters, const QString& suffix, const QString& name,
                             int& filter) {
        offered = name + " " + suffix + " " + filters.join("|");
        filter = 0;
        return answer;
    });
    EXPECT_TRUE(window.RunCommand(ID_EXPORT_GPS));
    // Only the last extension, .tvx, is taken off the record's name, so the inner ".v2" stays; GPX
    // is the default suffix and the first filter.
    EXPECT_EQ(offered.toStdString(), "my flight.v2 gpx GPS Exchange File (*.gpx)|Text File (*.txt)|All Files (*)");
    EXPECT_EQ(SchemaErrors(answer), "");
    EXPECT_EQ(GpsbabelTrackPoints(answer), 6);
    // The name inside the GPX comes from the chosen file, not from the record.
    EXPECT_NE(ReadFileBytes(answer).find("<name>chosen</name>"), std::string::npos);

    answer = dir.File("chosen.kml");
    EXPECT_TRUE(window.RunCommand(ID_EXPORT_KML));
    // rfind from position 0 only matches at the start, so this checks that the KML opens with the
    // XML declaration and a CR LF.
    EXPECT_EQ(ReadFileBytes(answer).rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<kml", 0), 0u);

    // A file that cannot be made: the message of the text exports, nothing left behind.
    answer = dir.File("missing/x.gpx");
    // The command still returns true when the file cannot be created; the failure reaches the user
    // as an Error message through the prompt.
    EXPECT_TRUE(window.RunCommand(ID_EXPORT_GPS));
    ASSERT_FALSE(prompt.Messages().empty());
    EXPECT_EQ(prompt.Messages().back().text, "Could not Create the output file");
    EXPECT_EQ(prompt.Messages().back().title, "Error");
}

// In the real save dialog the suggested name has no extension: the filter the user picks gives
// it one, and that extension decides the format.
TEST_F(ExportClipFeatureTest, TheChosenFilterGivesTheSuggestedNameItsExtensionAndFormat)
{
    CMainWindow window(prompt);
    const std::vector<GpsPoint> points = Flight(5, 2, -1, -1);
    ASSERT_TRUE(window.OpenFile(SaveTrack(dir, "flight.tvx", {points})));
    struct Case {
        int downs;  // presses of the down key on the file type box
        const char* written;
        const char* start;
    };
    // One press of Down moves the type box from the GPX filter to the text filter, which changes
    // both the extension added to "flight" and the format written.
    const Case cases[] = {
        {0, "flight.gpx", "<?xml"},
        {1, "flight.txt", "Date             Time     Fix Speed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        WhenOpen<QFileDialog>([&](QFileDialog& dialog) {
            auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            // FAIL only returns from this handler, so the dialog is rejected first; otherwise the
            // command would wait on a dialog that nobody closes.
            if (!types || !name) {
                dialog.reject();
                FAIL() << "the dialog has no file type box or name field";
            }
            EXPECT_EQ(name->text(), "flight");
            for (int i = 0; i < c.downs; ++i) {
                // Key events sent straight to the combo box change its current filter as a user's
                // key press would.
                QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
                QCoreApplication::sendEvent(types, &down);
            }
            // What Save would take (an existing file would first ask to be replaced).
            const QStringList chosen = dialog.selectedFiles();
            if (chosen != QStringList{QString::fromStdString(dir.File(c.written))}) {
                ADD_FAILURE() << "the dialog would save " << chosen.join(", ").toStdString();
                dialog.reject();
                return;
            }
            QMetaObject::invokeMethod(&dialog, "accept");  // the Save button
        });
        EXPECT_TRUE(window.RunCommand(ID_EXPORT_GPS));
        // The file must begin with its format's first characters: the XML declaration for .gpx,
        // the table header for .txt.
        EXPECT_EQ(ReadFileBytes(dir.File(c.written)).rfind(c.start, 0), 0u);
    }
}

TEST_F(ExportClipFeatureTest, ClipDataDialogOffersOnlyRecordedChannelsAndRefusesEmptyingTheRecord)
{
    CMainWindow window(prompt);
    ASSERT_TRUE(window.OpenFile(SaveTrack(dir, "data.tvx", {})));
    CTvexDoc& doc = window.Document();
    WhenOpen<CClipDataDlg>([this](CClipDataDlg& dlg) {
        // The end field starts at the record's last second, which is 9 for this record.
        EXPECT_EQ(dlg.EndEdit()->text(), "9");
        for (int c : {int(CHANNEL_ADC0), int(CHANNEL_ACC), int(CHANNEL_PRESSURE), int(SLOT_DIGITAL)})
            EXPECT_TRUE(dlg.KeepBox(c)->isEnabled() && dlg.KeepBox(c)->isChecked()) << c;
        // Channels 1 through CHANNEL_ADC5 are absent from this record, so their boxes are neither
        // enabled nor checked.
        for (int c = 1; c <= CHANNEL_ADC5; ++c)
            EXPECT_FALSE(dlg.KeepBox(c)->isEnabled() || dlg.KeepBox(c)->isChecked()) << c;
        EXPECT_EQ(dlg.KeepBox(CHANNEL_PRESSURE)->text(), "&Pressure");
        // Every measurement cleared: refused, the dialog stays.
        for (int c : {int(CHANNEL_ADC0), int(CHANNEL_ACC), int(CHANNEL_PRESSURE), int(SLOT_DIGITAL)})
            dlg.KeepBox(c)->setChecked(false);
        dlg.accept();
        // When the check fails, accept leaves the dialog open and reports the refusal through the
        // prompt.
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(prompt.Messages().back().text, "Keep at least one measurement: a record without any holds no data.");
        dlg.EndEdit()->setText("x");
        dlg.accept();
        EXPECT_EQ(prompt.Messages().back().text, "Please enter an integer.");
        dlg.KeepBox(CHANNEL_ACC)->setChecked(true);
        // Spaces around the number are accepted. With acceleration kept alone, the record ends at
        // second 4 with one word per point.
        dlg.EndEdit()->setText(" 4 ");
        dlg.accept();
    });
    EXPECT_TRUE(window.RunCommand(ID_CLIP_DATA));
    EXPECT_EQ(doc.GetEndSecond(), 4);
    EXPECT_EQ(doc.GetWordsPerPoint(), 1);
    EXPECT_TRUE(doc.IsModified());
}

// The edits start disabled, with 5 and 500, and each follows its own box; text in an edit whose
// box is off is not read, so "not used" does not stop accept.
TEST_F(ExportClipFeatureTest, ClipGpsDialogOpensEachEditWithItsBox)
{
    CMainWindow window(prompt);
    const std::vector<GpsPoint> points = Flight(20, 8, -1, -1);
    ASSERT_TRUE(window.OpenFile(SaveTrack(dir, "gps.tvx", {points})));
    WhenOpen<CClipGpsDlg>([](CClipGpsDlg& dlg) {
        EXPECT_FALSE(dlg.BeforeEdit()->isEnabled());
        EXPECT_FALSE(dlg.AfterEdit()->isEnabled());
        EXPECT_EQ(dlg.BeforeEdit()->text(), "5");
        EXPECT_EQ(dlg.AfterEdit()->text(), "500");
        dlg.CutBeforeBox()->click();
        EXPECT_TRUE(dlg.BeforeEdit()->isEnabled());
        EXPECT_FALSE(dlg.AfterEdit()->isEnabled());
        dlg.BeforeEdit()->setText("3");
        dlg.AfterEdit()->setText("not used");  // its box is off
        dlg.accept();
    });
    EXPECT_TRUE(window.RunCommand(ID_CLIP_GPS));
    // Flight(20, 8, ...) launches at point 8 with one point per second, so cutting 3 seconds
    // before launch leaves points 5 to 19.
    EXPECT_EQ(window.Document().GetGpsCount(), 15);  // points 5..19
    EXPECT_EQ(window.Document().GetGpsPoint(0)->Time, points[5].Time);
    EXPECT_TRUE(window.Document().IsModified());
}
