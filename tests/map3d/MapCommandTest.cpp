// tvex map info through the real program.

#include "map3d/MapImage.h"
#include "map3d/MapTestSupport.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <filesystem>
#include <fstream>

namespace {
// TVEX_BINARY_DIR comes from the build, so the test runs the tvex binary that was just built.
const std::string kTvex = std::string(TVEX_BINARY_DIR) + "/cli/tvex";

TEST(MapCommand, InfoPrintsThePictureAndTheMapping)
{
    CTempDir dir;
    std::filesystem::copy_file(MapFixture("flat.gif"), dir.File("field.GIF"));
    // Point 2 lies 100 columns east of point 1 for 0.25 degrees of longitude, which gives
    // ColPerLon 400. Point 3 lies 200 rows down for -0.25 degrees of latitude, which gives
    // RowPerLat -800, and both cross terms are 0.
    std::ofstream(dir.File("field.mcf")) << "[REFERENCE]\n1 = 0, 0, 5.5, 52.25\n2 = 100, 0, 5.75, 52.25\n"
                                            "3 = 0, 200, 5.5, 52\n";
    const ProgramResult r = RunProgram(kTvex, {"map", "info", dir.File("field.GIF")});
    ASSERT_EQ(r.status, 0) << r.err;

    CMapPicture picture;
    std::string error;
    ASSERT_TRUE(LoadMapImage(MapFixture("flat.gif"), picture, error));
    // The expected pixel digest comes from loading the same fixture in this process, so the test
    // compares the program with the library rather than with hard-coded pixels.
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(picture.Pixels.data(), static_cast<qsizetype>(picture.Pixels.size())), QCryptographicHash::Sha256);
    // flat.gif: a 16-entry table whose first colour is (0, 0, 0), then grey, blue and red added.
    ASSERT_EQ(picture.ColourCount, 19);
    // The palette is printed as 19 colours of six hex digits. The test takes that span from the
    // output and pins only the last three, the drawing colours appended after the 16-entry table.
    const std::string palette = r.out.substr(r.out.find("palette ") + 8, 19 * 6);
    EXPECT_EQ(palette.substr(16 * 6), "c0c0c0ff00000000ff");
    // The rest of the output must match exactly, including the order of the lines.
    EXPECT_EQ(r.out, "size 37 23\ncolours 19\npalette " + palette + "\npixels " + digest.toHex().toStdString() +
                         "\nreference 0 0 5.5 52.25\nColPerLon 400\nColPerLat 0\nRowPerLon 0\nRowPerLat -800\n");
}

// Every failure leaves stdout empty. Unreadable input gives status 1 and its message, and missing
// arguments give status 2, whose text is not checked.
TEST(MapCommand, FailuresGiveTheirMessageAndStatus)
{
    CTempDir dir;
    std::filesystem::copy_file(MapFixture("flat.gif"), dir.File("map.gif"));
    std::ofstream(dir.File("bad.mcf")) << "[REFERENCE]\n1 = 0, 0, 5.5, 52.25\n";
    std::ofstream(dir.File("good.mcf")) << "[REFERENCE]\n1 = 0, 0, 5.5, 52.25\n2 = 100, 0, 5.75, 52.25\n3 = 0, 200, 5.5, 52\n";
    std::ofstream(dir.File("map.bmp")) << "not a picture";
    // With no calibration argument, the program looks for map.mcf beside the picture, so the first
    // case fails on that path.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"map", "info", dir.File("map.gif")}, 1, "Could not open map calibration file " + dir.File("map.mcf") + "\n"},
        {{"map", "info", dir.File("map.gif"), dir.File("bad.mcf")}, 1,
         "definition of reference point 2 not found in map calibration file\n"},
        {{"map", "info", dir.File("map.bmp"), dir.File("good.mcf")}, 1, "BMP file corrup (incorrect file header)\n"},
        {{"map", "info", dir.File("map.png"), dir.File("good.mcf")}, 1,
         dir.File("map.png") + ": Not a recognized image format\n"},
        {{"map", "info"}, 2, ""},
    };
    for (const auto& c : cases) {
        const ProgramResult r = RunProgram(kTvex, c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        // A failure prints nothing to stdout, not even part of the output.
        EXPECT_TRUE(r.out.empty());
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err);
        }
    }
}
} // namespace
