/*
 * Checks the two message decoders against a recorded capture and against hand-built payloads. Only
 * id 0x02 is read as navigation and only id 0x04 as tracker. Payloads that are too short are
 * refused or read only as far as they go, and tracker blocks outside the angle range are left
 * empty. The test also checks the rounded signal mean and the ECEF-to-geodetic conversion, which
 * must match EcefToGeodetic from the records except in how height is rounded.
 */
#include "gps/GpsMessages.h"

#include "SirfCapture.h"
#include "record/GpsRecords.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using sirf_capture::Capture;

TEST(GpsMessagesTest, ReadsARealReceiversCapture)
{
    int navigations = 0, trackers = 0;
    // The capture holds fourteen payloads: three each of navigation and tracker, plus clock
    // status, CPU throughput and geodetic messages.
    for (const auto& payload : Capture()) {
        const auto nav = DecodeGpsNavigation(payload);
        const auto tracker = DecodeGpsTracker(payload);
        // Each decoder answers only its own id, so the clock, CPU and geodetic payloads give no
        // value from either decoder.
        EXPECT_EQ(nav.has_value(), payload[0] == 0x02);
        EXPECT_EQ(tracker.has_value(), payload[0] == 0x04);
        navigations += nav.has_value();
        trackers += tracker.has_value();
    }
    EXPECT_EQ(navigations, 3);
    EXPECT_EQ(trackers, 3);

    const auto capture = Capture();
    // Index 6 is the second second's navigation message (0 clock, 1 tracker, 2 navigation, 3 CPU,
    // 4 clock, 5 tracker, 6 navigation), the first with a fix.
    const auto nav = DecodeGpsNavigation(capture[6]);
    ASSERT_TRUE(nav);
    EXPECT_EQ(nav->x, 3910055);
    EXPECT_EQ(nav->y, 355843);
    EXPECT_EQ(nav->z, 5009682);
    EXPECT_EQ(nav->mode, 4);
    EXPECT_EQ(nav->week, 496);
    // The time of week stays in hundredths of a second: kTow + 100 = 31390100.
    EXPECT_EQ(nav->timeOfWeek, 31390100);
    EXPECT_EQ(nav->satellitesStated, 6);
    EXPECT_EQ(nav->prns, (std::vector<int>{23, 13, 4, 10, 25, 16}));

    const auto tracker = DecodeGpsTracker(capture[5]);
    ASSERT_TRUE(tracker);
    EXPECT_EQ(tracker->week, 496);
    EXPECT_EQ(tracker->timeOfWeek, 31390100);
    // A full 188-byte payload carries twelve blocks even though only seven hold satellites.
    EXPECT_EQ(tracker->blocks, 12);
    EXPECT_EQ(tracker->rejected, 0);
    struct Expected {
        int sv;
        double az, el;
        int signal;
    };
    // Azimuth is raw × 3/2 and elevation is raw / 2, so channel 5's raw 23 and 8 give 34.5 and 4.
    // Signal is the rounded mean of the ten C/N0 values: channel 0 sums to 451, which gives 45.
    const Expected expected[] = {{23, 315, 48, 45}, {13, 90, 65, 48}, {4, 195, 10, 33}, {10, 0, 90, 49},
                                 {25, 243, 27, 41}, {2, 34.5, 4, 0},  {16, 150, 75, 44}};
    for (size_t c = 0; c < std::size(expected); ++c) {
        const GpsTrackerChannel& ch = tracker->channels[c];
        EXPECT_EQ(ch.satellite, expected[c].sv) << c;
        EXPECT_DOUBLE_EQ(ch.AzimuthDegrees(), expected[c].az) << c;
        EXPECT_DOUBLE_EQ(ch.ElevationDegrees(), expected[c].el) << c;
        // The stored angles are in radians, and the degree accessors convert them back.
        EXPECT_NEAR(ch.azimuth, expected[c].az * M_PI / 180, 1e-12) << c;
        EXPECT_NEAR(ch.elevation, expected[c].el * M_PI / 180, 1e-12) << c;
        EXPECT_EQ(ch.signal, expected[c].signal) << c;
    }
    // Blocks written as zeros leave their channel with satellite 0.
    for (size_t c = std::size(expected); c < 12; ++c)
        EXPECT_EQ(tracker->channels[c].satellite, 0);
}

