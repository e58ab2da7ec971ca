/*
 * Checks how CBoardConfig reads and writes the board's configuration lines: the main "c" line, in
 * both its plain and its "tvex" form, and the ign, gps, xmit, chan and pyro lines. Each Parse call
 * returns false on a malformed line and leaves the affected fields at their defaults, while each
 * Format call writes the line with CRLF and refuses any buffer below its exact minimum. Other
 * tests check how the recovery codes map to drogue and main flags, how the channel count tracks
 * the setters, and how the main-deploy altitude converts to a pressure count. The last tests check
 * flash capacity against firmware numbers below and above 400, and that huge or negative numbers
 * neither crash nor overflow.
 */
#include "config/BoardConfig.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// The 64-byte buffer is above the 50 bytes FormatMain needs for a line.
std::string Main(const CBoardConfig& c)
{
    char line[64];
    EXPECT_TRUE(c.FormatMain(line, sizeof line));
    return line;
}
} // namespace

TEST(BoardConfig, BothMainLineFormsParseAlike)
{
    // The fields are rate, channel mask, board parameter, main pressure, drogue timer, main timer,
    // digital inputs, break-wire, g-switch, smart code and timed code; mask 192 is bits 6 and 7.
    for (const char* line : {"c 200 192 12 100 65535 65535 1 0 1 1 0", "c tvex 200 192 12 100 65535 65535 1 0 1 1 0"}) {
        SCOPED_TRACE(line);
        CBoardConfig c;
        ASSERT_TRUE(c.ParseMain(line, true));
        EXPECT_EQ(c.GetSampleRate(), 200);
        EXPECT_TRUE(c.GetChannel(6));
        EXPECT_TRUE(c.GetChannel(7));
        EXPECT_FALSE(c.GetChannel(0));
        EXPECT_TRUE(c.GetDigitalInputs());
        EXPECT_TRUE(c.GetSmartDrogue());
        EXPECT_TRUE(c.GetSmartMain());
        EXPECT_FALSE(c.GetTimedDrogue());
        EXPECT_FALSE(c.GetTimedMain());
        EXPECT_TRUE(c.GetGSwitch());
        // Three channels: 6, 7 and the digital inputs, which count as one.
        EXPECT_EQ(c.GetChannelCount(), 3);
        EXPECT_EQ(c.GetBoardParameter(), 12);
        EXPECT_EQ(c.GetMainPressure(), 100);
    }
}

TEST(BoardConfig, MalformedMainLinesLeaveTheRecordCleared)
{
    // Besides the commented cases: a bare "c", an empty line, "c tvex" with no numbers, and an ign
    // line handed to ParseMain.
    for (const char* line : {"c 200 192 12 100 65535 65535 1 0 1 1",       // ten numbers
                             "c 200 192 12 100 65535 65535 1 3 1 1 0",     // break-wire 3
                             "x 200 192 12 100 65535 65535 1 0 1 1 0",     // not a "c" line
                             "c", "", "c tvex", "c ign 1 2 3 4 5 6 7 8"}) {
        SCOPED_TRACE(line);
        CBoardConfig c;
        c.SetSampleRate(500);
        c.SetChannel(3, true);
        EXPECT_FALSE(c.ParseMain(line, true));
        // Comparing with a default object shows the rate of 500 and channel 3, set before parsing,
        // were wiped.
        EXPECT_EQ(c, CBoardConfig());
    }
}

TEST(BoardConfig, RecoveryCodesRoundTrip)
{
    struct Case {
        int smart, timed;
        bool smartDrogue, smartMain, timedDrogue, timedMain;
    } cases[] = {
        {0, 0, false, false, false, false}, {7, 3, false, true, true, false},
        {3, 7, true, false, false, true},   {1, 1, true, true, true, true},
    };
    for (const Case& k : cases) {
        char line[80];
        std::snprintf(line, sizeof line, "c 100 64 12 0 5 9 0 1 0 %d %d", k.smart, k.timed);
        CBoardConfig c;
        ASSERT_TRUE(c.ParseMain(line, true)) << line;
        EXPECT_EQ(c.GetSmartDrogue(), k.smartDrogue) << line;
        EXPECT_EQ(c.GetSmartMain(), k.smartMain) << line;
        EXPECT_EQ(c.GetTimedDrogue(), k.timedDrogue) << line;
        EXPECT_EQ(c.GetTimedMain(), k.timedMain) << line;
        char expected[80];
        // A timer delay is written back only when its timed flag is set: with timed code 3, the 5
        // stays and the 9 becomes 0.
        std::snprintf(expected, sizeof expected, "c 100 64 12 0 %d %d 0 1 0 %d %d\r\n", k.timedDrogue ? 5 : 0,
                      k.timedMain ? 9 : 0, k.smart, k.timed);
        EXPECT_EQ(Main(c), expected);
    }
}

