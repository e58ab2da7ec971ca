#pragma once
// Calibration values: the four numbers that turn pressure and acceleration counts into
// physical units, their ".tcf" files and their integer form on the board.

#include <string>
#include <vector>

struct CalibrationValues {
    double AccSensitivity = 38.0;    // mV per G
    double StartAcc = 1.0;           // G on the pad
    double PressSensitivity = 5.295; // mV per mbar
    double PressOffset = 143.6;      // mbar
    bool operator==(const CalibrationValues&) const = default;
};

// Where "Set as Default" writes DEFAULT.TCF: the user's configuration folder
// (~/.config/Velmor/DEFAULT.TCF, honouring XDG_CONFIG_HOME).
std::string GetDefaultCalibrationPath();
// Where a new record looks for DEFAULT.TCF, first match wins: the user's copy, the copy beside
// the program (the build puts one there), then the copy installed with the program.
std::vector<std::string> GetDefaultCalibrationSearchPaths();
// Loads the first DEFAULT.TCF that exists over values; true when one was read whole. path
// receives the file that was tried last (for messages).
bool LoadDefaultCalibration(double* accSensitivity, double* startAcc, double* pressSensitivity,
                            double* pressOffset, std::string* path = nullptr);

// Values whose key does not occur keep what the caller put there. False when the file cannot
// be opened, is larger than 1024 bytes or cannot be read whole.
bool LoadCalibrationFile(const std::string& path, double* accSensitivity, double* startAcc,
                         double* pressSensitivity, double* pressOffset);
bool SaveCalibrationFile(const std::string& path, double accSensitivity, double startAcc, double pressSensitivity,
                         double pressOffset);
// The file's text as SaveCalibrationFile writes it.
std::string FormatCalibrationText(double accSensitivity, double startAcc, double pressSensitivity,
                                  double pressOffset);

// The board keeps the values as integers: pressure sensitivity x 1000, offset x 10, acceleration
// sensitivity x 1000 and start acceleration x 1000, each rounded half away from zero.
// RoundHalfAway keeps a value beyond 32 bits at the nearest end (NaN at the low one).
int RoundHalfAway(double x);
// Whether x rounds half away from zero to a signed 32-bit integer (false for NaN).
bool FitsBoardInteger(double x);

// In the order of the board's "c cal" line and of the calibration dialog's fields.
enum class CalibrationField { PressSensitivity, PressOffset, AccSensitivity, StartAcc };
double CalibrationBoardScale(CalibrationField field);           // 1000, or 10 for the offset
double CalibrationFieldValue(const CalibrationValues& values, CalibrationField field);
const char* CalibrationFieldName(CalibrationField field);       // the key of a .tcf file
// Whether every value's board integer fits; the first that does not goes to unfit. A store
// must refuse such values rather than send the clamped ones.
bool CalibrationFitsBoard(const CalibrationValues& values, CalibrationField* unfit = nullptr);
// The values a field can take on the board, "-2147483.648 to 2147483.647" (the offset in tenths).
std::string CalibrationBoardRange(CalibrationField field);
// The refusal for values the board cannot hold, naming the first such value and its range;
// "" when all fit.
std::string CalibrationOutOfRangeText(const CalibrationValues& values);
std::string FormatCalibrationCommand(const CalibrationValues& values);  // "c cal %d %d %d %d\r\n"
bool ParseCalibrationAnswer(const char* text, CalibrationValues& values);
