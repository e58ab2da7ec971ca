/*
 * Drives the export-image, scale-settings and graph-colour dialogs and the main window through
 * their own widgets. A recording prompt stands in for message boxes, so each refusal can be
 * checked as text and title. The Qt application is made once for the suite. Each test then gets a
 * fresh temporary config home and a new empty document. The tests trace unit conversion and
 * validation on OK, and what the scale dialog writes into the document and reports to its views.
 * They also cover how the colour dialog uses a chooser callback that the test replaces.
 */
#include "support/QtApp.h"
#include "views/ExportImageDlg.h"
#include "views/GraphColorDlg.h"
#include "views/ScaleSettingsDlg.h"

#include "record/TvexDoc.h"
#include "shell/MainWindow.h"
#include "support/RecordBuilder.h"
#include "support/TempDir.h"
#include "views/TvexView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {
class DialogsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Widgets need an application object before any dialog is built; it is set up once for the
        // whole suite, not per test.
        TestApplication();
    }
    void SetUp() override
    {
        // Done before the document is reset, so anything stored as settings during the test lands
        // in this test's own temporary directory.
        dir.UseAsConfigHome();
        doc.OnNewDocument();
    }
    CTempDir dir;
    CRecordingPrompt prompt;
    // Declared after prompt because members are built in declaration order and the document is
    // handed the prompt at construction.
    CTvexDoc doc{prompt};
};

TEST_F(DialogsTest, ExportDialogConvertsUnits)
{
    CExportImageDlg dialog(prompt);
    dialog.widthInches = 5;
    dialog.heightInches = 2;
    dialog.resolution = 300;
    dialog.fileName = "x.gif";
    dialog.Load();
    dialog.WidthUnit()->setCurrentIndex(CExportImageDlg::UNIT_CM);
    dialog.HeightUnit()->setCurrentIndex(CExportImageDlg::UNIT_PIXELS);
    // 5 in × 2.54 = 12.70 cm, shown with two decimals; 2 in × 300 dpi = 600 px, shown as a whole
    // number.
    EXPECT_EQ(dialog.WidthEdit()->text(), "12.70");
    EXPECT_EQ(dialog.HeightEdit()->text(), "600");
    dialog.WidthEdit()->setText("10");
    dialog.WidthUnit()->setCurrentIndex(CExportImageDlg::UNIT_PIXELS);
    // The 10 typed in centimetres is read before converting: 10 / 2.54 × 300 = 1181.1, shown as
    // 1181 px; back in inches 10 / 2.54 = 3.937 shows as 3.94.
    EXPECT_EQ(dialog.WidthEdit()->text(), "1181");
    dialog.WidthUnit()->setCurrentIndex(CExportImageDlg::UNIT_INCH);
    EXPECT_EQ(dialog.WidthEdit()->text(), "3.94");
    // Pixels keep their physical size when the resolution changes: the number changes.
    dialog.ResolutionEdit()->setText("150");
    // The height was 600 px at 300 dpi, that is 2 in; at 150 dpi the same 2 in is 300 px. The
    // width is in inches and does not depend on the resolution.
    EXPECT_EQ(dialog.HeightEdit()->text(), "300");
    EXPECT_EQ(dialog.WidthEdit()->text(), "3.94");
    // A negative resolution is taken as its magnitude.
    dialog.ResolutionEdit()->setText("-150");
    EXPECT_EQ(dialog.resolution, 150);
    // While typing ("-" on the way to a negative number, "12.5") nothing pops up and the
    // fields are not taken; OK gives the platform's message.
    dialog.ResolutionEdit()->setText("-");
    EXPECT_TRUE(prompt.Texts().empty());
    dialog.ResolutionEdit()->setText("12.5");
    EXPECT_EQ(dialog.resolution, 150);
    EXPECT_TRUE(prompt.Texts().empty());
    // Only OK reports the bad "12.5", and the stored resolution keeps the last value that was
    // taken.
    dialog.accept();
    ASSERT_EQ(prompt.Texts().size(), 1u);
    EXPECT_EQ(prompt.Texts()[0], "Please enter an integer.");
    EXPECT_EQ(dialog.resolution, 150);
    prompt.Clear();

    // OK: an empty resolution reads as 0 and is refused; so is an empty file name.
    dialog.ResolutionEdit()->setText("");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    ASSERT_EQ(prompt.Messages().size(), 1u);
    EXPECT_EQ(prompt.Messages()[0].text, "The resolution should be at least 1");
    EXPECT_EQ(prompt.Messages()[0].title, "Wrong resolution given");
    dialog.ResolutionEdit()->setText("200");
    dialog.FileEdit()->setText("");
    dialog.accept();
    ASSERT_EQ(prompt.Messages().size(), 2u);
    EXPECT_EQ(prompt.Messages()[1].text, "Please enter a file name for the output image");
    EXPECT_EQ(prompt.Messages()[1].title, "No output file given");
    dialog.FileEdit()->setText("out.bmp");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.fileName, "out.bmp");
    EXPECT_EQ(dialog.resolution, 200);
    // The width stored on OK is the 10 cm typed earlier, kept in inches. The height is still the 2
    // in set at the start, although it was last shown in pixels.
    EXPECT_NEAR(dialog.widthInches, 10 / 2.54, 1e-9);
    EXPECT_DOUBLE_EQ(dialog.heightInches, 2.0);
}

