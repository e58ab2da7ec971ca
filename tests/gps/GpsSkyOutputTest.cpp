/*
 * Runs the capture through CGpsSkyPrinter in its text form and its JSON form. The printer keeps
 * the latest tracker channels and the latest fix between calls, so each output reflects every
 * payload handed to it so far. The text form writes a block only after a navigation message. The
 * JSON form writes one line for each navigation or tracker message and nothing for other ids.
 */
#include "gps/GpsSkyOutput.h"

#include "SirfCapture.h"

#include <gtest/gtest.h>

namespace {

TEST(GpsSkyOutputTest, TextAfterEachNavigationMessage)
{
    // false selects the text form, as the outputs below show.
    CGpsSkyPrinter printer(false);
    std::vector<std::string> printed;
    for (const auto& payload : sirf_capture::Capture()) {
        const std::string out = printer.OnGpsMessage(payload);
        // Tracker messages only update the stored sky, so only navigation payloads produce text.
        EXPECT_EQ(out.empty(), payload[0] != 0x02);
        if (!out.empty())
            printed.push_back(out);
    }
    ASSERT_EQ(printed.size(), 3u);
    // The satellite lines come from the latest tracker message, keep fractional degrees such as
    // 34.5, and list channels in order.
    const std::string sv = "SV 23 az 315 el 48 signal 45\n"
                           "SV 13 az 90 el 65 signal 48\n"
                           "SV 4 az 195 el 10 signal 33\n"
                           "SV 10 az 0 el 90 signal 49\n"
                           "SV 25 az 243 el 27 signal 41\n"
                           "SV 2 az 34.5 el 4 signal 0\n"
                           "SV 16 az 150 el 75 signal 44\n";
    // The first fix reports 0, 0, 0, so the position fields stay blank. No leap-second offset is
    // taken off the time: 313900 s is three days plus 15:11:40.
    EXPECT_EQ(printed[0], "lat:              lon:             alt:\n"
                          "UTC time: Wed 25 Feb 2009  15:11:40\n"
                          "0 SV's used in fix:\n" + sv);
    // The used list keeps the PRNs in the order of the navigation message.
    EXPECT_EQ(printed[1], "lat:52.10000 N    lon:5.20000 E    alt:45\n"
                          "UTC time: Wed 25 Feb 2009  15:11:41\n"
                          "6 SV's used in fix: 23, 13, 4, 10, 25, 16\n" + sv);
}

TEST(GpsSkyOutputTest, TextBeforeAnyTrackerDataHasNoSatelliteLines)
{
    CGpsSkyPrinter printer(false);
    // With no tracker message seen yet, no SV lines follow. Week 0 with 100 hundredths prints as
    // one second into that week.
    EXPECT_EQ(printer.OnGpsMessage(sirf_capture::NavigationData(6378137, 0, 0, 3, 0, 100, {9})),
              "lat:0.00000 N    lon:0.00000 E    alt:0\nUTC time: Sun 22 Aug 1999  00:00:01\n1 SV's used in fix: 9\n");
}

TEST(GpsSkyOutputTest, JsonLineForEveryMessageHandled)
{
    // true selects the JSON form.
    CGpsSkyPrinter printer(true);
    std::vector<std::string> lines;
    for (const auto& payload : sirf_capture::Capture()) {
        const std::string out = printer.OnGpsMessage(payload);
        EXPECT_EQ(out.empty(), payload[0] != 0x02 && payload[0] != 0x04);
        if (!out.empty())
            lines.push_back(out);
    }
    // The six lines come from three tracker and three navigation messages; the clock, CPU and
    // geodetic payloads give nothing.
    ASSERT_EQ(lines.size(), 6u);
    // "%0" marks each "used" value that depends on the latest fix list. Channel 5 (PRN 2) is never
    // in a fix, so it is written as false.
    const std::string sats =
        "{\"channel\":0,\"prn\":23,\"azimuth\":315,\"elevation\":48,\"signal\":45,\"used\":%0},"
        "{\"channel\":1,\"prn\":13,\"azimuth\":90,\"elevation\":65,\"signal\":48,\"used\":%0},"
        "{\"channel\":2,\"prn\":4,\"azimuth\":195,\"elevation\":10,\"signal\":33,\"used\":%0},"
        "{\"channel\":3,\"prn\":10,\"azimuth\":0,\"elevation\":90,\"signal\":49,\"used\":%0},"
        "{\"channel\":4,\"prn\":25,\"azimuth\":243,\"elevation\":27,\"signal\":41,\"used\":%0},"
        "{\"channel\":5,\"prn\":2,\"azimuth\":34.5,\"elevation\":4,\"signal\":0,\"used\":false},"
        "{\"channel\":6,\"prn\":16,\"azimuth\":150,\"elevation\":75,\"signal\":44,\"used\":%0}";
    // Replaces every "%0", not just the first.
    auto with = [&](const char* used) {
        std::string s = sats;
        for (size_t at; (at = s.find("%0")) != std::string::npos;)
            s.replace(at, 2, used);
        return s;
    };
    // Before any navigation message: no time, no fix, no position, nothing used.
    EXPECT_EQ(lines[0], "{\"message\":4,\"week\":null,\"time_of_week\":null,\"gps_time\":null,\"fix_mode\":null,"
                        "\"in_fix\":[],\"ecef\":null,\"latitude\":null,\"longitude\":null,\"altitude\":null,"
                        "\"satellites\":[" + with("false") + "]}\n");
    // The unit's 0, 0, 0 before its first fix: the position fields are null, never NaN.
    EXPECT_EQ(lines[1], "{\"message\":2,\"week\":496,\"time_of_week\":313900,\"gps_time\":\"2009-02-25T15:11:40Z\","
                        "\"fix_mode\":0,\"in_fix\":[],\"ecef\":null,\"latitude\":null,\"longitude\":null,"
                        "\"altitude\":null,\"satellites\":[" + with("false") + "]}\n");
    // lines[2] is the second tracker message and lines[3] the second second's navigation message.
    const std::string fix = lines[3];
    // Only the prefix up to latitude is compared exactly, because latitude and longitude are
    // checked with a tolerance below.
    EXPECT_EQ(fix.substr(0, fix.find("\"latitude\"")),
              "{\"message\":2,\"week\":496,\"time_of_week\":313901,\"gps_time\":\"2009-02-25T15:11:41Z\","
              "\"fix_mode\":4,\"in_fix\":[23,13,4,10,25,16],\"ecef\":{\"x\":3910055,\"y\":355843,\"z\":5009682},");
    EXPECT_NE(fix.find(",\"altitude\":45,\"satellites\":[" + with("true") + "]}\n"), std::string::npos) << fix;
    // 11 and 12 are the lengths of "\"latitude\":" and "\"longitude\":", so stod starts at the
    // number.
    const double lat = std::stod(fix.substr(fix.find("\"latitude\":") + 11));
    const double lon = std::stod(fix.substr(fix.find("\"longitude\":") + 12));
    EXPECT_NEAR(lat, 52.1000048, 1e-6);
    EXPECT_NEAR(lon, 5.2000017, 1e-6);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("nan"), std::string::npos) << line;
        EXPECT_EQ(line.find("inf"), std::string::npos) << line;
        // Each line ends with its only newline.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    }
}

TEST(GpsSkyOutputTest, HundredthsOfTheTimeOfWeekAreKept)
{
    CGpsSkyPrinter printer(true);
    // 31390057 hundredths is written as 313900.57, while gps_time drops the fraction and shows
    // 15:11:40.
    const std::string line = printer.OnGpsMessage(sirf_capture::NavigationData(0, 0, 0, 0, 496, 31390057, {}));
    EXPECT_NE(line.find("\"time_of_week\":313900.57,"), std::string::npos) << line;
    EXPECT_NE(line.find("\"gps_time\":\"2009-02-25T15:11:40Z\""), std::string::npos) << line;
}

}  // namespace
