/*
 * Feeds payloads to CSatelliteModel, which holds what the satellite view shows: position, time and
 * satellite lines, twelve channels and the set of satellites used in the fix. Each OnGpsMessage
 * call returns a change record. The texts flag is set only for navigation messages. channels is a
 * bitmask with bit i set when channel i changed, and message is 0 for payloads that are ignored or
 * damaged. Tracker and navigation payloads update separate parts of the state, and "used" depends
 * only on the latest navigation list.
 */
#include "gps/SatelliteModel.h"

#include "SirfCapture.h"

#include <gtest/gtest.h>

namespace {

using sirf_capture::NavigationData;
using sirf_capture::TrackerData;

// Ten equal values, so the signal of every channel built with this is 40.
const std::initializer_list<int> kCn0 = {40, 40, 40, 40, 40, 40, 40, 40, 40, 40};

TEST(SatelliteModelTest, ShowsTheCaptureAsTheViewDoes)
{
    CSatelliteModel model;
    EXPECT_EQ(model.PositionText(), "lat:              lon:             alt:");
    EXPECT_EQ(model.TimeText(), "UTC time:");
    EXPECT_EQ(model.SatellitesText(), "0 SV's used in fix:");

    const auto capture = sirf_capture::Capture();
    std::vector<std::string> positions;
    for (const auto& payload : capture) {
        const auto change = model.OnGpsMessage(payload);
        // Only navigation messages change the three text lines; tracker messages change channels
        // only.
        EXPECT_EQ(change.texts, payload[0] == 0x02);
        if (payload[0] != 0x02 && payload[0] != 0x04) {
            EXPECT_EQ(change.message, 0);
        }
        if (change.texts)
            positions.push_back(model.PositionText());
    }
    // Before the first fix the unit reports 0, 0, 0: no position.
    EXPECT_EQ(positions, (std::vector<std::string>{"lat:              lon:             alt:",
                                                   "lat:52.10000 N    lon:5.20000 E    alt:45",
                                                   "lat:52.09999 N    lon:5.19999 E    alt:45"}));
    // The last navigation message is at kTow + 200, two seconds after the first.
    EXPECT_EQ(model.TimeText(), "UTC time: Wed 25 Feb 2009  15:11:42");
    // The third fix drops PRN 4, so the line and IsUsed follow it.
    EXPECT_EQ(model.SatellitesText(), "5 SV's used in fix: 23, 13, 10, 25, 16");
    EXPECT_TRUE(model.IsUsed(23));
    EXPECT_FALSE(model.IsUsed(4));  // in the previous fix, not in the latest
    EXPECT_FALSE(model.IsUsed(2));
    EXPECT_EQ(model.Channel(3).satellite, 10);
    // 49 is the mean of ten 49s.
    EXPECT_EQ(model.Channel(3).signal, 49);
}

TEST(SatelliteModelTest, SatellitesLineListsThePrnsInMessageOrder)
{
    CSatelliteModel model;
    model.OnGpsMessage(NavigationData(3910055, 355843, 5009682, 4, 496, 0, {}));
    EXPECT_EQ(model.SatellitesText(), "0 SV's used in fix:");
    model.OnGpsMessage(NavigationData(3910055, 355843, 5009682, 4, 496, 0, {30, 5, 12}));
    // PRNs are listed as sent (30, 5, 12), not sorted.
    EXPECT_EQ(model.SatellitesText(), "3 SV's used in fix: 30, 5, 12");
    model.OnGpsMessage(NavigationData(3910055, 355843, 5009682, 4, 496, 0, {7}));
    EXPECT_EQ(model.SatellitesText(), "1 SV's used in fix: 7");
}

TEST(SatelliteModelTest, PositionLineHemispheresAndHeights)
{
    struct Case {
        int x, y, z;
        const char* text;
    };
    // Latitude and longitude show five decimals with a hemisphere letter, and heights round half
    // away from zero.
    const Case cases[] = {
        // South and west: positive numbers with S and W; -4.88 m rounds to -5 (not -4).
        {1760271, -4998560, -3537243, "lat:33.90000 S    lon:70.60000 W    alt:-5"},
        // Latitude exactly 0 is north, longitude exactly 0 east.
        {6378137, 0, 0, "lat:0.00000 N    lon:0.00000 E    alt:0"},
        {-6378137, 0, 0, "lat:0.00000 N    lon:180.00000 E    alt:0"},
        // -0.63 m shows -1, not 0.
        {3910015, 355843, 5009655, "lat:52.10014 N    lon:5.20005 E    alt:-1"},
    };
    for (const Case& k : cases) {
        CSatelliteModel model;
        model.OnGpsMessage(NavigationData(k.x, k.y, k.z, 4, 496, 0, {1}));
        EXPECT_EQ(model.PositionText(), k.text);
    }
}

TEST(SatelliteModelTest, ALostPositionShowsNoPositionAgain)
{
    CSatelliteModel model;
    // A fix with four PRNs makes Position() present and marks them used.
    model.OnGpsMessage(NavigationData(3910055, 355843, 5009682, 4, 496, 0, {1, 2, 3, 4}));
    ASSERT_TRUE(model.Position());
    // Position 0, 0, 0 with mode 0 clears the position, and the empty list clears the used set.
    // Time of week 100 hundredths is still read as one second into week 496.
    model.OnGpsMessage(NavigationData(0, 0, 0, 0, 496, 100, {}));
    EXPECT_FALSE(model.Position());
    EXPECT_EQ(model.PositionText(), "lat:              lon:             alt:");
    EXPECT_EQ(model.TimeText(), "UTC time: Sun 22 Feb 2009  00:00:01");
    EXPECT_FALSE(model.IsUsed(1));
}

TEST(SatelliteModelTest, UsedFollowsTheLatestFixListOnly)
{
    CSatelliteModel model;
    // Both channels are in state 0xBF, yet nothing counts as used until a navigation list names
    // it.
    model.OnGpsMessage(TrackerData(496, 0, {{5, 10, 10, 0xBF, kCn0}, {6, 20, 20, 0xBF, kCn0}}));
    // Before the first navigation message nothing is used, whatever the channel states say.
    EXPECT_FALSE(model.IsUsed(5));
    EXPECT_FALSE(model.IsUsed(6));
    model.OnGpsMessage(NavigationData(3910055, 355843, 5009682, 4, 496, 0, {6}));
    EXPECT_FALSE(model.IsUsed(5));
    EXPECT_TRUE(model.IsUsed(6));
}

TEST(SatelliteModelTest, TrackerReportsOnlyChannelsThatChanged)
{
    CSatelliteModel model;
    const auto first = TrackerData(496, 0, {{5, 10, 10, 0xBF, kCn0}, {6, 20, 20, 0xBF, kCn0}});
    // Bits 0 and 1 are set for the two channels that took satellites.
    EXPECT_EQ(model.OnGpsMessage(first).channels, 0b11);
    // The same sky a second later (only the time differs): nothing to repaint.
    EXPECT_EQ(model.OnGpsMessage(TrackerData(496, 100, {{5, 10, 10, 0xBF, kCn0}, {6, 20, 20, 0xBF, kCn0}})).channels, 0);
    // Channel 1's satellite moved, channel 2 took one up.
    const auto moved = TrackerData(496, 200, {{5, 10, 10, 0xBF, kCn0}, {6, 21, 20, 0xBF, kCn0}, {8, 1, 1, 0x01, kCn0}});
    // Channel 1's raw azimuth went from 20 to 21 (bit 1), and channel 2 took PRN 8 (bit 2), giving
    // 0b110.
    EXPECT_EQ(model.OnGpsMessage(moved).channels, 0b110);
    // An out-of-range block empties its channel.
    const auto bad = TrackerData(496, 300, {{5, 10, 200, 0xBF, kCn0}, {6, 21, 20, 0xBF, kCn0}, {8, 1, 1, 0x01, kCn0}});
    EXPECT_EQ(model.OnGpsMessage(bad).channels, 0b1);
    EXPECT_EQ(model.Channel(0).satellite, 0);
    // A short message changes only the channels it carries.
    auto shortOne = TrackerData(496, 400, {{9, 10, 10, 0xBF, kCn0}});
    // 8 + 15 bytes is the header plus one block, so only channel 0 (empty, now PRN 9) is
    // rewritten.
    shortOne.resize(8 + 15);
    EXPECT_EQ(model.OnGpsMessage(shortOne).channels, 0b1);
    EXPECT_EQ(model.Channel(1).satellite, 6);
}

TEST(SatelliteModelTest, OtherMessagesAndDamagedOnesChangeNothing)
{
    CSatelliteModel model;
    model.OnGpsMessage(NavigationData(3910055, 355843, 5009682, 4, 496, 0, {6}));
    const std::string before = model.PositionText() + model.TimeText() + model.SatellitesText();
    auto shortNav = NavigationData(0, 0, 0, 0, 1, 2, {});
    // 28 bytes stops just before the satellite count, so the decoder refuses it.
    shortNav.resize(28);
    // The cases are an empty payload, a lone navigation id, the cut navigation message, a tracker
    // under its 8-byte header, a CPU throughput message and an unhandled id.
    for (const std::vector<uint8_t>& p : {std::vector<uint8_t>{}, std::vector<uint8_t>{0x02}, shortNav,
                                          std::vector<uint8_t>{0x04, 1, 2}, sirf_capture::CpuThroughput(),
                                          std::vector<uint8_t>{0x7C, 0, 0, 0}}) {
        const auto change = model.OnGpsMessage(p);
        EXPECT_EQ(change.message, 0);
        EXPECT_FALSE(change.texts);
        EXPECT_EQ(change.channels, 0);
    }
    EXPECT_EQ(model.PositionText() + model.TimeText() + model.SatellitesText(), before);
}

}  // namespace
