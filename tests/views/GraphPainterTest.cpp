/*
 * Renders graphs from small hand-built records and from simulated flights into images, then checks
 * pixels and the painter's statistics. The tests cover when a curve is drawn as per-column min/max
 * bars and when as a line, how columns of filler points are coloured, and where phase markers
 * fall. They also check that the min/max pyramid tables give the same image and extremes as a
 * plain scan of every sample, also after live appends. Plot geometry comes from GetPlotRect with
 * the same dpi and client size used for rendering, so pixel positions inside the plot can be
 * computed.
 */
#include "views/GraphPainter.h"

#include "GraphTestSupport.h"
#include "record/TvexDoc.h"
#include "support/RecordBuilder.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {
class GraphPainterTest : public ::testing::Test {
protected:
    // Rendering and text drawing need a GUI application; it is created only if none exists yet.
    static void SetUpTestSuite() { EnsureGuiApplication(); }

    // Column x of the plot holds colour rgb somewhere between rows y0 and y1.
    static int CountColour(const QImage& image, int x, int y0, int y1, QRgb rgb)
    {
        // Counts rows y0..y1 inclusive whose colour matches, with alpha masked off. Callers
        // compare the count with the full span, or only test it for nonzero.
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            n += (image.pixel(x, y) & 0xFFFFFF) == (rgb & 0xFFFFFF);
        return n;
    }
    CRecordingPrompt prompt;
    CTvexDoc doc{prompt};
};

// Acceleration only at 96 dpi: the plot runs from x 66 to 66 + W.
constexpr int kLeft = 66;
constexpr int kExtraWidth = 66 + 11;

TEST_F(GraphPainterTest, ManySamplesPerPixelAreDrawnAsColumnsFewAsALine)
{
    // 10 s at 1000 points per second, acceleration alternating between two counts.
    BuildRecord(doc, 1000, 0x40, false, 0, 10, [](int p, uint16_t* w) { w[0] = p % 2 ? 480 : 520; });
    // 10 000 points over 500 columns at zoom 1 is 20 points a column, so the acceleration curve
    // takes the column path.
    CGraphState state = DefaultGraphState(doc);
    CGraphPainter painter(doc);
    const QImage atOne = RenderGraphImage(doc, state, 500 + kExtraWidth, 400, 96, &painter);
    EXPECT_EQ(painter.LastStats().columnCurves, 1);
    EXPECT_EQ(painter.LastStats().lineCurves, 0);
    // 20 samples a column: every column spans both values from top to bottom.
    const CRectL plot = GetPlotRect(ShownFamilies(doc, state), 96, 96, {0, 0, 500 + kExtraWidth, 400});
    ASSERT_EQ(plot.Width(), 500);
    double lo = 0, hi = 0;
    // Points 0 and 1 hold the two alternating counts, so this yields their physical low and high
    // values.
    doc.FindExtremes(0, 2, CHANNEL_ACC, &lo, &hi);
    double min = 0;
    const double range = doc.GetChannelRange(CHANNEL_ACC, &min, nullptr);
    // Value v maps to bottom − (v − min) × height / range; the same formula places both ends of
    // the band.
    const int yHigh = plot.bottom - static_cast<int>((hi - min) * plot.Height() / range);
    const int yLow = plot.bottom - static_cast<int>((lo - min) * plot.Height() / range);
    ASSERT_LT(yHigh + 10, yLow);
    // Every column holds both values, so each pixel from yHigh down to yLow inclusive must be
    // black.
    for (int x : {kLeft + 1, kLeft + 100, kLeft + 250, kLeft + 498})
        EXPECT_EQ(CountColour(atOne, x, yHigh, yLow, qRgb(0, 0, 0)), yLow - yHigh + 1) << x;

    // At zoom 64 the 10 000 points spread over 32 000 pixels, under one point a pixel, so the same
    // curve switches to a line.
    state.zoomX = 64;
    RenderGraphImage(doc, state, 500 + kExtraWidth, 400, 96, &painter);
    EXPECT_EQ(painter.LastStats().columnCurves, 0);
    EXPECT_EQ(painter.LastStats().lineCurves, 1);
}

