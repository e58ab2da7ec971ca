/*
 * Tests the GPS log decoder and the helpers around it. Byte encoders below build each record type
 * by hand, and a State bundle holds every in-out field of DecodeGpsRecord, so successive calls
 * walk a log the way the decoder's caller does. Other tests cover ECEF to latitude, longitude and
 * height conversion, time formatting with a fixed offset, the computer's zone or ISO form, zone
 * offsets and the waypoint search. Any check whose answer depends on the process time zone runs
 * inside a CZone, which sets TZ and restores it on destruction.
 */
#include "record/GpsRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Record encoders written from the unit's side of the log layout.
uint8_t FixB0(int type, int fix, int flag, int speed)
{
    // Byte 0 holds the type in the top three bits, then two fix bits, one flag bit and bits 8-9 of
    // speed. Example: FixB0(4, 3, 1, 564) is 0x80 | 0x18 | 0x04 | 2 = 0x9E; the low byte of 564
    // (0x34) goes in byte 1.
    return static_cast<uint8_t>((type << 5) | ((fix & 3) << 3) | ((flag & 1) << 2) | ((speed >> 8) & 3));
}

// Big-endian; negative values go through uint32_t, so -1 is written as FF FF FF FF.
void PutBe32(Bytes& b, int v)
{
    const auto u = static_cast<uint32_t>(v);
    b.insert(b.end(), {uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)});
}

// Packs a 10-bit week and a 20-bit second into four bytes: the week's top eight bits, then its low
// two bits above the second's top nibble, then the second's low 16 bits. Only the low 10 bits of
// week survive. Example: second 604799 is 0x93A7F, giving nibble 9, then 0x3A, 0x7F.
void PutFullTime(Bytes& b, int week, int second)
{
    b.push_back(uint8_t(week >> 2));
    b.push_back(uint8_t(((week & 3) << 6) | ((second >> 16) & 0x0F)));
    b.push_back(uint8_t(second >> 8));
    b.push_back(uint8_t(second));
}

// Type 4: two header bytes, four time bytes and three 32-bit coordinates make the 18 bytes the
// tests expect back.
Bytes FixFull(int fix, int flag, int speed, int week, int second, int x, int y, int z)
{
    Bytes b{FixB0(4, fix, flag, speed), uint8_t(speed)};
    PutFullTime(b, week, second);
    PutBe32(b, x);
    PutBe32(b, y);
    PutBe32(b, z);
    return b;
}

// Type 6, six bytes: three signed 5-bit deltas share the last 16 bits as z in bits 14-10, y in 9-5
// and x in 4-0. Masking gives two's complement, so -1 becomes 0x1F and -16 becomes 0x10.
Bytes FixIncs(int fix, int speed, int inc, int dx, int dy, int dz)
{
    const unsigned ux = dx & 0x1F, uy = dy & 0x1F, uz = dz & 0x1F;
    return {FixB0(6, fix, 0, speed), uint8_t(speed), uint8_t(inc >> 8), uint8_t(inc),
            uint8_t((uz << 2) | (uy >> 3)), uint8_t(((uy & 7) << 5) | ux)};
}

// Type 0, eight bytes, three signed 10-bit deltas: x and y keep their low byte whole with their
// top two bits in the byte before; z's low six bits sit above x's and its high four bits above
// y's. Example: -512 masks to 0x200.
Bytes FixIncm(int fix, int speed, int inc, int dx, int dy, int dz)
{
    const unsigned ux = dx & 0x3FF, uy = dy & 0x3FF, uz = dz & 0x3FF;
    return {FixB0(0, fix, 0, speed), uint8_t(speed), uint8_t(inc >> 8), uint8_t(inc),
            uint8_t(((uz & 0x3F) << 2) | (ux >> 8)), uint8_t(ux),
            uint8_t(((uz >> 6) << 2) | (uy >> 8)), uint8_t(uy)};
}

// Type 2, ten bytes, three big-endian 16-bit deltas; the flag bit is set to 1, which the walk test
// sees in the decoded flag.
Bytes FixIncl(int fix, int speed, int inc, int dx, int dy, int dz)
{
    return {FixB0(2, fix, 1, speed), uint8_t(speed), uint8_t(inc >> 8), uint8_t(inc),
            uint8_t(dx >> 8), uint8_t(dx), uint8_t(dy >> 8), uint8_t(dy), uint8_t(dz >> 8), uint8_t(dz)};
}

