// Map calibration files and the affine fit.

#include "map3d/MapCalibration.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {
bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        // Uppercases ASCII letters only and ignores the locale, so other bytes must match exactly.
        if (x >= 'a' && x <= 'z')
            x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z')
            y = static_cast<unsigned char>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// "%d, %d, %lf, %lf": the blanks of the pattern match any run of white space (or none), the
// numbers may be preceded by white space; whatever follows the fourth number is ignored.
bool ParsePoint(const std::string& value, int& column, int& row, double& longitude, double& latitude)
{
    const char* p = value.c_str();
    // strtol skips leading white space itself. Values outside the range of int are refused rather
    // than cut down.
    auto integer = [&p](int& out) {
        char* end = nullptr;
        errno = 0;
        const long v = std::strtol(p, &end, 10);
        if (end == p || errno == ERANGE || v < -2147483647L - 1 || v > 2147483647L)
            return false;
        out = static_cast<int>(v);
        p = end;
        return true;
    };
    // strtod also accepts forms such as "inf" and "nan"; ParseMapCalibration refuses those through
    // isfinite.
    auto real = [&p](double& out) {
        char* end = nullptr;
        out = std::strtod(p, &end);
        if (end == p)
            return false;
        p = end;
        return true;
    };
    auto comma = [&p]() {
        while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
            ++p;
        if (*p != ',')
            return false;
        ++p;
        return true;
    };
    // Stops at the first part that fails, so column and row may already be written when false is
    // returned.
    return integer(column) && comma() && integer(row) && comma() && real(longitude) && comma() && real(latitude);
}
} // namespace

std::string ReadProfileValue(std::string_view text, std::string_view section, std::string_view key,
                             const std::string& fallback)
{
    // Skips a UTF-8 byte-order mark so that the first line can still be a section header.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    bool inSection = false;
    size_t pos = 0;
    while (pos < text.size()) {
        // Ends a line at "\r" or at "\n". A "\r\n" pair therefore also gives an empty line, which
        // matches nothing.
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        while (!line.empty() && IsBlank(line.front()))
            line.remove_prefix(1);
        // A ";" starts a comment anywhere on the line, including inside a value.
        const size_t comment = line.find(';');
        if (comment != std::string_view::npos)
            line = line.substr(0, comment);
        if (!line.empty() && line.front() == '[') {
            const size_t close = line.find(']');
            // A header without "]" takes the rest of the line as its name. The name is not
            // trimmed, so "[ REFERENCE ]" does not match.
            const std::string_view name = line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1);
            inSection = SameIgnoringCase(name, section);
            continue;
        }
        // The key is compared as a prefix. The length check keeps line[at] in bounds for the one
        // optional space and the "=" that follow.
        if (!inSection || line.size() < key.size() + 3 || !SameIgnoringCase(line.substr(0, key.size()), key))
            continue;
        size_t at = key.size();
        if (line[at] == ' ')
            ++at;
        if (line[at] != '=')
            continue;
        ++at;
        while (at < line.size() && IsBlank(line[at]))
            ++at;
        // Returns the first matching key and at most 79 characters. For "1 = 0, 0, 8.5, 47.2" that
        // is "0, 0, 8.5, 47.2".
        return std::string(line.substr(at, 79));
    }
    return fallback;
}

bool ParseMapCalibration(std::string_view text, CMapCalibration& calibration, std::string& error)
{
    error.clear();
    int column[3], row[3];
    double longitude[3], latitude[3];
    for (int i = 0; i < 3; ++i) {
        const std::string number = std::to_string(i + 1);
        const std::string value = ReadProfileValue(text, "REFERENCE", number, "");
        if (value.empty()) {
            error = "definition of reference point " + number + " not found in map calibration file";
            return false;
        }
        if (!ParsePoint(value, column[i], row[i], longitude[i], latitude[i]) || !std::isfinite(longitude[i]) ||
            !std::isfinite(latitude[i])) {
            error = "error in definition of reference point " + number;
            return false;
        }
    }
    const double dLon2 = longitude[1] - longitude[0], dLat2 = latitude[1] - latitude[0];
    const double dLon3 = longitude[2] - longitude[0], dLat3 = latitude[2] - latitude[0];
    // The columns and rows are converted to double before subtracting, so large values cannot
    // overflow int.
    const double dCol2 = double(column[1]) - column[0], dRow2 = double(row[1]) - row[0];
    const double dCol3 = double(column[2]) - column[0], dRow3 = double(row[2]) - row[0];
    const double det = dLon2 * dLat3 - dLon3 * dLat2;
    CMapCalibration fit;
    // Cramer's rule solves dCol = ColPerLon·dLon + ColPerLat·dLat for points 2 and 3. Example:
    // points (0,0,10,50), (100,0,11,50) and (0,100,10,49) give det −1, ColPerLon 100, ColPerLat 0,
    // RowPerLon 0 and RowPerLat −100.
    fit.ColPerLon = (dCol2 * dLat3 - dCol3 * dLat2) / det;
    fit.ColPerLat = (dCol3 * dLon2 - dCol2 * dLon3) / det;
    fit.RowPerLon = (dRow2 * dLat3 - dRow3 * dLat2) / det;
    fit.RowPerLat = (dRow3 * dLon2 - dRow2 * dLon3) / det;
    // Points on one line (or repeated) leave det 0: the mapping would place no pixel. The
    // pixel points on one line likewise give a mapping that folds the ground onto a line.
    const double pixelDet = fit.ColPerLon * fit.RowPerLat - fit.ColPerLat * fit.RowPerLon;
    if (det == 0.0 || !std::isfinite(fit.ColPerLon) || !std::isfinite(fit.ColPerLat) ||
        !std::isfinite(fit.RowPerLon) || !std::isfinite(fit.RowPerLat) || pixelDet == 0.0 || !std::isfinite(pixelDet)) {
        error = "reference points 1, 2 and 3 of the map calibration file lie on one line";
        return false;
    }
    fit.RefColumn = column[0];
    fit.RefRow = row[0];
    fit.RefLongitude = longitude[0];
    fit.RefLatitude = latitude[0];
    // The result is written only on success, so calibration keeps its old value on every error
    // path.
    calibration = fit;
    return true;
}

bool ReadMapCalibration(const std::string& path, CMapCalibration& calibration, std::string& error)
{
    // fclose runs on every return once the open has succeeded.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        error = "Could not open map calibration file " + path;
        return false;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
        text.append(buffer, n);
        // A short read means end of file or an error; ferror below tells them apart.
        if (n < sizeof buffer)
            break;
        // A calibration file is a few lines; a file this large is not one.
        if (text.size() > (size_t(1) << 24))
            break;
    }
    // A file that reached the cap is refused, not parsed in part.
    if (std::ferror(file.get()) || text.size() > (size_t(1) << 24)) {
        error = "Error reading map calibration file";
        return false;
    }
    return ParseMapCalibration(text, calibration, error);
}

std::string MapCalibrationPath(const std::string& picturePath)
{
    const size_t slash = picturePath.find_last_of('/');
    const size_t dot = picturePath.find_last_of('.');
    // Only the part after the last "/" is checked for a dot. For example, "maps/area.bmp" gives
    // "maps/area.mcf" and "maps.v2/area" gives "maps.v2/area.mcf".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return picturePath + ".mcf";
    return picturePath.substr(0, dot) + ".mcf";
}