TEST_F(GraphPainterTest, AColumnOfFillerPointsTakesTheSecondColour)
{
    // 2 points a column; points 500..599 (columns 250..299) are filler points, and point 700
    // is the one measured point among fillers 698..701.
    BuildRecord(doc, 100, 0x40, true, 0, 10, [](int p, uint16_t* w) {
        w[0] = 500;
        // Bit 15 of word 1 flags a filler point; the other bits of the word are the same for every
        // point.
        const bool filler = (p >= 500 && p < 600) || (p >= 698 && p < 702 && p != 700);
        w[1] = static_cast<uint16_t>(0x10 | (filler ? 0x8000 : 0));
    });
    CGraphState state = DefaultGraphState(doc);
    state.showFlightPhase = false;
    const QImage image = RenderGraphImage(doc, state, 500 + kExtraWidth, 400, 96);
    const CRectL plot = GetPlotRect(ShownFamilies(doc, state), 96, 96, {0, 0, 500 + kExtraWidth, 400});
    const QRgb grey = qRgb(191, 191, 191), black = qRgb(0, 0, 0);
    // Black is checked before grey, so a column with any measured point counts as measured even if
    // grey is also drawn in it.
    auto colourAt = [&](int column) {
        const int x = plot.left + column;
        if (CountColour(image, x, plot.top, plot.bottom - 1, black))
            return black;
        if (CountColour(image, x, plot.top, plot.bottom - 1, grey))
            return grey;
        return qRgb(255, 255, 255);
    };
    EXPECT_EQ(colourAt(100), black);
    // Column 260 holds points 520 and 521, and column 298 holds points 596 and 597, both inside
    // the filler run 500..599.
    EXPECT_EQ(colourAt(260), grey);
    EXPECT_EQ(colourAt(298), grey);
    EXPECT_EQ(colourAt(349), grey);  // points 698, 699: both fillers
    EXPECT_EQ(colourAt(350), black); // points 700, 701: one measured point is enough
    // Column 320 holds points 640 and 641, which are measured.
    EXPECT_EQ(colourAt(320), black);
}

TEST_F(GraphPainterTest, PhaseMarkersByBisection)
{
    // Word 1 carries the phase from bit 4 upward. The phase changes at points 2 and 4, and
    // FindPhaseChanges reports the first point of each new phase.
    const uint16_t phases[5] = {1, 1, 2, 2, 3};
    BuildRecord(doc, 5, 0x40, true, 0, 1, [&](int p, uint16_t* w) {
        w[0] = 500;
        w[1] = static_cast<uint16_t>(phases[p] << 4);
    });
    EXPECT_EQ(CGraphPainter::FindPhaseChanges(doc), (std::vector<int>{2, 4}));

    CGraphState state = DefaultGraphState(doc);
    CGraphPainter painter(doc);
    const QImage image = RenderGraphImage(doc, state, 500 + kExtraWidth, 400, 96, &painter);
    EXPECT_EQ(painter.LastStats().markers, (std::vector<int>{2, 4}));
    // Markers 1 mm wide (3 pixels at 96 dpi) at samples 2 and 4 of 5 on a 500-pixel plot.
    const CRectL plot = GetPlotRect(ShownFamilies(doc, state), 96, 96, {0, 0, 500 + kExtraWidth, 400});
    const int mid = (plot.top + plot.bottom) / 2;
    // 2 of 5 samples across 500 pixels is x = 200, and 4 of 5 is x = 400; each marker also covers
    // the pixel on either side.
    for (int x : {kLeft + 199, kLeft + 200, kLeft + 201, kLeft + 399, kLeft + 400, kLeft + 401})
        EXPECT_EQ(image.pixel(x, mid) & 0xFFFFFF, 0xFF0000u) << x;
    EXPECT_NE(image.pixel(kLeft + 300, mid) & 0xFFFFFF, 0xFF0000u);

    // Without the digital-inputs word there is nothing to mark.
    CRecordingPrompt p2;
    CTvexDoc none(p2);
    BuildRecord(none, 5, 0x40, false, 0, 1, [](int, uint16_t* w) { w[0] = 500; });
    EXPECT_TRUE(CGraphPainter::FindPhaseChanges(none).empty());
}

