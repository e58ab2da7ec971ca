#include "views/GraphScale.h"

#include "record/TvexDoc.h"
#include "support/RecordBuilder.h"

#include <gtest/gtest.h>

namespace {
TEST(GraphScaleTest, NiceStepFollowsTheNearestCandidate)
{
    struct Case {
        double pixels, range, spacing;
        double minor;
        int subdivisions, decimals;
    };
    const Case cases[] = {
        {500, 10, 63, 0.2, 5, 0},     // t = 1.26: 1 stays, 5 subdivisions
        {100, 9, 100, 1.0, 10, 0},    // t = 9: 10 is nearer than 5
        {100, 3.5, 100, 0.4, 5, 0},   // t = 3.5: 2 wins the tie against 5
        {100, 0.5, 100, 0.05, 10, 1}, // step 0.5 needs one decimal
        {100, 0.05, 100, 0.005, 10, 2},
        {100, 2, 100, 0.2, 10, 0},
    };
    for (const Case& c : cases) {
        const CNiceStep s = ComputeNiceStep(c.pixels, c.range, c.spacing);
        EXPECT_NEAR(s.minor, c.minor, 1e-12) << c.range;
        EXPECT_EQ(s.subdivisions, c.subdivisions) << c.range;
        EXPECT_EQ(s.decimals, c.decimals) << c.range;
    }
    // An empty axis or range has no step at all (the callers then draw no ticks).
    EXPECT_EQ(ComputeNiceStep(0, 10, 63).minor, 0.0);
    EXPECT_EQ(ComputeNiceStep(500, -3, 63).minor, 0.0);
    // A range near the top of the doubles (a damaged file, a typed axis) ends without a step.
    EXPECT_EQ(ComputeNiceStep(50, 1.7e308, 63).minor, 0.0);
}

TEST(GraphScaleTest, DecimalsNeeded)
{
    EXPECT_EQ(DecimalsNeeded(2.5, 4), 1);
    EXPECT_EQ(DecimalsNeeded(0.125, 2), 2);
    EXPECT_EQ(DecimalsNeeded(3, 4), 0);
    EXPECT_EQ(DecimalsNeeded(-0.25, 4), 2);
    EXPECT_EQ(DecimalsNeeded(0.3333333, 3), 3);
    EXPECT_EQ(DecimalsNeeded(0.5, 0), 0);
}

// A record with all curves recorded: ADC0, acceleration, pressure, digital inputs, velocity.
class GraphFamiliesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BuildRecord(doc, 10, 0xC1, true, 0, 3, [](int p, uint16_t* w) {
            w[0] = 100;
            w[1] = static_cast<uint16_t>(p < 10 ? 500 : 300);
            w[2] = 800;
            w[3] = 0x10;
        });
        doc.ComputeVelocity();
        ASSERT_TRUE(doc.HasVelocity());
    }
    CGraphState Only(bool adc, bool acc, bool alt, bool vel)
    {
        CGraphState s;
        for (bool& a : s.showAdc)
            a = adc;
        s.showAcceleration = acc;
        s.showAltitude = alt;
        s.showVelocity = vel;
        return s;
    }
    CRecordingPrompt prompt;
    CTvexDoc doc{prompt};
};