TEST(GpsMessagesTest, ShortPayloadsAreRefusedOrReadOnlyAsFarAsTheyGo)
{
    // The layout is id 1 + XYZ 12 + velocity 6 + three one-byte fields + week 2 + time 4 = 28
    // bytes. The satellite count is at index 28 and the twelve PRNs are at 29..40, so 41 bytes in
    // all.
    const std::vector<uint8_t> nav = sirf_capture::NavigationData(1, 2, 3, 4, 5, 6, {7, 8, 9});
    // Without byte 28 there is no count, so every length up to 28 is refused.
    for (size_t n = 0; n <= 28; ++n)
        EXPECT_FALSE(DecodeGpsNavigation(std::span(nav).first(n))) << n;
    // The count of byte 28 says three satellites; only the PRNs inside the payload are read.
    for (size_t n : {29, 30, 31, 32}) {
        const auto cut = DecodeGpsNavigation(std::span(nav).first(n));
        ASSERT_TRUE(cut) << n;
        EXPECT_EQ(cut->satellitesStated, 3);
        // Only whole PRN bytes count: n = 29 gives 0 PRNs, 30 gives 1, 31 gives 2, and 32 gives
        // the stated 3.
        EXPECT_EQ(cut->prns.size(), std::min<size_t>(3, n - 29)) << n;
    }
    // A count far beyond the payload.
    std::vector<uint8_t> liar = nav;
    liar[28] = 255;
    // With a count of 255, only the twelve PRN bytes the 41-byte payload holds are read.
    EXPECT_EQ(DecodeGpsNavigation(liar)->prns.size(), 12u);

    // The header is id + week + time + channel count = 8 bytes, and each block is 1 + 1 + 1 + 2 +
    // 10 = 15 bytes, so 8 + 12 × 15 = 188.
    const std::vector<uint8_t> tracker = sirf_capture::TrackerData(5, 6, {{3, 20, 40, 0xBF, {40, 40, 40, 40, 40, 40, 40, 40, 40, 40}}});
    for (size_t n = 0; n < 8; ++n)
        EXPECT_FALSE(DecodeGpsTracker(std::span(tracker).first(n))) << n;
    // Blocks = (n − 8) / 15, rounded down: 22 gives 14/15 = 0, 23 gives 1, 37 gives 1, 38 gives 2,
    // and 187 gives 11.
    for (const auto& [n, blocks] : std::vector<std::pair<size_t, int>>{{8, 0}, {22, 0}, {23, 1}, {37, 1}, {38, 2}, {187, 11}, {188, 12}})
        EXPECT_EQ(DecodeGpsTracker(std::span(tracker).first(n))->blocks, blocks) << n;
    // Longer than twelve blocks: the twelve are read, the rest is not a channel.
    std::vector<uint8_t> longer = tracker;
    // This adds 45 bytes, three more blocks' worth, beyond the twelve.
    longer.resize(188 + 45, 7);
    EXPECT_EQ(DecodeGpsTracker(longer)->blocks, 12);

    // The wrong id is not read as either message.
    EXPECT_FALSE(DecodeGpsNavigation(tracker));
    // A tracker payload is not read as navigation, and a navigation payload is not read as
    // tracker.
    EXPECT_FALSE(DecodeGpsTracker(nav));
}

TEST(GpsMessagesTest, ChannelsOutOfRangeAreLeftEmpty)
{
    struct Case {
        int az, el;
        bool kept;
    };
    // Raw azimuth 240 is 360° and raw elevation 180 is 90°, which are the highest values kept; 241
    // and 181 fall just outside.
    const Case cases[] = {{240, 180, true}, {241, 100, false}, {255, 10, false}, {10, 181, false}, {0, 0, true}};
    for (const Case& k : cases) {
        const auto tracker = DecodeGpsTracker(sirf_capture::TrackerData(
            5, 6, {{9, 30, 30, 0xBF, {30, 30, 30, 30, 30, 30, 30, 30, 30, 30}},
                   {17, k.az, k.el, 0xBF, {30, 30, 30, 30, 30, 30, 30, 30, 30, 30}}}));
        ASSERT_TRUE(tracker);
        EXPECT_EQ(tracker->channels[0].satellite, 9);
        EXPECT_EQ(tracker->channels[1].satellite, k.kept ? 17 : 0) << k.az << " " << k.el;
        // A refused block leaves channel 1 empty, and the rejected field changes from 0 to 2.
        EXPECT_EQ(tracker->rejected, k.kept ? 0 : 2);
    }
}

