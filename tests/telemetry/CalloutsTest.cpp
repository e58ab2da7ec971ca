// The voice call-outs decided from a flight's points.

#include "telemetry/Callouts.h"

#include <gtest/gtest.h>

namespace {

// The phase goes above four low bits: Inputs(3, 2) is 0x32.
uint16_t Inputs(int phase, int bits) { return static_cast<uint16_t>(phase << 4 | bits); }

TEST(Callouts, AFlightFromPadToLanding)
{
    // False selects metres, as the expected texts show; the next test passes true and gets feet.
    CCallouts voice(false);
    std::vector<std::string> said;
    auto feed = [&](int tenth, uint16_t digital, double height) {
        for (auto& s : voice.Next({tenth, digital, height}))
            said.push_back(std::to_string(tenth) + ": " + s);
    };
    feed(0, Inputs(1, 1), 0);
    // The repeated pad point says nothing; nothing is expected at tenth 0.
    feed(0, Inputs(1, 1), 0);
    for (int t = 1; t <= 100; ++t)
        feed(t, Inputs(2, 0), 8.123 * t);        // rising to 812 m
    feed(101, Inputs(2, 0) | 0x8000, 2000);      // a filler says nothing
    // The apogee report gives 812, the last climbing height 8.123 × 100 = 812.3, not this point's
    // 810 or the filler's 2000.
    feed(102, Inputs(3, 2), 810);                // apogee, drogue fired
    for (int t = 103; t < 400; ++t)
        feed(t, Inputs(3, 2), 810 - (t - 102) * 1.5);
    feed(400, Inputs(4, 6), 363);
    for (int t = 401; t < 500; ++t)
        feed(t, Inputs(4, 6), 363 - (t - 400) * 0.5);
    feed(500, Inputs(5, 6), 0);
    feed(600, Inputs(5, 6), 0);
    EXPECT_EQ(said, (std::vector<std::string>{"1: Launch", "102: Apogee, 812 metres", "102: Drogue",
                                              "202: 660 metres", "302: 510 metres", "400: Main",
                                              "402: 362 metres", "500: Landed"}));
}

TEST(Callouts, FeetAndPhaseOnlyLaunch)
{
    CCallouts voice(true);
    EXPECT_TRUE(voice.Next({0, Inputs(1, 0), 0}).empty());
    EXPECT_EQ(voice.Next({0, Inputs(2, 0), 3}), (std::vector<std::string>{"Launch"}));
    // 0xFFFF has bit 15 set, the filler mark of the first test.
    EXPECT_TRUE(voice.Next({0, 0xFFFF, 3}).empty());
    EXPECT_TRUE(voice.Next({0, 0x00FF, 3}).empty()); // no phase of the board's: not a deployment
    EXPECT_EQ(voice.Next({50, Inputs(3, 0), 1000}), (std::vector<std::string>{"Apogee, 1000 feet"}));
}

} // namespace