TEST_F(GraphPainterTest, BlockTablesDrawExactlyWhatTheScanDraws)
{
    CSimFlightParams params;
    params.Seed = 7;
    params.SampleRate = 500;
    params.ChannelMask = 0xFF; // all six ADC inputs too
    StoreSimFlight(doc, params);
    ASSERT_TRUE(doc.HasVelocity());
    CGraphState state = DefaultGraphState(doc);
    for (bool& a : state.showAdc)
        a = true;
    state.adcColor[3] = 0x00A0A0;

    // The painter with tables enabled is compared to one forced to scan every sample; the same
    // state must give identical images.
    CGraphPainter fast(doc), scan(doc);
    scan.SetUsePyramid(false);
    struct View {
        double zoomX, panX, zoomY, panY;
        int width;
    };
    // The views cover the full record, a fractional zoom with negative pans, zoom below 1, and a
    // deep zoom, each at a different width.
    for (const View& v : {View{1, 0, 1, 0, 1280}, View{3.7, -0.31, 1.5, -0.1, 1000}, View{0.4, 0.6, 1, 0, 900},
                          View{40, -0.5, 1, 0, 700}}) {
        state.zoomX = v.zoomX;
        state.panX = v.panX;
        state.zoomY = v.zoomY;
        state.panY = v.panY;
        const QImage a = RenderGraphImage(doc, state, v.width, 600, 96, &fast);
        const QImage b = RenderGraphImage(doc, state, v.width, 600, 96, &scan);
        // All nine curves, the six ADC channels included, are drawn in some form in every view.
        EXPECT_EQ(fast.LastStats().columnCurves + fast.LastStats().lineCurves, 9);
        EXPECT_TRUE(a == b) << "zoom " << v.zoomX;
    }
    // The tables cost at most a quarter of the samples.
    EXPECT_LE(fast.Pyramid().MemoryBytes() * 4, static_cast<size_t>(doc.GetPointCount()) * doc.GetWordsPerPoint() * 2);

    // Random ranges agree with FindExtremes, word for word.
    CMinMaxPyramid pyramid;
    pyramid.Update(doc);
    const int n = doc.GetPointCount();
    uint32_t seed = 12345;
    for (int k = 0; k < 2000; ++k) {
        seed = seed * 1103515245 + 12345;
        // Each range starts anywhere in the record and holds 1 to 5000 points, cut off at the
        // record's end.
        const int first = static_cast<int>(seed % n);
        seed = seed * 1103515245 + 12345;
        const int end = std::min(n, first + 1 + static_cast<int>(seed % 5000));
        for (int channel : {0, 5, int(CHANNEL_ACC), int(CHANNEL_PRESSURE), int(CHANNEL_VELOCITY)}) {
            uint16_t lo, hi;
            ASSERT_TRUE(pyramid.Extremes(doc, channel, first, end, &lo, &hi));
            double a, b;
            doc.FindExtremes(first, end, channel, &a, &b);
            // Velocity words scale linearly to GetVelocityScale; other channels go through the
            // document's own word conversion.
            auto value = [&](uint16_t w) {
                return channel == CHANNEL_VELOCITY ? static_cast<double>(w) * doc.GetVelocityScale() / 65535.0
                                                   : doc.GetValueOfWord(channel, w);
            };
            // Taking the min and max of both converted words keeps the check valid for a channel
            // whose word-to-value map runs downward.
            EXPECT_EQ(std::min(value(lo), value(hi)), a);
            EXPECT_EQ(std::max(value(lo), value(hi)), b);
        }
    }
}

