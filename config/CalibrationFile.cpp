#include "config/CalibrationFile.h"

#include "config/LineScan.h"

#include <QStandardPaths>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {
constexpr long kMaxFileBytes = 1024;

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
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    std::string s = text;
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
    std::vector<std::string> paths{GetDefaultCalibrationPath()};
    std::string exeDir = ExecutableDirectory();
    if (!exeDir.empty())
        paths.push_back(exeDir + "/../share/tvex/DEFAULT.TCF");
    paths.push_back(std::string(TVEX_DATA_DIR) + "/DEFAULT.TCF");
    return paths;
}

bool LoadDefaultCalibration(double* accSensitivity, double* startAcc, double* pressSensitivity,
                            double* pressOffset, std::string* path)
{
    std::vector<std::string> paths = GetDefaultCalibrationSearchPaths();
    for (const std::string& p : paths) {
        std::error_code ec;
        if (!std::filesystem::exists(p, ec))
            continue;
        if (path)
            *path = p;
        return LoadCalibrationFile(p, accSensitivity, startAcc, pressSensitivity, pressOffset);
    }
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
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
            ++p;
        // strtod needs a terminated string; text is one, and stops at the first non-number.
        const char* start = text.c_str() + p;
        char* end = nullptr;
        double value = std::strtod(start, &end);
        if (end != start) {
            p += static_cast<size_t>(end - start);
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
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

int RoundHalfAway(double x)
{
    double r = x >= 0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5);
    if (!(r > -2147483648.0))
        return INT32_MIN;
    if (r > 2147483647.0)
        return INT32_MAX;
    return static_cast<int>(r);
}

std::string FormatCalibrationCommand(const CalibrationValues& v)
{
    char text[96];
    std::snprintf(text, sizeof text, "c cal %d %d %d %d\r\n", RoundHalfAway(v.PressSensitivity * 1000.0),
                  RoundHalfAway(v.PressOffset * 10.0), RoundHalfAway(v.AccSensitivity * 1000.0),
                  RoundHalfAway(v.StartAcc * 1000.0));
    return text;
}

bool ParseCalibrationAnswer(const char* text, CalibrationValues& values)
{
    if (text == nullptr)
        return false;
    const char* start = std::strstr(text, "c cal");
    if (start == nullptr)
        return false;
    int64_t v[4];
    if (ScanLine(start, "c cal %d %d %d %d", v, 4) != 4)
        return false;
    values.PressSensitivity = static_cast<double>(v[0]) / 1000.0;
    values.PressOffset = static_cast<double>(v[1]) / 10.0;
    values.AccSensitivity = static_cast<double>(v[2]) / 1000.0;
    values.StartAcc = static_cast<double>(v[3]) / 1000.0;
    return true;
}
