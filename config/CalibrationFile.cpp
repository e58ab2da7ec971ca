/*
 * Reads and writes the calibration values as a short text file of "key number" lines, finds the
 * default file among several locations, and converts values to and from the scaled 32-bit integers
 * of the board's "c cal" line. Loading is lenient: unknown keys, keys without a number and absent
 * keys are passed over, and only outputs whose keys appear are written. Saving goes through
 * WriteWholeFile, so the old file stays until the new one is complete. FormatCalibrationCommand
 * and ParseCalibrationAnswer apply the same factors as CalibrationBoardScale, which the range
 * checks and range text use.
 */
#include "config/CalibrationFile.h"

#include "config/LineScan.h"
#include "record/SafeFile.h"

#include <QStandardPaths>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {
// LoadCalibrationFile reads one byte more than this, so it can tell a file of exactly 1024 bytes
// from a longer one, which it refuses.
constexpr long kMaxFileBytes = 1024;

// The program's path comes from the Linux /proc/self/exe link; on any error the result is empty,
// and the two paths beside the program are left out of the search.
std::string ExecutableDirectory()
{
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return exe.parent_path().string();
}

// "%.6f" without trailing zeros and without a trailing point: 38.000000 -> 38.
std::string TrimmedNumber(double value)
{
    // The largest double has 309 digits before the point; with the six after it, the sign and
    // the terminator, any value fits whole.
    char text[330];
    std::snprintf(text, sizeof text, "%.6f", value);
    std::string s = text;
    // Only text with a point is trimmed, so "inf" and "nan" pass unchanged; e.g. 0.250000 becomes
    // 0.25 and -1.500000 becomes -1.5.
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.')
            s.pop_back();
    }
    return s;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
} // namespace

std::string GetDefaultCalibrationPath()
{
    std::string config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString();
    if (config.empty()) {
        const char* home = std::getenv("HOME");
        config = std::string(home ? home : ".") + "/.config";
    }
    return config + "/Velmor/DEFAULT.TCF";
}

std::vector<std::string> GetDefaultCalibrationSearchPaths()
{
    // The writable default comes first, so a default saved with Set as Default wins over any file
    // shipped with the program.
    std::vector<std::string> paths{GetDefaultCalibrationPath()};
    std::string exeDir = ExecutableDirectory();
    if (!exeDir.empty()) {
        // Beside the program (as the build lays it out, so a program run from its build folder
        // finds it), then where an install beside the program puts it.
        paths.push_back(exeDir + "/DEFAULT.TCF");
        paths.push_back(exeDir + "/../share/tvex/DEFAULT.TCF");
    }
    paths.push_back(std::string(TVEX_DATA_DIR) + "/DEFAULT.TCF");
    return paths;
}

bool LoadDefaultCalibration(double* accSensitivity, double* startAcc, double* pressSensitivity,
                            double* pressOffset, std::string* path)
{
    std::vector<std::string> paths = GetDefaultCalibrationSearchPaths();
    for (const std::string& p : paths) {
        std::error_code ec;
        // The first existing file is used even if it then fails to load; later paths are not
        // tried.
        if (!std::filesystem::exists(p, ec))
            continue;
        if (path)
            *path = p;
        return LoadCalibrationFile(p, accSensitivity, startAcc, pressSensitivity, pressOffset);
    }
    // With no file found, the reported path is the writable default, the one Set as Default would
    // create.
    if (path)
        *path = paths.front();
    return false;
}

