#pragma once
// The map calibration file: three pixels of the picture with their longitude and latitude,
// in the section "REFERENCE" of a settings-style text file, and the affine mapping from
// longitude and latitude to picture pixels fitted through them.
//
//   [Reference]
//   1 = 120, 40, 5.40312, 51.93047     ; column, row (from the top left, from 0), lon, lat
//   2 = 1830, 412, 5.43519, 51.92611
//   3 = 200, 1500, 5.40102, 51.90433

#include <string>
#include <string_view>

struct CMapCalibration {
    int RefColumn = 0;
    int RefRow = 0;
    double RefLatitude = 0.0;
    double RefLongitude = 0.0;
    double ColPerLon = 0.0;
    double ColPerLat = 0.0;
    double RowPerLon = 0.0;
    double RowPerLat = 0.0;

    // Picture column and row (before rounding) of a longitude and latitude.
    double Column(double longitude, double latitude) const
    {
        return RefColumn + ColPerLon * (longitude - RefLongitude) + ColPerLat * (latitude - RefLatitude);
    }
    double Row(double longitude, double latitude) const
    {
        return RefRow + RowPerLon * (longitude - RefLongitude) + RowPerLat * (latitude - RefLatitude);
    }
};

// The settings-file reading of one value: leading blanks and tabs skipped, ";" starts a
// comment, "[name]" starts a section, section and key compared without regard to case, the
// key followed by at most one blank and "=", the value after any blanks, cut to 79
// characters; the first matching line counts; a line must be at least three characters
// longer than the key. A UTF-8 byte-order mark before the first line is passed over.
// Returns fallback when the key is not there.
std::string ReadProfileValue(std::string_view text, std::string_view section, std::string_view key,
                             const std::string& fallback);

// The three reference points and the fitted mapping from the file's text. Errors:
// "definition of reference point i not found in map calibration file", "error in definition
// of reference point i", and, when the points lie on one line (no mapping places any pixel),
// "reference points 1, 2 and 3 of the map calibration file lie on one line".
bool ParseMapCalibration(std::string_view text, CMapCalibration& calibration, std::string& error);

// Reads the file at path: "Could not open map calibration file " + path, "Error reading map
// calibration file", or ParseMapCalibration's errors.
bool ReadMapCalibration(const std::string& path, CMapCalibration& calibration, std::string& error);

// The calibration file that goes with a picture: its path with the extension (from the last
// "." of the file name) replaced by ".mcf", or ".mcf" appended when it has none.
std::string MapCalibrationPath(const std::string& picturePath);
