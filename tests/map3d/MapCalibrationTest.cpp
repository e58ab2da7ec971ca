// The map calibration file and the fitted mapping.

#include "map3d/MapCalibration.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace {
// These are three reference points, each given as column, row, longitude, latitude, and they do
// not lie on one line. Several tests reuse them.
const char* const kPoints = "1 = 120, 40, 5.40312, 51.93047\n"
                            "2 = 1830, 412, 5.43519, 51.92611\n"
                            "3 = 200, 1500, 5.40102, 51.90433\n";

TEST(MapCalibration, FitPutsTheReferencePointsOnTheirPixels)
{
    CMapCalibration c;
    std::string error;
    ASSERT_TRUE(ParseMapCalibration(std::string("[REFERENCE]\n") + kPoints, c, error)) << error;
    // Point 1 becomes the reference.
    EXPECT_EQ(c.RefColumn, 120);
    EXPECT_EQ(c.RefRow, 40);
    EXPECT_DOUBLE_EQ(c.RefLongitude, 5.40312);
    EXPECT_DOUBLE_EQ(c.RefLatitude, 51.93047);
    const double points[3][4] = {{120, 40, 5.40312, 51.93047}, {1830, 412, 5.43519, 51.92611}, {200, 1500, 5.40102, 51.90433}};
    for (const auto& p : points) {
        // Three points fix the six coefficients of the mapping from longitude and latitude to
        // column and row exactly, so each point must come back onto its own pixel within 1e-6.
        EXPECT_NEAR(c.Column(p[2], p[3]), p[0], 1e-6);
        EXPECT_NEAR(c.Row(p[2], p[3]), p[1], 1e-6);
    }
}

TEST(MapCalibration, LinesAreReadAsInASettingsFile)
{
    // Each text either yields the three points or fails with exactly the message given.
    const struct {
        const char* what;
        std::string text;
        std::string error; // empty: the three points are read
    } cases[] = {
        {"lower-case section, no blanks around =", "[reference]\n1=120,40,5.40312,51.93047\n2=1830,412,5.43519,51.92611\n"
                                                    "3=200,1500,5.40102,51.90433\n", ""},
        {"byte-order mark, CR LF, comments, indents",
         "\xEF\xBB\xBF[Reference] ; map of the field\r\n\t 1 = 120, 40, 5.40312, 51.93047 ; church\r\n"
         "2 = 1830, 412, 5.43519, 51.92611\r\n3 = 200, 1500, 5.40102, 51.90433\r\n", ""},
        {"keys 10 and 11 are not key 1", "[REFERENCE]\n10 = 1, 2, 3, 4\n11=1, 2, 3, 4\n2 = 1830, 412, 5.43519, 51.92611\n"
                                        "3 = 200, 1500, 5.40102, 51.90433\n",
         "definition of reference point 1 not found in map calibration file"},
        {"two blanks before =", "[REFERENCE]\n1  = 120, 40, 5.40312, 51.93047\n2 = 1830, 412, 5.43519, 51.92611\n"
                                "3 = 200, 1500, 5.40102, 51.90433\n",
         "definition of reference point 1 not found in map calibration file"},
        {"keys of another section", std::string("[OTHER]\n") + kPoints,
         "definition of reference point 1 not found in map calibration file"},
        {"first matching line counts", std::string("[REFERENCE]\n2 = x\n") + kPoints,
         "error in definition of reference point 2"},
        {"missing key 3", "[REFERENCE]\n1 = 120, 40, 5.40312, 51.93047\n2 = 1830, 412, 5.43519, 51.92611\n",
         "definition of reference point 3 not found in map calibration file"},
        {"non-numbers", "[REFERENCE]\n1 = 120, 40, east, 51.93047\n", "error in definition of reference point 1"},
        {"three numbers", "[REFERENCE]\n1 = 120, 40, 5.4\n", "error in definition of reference point 1"},
        {"not a number", "[REFERENCE]\n1 = 120, 40, nan, 51.9\n", "error in definition of reference point 1"},
        {"column out of range", "[REFERENCE]\n1 = 99999999999, 40, 5.4, 51.9\n", "error in definition of reference point 1"},
        {"collinear points", "[REFERENCE]\n1 = 0, 0, 5.0, 51.0\n2 = 100, 100, 5.1, 51.1\n3 = 200, 200, 5.2, 51.2\n",
         "reference points 1, 2 and 3 of the map calibration file lie on one line"},
        {"repeated point", "[REFERENCE]\n1 = 0, 0, 5.0, 51.0\n2 = 0, 0, 5.0, 51.0\n3 = 200, 50, 5.2, 51.1\n",
         "reference points 1, 2 and 3 of the map calibration file lie on one line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CMapCalibration calibration;
        // The -7 is a marker: every failing case must leave the calibration exactly as it was, so
        // the whole text is checked before anything is stored.
        calibration.RefColumn = -7;
        std::string error;
        EXPECT_EQ(ParseMapCalibration(c.text, calibration, error), c.error.empty());
        EXPECT_EQ(error, c.error);
        if (c.error.empty()) {
            // When the parse succeeds, point 2's longitude and latitude must map back to its
            // column, 1830.
            EXPECT_NEAR(calibration.Column(5.43519, 51.92611), 1830, 1e-6);
        } else {
            EXPECT_EQ(calibration.RefColumn, -7); // untouched
        }
    }
    // A value is cut to 79 characters; a line needs three characters more than its key.
    EXPECT_EQ(ReadProfileValue("[s]\nk = " + std::string(100, 'x') + "\n", "S", "K", "-"), std::string(79, 'x'));
    EXPECT_EQ(ReadProfileValue("[s]\nk=x\n", "s", "k", "-"), "-");
    EXPECT_EQ(ReadProfileValue("[s]\nk=xy\n", "s", "k", "-"), "xy");
}

TEST(MapCalibration, FileErrorsAndThePathBesideThePicture)
{
    CTempDir dir;
    CMapCalibration c;
    std::string error;
    // A failed open names the path in its message.
    EXPECT_FALSE(ReadMapCalibration(dir.File("none.mcf"), c, error));
    EXPECT_EQ(error, "Could not open map calibration file " + dir.File("none.mcf"));
    // A directory under the file's name gets past the open and fails on reading, so it gets the
    // other message.
    std::filesystem::create_directory(dir.File("folder.mcf"));
    EXPECT_FALSE(ReadMapCalibration(dir.File("folder.mcf"), c, error));
    EXPECT_EQ(error, "Error reading map calibration file");
    std::ofstream(dir.File("map.mcf")) << "[REFERENCE]\n" << kPoints;
    EXPECT_TRUE(ReadMapCalibration(dir.File("map.mcf"), c, error)) << error;

    // The extension is replaced whatever its case. A dot in a directory name is not an extension,
    // so there .mcf is appended to the whole name.
    EXPECT_EQ(MapCalibrationPath("/maps/field.JPG"), "/maps/field.mcf");
    EXPECT_EQ(MapCalibrationPath("/maps.v2/field"), "/maps.v2/field.mcf");
}
} // namespace