// Type 5: the state's bits above the low byte share byte 0 with the type, so 0xABC gives 0xA0 |
// 0x0A, then 0xBC.
Bytes GpioFull(int state, int week, int second)
{
    Bytes b{uint8_t((5 << 5) | (state >> 8)), uint8_t(state)};
    PutFullTime(b, week, second);
    return b;
}

// Type 1 (0x20) is an escape whose length is twice byte 1: 255 gives 510 bytes, matching the
// expected length in the truncation table.
Bytes Escape255()
{
    Bytes b(510, 0);
    b[0] = 0x20;
    b[1] = 255;
    return b;
}

// Type 3, four bytes: a 16-bit big-endian increment added to the GPIO time, not to the fix time.
Bytes GpioInc(int state, int inc)
{
    return {uint8_t((3 << 5) | (state >> 8)), uint8_t(state), uint8_t(inc >> 8), uint8_t(inc)};
}

// Fields the decoder may set start at -9, so a record that leaves a field alone shows in the
// comparison; the defaulted operator== compares every field.
struct State {
    int fixType = -9, flag = -9, speed = -9, week = 0, second = 0, gpioWeek = 0, gpioSecond = 0;
    int x = 0, y = 0, z = 0, gpio = -9;
    bool operator==(const State&) const = default;
};

// Takes the available byte count apart from the buffer so a caller can report fewer bytes than the
// vector holds.
int Decode(const Bytes& b, State& s, size_t available)
{
    return DecodeGpsRecord(b.data(), available, s.fixType, s.flag, s.speed, s.week, s.second, s.gpioWeek,
                           s.gpioSecond, s.x, s.y, s.z, s.gpio);
}
int Decode(const Bytes& b, State& s) { return Decode(b, s, b.size()); }

// Lets gtest print both States when an EXPECT_EQ on them fails.
std::ostream& operator<<(std::ostream& os, const State& s)
{
    return os << "fix " << s.fixType << " flag " << s.flag << " speed " << s.speed << " t " << s.week << "/"
              << s.second << " gpio t " << s.gpioWeek << "/" << s.gpioSecond << " xyz " << s.x << "," << s.y
              << "," << s.z << " gpio " << s.gpio;
}

} // namespace

// One log walked record by record: each row is a record and the state it leaves behind.
TEST(DecodeGpsRecord, CarriesStateAcrossEveryRecordType)
{
    struct Row {
        Bytes record;
        int length;
        State after;
    };
    const std::vector<Row> log = {
        {FixFull(3, 1, 564, 1000, 604790, 4000000, -300000, 4900000), 18,
         {3, 1, 564, 1000, 604790, 0, 0, 4000000, -300000, 4900000, -9}},
        // increment 1, all three 5-bit fields 0x1F: each coordinate moves by -1
        {FixIncs(2, 100, 1, -1, -1, -1), 6, {2, 0, 100, 1000, 604791, 0, 0, 3999999, -300001, 4899999, -9}},
        {FixIncs(2, 100, 2, 15, -16, 7), 6, {2, 0, 100, 1000, 604793, 0, 0, 4000014, -300017, 4900006, -9}},
        {FixIncm(1, 1023, 5, 511, -512, -1), 8, {1, 0, 1023, 1000, 604798, 0, 0, 4000525, -300529, 4900005, -9}},
        // 604798 + 10 passes the end of the week: second 8 of the next one
        {FixIncl(3, 7, 10, 32767, -32768, 100), 10, {3, 1, 7, 1001, 8, 0, 0, 4033292, -333297, 4900105, -9}},
        {GpioFull(0xABC, 1023, 604799), 6, {3, 1, 7, 1001, 8, 1023, 604799, 4033292, -333297, 4900105, 0xABC}},
        // 604799 + 2 = 604801: second 1 of week 1024 (no fold back to week 0)
        {GpioInc(0x123, 2), 4, {3, 1, 7, 1001, 8, 1024, 1, 4033292, -333297, 4900105, 0x123}},
        {Bytes{0x20, 3, 1, 2, 3, 4}, 6, {3, 1, 7, 1001, 8, 1024, 1, 4033292, -333297, 4900105, 0x123}},
        {Bytes{0xE0, 0x55}, 2, {3, 1, 7, 1001, 8, 1024, 1, 4033292, -333297, 4900105, 0x123}},
        // a full fix overwrites position and time
        {FixFull(0, 0, 0, 2, 5, 1, 2, 3), 18, {0, 0, 0, 2, 5, 1024, 1, 1, 2, 3, 0x123}},
    };
    // One State for the whole log: each increment row is only right because the previous rows'
    // results are still in it.
    State s;
    for (size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Decode(log[i].record, s), log[i].length);
        EXPECT_EQ(s, log[i].after);
    }
}