TEST_F(GraphFamiliesTest, MarginsAndLabelModesFollowTheShownFamilies)
{
    const CRectL client{0, 0, 800, 600};
    struct Case {
        bool adc, acc, alt, vel;
        int left;                  // plot left at 96 dpi
        int alt_, acc_, vel_, adc_; // label modes
    };
    // -1: the family is not shown, its mode does not matter.
    const Case cases[] = {
        {false, false, true, false, 66, 0, -1, -1, -1},  // altitude alone: 17.6 mm, labels above
        {true, true, true, true, 126, 0, 1, 3, 4},       // all four: 33.6 mm, 16 mm left, above/below
        {false, true, true, true, 102, 0, 1, 2, -1},     // three: velocity centred further left
        {true, true, true, false, 102, 0, 1, -1, 2},
        {true, false, false, true, 66, -1, -1, 0, 1},    // velocity above, ADC below
        {true, false, true, false, 66, 0, -1, -1, 1},
        {true, false, false, false, 66, -1, -1, -1, 0},
    };
    for (const Case& c : cases) {
        const CShownFamilies shown = ShownFamilies(doc, Only(c.adc, c.acc, c.alt, c.vel));
        const CRectL plot = GetPlotRect(shown, 96, 96, client);
        EXPECT_EQ(plot.left, c.left);
        EXPECT_EQ(plot.right, 800 - 11);
        EXPECT_EQ(plot.top, 15);
        EXPECT_EQ(plot.bottom, 600 - 30);
        const int expected[4] = {c.acc_, c.alt_, c.adc_, c.vel_};
        for (int family = 0; family < 4; ++family) {
            EXPECT_EQ(shown.Has(family), expected[family] >= 0);
            if (expected[family] >= 0) {
                EXPECT_EQ(LabelMode(family, shown), expected[family]) << family << c.adc << c.acc << c.alt << c.vel;
            }
        }
    }
    // A curve that is not recorded does not count, whatever its flag says.
    CRecordingPrompt p2;
    CTvexDoc accOnly(p2);
    BuildRecord(accOnly, 10, 0x40, false, 0, 2, [](int, uint16_t* w) { w[0] = 500; });
    EXPECT_EQ(ShownFamilies(accOnly, CGraphState()).Count(), 1);
    // A client too small for the margins still gives a one-pixel plot.
    const CRectL tiny = GetPlotRect(ShownFamilies(doc, CGraphState()), 96, 96, {0, 0, 20, 20});
    EXPECT_EQ(tiny.Width(), 1);
    EXPECT_EQ(tiny.Height(), 1);
}

TEST(GraphZoomTest, ZoomLimits)
{
    CGraphState s;
    EXPECT_FALSE(s.ZoomOutX());
    EXPECT_FALSE(s.ZoomOutY());
    EXPECT_EQ(s.zoomX, 1.0);
    s.zoomX = 4096;
    EXPECT_TRUE(s.ZoomInX());
    EXPECT_EQ(s.zoomX, 8192);
    EXPECT_FALSE(s.ZoomInX());
    EXPECT_EQ(s.zoomX, 8192);

    // Zooming in and out again keeps the centre of the visible window.
    CGraphState c;
    c.ZoomInX();
    EXPECT_DOUBLE_EQ(c.panX, -0.25);
    c.ZoomInX();
    EXPECT_DOUBLE_EQ(c.panX, -0.375);
    EXPECT_TRUE(c.ZoomOutX());
    EXPECT_TRUE(c.ZoomOutX());
    EXPECT_DOUBLE_EQ(c.zoomX, 1.0);
    EXPECT_DOUBLE_EQ(c.panX, 0.0);
}

TEST(GraphZoomTest, WheelGathersWholeNotches)
{
    const CRectL plot{66, 15, 789, 570};
    CGraphState s;
    EXPECT_TRUE(s.WheelZoom(-600, 300, 300, plot));
    EXPECT_DOUBLE_EQ(s.zoomX, 2.0);
    EXPECT_DOUBLE_EQ(s.zoomY, 2.0);
    EXPECT_EQ(s.wheelDelta, 0);

    CGraphState t;
    EXPECT_FALSE(t.WheelZoom(-40, 300, 300, plot));
    EXPECT_FALSE(t.WheelZoom(-40, 300, 300, plot));
    EXPECT_EQ(t.zoomX, 1.0);
    EXPECT_TRUE(t.WheelZoom(-40, 300, 300, plot));
    EXPECT_DOUBLE_EQ(t.zoomX, 1.2);
    // Away from the user zooms out; the remainder keeps its sign.
    EXPECT_TRUE(t.WheelZoom(130, 300, 300, plot));
    EXPECT_DOUBLE_EQ(t.zoomX, 1.0);
    EXPECT_EQ(t.wheelDelta, 10);
}

