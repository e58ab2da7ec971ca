// The virtual GPS unit's navigation and tracker messages, read back through the workbench's
// decoders and the satellite view's model.

#include "sim/SimGpsSky.h"

#include "gps/GpsMessages.h"
#include "gps/SatelliteModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

TEST(SimGpsSkyTest, SameSeedSameMessagesOtherSeedOtherSky)
{
    // Two skies with seed 7 must give identical messages every second; seed 8 must differ in at
    // least one of the 30 seconds.
    CSimGpsSky a({.seed = 7}), b({.seed = 7}), c({.seed = 8});
    bool differs = false;
    for (int s = 0; s < 30; ++s) {
        const auto ma = a.NextSecond(), mb = b.NextSecond(), mc = c.NextSecond();
        ASSERT_EQ(ma, mb) << s;
        differs |= ma != mc;
    }
    EXPECT_TRUE(differs);
}

TEST(SimGpsSkyTest, ASessionReadsBackAsAMovingSkyWithAFixLostAndRegained)
{
    SimGpsSkyParams params;
    params.seed = 3;
    params.latitude = -33.9;
    params.longitude = -70.6;
    params.height = 600;
    // First fix at second 5, then a loss of 15 s every 120 s; the final counts rely on at least
    // two regains within 600 s.
    params.firstFixSecond = 5;
    params.fixLossPeriod = 120;
    params.fixLossDuration = 15;
    CSimGpsSky sky(params);
    CSatelliteModel model;

    std::array<GpsTrackerChannel, 12> atStart{};
    std::set<int> prnsSeen;
    int withFix = 0, lostAfterFix = 0, regained = 0;
    bool hadFix = false, wasLost = false;
    double maxMove = 0;
    for (int s = 0; s < 600; ++s) {
        const auto messages = sky.NextSecond();
        // The tracker message comes first and the navigation message second each second; both must
        // decode, with all 12 channel blocks and none rejected.
        ASSERT_EQ(messages.size(), 2u);
        const auto tracker = DecodeGpsTracker(messages[0]);
        const auto nav = DecodeGpsNavigation(messages[1]);
        ASSERT_TRUE(tracker && nav) << s;
        EXPECT_EQ(tracker->blocks, 12);
        EXPECT_EQ(tracker->rejected, 0) << s;
        EXPECT_EQ(nav->week, 1425);
        // Time of week is (300000 + s) × 100, rising by 100 each call: second 3 gives 30000300.
        EXPECT_EQ(nav->timeOfWeek, (300000 + s) * 100);
        // The model takes both messages before it is read, so position and channels reflect this
        // second.
        for (const auto& m : messages)
            model.OnGpsMessage(m);

        const auto& pos = model.Position();
        if (s < params.firstFixSecond) {
            EXPECT_FALSE(pos) << s;  // 0, 0, 0 before the first fix
            EXPECT_EQ(model.SatellitesText(), "0 SV's used in fix:");
        }
        // The sky's own HasFix is the reference; the model's decoded position must then lie within
        // 0.0003° and 25 m of the configured site.
        if (sky.HasFix()) {
            ++withFix;
            ASSERT_TRUE(pos) << s;
            EXPECT_NEAR(pos->latitude, -33.9, 0.0003) << s;
            EXPECT_NEAR(pos->longitude, -70.6, 0.0003) << s;
            EXPECT_NEAR(pos->heightMetres, 600, 25) << s;
            EXPECT_GE(nav->prns.size(), 4u);
            EXPECT_EQ(nav->mode, 4);
            // Each satellite the navigation fix names must be marked used by the model.
            for (int prn : nav->prns) {
                EXPECT_TRUE(model.IsUsed(prn));
                // Every satellite in the fix is tracked on some channel with a signal.
                bool tracked = false;
                for (int c = 0; c < 12; ++c)
                    tracked |= model.Channel(c).satellite == prn && model.Channel(c).signal > 0;
                EXPECT_TRUE(tracked) << prn;
            }
            // wasLost is set only by a loss after a fix, so regained counts returns from losses
            // and not the first fix.
            if (wasLost)
                ++regained;
            wasLost = false;
            hadFix = true;
        } else {
            EXPECT_TRUE(nav->prns.empty());
            EXPECT_EQ(nav->mode, 0);
            // Before the first fix nothing is counted here; only a loss after a fix counts toward
            // lostAfterFix.
            if (hadFix) {
                ++lostAfterFix;
                wasLost = true;
                // The last position stays; nothing is used.
                EXPECT_TRUE(pos);
                EXPECT_EQ(model.SatellitesText(), "0 SV's used in fix:");
            }
        }
        for (int c = 0; c < 12; ++c) {
            const GpsTrackerChannel& ch = model.Channel(c);
            if (ch.satellite > 0)
                prnsSeen.insert(ch.satellite);
            // Channels at second 0 are kept, so that at second 120 any channel still on the same
            // satellite shows how far its azimuth or elevation moved.
            if (s == 0)
                atStart[static_cast<size_t>(c)] = ch;
            else if (s == 120 && ch.satellite > 0 && ch.satellite == atStart[static_cast<size_t>(c)].satellite)
                maxMove = std::max({maxMove, std::fabs(ch.AzimuthDegrees() - atStart[static_cast<size_t>(c)].AzimuthDegrees()),
                                    std::fabs(ch.ElevationDegrees() - atStart[static_cast<size_t>(c)].ElevationDegrees())});
        }
        // No two channels track the same satellite.
        std::set<int> now;
        for (int c = 0; c < 12; ++c)
            if (model.Channel(c).satellite > 0) {
                EXPECT_TRUE(now.insert(model.Channel(c).satellite).second) << s;
            }
    }
    // More than 400 of the 600 seconds must have a fix, which with a first fix at second 5 leaves
    // room for several 15 s losses.
    EXPECT_GT(withFix, 400);
    EXPECT_GE(lostAfterFix, 15);  // at least one whole loss
    EXPECT_GE(regained, 2);
    EXPECT_GT(maxMove, 5.0);          // satellites visibly move within two minutes
    EXPECT_GT(prnsSeen.size(), 12u);  // some set and others rose in ten minutes
}

}  // namespace
