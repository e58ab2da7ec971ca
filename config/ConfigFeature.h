#pragma once
// The configuration and calibration commands as the frame carries them out.

class IFrameHost;

// Tools > Configure TVEX: the configuration dialog for the record's pressure calibration,
// showing the record's configuration when it holds a flight.
void ConfigureBoard(IFrameHost& host);
// Tools > Calibration values: OK hands the dialog's values to the record.
void EditCalibration(IFrameHost& host);