bool LoadCalibrationFile(const std::string& path, double* accSensitivity, double* startAcc,
                         double* pressSensitivity, double* pressOffset)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    char buffer[kMaxFileBytes + 1];
    in.read(buffer, sizeof buffer);
    std::streamsize got = in.gcount();
    // A stream error or a 1025th byte fails the load before any output is touched.
    if (got > kMaxFileBytes || in.bad())
        return false;
    std::string text(buffer, static_cast<size_t>(got));

    size_t p = 0;
    while (p < text.size() && IsBlank(text[p]))
        ++p;
    while (p < text.size()) {
        size_t keyEnd = p;
        while (keyEnd < text.size() && !IsBlank(text[keyEnd]))
            ++keyEnd;
        std::string key = text.substr(p, keyEnd - p);
        p = keyEnd;
        // Only spaces and tabs are skipped here; e.g. "StartAcc 2.5\r\n" gives key "StartAcc" and
        // value 2.5. With no number after a key, p stays put, so in "StartAcc x 3" StartAcc is
        // left alone and "x" becomes an ignored key.
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
            ++p;
        // strtod needs a terminated string; text is one, and stops at the first non-number.
        const char* start = text.c_str() + p;
        char* end = nullptr;
        double value = std::strtod(start, &end);
        if (end != start) {
            p += static_cast<size_t>(end - start);
            // Unknown keys and null outputs are passed over; a key given twice keeps its last
            // value.
            if (key == "AccSensitivity" && accSensitivity)
                *accSensitivity = value;
            else if (key == "StartAcc" && startAcc)
                *startAcc = value;
            else if (key == "PressSensitivity" && pressSensitivity)
                *pressSensitivity = value;
            else if (key == "PressOffset" && pressOffset)
                *pressOffset = value;
        }
        while (p < text.size() && IsBlank(text[p]))
            ++p;
    }
    return true;
}

std::string FormatCalibrationText(double accSensitivity, double startAcc, double pressSensitivity, double pressOffset)
{
    // Keys are padded to 17 characters so the numbers line up, and each line ends in "\r\n";
    // LoadCalibrationFile reads this layout back.
    return "AccSensitivity   " + TrimmedNumber(accSensitivity) + "\r\n" + "StartAcc         " +
           TrimmedNumber(startAcc) + "\r\n" + "PressSensitivity " + TrimmedNumber(pressSensitivity) + "\r\n" +
           "PressOffset      " + TrimmedNumber(pressOffset) + "\r\n";
}

bool SaveCalibrationFile(const std::string& path, double accSensitivity, double startAcc, double pressSensitivity,
                         double pressOffset)
{
    std::string text = FormatCalibrationText(accSensitivity, startAcc, pressSensitivity, pressOffset);
    std::error_code ec;
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // A failure to create the folder is not reported here; the write that follows then fails and
    // returns false.
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);
    // Written beside the old file and renamed over it only when whole and on disk: a full disk
    // or a crash half-way leaves the previous values in place instead of an empty file.
    std::string reason;
    const SafeWriteResult result = WriteWholeFile(
        path,
        [&](std::FILE* f) -> std::string {
            // errno can be 0 after a short write, so the reason falls back to EIO and is never
            // empty on failure.
            return std::fwrite(text.data(), 1, text.size(), f) == text.size() ? std::string()
                                                                               : std::strerror(errno ? errno : EIO);
        },
        true, reason);
    return result == SafeWriteResult::Ok;
}

int RoundHalfAway(double x)
{
    // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    double r = x >= 0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5);
    // Written as !(r > ...) so that NaN also maps to INT32_MIN; values beyond either end are
    // clamped.
    if (!(r > -2147483648.0))
        return INT32_MIN;
    if (r > 2147483647.0)
        return INT32_MAX;
    return static_cast<int>(r);
}

bool FitsBoardInteger(double x)
{
    // Rounds as RoundHalfAway does, so this answers whether that function would clamp; NaN fails
    // both comparisons. E.g. 2147483647.4 fits, while 2147483647.5 rounds to 2147483648 and does
    // not.
    const double r = x >= 0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5);
    return r >= -2147483648.0 && r <= 2147483647.0;
}

double CalibrationBoardScale(CalibrationField field)
{
    // The pressure offset travels in tenths and the other values in thousandths.
    return field == CalibrationField::PressOffset ? 10.0 : 1000.0;
}

