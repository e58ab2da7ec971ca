// tvex gps sky through tvex-sim's pseudo-terminal, the virtual unit sending its moving sky once a
// second: what a user sees on stdout and the sky plot picture.

#include "support/RunProgram.h"
#include "support/SimProcess.h"
#include "support/TempDir.h"

#include <QImage>

#include <gtest/gtest.h>

#include <sstream>

namespace {
const std::string kTvex = std::string(TVEX_BINARY_DIR) + "/cli/tvex";

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(GpsSkyCliTest, JsonLinesAndThePictureFromTheVirtualUnit)
{
    CTempDir dir;
    dir.UseAsConfigHome();
    CSimProcess sim({"--gps-sky", "--no-pacing"});
    ASSERT_TRUE(sim.IsRunning()) << sim.Error();
    const std::string picture = dir.File("sky.png");
    const ProgramResult r = RunProgram(
        kTvex, {"gps", "sky", "--port", sim.Path(), "--seconds", "5", "--line-pause", "0", "--json", "--picture", picture});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    // A message a second of each kind; the first second may be cut by the start.
    ASSERT_GE(lines.size(), 4u) << r.out;
    bool sawTracker = false;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.front(), '{') << line;
        EXPECT_EQ(line.back(), '}') << line;
        EXPECT_EQ(line.find("nan"), std::string::npos) << line;
        sawTracker = sawTracker || line.find("\"satellites\":[{") != std::string::npos;
    }
    EXPECT_TRUE(sawTracker) << r.out;
    QImage image(QString::fromStdString(picture));
    EXPECT_FALSE(image.isNull());
}

TEST(GpsSkyCliTest, TextFormAndUsage)
{
    CTempDir dir;
    dir.UseAsConfigHome();
    CSimProcess sim({"--gps-sky", "--no-pacing"});
    ASSERT_TRUE(sim.IsRunning()) << sim.Error();
    ProgramResult r = RunProgram(kTvex, {"gps", "sky", "--port", sim.Path(), "--seconds", "4", "--line-pause", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nSV "), std::string::npos) << r.out;
    r = RunProgram(kTvex, {"gps", "sky", "--port", sim.Path()});
    EXPECT_EQ(r.status, 2);
}

} // namespace
