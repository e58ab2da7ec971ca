/*
 * Carries out the configuration and calibration commands: InstallFeature_config binds each command
 * id to a function that builds its dialog from the host's record, and only an accepted calibration
 * dialog writes back into it.
 */
#include "config/ConfigFeature.h"

#include "config/CalibrationDlg.h"
#include "config/ConfigDlg.h"
#include "record/TvexDoc.h"
#include "shell/Feature.h"

void ConfigureBoard(IFrameHost& host)
{
    CTvexDoc& doc = host.Doc();
    CConfigDlg dlg(host.Prompt(), doc.GetPressSensitivity(), doc.GetPressOffset(), host.Window());
    // An end second after the start second means the record holds a flight.
    if (doc.GetEndSecond() > doc.GetStartSecond())
        dlg.StartWithFlight(doc.GetConfig(), doc.GetFirmwareVersion());
    dlg.exec();
}

void EditCalibration(IFrameHost& host)
{
    CTvexDoc& doc = host.Doc();
    CalibrationValues values{doc.GetAccSensitivity(), doc.GetStartAcc(), doc.GetPressSensitivity(),
                             doc.GetPressOffset()};
    CCalibrationDlg dlg(host.Prompt(), values, host.Window());
    if (dlg.exec() != QDialog::Accepted)
        return;
    values = dlg.Values();
    // SetCalibration takes the pressure values first, unlike the field order of CalibrationValues.
    doc.SetCalibration(values.PressSensitivity, values.PressOffset, values.AccSensitivity, values.StartAcc);
}

void InstallFeature_config(IFrameHost& host)
{
    host.Handle(ID_CONFIGURE, [&host] { ConfigureBoard(host); });
    host.Handle(ID_CALIBRATION_VALUES, [&host] { EditCalibration(host); });
}