TEST_F(DialogsTest, ScaleSettingsUnitsAutoScaleAndOk)
{
    {
        CScaleSettingsDlg dialog(doc, prompt);
        // AutoScale on the new, empty document fills all four axis fields; the numbers below are
        // what it gives with no recorded points.
        dialog.AutoScale();
        EXPECT_EQ(dialog.AltMinEdit()->text(), "-120");
        EXPECT_EQ(dialog.AltMaxEdit()->text(), "2100");
        EXPECT_EQ(dialog.AccMinEdit()->text(), "-2");
        EXPECT_EQ(dialog.AccMaxEdit()->text(), "28");
        // Feet twice converts once; back to metres converts back (rounded to whole units).
        dialog.ClickUnit(true);
        dialog.ClickUnit(true);
        // 2100 m / 0.3048 = 6889.8 ft, shown as 6890; −120 m / 0.3048 = −393.7, shown as −394.
        EXPECT_EQ(dialog.AltMaxEdit()->text(), "6890");
        EXPECT_EQ(dialog.AltMinEdit()->text(), "-394");
        dialog.AutoScale();
        EXPECT_EQ(dialog.AltMinEdit()->text(), "-400");
        EXPECT_EQ(dialog.AltMaxEdit()->text(), "7000");
        dialog.ClickUnit(false);
        // 7000 ft × 0.3048 = 2133.6 m, shown as 2134: auto-scaling in feet means the field does
        // not come back to 2100.
        EXPECT_EQ(dialog.AltMaxEdit()->text(), "2134");
        EXPECT_TRUE(dialog.MetresButton()->isChecked());
        // The start altitude edit follows the check box.
        EXPECT_EQ(dialog.StartAltitudeEdit()->isEnabled(), dialog.RelativeBox()->isChecked());
        dialog.RelativeBox()->click();
        EXPECT_EQ(dialog.StartAltitudeEdit()->isEnabled(), dialog.RelativeBox()->isChecked());
        // Text that is not a number is refused and the dialog stays open.
        dialog.AccMaxEdit()->setText("lots");
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        ASSERT_EQ(prompt.Texts().size(), 1u);
        EXPECT_EQ(prompt.Texts()[0], "Please enter a number.");
    }
    // OK takes all fields, recomputes velocity for a new unit and tells the views.
    BuildRecord(doc, 100, 0x40, false, 0, 10, [](int p, uint16_t* w) { w[0] = p < 100 ? 500 : 400; });
    doc.ComputeVelocity();
    // Taken while the document is still in metres, so that switching to feet on OK can be seen to
    // raise it.
    const int scaleMetres = doc.GetVelocityScale();
    CRecordingView views;
    doc.AddView(&views);
    CScaleSettingsDlg dialog(doc, prompt);
    dialog.AccMinEdit()->setText("-5");
    dialog.AccMaxEdit()->setText("-10"); // a minimum above the maximum is accepted
    dialog.ClickUnit(true);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(doc.GetAccAxisMin(), -5);
    EXPECT_EQ(doc.GetAccAxisMax(), -10);
    EXPECT_TRUE(doc.GetUseFeet());
    EXPECT_GT(doc.GetVelocityScale(), scaleMetres);
    EXPECT_TRUE(doc.IsModified());
    // OK must send one notification for all the fields together, not one per field.
    ASSERT_EQ(views.updates.size(), 1u);
    EXPECT_EQ(views.updates[0].hint, UPDATE_DISPLAY_SETTINGS);
    EXPECT_FALSE(views.updates[0].hasInfo);
    // views is a local, so it is removed before it goes out of scope and the document keeps no
    // pointer to it.
    doc.RemoveView(&views);
}

TEST_F(DialogsTest, GraphColoursChooseAndDefault)
{
    // Only slot 1 differs, so reading it back shows that the constructor keeps each slot in its
    // place.
    const uint32_t start[6] = {0x800080, 0x112233, 0x800080, 0x800080, 0x800080, 0x800080};
    CGraphColorDlg dialog(start);
    EXPECT_EQ(dialog.Colour(1), 0x112233u);
    QColor offered;
    dialog.SetChooser([&](QColor c) -> std::optional<QColor> {
        offered = c;
        return QColor(10, 200, 30);
    });
    dialog.Swatch(4)->click();
    // The chooser is offered the swatch's current 0x800080 as QColor(128, 0, 128); its answer (10,
    // 200, 30) is stored packed as 0x0AC81E.
    EXPECT_EQ(offered, QColor(128, 0, 128));
    EXPECT_EQ(dialog.Colour(4), 0x0AC81Eu);
    dialog.SetChooser([](QColor) { return std::nullopt; }); // Cancel in the chooser
    dialog.Swatch(4)->click();
    EXPECT_EQ(dialog.Colour(4), 0x0AC81Eu);
    // Defaults also replaces slot 1, which started as 0x112233, so all six slots read 0x800080.
    dialog.DefaultsButton()->click();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(dialog.Colour(i), 0x800080u);
}

TEST_F(DialogsTest, MainWindowShowsTheGraphFirst)
{
    CMainWindow window(prompt);
    ASSERT_GE(window.Tabs()->count(), 2);
    EXPECT_EQ(window.Tabs()->tabText(0), "Graph");
    EXPECT_EQ(window.Tabs()->widget(0), window.GraphView());
    // The graph tab must be both first and current when the window opens.
    EXPECT_EQ(window.Tabs()->currentIndex(), 0);
}
} // namespace