double CalibrationFieldValue(const CalibrationValues& values, CalibrationField field)
{
    switch (field) {
    case CalibrationField::AccSensitivity:
        return values.AccSensitivity;
    case CalibrationField::StartAcc:
        return values.StartAcc;
    case CalibrationField::PressSensitivity:
        return values.PressSensitivity;
    default:
        return values.PressOffset;
    }
}

const char* CalibrationFieldName(CalibrationField field)
{
    switch (field) {
    case CalibrationField::AccSensitivity:
        return "AccSensitivity";
    case CalibrationField::StartAcc:
        return "StartAcc";
    case CalibrationField::PressSensitivity:
        return "PressSensitivity";
    default:
        return "PressOffset";
    }
}

bool CalibrationFitsBoard(const CalibrationValues& values, CalibrationField* unfit)
{
    // Checked in the order of the command line, and only the first value that does not fit is
    // reported.
    for (CalibrationField field : {CalibrationField::PressSensitivity, CalibrationField::PressOffset,
                                   CalibrationField::AccSensitivity, CalibrationField::StartAcc}) {
        if (!FitsBoardInteger(CalibrationFieldValue(values, field) * CalibrationBoardScale(field))) {
            if (unfit)
                *unfit = field;
            return false;
        }
    }
    return true;
}

std::string CalibrationBoardRange(CalibrationField field)
{
    // E.g. thousandths give "-2147483.648 to 2147483.647" and tenths give "-214748364.8 to
    // 214748364.7".
    const bool tenths = CalibrationBoardScale(field) == 10.0;
    char text[64];
    std::snprintf(text, sizeof text, tenths ? "%.1f to %.1f" : "%.3f to %.3f",
                  -2147483648.0 / CalibrationBoardScale(field), 2147483647.0 / CalibrationBoardScale(field));
    return text;
}

std::string CalibrationOutOfRangeText(const CalibrationValues& values)
{
    CalibrationField field{};
    if (CalibrationFitsBoard(values, &field))
        return {};
    // The shortest text that reads back as the value, so the user recognises what they wrote.
    char number[64];
    // One byte is held back for the terminator; to_chars with no format gives the shortest text
    // that reads back as the same double.
    const std::to_chars_result written =
        std::to_chars(number, number + sizeof number - 1, CalibrationFieldValue(values, field));
    *written.ptr = '\0';
    return std::string("The calibration value ") + CalibrationFieldName(field) + " (" + number +
           ") does not fit the T-VEX board, which takes " + CalibrationBoardRange(field) + "; nothing was written.";
}

std::string FormatCalibrationCommand(const CalibrationValues& v)
{
    char text[96];
    // An offset of 101.25 becomes 1012.5 and rounds to 1013.
    std::snprintf(text, sizeof text, "c cal %d %d %d %d\r\n", RoundHalfAway(v.PressSensitivity * 1000.0),
                  RoundHalfAway(v.PressOffset * 10.0), RoundHalfAway(v.AccSensitivity * 1000.0),
                  RoundHalfAway(v.StartAcc * 1000.0));
    return text;
}

bool ParseCalibrationAnswer(const char* text, CalibrationValues& values)
{
    if (text == nullptr)
        return false;
    // Other bytes may come before the line in the answer, so scanning starts at the first "c cal".
    const char* start = std::strstr(text, "c cal");
    if (start == nullptr)
        return false;
    int64_t v[4];
    // values is written only after all four numbers are scanned, so a short answer leaves it
    // unchanged; e.g. "c cal 45600 10132 ..." gives 45.6 and 1013.2.
    if (ScanLine(start, "c cal %d %d %d %d", v, 4) != 4)
        return false;
    values.PressSensitivity = static_cast<double>(v[0]) / 1000.0;
    values.PressOffset = static_cast<double>(v[1]) / 10.0;
    values.AccSensitivity = static_cast<double>(v[2]) / 1000.0;
    values.StartAcc = static_cast<double>(v[3]) / 1000.0;
    return true;
}
