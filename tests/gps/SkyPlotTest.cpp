#include "gps/SkyPlot.h"

#include "support/QtApp.h"
#include "support/TempDir.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

constexpr double kAzUnit = 0.026179938779916666;  // radians per azimuth step of 1.5 degrees
constexpr double kElUnit = 0.008726646259972222;  // radians per elevation step of 0.5 degree

class SkyPlotTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestApplication(); }

    static bool IsGrey(QRgb p) { return qRed(p) == 128 && qGreen(p) == 128 && qBlue(p) == 128; }
    static bool IsBlack(QRgb p) { return (p & 0xFFFFFF) == 0; }
    static bool IsWhite(QRgb p) { return (p & 0xFFFFFF) == 0xFFFFFF; }
};

TEST_F(SkyPlotTest, SatellitesLieByElevationAndAzimuth)
{
    // 400 × 300: the square is 270 pixels wide, centred at (200, 150).
    const QRect sq = CSkyPlot::PlotSquare(QRect(0, 0, 400, 300));
    ASSERT_EQ(sq, QRect(65, 15, 270, 270));
    struct Case {
        int az, el;  // the message's units
        double x, y;
    };
    const Case cases[] = {
        {0, 0, 200, 15},       // horizon, north: top of the outer circle
        {0, 90, 200, 82.5},    // 45 degrees: on the inner circle
        {0, 180, 200, 150},    // overhead: the centre
        {60, 0, 335, 150},     // east: right
        {120, 90, 200, 217.5}, // south, 45 degrees
        {180, 0, 65, 150},     // west: left
    };
    for (const Case& k : cases) {
        const QPoint p = CSkyPlot::SatellitePosition(sq, k.az * kAzUnit, k.el * kElUnit);
        EXPECT_NEAR(p.x(), k.x, 1.0) << k.az << " " << k.el;
        EXPECT_NEAR(p.y(), k.y, 1.0) << k.az << " " << k.el;
    }
}

TEST_F(SkyPlotTest, CirclesSitInTheSquareOfAWideOrTallControl)
{
    CSkyPlot plot;
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{400, 300}, {300, 400}}) {
        const QImage image = RenderSkyPlotImage(plot, w, h, 96);
        ASSERT_FALSE(image.isNull());
        const int cx = w / 2, cy = h / 2, side = std::min(w, h) - 30;
        int top = -1, bottom = -1, left = -1, right = -1;
        for (int y = 0; y < h; ++y)
            if (IsGrey(image.pixel(cx, y))) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        for (int x = 0; x < w; ++x)
            if (IsGrey(image.pixel(x, cy))) {
                if (left < 0)
                    left = x;
                right = x;
            }
        // 15 pixels in from the shorter sides, centred along the longer one.
        EXPECT_EQ(top, (h - side) / 2) << w;
        EXPECT_EQ(bottom, (h - side) / 2 + side - 1) << w;
        EXPECT_EQ(left, (w - side) / 2) << w;
        EXPECT_EQ(right, (w - side) / 2 + side - 1) << w;
        // The inner (45 degree) circle crosses the vertical through the centre a quarter in.
        EXPECT_TRUE(IsGrey(image.pixel(cx, top + side / 4)) || IsGrey(image.pixel(cx, top + side / 4 + 1))) << w;
    }
}

