// tvex picture through the program, as a user runs it.

#include "GraphTestSupport.h"
#include "record/TvexDoc.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {
// Runs the built tvex program's picture command on a saved simulated flight and checks the image
// files it writes by reading their headers. SetUp makes a temporary directory the configuration
// home and saves a simulated flight there as flight.tvx. Each test passes that path to the program
// and checks the exit status, the error text and the output file.
const std::string kTvex = std::string(TVEX_BINARY_DIR) + "/cli/tvex";

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class PictureCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.UseAsConfigHome();
        CRecordingPrompt prompt;
        CTvexDoc doc(prompt);
        CSimFlightParams params;
        params.Seed = 5;
        StoreSimFlight(doc, params);
        flight = dir.File("flight.tvx");
        ASSERT_TRUE(doc.OnSaveDocument(flight));
    }
    CTempDir dir;
    std::string flight;
};

TEST_F(PictureCommandTest, WritesTheGraphAsGifOrBmp)
{
    const ProgramResult gif = RunProgram(kTvex, {"picture", flight, dir.File("g.gif")});
    ASSERT_EQ(gif.status, 0) << gif.err;
    const std::vector<uint8_t> g = ReadBytes(dir.File("g.gif"));
    ASSERT_GT(g.size(), 13u);
    EXPECT_EQ(std::string(g.begin(), g.begin() + 6), "GIF87a");
    // The GIF logical screen width and height are little-endian 16-bit values at bytes 6 to 9;
    // with no size options the picture is 1280 by 800.
    EXPECT_EQ(g[6] | g[7] << 8, 1280);
    EXPECT_EQ(g[8] | g[9] << 8, 800);

    const ProgramResult bmp =
        RunProgram(kTvex, {"picture", flight, dir.File("g.bmp"), "--width-px", "640", "--height-px", "480", "--dpi", "300"});
    ASSERT_EQ(bmp.status, 0) << bmp.err;
    const std::vector<uint8_t> b = ReadBytes(dir.File("g.bmp"));
    ASSERT_GT(b.size(), 54u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[18] | b[19] << 8, 640);
    EXPECT_EQ(b[22] | b[23] << 8, 480);
    // BMP stores resolution in pixels per metre: 300 dpi / 0.0254 m gives 11811.
    EXPECT_EQ(b[38] | b[39] << 8, 11811);
    // Not a blank picture: the curves are there (more than white and one other colour).
    int colours[16] = {};
    // Pixel data starts at byte 118, after the 14-byte file header, the 40-byte info header and a
    // 16-entry palette of 4-byte colours; each byte holds two 4-bit palette indices.
    for (size_t i = 118; i < b.size(); ++i) {
        colours[b[i] >> 4]++;
        colours[b[i] & 15]++;
    }
    int used = 0;
    for (int c : colours)
        used += c > 0;
    EXPECT_GE(used, 5);
}

TEST_F(PictureCommandTest, RefusesNothingToDraw)
{
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const std::string out = dir.File("x.gif");
    // Status 1 means a value or file was rejected, 2 an unreadable number or a missing output
    // argument; every case must print an error and leave x.gif uncreated.
    for (const Case& c : {Case{{"picture", flight, out, "--width-px", "0"}, 1},
                          Case{{"picture", flight, out, "--height-px", "0"}, 1},
                          Case{{"picture", flight, out, "--dpi", "0"}, 1},
                          Case{{"picture", flight, out, "--width-px", "wide"}, 2},
                          Case{{"picture", flight}, 2},
                          Case{{"picture", dir.File("missing.tvx"), out}, 1},
                          Case{{"picture", flight, dir.File("no/such/dir/x.gif")}, 1}}) {
        const ProgramResult r = RunProgram(kTvex, c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back() << ": " << r.err;
        EXPECT_FALSE(r.err.empty());
        EXPECT_FALSE(std::ifstream(out).good());
    }
}
} // namespace