TEST(GraphZoomTest, PointAndRegionZoomKeepTheDataUnderThePointer)
{
    const CRectL plot{100, 0, 500, 400};
    CGraphState s;
    // The data fraction under x = 200 (a quarter of the width) stays under it.
    s.ZoomAtPoint(200, 100, true, plot);
    EXPECT_DOUBLE_EQ(s.zoomX, 2.0);
    EXPECT_DOUBLE_EQ((200 - plot.left) / s.zoomX / plot.Width() - s.panX, 0.25);
    EXPECT_DOUBLE_EQ((plot.bottom - 100) / s.zoomY / plot.Height() - s.panY, 0.75);

    // A rectangle over the right half, full height, becomes the whole view.
    CGraphState r;
    r.ZoomRegion({300, 0, 500, 400}, true, plot);
    EXPECT_DOUBLE_EQ(r.zoomX, 2.0);
    EXPECT_DOUBLE_EQ(r.zoomY, 1.0);
    EXPECT_DOUBLE_EQ(r.panX, -0.5);
    // Zooming out into the same rectangle undoes it.
    r.ZoomRegion({300, 0, 500, 400}, false, plot);
    EXPECT_DOUBLE_EQ(r.zoomX, 1.0);
    EXPECT_DOUBLE_EQ(r.panX, 0.0);
    // Limits: never below 0.2 or above 10000, pans within [-1, 1/zoom].
    CGraphState l;
    l.ZoomRegion({100, 0, 101, 1}, true, plot);
    l.ZoomRegion({100, 0, 101, 1}, true, plot);
    EXPECT_EQ(l.zoomX, CGraphState::kMaxZoom);
    for (int i = 0; i < 5; ++i)
        l.ZoomRegion({300, 0, 301, 1}, false, plot);
    EXPECT_EQ(l.zoomX, CGraphState::kMinZoom);
    EXPECT_LE(l.panX, 1.0 / l.zoomX);
    EXPECT_GE(l.panX, -1.0);
}

TEST(GraphZoomTest, PanAndEndChangeKeepTheScale)
{
    CGraphState s;
    s.ZoomInX();
    s.PanBy(100, -40, 400, 400);
    EXPECT_DOUBLE_EQ(s.panX, -0.25 + 100.0 / 400 / 2);
    EXPECT_DOUBLE_EQ(s.panY, 0.1);
    s.PanBy(100000, 0, 400, 400);
    EXPECT_DOUBLE_EQ(s.panX, 0.5);

    // Cutting 20 s to 10 s halves the zoom so a second keeps its width in pixels.
    CGraphState e;
    e.zoomX = 4;
    e.panX = -0.5;
    e.ChangeEnd(0, 20, 10);
    EXPECT_DOUBLE_EQ(e.zoomX, 2.0);
    EXPECT_DOUBLE_EQ(e.panX, -1.0);
}

TEST_F(GraphFamiliesTest, YScaleFollowsTheCurvesSwitched)
{
    CGraphState s = Only(false, false, false, false);
    s.showAltitude = true;
    s.FollowSwitch(FAMILY_ALT, true, ShownFamilies(doc, s));
    EXPECT_EQ(s.yScaleFamily, FAMILY_ALT); // the only family shown
    s.showVelocity = true;
    s.FollowSwitch(FAMILY_VELOCITY, true, ShownFamilies(doc, s));
    EXPECT_EQ(s.yScaleFamily, FAMILY_ALT); // another family is shown: no change

    // The last ADC channel switched off while the grid follows ADC: acceleration is next.
    CGraphState a = Only(false, true, false, false);
    a.showAdc[0] = true;
    a.yScaleFamily = FAMILY_ADC;
    a.showAdc[0] = false;
    a.FollowSwitch(FAMILY_ADC, false, ShownFamilies(doc, a));
    EXPECT_EQ(a.yScaleFamily, FAMILY_ACC);

    // Switching off a family the grid does not follow changes nothing; with nothing left shown
    // the grid stays where it was.
    CGraphState n = Only(false, false, true, false);
    n.yScaleFamily = FAMILY_ALT;
    n.showAltitude = false;
    n.FollowSwitch(FAMILY_ALT, false, ShownFamilies(doc, n));
    EXPECT_EQ(n.yScaleFamily, FAMILY_ALT);
}
} // namespace
