// The main window's "&Configure TVEX..." and "Calibration &values..." commands: what they hand
// to their dialogs and what comes back to the record.

#include "config/CalibrationDlg.h"
#include "config/ConfigDlg.h"
#include "config/ConfigFeature.h"
#include "record/TvexDoc.h"
#include "shell/MainWindow.h"

#include "config/ConfigBoard.h"
#include "support/RecordBuilder.h"

#include <QAction>
#include <QLineEdit>
#include <QTimer>

#include "support/WhenOpen.h"

namespace {
// SetUp runs the base ConfigBoardTest set-up first and then TestApp. m_Prompt comes from the base
// fixture and is handed to each window.
class ConfigCommandsTest : public ConfigBoardTest {
protected:
    void SetUp() override
    {
        ConfigBoardTest::SetUp();
        TestApp();
    }
};

TEST_F(ConfigCommandsTest, CalibrationValuesGoBackToTheRecordOnOk)
{
    CMainWindow window(m_Prompt);
    EXPECT_EQ(window.CalibrationAction()->text(), "Calibration &values...");
    EXPECT_TRUE(window.CalibrationAction()->isEnabled());
    CTvexDoc& doc = window.Document();
    // The arguments go in field order: sensitivity 5 appears in Field 0, offset 140 in Field 1
    // (written below) and 37 in Field 2.
    doc.SetCalibration(5.0, 140.0, 37.0, 1.0);
    // The handler is registered before the command opens the dialog, and it runs on the open
    // dialog to check, edit and close it.
    WhenOpen<CCalibrationDlg>([](CCalibrationDlg& dlg) {
        EXPECT_EQ(dlg.Field(0)->text(), "5");
        EXPECT_EQ(dlg.Field(2)->text(), "37");
        dlg.Field(1)->setText("150.5");
        dlg.accept();
    });
    EditCalibration(window);
    // On OK the edited offset reaches the record, and the field left alone keeps its value 5.
    EXPECT_DOUBLE_EQ(doc.GetPressOffset(), 150.5);
    EXPECT_DOUBLE_EQ(doc.GetPressSensitivity(), 5.0);

    WhenOpen<CCalibrationDlg>([](CCalibrationDlg& dlg) {
        dlg.Field(1)->setText("1");
        dlg.reject();
    });
    // The handler is registered again, so this one call cancels.
    EditCalibration(window);
    EXPECT_DOUBLE_EQ(doc.GetPressOffset(), 150.5) << "Cancel drops the edits";
}

TEST_F(ConfigCommandsTest, ConfigureShowsTheFlightsConfigurationWhenTheRecordHasData)
{
    CMainWindow window(m_Prompt);
    EXPECT_EQ(window.ConfigureAction()->text(), "&Configure TVEX...");
    // With no flight in the record the dialog starts as Kappa/Sigma with the default 200 Hz.
    WhenOpen<CConfigDlg>([](CConfigDlg& dlg) {
        EXPECT_EQ(dlg.Model(), MODEL_KAPPA_SIGMA);
        EXPECT_EQ(dlg.Configuration().GetSampleRate(), 200) << "no flight: the defaults";
        dlg.reject();
    });
    ConfigureBoard(window);

    CTvexDoc& doc = window.Document();
    BuildRecord(doc, 50, 0xC1, true, -2, 3, [](int, uint16_t* w) { w[0] = 512; w[1] = 500; w[2] = 800; w[3] = 0; });
    // Firmware 415 makes the dialog open as Zeta, and the flight's 50 Hz rate is handed over in
    // place of the default.
    doc.SetFirmwareVersion(415);
    const CBoardConfig before = doc.GetConfig();
    WhenOpen<CConfigDlg>([](CConfigDlg& dlg) {
        EXPECT_EQ(dlg.Model(), MODEL_ZETA);
        EXPECT_EQ(dlg.Configuration().GetSampleRate(), 50);
        EXPECT_TRUE(dlg.Configuration().GetChannel(0));
        dlg.reject();
    });
    ConfigureBoard(window);
    // The dialog gets a copy: the record's configuration is compared with the snapshot taken
    // before the dialog opened.
    EXPECT_EQ(doc.GetConfig(), before) << "the dialog never writes into the record";
}
} // namespace