// Rows show the rule: the second is reduced by 604800 and the week raised only when the sum
// exceeds 604800, so 604795 + 5 stays at second 604800 of week 7 while 600000 + 65535 = 665535
// becomes second 60735 of week 8.
TEST(DecodeGpsRecord, SecondOfWeekRollsOverOnlyPastTheEndOfTheWeek)
{
    struct Case {
        int start, increment, week, second;
    };
    for (const Case& c : {Case{604799, 2, 8, 1}, Case{604795, 5, 7, 604800}, Case{604790, 11, 8, 1},
                          Case{0, 65535, 7, 65535}, Case{600000, 65535, 8, 60735}}) {
        SCOPED_TRACE(c.start + c.increment);
        State s;
        ASSERT_EQ(Decode(FixFull(3, 0, 0, 7, c.start, 1, 2, 3), s), 18);
        ASSERT_EQ(Decode(FixIncs(3, 0, c.increment, 0, 0, 0), s), 6);
        EXPECT_EQ(s.week, c.week);
        EXPECT_EQ(s.second, c.second);
        // A fresh State for the GPIO pair, whose week and second are tracked apart from the fix
        // time.
        State g;
        ASSERT_EQ(Decode(GpioFull(1, 7, c.start), g), 6);
        ASSERT_EQ(Decode(GpioInc(1, c.increment), g), 4);
        EXPECT_EQ(g.gpioWeek, c.week);
        EXPECT_EQ(g.gpioSecond, c.second);
    }
}

TEST(DecodeGpsRecord, LengthsEscapesAndRecordsCutShort)
{
    // Expected lengths: the byte count of a whole record, 0 for an escape whose byte 1 is zero, or
    // GPS_RECORD_TRUNCATED when fewer bytes are available than the record type needs.
    struct Case {
        Bytes bytes;
        size_t available;
        int length;
    };
    const std::vector<Case> cases = {
        {{0x20, 0}, 2, 0},                       // ESCAPE with b1 = 0: the walk cannot go on
        {{0x20, 3, 0, 0, 0, 0}, 6, 6},           // ESCAPE b1 = 3
        {{0x3F, 1}, 2, 2},                       // the low five bits of b0 do not matter
        {Escape255(), 510, 510},                 // ESCAPE b1 = 255
        {{0x20, 3, 0, 0, 0}, 5, GPS_RECORD_TRUNCATED},
        {FixFull(3, 0, 0, 1, 1, 1, 1, 1), 17, GPS_RECORD_TRUNCATED},
        {FixIncl(3, 0, 1, 1, 1, 1), 9, GPS_RECORD_TRUNCATED},
        {FixIncm(3, 0, 1, 1, 1, 1), 7, GPS_RECORD_TRUNCATED},
        {FixIncs(3, 0, 1, 1, 1, 1), 5, GPS_RECORD_TRUNCATED},
        {GpioFull(1, 1, 1), 5, GPS_RECORD_TRUNCATED},
        {GpioInc(1, 1), 3, GPS_RECORD_TRUNCATED},
        {{0xE0}, 1, GPS_RECORD_TRUNCATED},
        {{}, 0, GPS_RECORD_TRUNCATED},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Bytes& b = cases[i].bytes;
        State s, before;
        // Work on a copy that ends where the caller says the bytes end, so ASan sees any overread.
        std::vector<uint8_t> exact(b.begin(), b.begin() + static_cast<long>(std::min(b.size(), cases[i].available)));
        // An empty input is passed as a null pointer with length zero, so the decoder must not
        // touch the pointer when no bytes are available.
        EXPECT_EQ(DecodeGpsRecord(exact.empty() ? nullptr : exact.data(), exact.size(), s.fixType, s.flag, s.speed,
                                  s.week, s.second, s.gpioWeek, s.gpioSecond, s.x, s.y, s.z, s.gpio),
                  cases[i].length);
        // Cases expecting 0 or 2 bytes (the stop, and the escape and type-7 records) must leave
        // every output field unchanged.
        if (cases[i].length <= 2) {
            EXPECT_EQ(s, before);
        }
    }
}