TEST(BoardConfig, FormatMainSendsZeroForUnusedTimersAndOnlyValidBreakWire)
{
    CBoardConfig c;
    c.SetSampleRate(50);
    c.SetTimerDelay(0, 7);
    c.SetTimerDelay(1, 12);
    c.SetTimedMain(true);
    c.SetBreakWire(5);
    // Delay 7 (timer 0) goes out as 0 because timed drogue is off; break-wire 5 goes out as 0;
    // timed main alone gives code 7.
    EXPECT_EQ(Main(c), "c 50 0 0 0 0 12 0 0 0 0 7\r\n");
}

TEST(BoardConfig, ChannelCountFollowsTheSetters)
{
    CBoardConfig c;
    c.SetChannel(2, true);
    // Setting a channel that is already on changes nothing, so the count rises only once; the same
    // holds for clearing it twice.
    c.SetChannel(2, true);  // no change
    c.SetDigitalInputs(true);
    EXPECT_EQ(c.GetChannelCount(), 2);
    c.SetChannel(2, false);
    c.SetChannel(2, false);
    EXPECT_EQ(c.GetChannelCount(), 1);
    CBoardConfig copy = c;
    EXPECT_EQ(copy.GetChannelCount(), 1);
}

TEST(BoardConfig, ExpansionIgniterLine)
{
    CBoardConfig c;
    // Eight values; the value 3 in slot 0 shows up as igniter 2 with mode 1 and a delay of 3000.
    ASSERT_TRUE(c.ParseIgn("c ign 3 65535 65535 65535 65535 65535 65535 1"));
    EXPECT_EQ(c.GetExpansionIgniter(0), 3);
    EXPECT_EQ(c.GetIgniter(2).Mode, 1);
    EXPECT_EQ(c.GetIgniter(2).Delay, 3000u);
    EXPECT_EQ(c.GetExpansionIgniter(1), 65535);
    EXPECT_EQ(c.GetExpansionIgniter(7), 1);
    char line[64];
    ASSERT_TRUE(c.FormatIgn(line, sizeof line));
    EXPECT_STREQ(line, "c ign 3 65535 65535 65535 65535 65535 65535 1\r\n");
    // A short line fails and resets slot 0 to 65535.
    EXPECT_FALSE(c.ParseIgn("c ign 3 4"));
    EXPECT_EQ(c.GetExpansionIgniter(0), 65535);
}

TEST(BoardConfig, SmallLinesAndTheirChecks)
{
    CBoardConfig c;
    // Only the value 1 is checked here as valid; 2 is refused.
    EXPECT_FALSE(c.ParseGps("c gps 2"));
    EXPECT_FALSE(c.GetGpsEnabled());
    EXPECT_TRUE(c.ParseGps("c gps 1"));
    EXPECT_TRUE(c.GetGpsEnabled());

    EXPECT_TRUE(c.ParseXmit("c xmit 9600 10 0"));
    EXPECT_TRUE(c.GetXmitEnabled());
    EXPECT_EQ(c.GetXmitBaud(), 9600);
    // A failed xmit parse clears both the enabled flag and the baud rate.
    EXPECT_FALSE(c.ParseXmit("c xmit 9600"));
    EXPECT_FALSE(c.GetXmitEnabled());
    EXPECT_EQ(c.GetXmitBaud(), 0);

    EXPECT_TRUE(c.ParseChan("c chan 5"));
    EXPECT_EQ(c.GetXmitChannel(), 5);
    char line[32];
    ASSERT_TRUE(c.FormatChan(line, sizeof line));
    EXPECT_STREQ(line, "c chan 5\r\n");
    c.SetXmitEnabled(true);
    c.SetXmitBaud(4800);
    ASSERT_TRUE(c.FormatXmit(line, sizeof line));
    EXPECT_STREQ(line, "c xmit 4800 10 0\r\n");
}

