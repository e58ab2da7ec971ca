/*
 * Checks the text formatters for record data and GPS points. FormatDataHeaderLine and
 * FormatDataLine build fixed-width columns for time, channels and digital inputs from a CTvexDoc
 * filled by BuildRecord. FormatGpsHeaderLine and FormatGpsLine build the GPS table with or without
 * a speed column. Line and Header wrap the formatters so each case compares plain strings; header
 * index 0 is the name row and index 1 the unit row.
 */
#include "record/TvexDoc.h"
#include "support/RecordBuilder.h"
#include "views/TxtLines.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {
std::string Line(CTvexDoc& doc, int point)
{
    std::string text;
    FormatDataLine(doc, point, text);
    return text;
}

std::string Header(CTvexDoc& doc, int index, bool gps = false)
{
    std::string text;
    if (gps)
        FormatGpsHeaderLine(doc, index, text);
    else
        FormatDataHeaderLine(doc, index, text);
    return text;
}
} // namespace

TEST(DataLines, AccelerationPressureAndTwoAdcChannelsMakeThirtyFiveCharacterColumns)
{
    CRecordingPrompt prompt;
    CTvexDoc doc(prompt);
    doc.OnNewDocument();
    doc.SetUseFeet(false);
    // ADC0, ADC3, acceleration, pressure; no digital inputs.
    BuildRecord(doc, 50, 0xC9, false, 3, 5, [](int pt, uint16_t* w) {
        // The ADC3 word grows with the point, so each line differs and a wrong index shows up.
        w[0] = 300; w[1] = static_cast<uint16_t>(600 + pt); w[2] = 512; w[3] = 700;
    });
    EXPECT_EQ(Header(doc, 0), "   Time    Acc    Alt   ADC0   ADC3");
    EXPECT_EQ(Header(doc, 1), "           [G]   [ m]    [v]    [v]");
    ASSERT_EQ(doc.GetPointCount(), 100);
    for (int point : {0, 49, 99}) {
        const std::string line = Line(doc, point);
        // The widths are 7 for time and 6 for each channel, with four separating blanks: 7 + 4×6 +
        // 4 = 35.
        ASSERT_EQ(line.size(), 35u) << line;
        char expected[64];
        // Time is point / 50 + 3 seconds, so point 99 shows 4.980. Altitude is rounded by adding
        // 0.5 and truncating to int.
        std::snprintf(expected, sizeof expected, "%7.3f %6.1f %6d %6.3f %6.3f", point / 50.0 + 3,
                      doc.GetValue(point, CHANNEL_ACC), static_cast<int>(doc.GetValue(point, CHANNEL_PRESSURE) + 0.5),
                      doc.GetValue(point, 0), doc.GetValue(point, 3));
        EXPECT_EQ(line, expected);
    }
    EXPECT_EQ(Line(doc, 0).substr(0, 7), "  3.000");
    EXPECT_EQ(Line(doc, 99).substr(0, 7), "  4.980");

    doc.SetUseFeet(true);
    // Switching to feet changes only the unit label, from "[ m]" to "[ft]", and keeps the column
    // width.
    EXPECT_EQ(Header(doc, 1), "           [G]   [ft]    [v]    [v]");
}

TEST(DataLines, DigitalInputsShowAsHexAndAnEmptyPointAsAnEmptyLine)
{
    CRecordingPrompt prompt;
    CTvexDoc doc(prompt);
    doc.OnNewDocument();
    BuildRecord(doc, 10, 0x01, true, 0, 1, [](int pt, uint16_t* w) {
        w[0] = 100;
        // Point 4's digital word is 0xFFFF and gives an empty line; other points show 00A3 as four
        // hex digits.
        w[1] = pt == 4 ? 0xFFFF : 0x00A3;
    });
    EXPECT_EQ(Header(doc, 0), "   Time   Dig   ADC0");
    EXPECT_EQ(Header(doc, 1), "                 [v]");
    EXPECT_EQ(Line(doc, 3).substr(0, 13), "  0.300  00A3");
    EXPECT_EQ(Line(doc, 3).size(), 20u);
    EXPECT_EQ(Line(doc, 4), "");
    // Outside the record there is nothing to show.
    EXPECT_EQ(Line(doc, 10), "");
    EXPECT_EQ(Line(doc, -1), "");
}