// Adding 1 to 0x7FFFFFFF must give INT_MIN and subtracting 1 from INT_MIN must give INT_MAX; the
// increment of 0 keeps the time still.
TEST(DecodeGpsRecord, CoordinatesWrapInsteadOfOverflowing)
{
    State s;
    ASSERT_EQ(Decode(FixFull(3, 0, 0, 1, 1, 0x7FFFFFFF, -0x7FFFFFFF - 1, 0), s), 18);
    ASSERT_EQ(Decode(FixIncl(3, 0, 0, 1, -1, 0), s), 10);
    EXPECT_EQ(s.x, -0x7FFFFFFF - 1);
    EXPECT_EQ(s.y, 0x7FFFFFFF);
}

// 6378137 m is the equatorial radius and 6356752 m the polar radius rounded; each case is checked
// both ways and must come back to exactly the same integers.
TEST(EcefConversion, KnownPointsBothWays)
{
    struct Case {
        int x, y, z;
        double lat, lon;
        int height;
    };
    const Case cases[] = {
        {6378137, 0, 0, 0.0, 0.0, 0},
        {-6378137, 0, 0, 0.0, 180.0, 0},
        {0, 6378137, 0, 0.0, 90.0, 0},
        {0, -6378137, 0, 0.0, -90.0, 0},
        {0, 0, 6356752, 90.0, 0.0, 0},
        {0, 0, -6356852, -90.0, 0.0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z);
        double lat = 99, lon = 99;
        int h = 99;
        EcefToGeodetic(c.x, c.y, c.z, lat, lon, h);
        EXPECT_NEAR(lat, c.lat, 1e-9);
        EXPECT_NEAR(lon, c.lon, 1e-9);
        EXPECT_EQ(h, c.height);
        int x = 0, y = 0, z = 0;
        GeodeticToEcef(c.lat, c.lon, c.height, x, y, z);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(z, c.z);
    }
    // (−X, −Y) lies in the western hemisphere.
    double lat, lon;
    int h;
    // Both negative X and Y place the longitude at -135, not +45, so the quadrant must come from
    // the signs of both coordinates.
    EcefToGeodetic(-4000000, -4000000, 2000000, lat, lon, h);
    EXPECT_NEAR(lon, -135.0, 1e-9);
}

TEST(EcefConversion, RoundTripOverTheGlobe)
{
    for (double lat : {-89.5, -51.2, -0.001, 0.0, 12.3456, 52.370216, 89.9})
        for (double lon : {-179.9, -74.006, 0.0, 4.895168, 100.0, 179.99})
            for (int height : {-400, 0, 37, 8848, 30000}) {
                int x, y, z;
                GeodeticToEcef(lat, lon, height, x, y, z);
                double lat2, lon2;
                int h2;
                EcefToGeodetic(x, y, z, lat2, lon2, h2);
                // One metre of integer rounding is about 1e-5 degrees.
                EXPECT_NEAR(lat2, lat, 2e-5) << lat << "," << lon << "," << height;
                // A metre of east-west error grows in degrees as 1/cos(latitude); 0.0174532... is
                // pi/180, and the 0.01 floor caps the tolerance at 1e-2 degrees near the poles.
                EXPECT_NEAR(lon2, lon, 1e-4 / std::max(0.01, std::cos(lat * 0.017453292519943295)));
                EXPECT_NEAR(h2, height, 1);
            }
}

// The expected values: the earth's centre reads as latitude and longitude 0, a NaN latitude gives
// x = 0, and an over-large height stays at 0x7FFFFFFF instead of overflowing.
TEST(EcefConversion, GarbageCoordinatesStayDefined)
{
    double lat, lon;
    int h;
    EcefToGeodetic(0, 0, 0, lat, lon, h);
    EXPECT_EQ(lat, 0.0);
    EXPECT_EQ(lon, 0.0);
    EcefToGeodetic(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, lat, lon, h);
    EXPECT_TRUE(std::isfinite(lat) && std::isfinite(lon));
    EXPECT_EQ(h, 0x7FFFFFFF);
    int x, y, z;
    GeodeticToEcef(NAN, 0, 0, x, y, z);
    EXPECT_EQ(x, 0);
    GeodeticToEcef(0, 0, 0x7FFFFFFF, x, y, z);
    EXPECT_EQ(x, 0x7FFFFFFF);
}