TEST(BoardConfig, PyroLine)
{
    CBoardConfig c;
    // Twenty numbers, read as a mode and a delay for each of igniters 0 to 9.
    ASSERT_TRUE(c.ParsePyro("c pyro 1 500 3 0 1 2000 0 0 0 0 0 0 0 0 0 0 0 0 1 7000"));
    EXPECT_EQ(c.GetIgniter(0).Mode, 1);
    EXPECT_EQ(c.GetIgniter(0).Delay, 500u);
    EXPECT_EQ(c.GetIgniter(9).Delay, 7000u);
    char big[240], small[239];
    ASSERT_TRUE(c.FormatPyro(big, sizeof big));
    EXPECT_STREQ(big, "c pyro 1 500 3 0 1 2000 0 0 0 0 0 0 0 0 0 0 0 0 1 7000\r\n");
    small[0] = 'x';
    // With 239 bytes FormatPyro fails without writing, so the first byte stays 'x'.
    EXPECT_FALSE(c.FormatPyro(small, sizeof small));
    EXPECT_EQ(small[0], 'x');
    EXPECT_FALSE(c.ParsePyro("c pyro 1 2 3"));
    EXPECT_EQ(c.GetIgniter(0).Mode, 0);
    EXPECT_EQ(c.GetIgniter(9).Delay, 0u);
}

TEST(BoardConfig, FormattersRefuseSmallBuffers)
{
    CBoardConfig c;
    struct Case {
        bool (CBoardConfig::*format)(char*, size_t) const;
        size_t minimum;
    } cases[] = {{&CBoardConfig::FormatMain, 50}, {&CBoardConfig::FormatIgn, 60}, {&CBoardConfig::FormatXmit, 20},
                 {&CBoardConfig::FormatChan, 14}, {&CBoardConfig::FormatGps, 16}, {&CBoardConfig::FormatPyro, 240}};
    for (const Case& k : cases) {
        char buffer[300];
        EXPECT_FALSE((c.*k.format)(buffer, k.minimum - 1)) << k.minimum;
        EXPECT_TRUE((c.*k.format)(buffer, k.minimum)) << k.minimum;
    }
}

TEST(BoardConfig, MainAltitudeConversion)
{
    // S and O are the scale and offset handed to the conversion; altitude 0 gives count 0 and the
    // count rises with altitude.
    const double S = 5.295, O = 143.6;
    CBoardConfig c;
    c.SetMainAltitude(0, S, O);
    EXPECT_EQ(c.GetMainPressure(), 0);
    c.SetMainAltitude(100, S, O);
    int at100 = c.GetMainPressure();
    c.SetMainAltitude(300, S, O);
    int at300 = c.GetMainPressure();
    EXPECT_GT(at100, 0);
    EXPECT_GT(at300, at100);
    // The count converts back to about the altitude (within one count's worth of height).
    EXPECT_NEAR(c.GetMainAltitude(S, O), 300.0, 10.0);
    // The offset cancels out.
    CBoardConfig other;
    // Using offset 0 instead of 143.6 gives the same count at 300, so the offset drops out of the
    // stored value.
    other.SetMainAltitude(300, S, 0.0);
    EXPECT_EQ(other.GetMainPressure(), at300);
}

TEST(BoardConfig, FlashCapacity)
{
    CBoardConfig c;
    ASSERT_TRUE(c.ParseMain("c 100 192 12 0 0 0 1 0 0 0 0", true));  // acc, pressure, digital: N = 3
    // Below 4.0: 2 bytes a word, 1 for the digital inputs: 100 x 5 = 500 bytes a second.
    EXPECT_EQ(c.FlashCapacitySeconds(311, 1000000), 2000);
    // From 4.0: (30 - 2 + 7) / 8 = 4 bytes a point; 250000 points; 2500 s.
    EXPECT_EQ(c.FlashCapacitySeconds(400, 1000000), 2500);
    // One extra byte does not make a whole extra 4-byte point, so the result stays 2500.
    EXPECT_EQ(c.FlashCapacitySeconds(400, 1000001), 2500);
    EXPECT_EQ(c.FlashCapacitySeconds(400, 1000004), 2501);  // rounded up to whole seconds
    CBoardConfig empty;
    // With no channels there is nothing to record, so the result is 0 for both firmware numbers.
    EXPECT_EQ(empty.FlashCapacitySeconds(400, 1000000), 0);
    EXPECT_EQ(empty.FlashCapacitySeconds(300, 1000000), 0);
}

TEST(BoardConfig, HugeNumbersNeitherCrashNorOverflow)
{
    CBoardConfig c;
    // A rate too large for an int and a negative mask are still accepted.
    EXPECT_TRUE(c.ParseMain("c 99999999999999999999999 -1 12 0 0 0 0 0 0 0 0", true));
    EXPECT_TRUE(c.ParseIgn("c ign -5 2147483647 0 0 0 0 0 0"));
    char line[128];
    // The line formatted from those values still fits in 128 bytes.
    EXPECT_TRUE(c.FormatIgn(line, sizeof line));
}