TEST_F(SkyPlotTest, DiscsShowTheSignalEmptyChannelsAreNotDrawn)
{
    CSkyPlot empty, plot;
    // Channel 0: nothing tracked, though it carries a place; 1: heard; 2: tracked, no signal.
    EXPECT_TRUE(plot.SetTrackerChannel(0, 0, 30 * kAzUnit, 60 * kElUnit, 40));
    EXPECT_TRUE(plot.SetTrackerChannel(1, 17, 0, 100 * kElUnit, 44));
    EXPECT_TRUE(plot.SetTrackerChannel(2, 8, 120 * kAzUnit, 100 * kElUnit, 0));
    EXPECT_FALSE(plot.SetTrackerChannel(2, 8, 120 * kAzUnit, 100 * kElUnit, 0));  // unchanged
    EXPECT_FALSE(plot.SetTrackerChannel(12, 8, 0, 0, 0));
    EXPECT_TRUE(empty.SetTrackerChannel(0, 0, 30 * kAzUnit, 60 * kElUnit, 40));

    const QImage a = RenderSkyPlotImage(empty, 300, 300, 96);
    const QImage withNone = RenderSkyPlotImage(CSkyPlot(), 300, 300, 96);
    EXPECT_EQ(a, withNone);  // a channel with satellite 0 draws nothing

    const QImage b = RenderSkyPlotImage(plot, 300, 300, 96);
    const QRect sq = CSkyPlot::PlotSquare(QRect(0, 0, 300, 300));
    const QPoint heard = CSkyPlot::SatellitePosition(sq, 0, 100 * kElUnit);
    const QPoint silent = CSkyPlot::SatellitePosition(sq, 120 * kAzUnit, 100 * kElUnit);
    // Above the number, inside the disc: black for a signal, white without one; the outline
    // is black either way.
    EXPECT_TRUE(IsBlack(b.pixel(heard.x(), heard.y() - 8)));
    EXPECT_TRUE(IsWhite(b.pixel(silent.x(), silent.y() - 8)));
    EXPECT_TRUE(IsBlack(b.pixel(silent.x(), silent.y() - 10)));
    EXPECT_TRUE(IsBlack(b.pixel(silent.x() - 10, silent.y())));
    // The number in the disc: white on black, black on white.
    auto count = [&](QPoint at, bool (*is)(QRgb)) {
        int n = 0;
        for (int y = at.y() - 4; y <= at.y() + 4; ++y)
            for (int x = at.x() - 6; x <= at.x() + 6; ++x)
                n += is(b.pixel(x, y));
        return n;
    };
    EXPECT_GT(count(heard, IsWhite), 5);
    EXPECT_GT(count(silent, IsBlack), 5);
    // The signal beside it, up and to the right (its box starts at x + 5, ending 5 pixels
    // above the centre), also when it is 0: ink above the disc's top.
    int signalInk = 0;
    for (int y = silent.y() - 20; y < silent.y() - 10; ++y)
        for (int x = silent.x() + 5; x < silent.x() + 14; ++x)
            signalInk += IsBlack(b.pixel(x, y));
    EXPECT_GT(signalInk, 3);
}

// The capture's sky and a few more, fixed, against the committed picture. Run with
// TVEX_WRITE_REFERENCE=<folder> to write the picture there after a deliberate change.
TEST_F(SkyPlotTest, FixedConstellationMatchesTheReferencePicture)
{
    struct Sat {
        int prn, az, el, signal;
    };
    const Sat sats[] = {{23, 210, 96, 45}, {13, 60, 130, 48}, {4, 130, 20, 33},  {10, 0, 180, 49},
                        {25, 162, 54, 41}, {2, 23, 8, 0},     {16, 100, 150, 44}, {0, 50, 50, 30},
                        {31, 200, 0, 22},  {7, 90, 170, 38},  {29, 236, 40, 0},   {12, 15, 110, 36}};
    CSkyPlot plot;
    for (int c = 0; c < 12; ++c)
        plot.SetTrackerChannel(c, sats[c].prn, sats[c].az * kAzUnit, sats[c].el * kElUnit, sats[c].signal);
    const QImage image = RenderSkyPlotImage(plot, SKY_PLOT_PICTURE_WIDTH, SKY_PLOT_PICTURE_HEIGHT, 96);
    ASSERT_FALSE(image.isNull());
    if (const char* out = std::getenv("TVEX_WRITE_REFERENCE")) {
        ASSERT_TRUE(image.save(QString::fromLocal8Bit(out) + "/skyplot_reference.png"));
        GTEST_SKIP() << "reference written";
    }
    QImage reference(QStringLiteral(TVEX_TEST_DATA "/gps/skyplot_reference.png"));
    ASSERT_FALSE(reference.isNull());
    reference = reference.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(reference.size(), image.size());
    // A pixel differs when a channel is off by more than a quarter; a few glyph pixels may
    // move with the machine's fonts, shapes may not.
    int differing = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb a = image.pixel(x, y), b = reference.pixel(x, y);
            differing += std::abs(qRed(a) - qRed(b)) > 64 || std::abs(qGreen(a) - qGreen(b)) > 64 ||
                         std::abs(qBlue(a) - qBlue(b)) > 64;
        }
    EXPECT_LE(differing, image.width() * image.height() / 200) << differing << " pixels differ";

    // The picture `tvex gps sky --picture` writes is this rendering.
    CTempDir dir;
    const QString path = QString::fromStdString(dir.Path() + "/sky.png");
    ASSERT_TRUE(SaveSkyPlotPicture(plot, path));
    EXPECT_EQ(QImage(path).convertToFormat(QImage::Format_RGB32), image);
    EXPECT_FALSE(SaveSkyPlotPicture(plot, QString::fromStdString(dir.Path() + "/missing/sky.png")));
}

}  // namespace