TEST_F(GraphPainterTest, LiveSecondsAddedAreSeenAfterInvalidateFrom)
{
    BuildRecord(doc, 100, 0x40, true, 0, 5, [](int p, uint16_t* w) {
        w[0] = static_cast<uint16_t>(400 + p % 50);
        w[1] = 0x10;
    });
    CGraphState state = DefaultGraphState(doc);
    CGraphPainter fast(doc), scan(doc);
    scan.SetUsePyramid(false);
    // This first render builds the tables for the first five seconds, before any new data arrives.
    RenderGraphImage(doc, state, 300, 300, 96, &fast);
    // Seconds arrive at the end as during reception.
    std::vector<uint16_t> second(200);
    for (int s = 5; s < 8; ++s) {
        for (int i = 0; i < 100; ++i) {
            // Each new second has values different from the earlier ones, so stale tables would
            // draw a different image from the scan.
            second[2 * i] = static_cast<uint16_t>(300 + s * 20 + i % 7);
            second[2 * i + 1] = 0x10;
        }
        doc.ExtendTo(s + 1);
        doc.StoreSeconds(s, second.data(), false, false);
        // Points from s × 100 on are the new second; the tables are told to rebuild from its first
        // point.
        fast.DataChangedFrom(s * 100);
        EXPECT_TRUE(RenderGraphImage(doc, state, 300, 300, 96, &fast) == RenderGraphImage(doc, state, 300, 300, 96, &scan));
    }
}

TEST_F(GraphPainterTest, OddRangesAndExtremeZoomsDrawWithoutFault)
{
    BuildRecord(doc, 50, 0xC1, true, 0, 4, [](int p, uint16_t* w) {
        w[0] = 0xFFFF;
        w[1] = static_cast<uint16_t>(p);
        w[2] = static_cast<uint16_t>(1023 - p);
        w[3] = 0xFFFF;
    });
    CGraphState state = DefaultGraphState(doc);
    state.showAdc[0] = true;
    // A maximum not above the minimum: no ticks for that family, no division by zero.
    doc.SetAltAxis(100, 100);
    doc.SetAccAxis(5, -5);
    state.yScaleFamily = FAMILY_ALT;
    QImage image = RenderGraphImage(doc, state, 400, 300, 96);
    ASSERT_FALSE(image.isNull());
    state.yScaleFamily = FAMILY_ACC;
    RenderGraphImage(doc, state, 400, 300, 96);
    // An altitude range near the limits of double and an acceleration range near zero must both
    // render without failing.
    doc.SetAltAxis(-1e300, 1e300);
    doc.SetAccAxis(0, 1e-300);
    for (double zoom : {CGraphState::kMinZoom, 1.0, CGraphState::kMaxZoom}) {
        state.zoomX = state.zoomY = zoom;
        // −1 and 1/zoom are the pan limits, so every zoom is also drawn at both ends of its pan
        // range.
        for (double pan : {-1.0, 0.0, 1.0 / zoom}) {
            state.panX = state.panY = pan;
            EXPECT_FALSE(RenderGraphImage(doc, state, 400, 300, 300).isNull());
        }
    }
    // An empty record draws nothing at all.
    CRecordingPrompt p2;
    CTvexDoc empty(p2);
    empty.OnNewDocument();
    // A default state on a document with no points must leave every pixel white.
    QImage blank = RenderGraphImage(empty, CGraphState(), 200, 100, 96);
    QImage white(200, 100, QImage::Format_RGB32);
    white.fill(Qt::white);
    EXPECT_TRUE(blank.convertToFormat(QImage::Format_RGB32) == white);
}

TEST_F(GraphPainterTest, LabelsAppearInTheirFamilyColours)
{
    CSimFlightParams params;
    params.Seed = 3;
    StoreSimFlight(doc, params);
    const CGraphState state = DefaultGraphState(doc);
    const QImage image = RenderGraphImage(doc, state, 1000, 600, 96);
    const CRectL plot = GetPlotRect(ShownFamilies(doc, state), 96, 96, {0, 0, 1000, 600});
    int blue = 0, green = 0, black = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < plot.left - 2; ++x) {
            const QRgb c = image.pixel(x, y) & 0xFFFFFF;
            blue += c == 0x0000FF;
            green += c == 0x008000;
            black += c == 0;
        }
    EXPECT_GT(blue, 50);
    EXPECT_GT(green, 50);
    EXPECT_GT(black, 50);
    // Time labels in black below the plot.
    int below = 0;
    for (int y = plot.bottom + 5; y < 600; ++y)
        for (int x = plot.left; x < plot.right; ++x)
            below += (image.pixel(x, y) & 0xFFFFFF) == 0;
    EXPECT_GT(below, 50);
}
} // namespace