TEST(GpsMessagesTest, SignalIsTheRoundedMeanOfTheTenValues)
{
    const auto tracker = DecodeGpsTracker(sirf_capture::TrackerData(
        1, 1,
        {{1, 0, 0, 0, {255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
         {2, 0, 0, 0, {0, 0, 0, 0, 4, 0, 0, 0, 0, 0}},
         {3, 0, 0, 0, {0, 0, 0, 0, 5, 0, 0, 0, 0, 0}},
         {4, 0, 0, 0, {40, 41, 40, 41, 40, 41, 40, 41, 40, 41}}}));
    ASSERT_TRUE(tracker);
    EXPECT_EQ(tracker->channels[0].signal, 255);
    EXPECT_EQ(tracker->channels[1].signal, 0);
    EXPECT_EQ(tracker->channels[2].signal, 1);
    EXPECT_EQ(tracker->channels[3].signal, 41);
}

TEST(GpsMessagesTest, EcefConversionGivesNoPositionNearTheCentre)
{
    // Points at or near the Earth's centre give no position, including the origin the unit reports
    // before its first fix.
    for (const auto& [x, y, z] : std::vector<std::tuple<int, int, int>>{
             {0, 0, 0}, {1, 0, 0}, {42697, 0, 0}, {0, 0, -50000}, {-60000, 60000, 20000}})
        EXPECT_FALSE(GpsEcefToGeodetic(x, y, z)) << x << " " << y << " " << z;
    // This point is about 100 m below the south pole. The WGS84 semi-minor axis is 6356752.314 m,
    // so the height is 99.686 m, which rounds to 100.
    const auto pole = GpsEcefToGeodetic(0, 0, -6356852);
    ASSERT_TRUE(pole);
    EXPECT_EQ(pole->latitude, -90.0);
    EXPECT_EQ(pole->longitude, 0.0);
    EXPECT_EQ(pole->heightMetres, 100);
}

// Latitude and longitude must be bit-equal to EcefToGeodetic from the records. That function's
// integer height is (int)(h + 0.5), which is compared here with the half-away-from-zero rounding.
// For example, −0.63 becomes −1 here but (int)(−0.13) = 0 there, and −4.88 becomes −5 versus −4.
TEST(GpsMessagesTest, EcefConversionAgreesWithTheRecordsAndRoundsHeightsHalfAway)
{
    struct Case {
        int x, y, z;
        int height;  // rounded half away from zero
    };
    // Heights from an independent computation of the same closed form: 45.14, -4.88, -0.63,
    // -5.01, -2.53, 2.54 m; the sea-level points on the equator are exact.
    const Case cases[] = {{3910055, 355843, 5009682, 45},   {1760271, -4998560, -3537243, -5},
                          {3910015, 355843, 5009655, -1},   {3910013, 355843, 5009651, -5},
                          {3909999, 355843, 5009665, -3},   {3910006, 355843, 5009666, 3},
                          {6378137, 0, 0, 0},               {-6378137, 0, 0, 0}};
    for (const Case& k : cases) {
        const auto g = GpsEcefToGeodetic(k.x, k.y, k.z);
        ASSERT_TRUE(g);
        double lat = 0, lon = 0;
        int truncated = 0;
        EcefToGeodetic(k.x, k.y, k.z, lat, lon, truncated);
        EXPECT_EQ(g->latitude, lat);
        EXPECT_EQ(g->longitude, lon);
        EXPECT_EQ(g->heightMetres, k.height) << g->height;
        // The old rounding, (int)(h + 0.5), differs exactly where the height is below -0.5 m
        // and not a whole number of metres.
        EXPECT_EQ(truncated == g->heightMetres, g->height > -0.5 || g->height == std::floor(g->height)) << g->height;
    }
    // A point on the negative x axis gets longitude +180, not −180.
    EXPECT_DOUBLE_EQ(GpsEcefToGeodetic(-6378137, 0, 0)->longitude, 180.0);
    EXPECT_NEAR(GpsEcefToGeodetic(3910055, 355843, 5009682)->latitude, 52.1000048, 1e-6);
    EXPECT_NEAR(GpsEcefToGeodetic(3910055, 355843, 5009682)->longitude, 5.2000017, 1e-6);
}

}  // namespace