TEST(DataLines, ARecordWithoutDataHasEmptyHeaders)
{
    CRecordingPrompt prompt;
    CTvexDoc doc(prompt);
    doc.OnNewDocument();
    EXPECT_EQ(Header(doc, 0), "");
    EXPECT_EQ(Header(doc, 1), "");
}

TEST(GpsLines, BothLayoutsWithHemispheresUnitsAndSpeed)
{
    CRecordingPrompt prompt;
    CTvexDoc doc(prompt);
    doc.OnNewDocument();
    doc.SetUseFeet(false);
    ASSERT_TRUE(doc.AllocateGpsPoints(2));
    GpsPoint a;
    a.Latitude = 52.520008;
    a.Longitude = 13.404954;
    a.Time = 1370163907;
    a.Altitude = 100;
    a.Speed = 54;
    a.FixType = 2;
    a.Gpio = 3;
    GpsPoint b = a;
    b.Latitude = -33.868820;
    b.Longitude = -151.209296;
    b.FixType = 3;
    b.Altitude = -5;
    doc.SetGpsPoint(0, a);
    doc.SetGpsPoint(1, b);
    ASSERT_EQ(doc.GetGpsCount(), 2);

    doc.SetGpsHasSpeed(true);
    EXPECT_EQ(Header(doc, 0, true), "Date             Time     Fix Speed    Longitude     Latitude   Alt phase");
    EXPECT_EQ(Header(doc, 1, true), "                             [ m/s]        [deg]        [deg]  [ m]      ");
    std::string line;
    FormatGpsLine(doc, 0, line);
    ASSERT_GT(line.size(), 25u);
    // Speed 54 shows as 15 in the m/s column. FixType 2 shows as "3D", and the hemisphere letters
    // follow the signs of the coordinates.
    EXPECT_EQ(line.substr(25), " 3D     15  13.404954 E  52.520008 N   100     3");
    FormatGpsLine(doc, 1, line);
    // Altitudes are rounded as trunc (x + 0.5), so -5 m shows as -4.
    EXPECT_EQ(line.substr(25), " 3D+    15 151.209296 W  33.868820 S    -4     3");

    doc.SetGpsHasSpeed(false);
    doc.SetUseFeet(true);
    EXPECT_EQ(Header(doc, 0, true), "Date             Time     Fix    Longitude     Latitude   Alt phase");
    EXPECT_EQ(Header(doc, 1, true), "                                     [deg]        [deg]  [ft]      ");
    FormatGpsLine(doc, 0, line);
    // 100 m shows as 328 in feet, and the speed column is gone.
    EXPECT_EQ(line.substr(25), " 3D   13.404954 E  52.520008 N   328     3");
    // The date and time columns line up with the header's.
    EXPECT_EQ(line.find(' ', 17), Header(doc, 0, true).find("Time") + 8);
}

TEST(GpsLines, AFixTypeOutOfRangeShowsBlanks)
{
    CRecordingPrompt prompt;
    CTvexDoc doc(prompt);
    doc.OnNewDocument();
    ASSERT_TRUE(doc.AllocateGpsPoints(1));
    GpsPoint p;
    p.FixType = 9;
    p.Time = 1370163907;
    doc.SetGpsPoint(0, p);
    doc.SetGpsHasSpeed(false);
    std::string line;
    FormatGpsLine(doc, 0, line);
    // A fix type with no label leaves the five-character fix field blank instead of failing.
    EXPECT_EQ(line.substr(25, 5), "     ");
}