namespace {
// The offset is in minutes east of UTC and is used because the fifth argument is true; 80 bytes is
// wide enough that the buffer size never causes a failure here.
std::string Local(int week, int second, int offset = 0)
{
    char buffer[80];
    EXPECT_TRUE(FormatGpsTime(buffer, sizeof buffer, week, second, true, offset));
    return buffer;
}
std::string Iso(int week, int second)
{
    char buffer[80];
    EXPECT_TRUE(FormatGpsIsoTime(buffer, sizeof buffer, week, second));
    return buffer;
}

// Sets TZ for the lifetime of the object and re-reads the rules.
class CZone {
public:
    // Records whether TZ was set at all, so the destructor can unset it instead of leaving an
    // empty value; tzset makes the C library reread TZ after each change.
    explicit CZone(const char* tz)
    {
        const char* old = std::getenv("TZ");
        m_HadOld = old != nullptr;
        if (old)
            m_Old = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~CZone()
    {
        if (m_HadOld)
            setenv("TZ", m_Old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_HadOld = false;
    std::string m_Old;
};

int64_t Utc(int year, int month, int day, int hour, int minute)
{
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    // timegm reads the fields as UTC, so the moments in the offset table do not depend on the zone
    // each case installs.
    return timegm(&t);
}
} // namespace

// Week 0, second 0 is 1999-08-22, and week 1024 goes on to 2019-04-07 instead of folding back.
// Offsets in minutes shift the local text only: -330 moves 09:05:07 to 03:35:07 while the ISO text
// stays UTC.
TEST(FormatGpsTime, CalendarTable)
{
    struct Case {
        int week, second, offset;
        const char* local;
        const char* iso;
    };
    const Case cases[] = {
        {18, 518400, 0, "Sat 01 Jan 2000  00:00:00", "2000-01-01T00:00:00Z"},
        {18, 518399, 0, "Fri 31 Dec 1999  23:59:59", "1999-12-31T23:59:59Z"},
        {0, 0, 0, "Sun 22 Aug 1999  00:00:00", "1999-08-22T00:00:00Z"},
        {719, 32707, 0, "Sun 02 Jun 2013  09:05:07", "2013-06-02T09:05:07Z"},
        {1023, 604799, 0, "Sat 06 Apr 2019  23:59:59", "2019-04-06T23:59:59Z"},
        // past the 10-bit rollover: the true date, not January 2000
        {1024, 0, 0, "Sun 07 Apr 2019  00:00:00", "2019-04-07T00:00:00Z"},
        {1279, 345600, 0, "Thu 29 Feb 2024  00:00:00", "2024-02-29T00:00:00Z"},
        {5245, 86399, 0, "Sun 28 Feb 2100  23:59:59", "2100-02-28T23:59:59Z"},
        {5245, 129600, 0, "Mon 01 Mar 2100  12:00:00", "2100-03-01T12:00:00Z"},
        {5555, 0, 0, "Sun 07 Feb 2106  00:00:00", "2106-02-07T00:00:00Z"},
        // exactly 604800 is the next week's Sunday 00:00:00
        {7, 604800, 0, "Sun 17 Oct 1999  00:00:00", "1999-10-17T00:00:00Z"},
        // seconds past the week (a 20-bit field can hold them) count on
        {7, 604800 + 90061, 0, "Mon 18 Oct 1999  01:01:01", "1999-10-18T01:01:01Z"},
        // the local offset carries across midnight, week ends and the year
        {18, 518400, -1, "Fri 31 Dec 1999  23:59:00", "2000-01-01T00:00:00Z"},
        {1023, 604799 - 3599, 60, "Sun 07 Apr 2019  00:00:00", "2019-04-06T23:00:00Z"},
        {719, 32707, -330, "Sun 02 Jun 2013  03:35:07", "2013-06-02T09:05:07Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.week << "/" << c.second << " " << c.offset);
        EXPECT_EQ(Local(c.week, c.second, c.offset), c.local);
        EXPECT_EQ(Iso(c.week, c.second), c.iso);
    }
}

// The ISO text is 20 characters, yet 24 bytes are refused and 25 accepted, so the ISO formatter
// needs at least 25 bytes. A refused call leaves buffer[0] as 'x'.
TEST(FormatGpsTime, BufferSizes)
{
    char buffer[32];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_FALSE(FormatGpsTime(buffer, 24, 719, 32707, true, 0));
    EXPECT_FALSE(FormatGpsIsoTime(buffer, 24, 719, 32707));
    EXPECT_EQ(buffer[0], 'x');
    // The text is 25 characters: with its terminating zero it needs 26 bytes.
    EXPECT_FALSE(FormatGpsTime(buffer, 25, 719, 32707, true, 0));
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_TRUE(FormatGpsTime(buffer, 26, 719, 32707, true, 0));
    EXPECT_STREQ(buffer, "Sun 02 Jun 2013  09:05:07");
    EXPECT_TRUE(FormatGpsIsoTime(buffer, 25, 719, 32707));
    EXPECT_STREQ(buffer, "2013-06-02T09:05:07Z");
    // A year of more than four digits does not fit 26 bytes: nothing is written.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_FALSE(FormatGpsTime(buffer, 26, 0x7FFFFFFF, 0, true, 0));
    EXPECT_EQ(buffer[0], 'x');
}

TEST(FormatGpsTime, UtcShownInTheComputersZone)
{
    // A POSIX rule one hour east of UTC, with summer time from the last Sunday of March to the
    // last Sunday of October at 03:00.
    CZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // 2013-06-02 09:05:07 UTC is summer time: +2 h.
    char b[40];
    ASSERT_TRUE(FormatGpsTime(b, sizeof b, 719, 32707, false, 999));  // the offset argument is not used
    EXPECT_STREQ(b, "Sun 02 Jun 2013  11:05:07");
    // 1999-12-31 23:30 UTC is winter time and already the new year locally.
    ASSERT_TRUE(FormatGpsTime(b, sizeof b, 18, 518400 - 1800, false, 0));
    EXPECT_STREQ(b, "Sat 01 Jan 2000  00:30:00");
}

// Offsets are minutes east of UTC, including half-hour zones: St. John's is -210 in winter and
// -150 in summer.
TEST(GetLocalOffset, FollowsTheZoneRulesWithDaylightSaving)
{
    struct Case {
        const char* tz;
        int64_t moment;
        int offset;
    };
    const Case cases[] = {
        {"UTC", Utc(2023, 7, 1, 12, 0), 0},
        {"Europe/Amsterdam", Utc(2023, 1, 15, 12, 0), 60},
        {"Europe/Amsterdam", Utc(2023, 7, 1, 12, 0), 120},
        // the switch to summer time at 01:00 UTC on the last Sunday of March
        {"Europe/Amsterdam", Utc(2023, 3, 26, 0, 59), 60},
        {"Europe/Amsterdam", Utc(2023, 3, 26, 1, 0), 120},
        {"America/New_York", Utc(2023, 1, 15, 12, 0), -300},
        {"America/New_York", Utc(2023, 7, 1, 12, 0), -240},
        {"America/St_Johns", Utc(2023, 1, 15, 12, 0), -210},
        {"America/St_Johns", Utc(2023, 7, 1, 12, 0), -150},
        {"Asia/Kolkata", Utc(2023, 7, 1, 12, 0), 330},
        {"Australia/Adelaide", Utc(2023, 1, 15, 12, 0), 630},
        {"Australia/Adelaide", Utc(2023, 7, 1, 12, 0), 570},
        // POSIX rules need no zone files
        {"NST+3:30NDT,M3.2.0,M11.1.0", Utc(2023, 7, 1, 12, 0), -150},
        {"NST+3:30NDT,M3.2.0,M11.1.0", Utc(2023, 12, 1, 12, 0), -210},
        {"IST-5:30", Utc(2023, 12, 1, 12, 0), 330},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tz << " " << c.moment);
        CZone zone(c.tz);
        EXPECT_EQ(GetLocalOffset(c.moment), c.offset);
    }
}

TEST(GetLocalOffset, NowUsesTheZone)
{
    // Kolkata keeps no summer time, so the current moment always gives 330.
    CZone zone("Asia/Kolkata");
    EXPECT_EQ(GetLocalOffset(), 330);
}

// Only full records carry a time: a full fix gives its own moment plus the 60-minute offset, and a
// full GPIO record with second 604800 of week 1023 shows as the Sunday starting week 1024.
TEST(FormatGpsRecordTime, FullRecordsOnly)
{
    char b[40];
    Bytes fix = FixFull(3, 0, 0, 719, 32707, 1, 2, 3);
    EXPECT_TRUE(FormatGpsRecordTime(fix.data(), fix.size(), b, sizeof b, true, 60));
    EXPECT_STREQ(b, "Sun 02 Jun 2013  10:05:07");
    Bytes gpio = GpioFull(3, 1023, 604800);
    EXPECT_TRUE(FormatGpsRecordTime(gpio.data(), gpio.size(), b, sizeof b, true, 0));
    EXPECT_STREQ(b, "Sun 07 Apr 2019  00:00:00");
    {
        CZone zone("UTC");
        EXPECT_TRUE(FormatGpsRecordTime(gpio.data(), gpio.size(), b, sizeof b, false, 0));
        EXPECT_STREQ(b, "Sun 07 Apr 2019  00:00:00");
    }

    Bytes incs = FixIncs(3, 0, 1, 0, 0, 0);
    std::strcpy(b, "unchanged");
    // An increment record and a 24-byte buffer both fail without writing, while a full record cut
    // to 10 bytes fails after writing "Unknown packet\n".
    EXPECT_FALSE(FormatGpsRecordTime(incs.data(), incs.size(), b, sizeof b, true, 0));
    EXPECT_STREQ(b, "unchanged");
    EXPECT_FALSE(FormatGpsRecordTime(fix.data(), fix.size(), b, 24, true, 0));
    EXPECT_STREQ(b, "unchanged");
    // A full record cut short by the end of the data cannot be read.
    std::vector<uint8_t> cut(fix.begin(), fix.begin() + 10);
    EXPECT_FALSE(FormatGpsRecordTime(cut.data(), cut.size(), b, sizeof b, true, 0));
    EXPECT_STREQ(b, "Unknown packet\n");
}

TEST(GpsTimeToWeek, PointTimesToWeeks)
{
    struct Case {
        int64_t time;
        int week, second;
    };
    // 935280000 is the Unix second of week 0, second 0; earlier times give negative weeks with a
    // second inside the week. Example: 0 gives week -1547 and second 345600, four days after
    // Sunday, which is Thursday 1970-01-01.
    for (const Case& c : {Case{935280000, 0, 0}, Case{935280000 + 604800, 1, 0},
                          Case{935280000 + 1024LL * 604800 + 5, 1024, 5}, Case{4294967295LL, 5555, 23295},
                          Case{935280000 - 1, -1, 604799}, Case{0, -1547, 345600}}) {
        int w, s;
        GpsTimeToWeek(c.time, w, s);
        EXPECT_EQ(w, c.week) << c.time;
        EXPECT_EQ(s, c.second) << c.time;
    }
    // A zeroed point reads as the start of 1970, not as a date past 2100.
    int w, s;
    GpsTimeToWeek(0, w, s);
    EXPECT_EQ(Iso(w, s), "1970-01-01T00:00:00Z");
}

// Per the rows, a point's phase is its low two bits, and points whose low four bits are all set
// are skipped. Launch is the point just before the first point off the pad, or -1 when the first
// point is already off it or none is. Drogue and main are the first points in phase 2 and 3,
// whatever their order.
TEST(FindGpsWaypoints, PhaseTable)
{
    struct Case {
        std::vector<int> gpio;
        int launch, drogue, main;
    };
    const std::vector<Case> cases = {
        {{}, -1, -1, -1},
        {{0, 0, 0}, -1, -1, -1},
        {{0, 0, 1, 1, 2, 2, 3, 3}, 1, 4, 6},
        {{1, 2, 3}, -1, 1, 2},                  // phase from the first point: no launch point
        {{0, 0x0F, 0x1F, 1, 3, 2}, 2, 5, 4},    // low four bits all set carry no phase
        {{0x0F, 0x0F}, -1, -1, -1},
        {{0x100, 0x104, 0x111, 0x0F, 0x2F, 0x102}, 1, 5, -1},  // higher input bits do not matter
        {{0, 3, 2}, 0, 2, 1},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        std::vector<GpsPoint> points(cases[i].gpio.size());
        for (size_t k = 0; k < points.size(); ++k)
            points[k].Gpio = cases[i].gpio[k];
        const GpsWaypoints w = FindGpsWaypoints(points.data(), static_cast<int>(points.size()));
        EXPECT_EQ(w.Launch, cases[i].launch);
        EXPECT_EQ(w.Drogue, cases[i].drogue);
        EXPECT_EQ(w.Main, cases[i].main);
    }
}
