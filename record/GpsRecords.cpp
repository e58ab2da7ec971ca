/*
 * Decodes the logger's variable-length GPS records, converts between earth-centred x, y, z and
 * latitude, longitude and height, and formats GPS week times as civil dates. DecodeGpsRecord keeps
 * no state of its own: the caller's int references carry the running fix time, position, GPIO time
 * and state. Full records set these values and incremental records add signed deltas, so records
 * must be decoded in order starting from a full record. Dates come from integer arithmetic on
 * seconds since 1970, with the zone offset from GetLocalOffset. FindGpsWaypoints reads the flight
 * phase from decoded points.
 */
#include "record/GpsRecords.h"

#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

namespace {

// Byte length of each record type. An ESCAPE is twice its second byte long, so its length can be
// 0, and DecodeGpsRecord returns that 0 as it is.
constexpr int RecordLength(GpsRecordType type, uint8_t b1)
{
    switch (type) {
    case GpsRecordType::FIX_INCM: return 8;
    case GpsRecordType::ESCAPE: return 2 * b1;
    case GpsRecordType::FIX_INCL: return 10;
    case GpsRecordType::GPIO_INC: return 4;
    case GpsRecordType::FIX_FULL: return 18;
    case GpsRecordType::GPIO_FULL: return 6;
    case GpsRecordType::FIX_INCS: return 6;
    case GpsRecordType::NONE: return 2;
    }
    return 2;
}

// v taken as a bits-wide two's-complement number.
constexpr int SignExtend(unsigned v, int bits)
{
    // Bits above the width are masked off first. SignExtend(0x3FF, 10) has the sign bit 0x200 set
    // and gives -1; SignExtend(0x10, 5) gives -16.
    const unsigned sign = 1u << (bits - 1);
    const unsigned mask = (1u << bits) - 1;
    v &= mask;
    return (v & sign) ? static_cast<int>(v | ~mask) : static_cast<int>(v);
}

// Multi-byte fields are stored big-endian.
unsigned Be16(const uint8_t* p) { return (unsigned(p[0]) << 8) | p[1]; }

int Be32(const uint8_t* p)
{
    return static_cast<int>((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
}

// Coordinates and weeks wrap like the unit's own 32-bit arithmetic instead of overflowing.
int WrapAdd(int a, int b) { return static_cast<int>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }

// Only one week is taken off; an increment is at most 65535, well under a week. Second 604790 plus
// 20 gives 604810, which becomes second 10 of the next week.
void AddSeconds(int& week, int& second, unsigned increment)
{
    second = WrapAdd(second, static_cast<int>(increment));
    if (second > GPS_WEEK_SECONDS) {
        second -= GPS_WEEK_SECONDS;
        week = WrapAdd(week, 1);
    }
}

// The first two bytes of every fix record: the fix type in bits 3-4 of byte 0, a flag in bit 2,
// and a 10-bit speed from byte 0's low two bits and byte 1.
void FixHeader(const uint8_t* b, int& fixType, int& flag, int& speed)
{
    fixType = (b[0] >> 3) & 3;
    flag = (b[0] >> 2) & 1;
    speed = ((b[0] & 3) << 8) | b[1];
}

// A 10-bit week from byte 2 and the top two bits of byte 3, and a 20-bit second from byte 3's low
// four bits and bytes 4 and 5.
void FullTime(const uint8_t* b, int& week, int& second)
{
    week = b[2] * 4 + (b[3] >> 6);
    second = ((b[3] & 0x0F) << 16) | (b[4] << 8) | b[5];
}

// A double that has to become an int: rounded values beyond the range of int (garbage
// coordinates) are clamped, and a value without meaning gives 0, instead of undefined casts.
int ClampToInt(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return std::numeric_limits<int>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<int>::min();
    // The cast truncates toward zero, so callers add 0.5 themselves when they want rounding.
    return static_cast<int>(v);
}

// Moves the value half a unit away from zero before truncating, so 2.5 gives 3 and -2.5 gives -3.
int RoundHalfAway(double v) { return ClampToInt(v < 0 ? v - 0.5 : v + 0.5); }

constexpr double WGS84_A = 6378137.0;
constexpr double WGS84_B = 6356752.31424518;
constexpr double WGS84_E2 = 0.0066943799901;
constexpr double RAD_TO_DEG = 57.29577951307855;
constexpr double DEG_TO_RAD = 0.017453292519944444;

// Proleptic Gregorian date of a day count since 1970-01-01 (valid far beyond any GPS week).
void CivilFromDays(int64_t days, int64_t& year, int& month, int& day)
{
    // Counts 400-year eras, then the year within the era, then the day within a year that starts
    // in March. January and February therefore belong to the following calendar year, hence the +1
    // below.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

int64_t FloorDiv(int64_t a, int64_t b)
{
    // Rounds toward minus infinity: C++ gives -7 / 2 as -3, and this corrects it to -4.
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

struct CivilTime {
    int64_t year;
    int month, day, hour, minute, second, weekday;
};

CivilTime ToCivil(int64_t secondsSince1970)
{
    CivilTime c{};
    // Floor division keeps rest in 0..86399, so -1 second gives day -1 and 23:59:59 on 1969-12-31.
    const int64_t days = FloorDiv(secondsSince1970, 86400);
    const int64_t rest = secondsSince1970 - days * 86400;
    CivilFromDays(days, c.year, c.month, c.day);
    c.hour = static_cast<int>(rest / 3600);
    c.minute = static_cast<int>(rest % 3600 / 60);
    c.second = static_cast<int>(rest % 60);
    // Counts weekdays from Sunday as 0, matching DAY_NAMES; day 0 gives 4, Thursday.
    c.weekday = static_cast<int>(days + 4 - FloorDiv(days + 4, 7) * 7);  // 1970-01-01 was a Thursday
    return c;
}

int64_t GpsInstant(int week, int secondOfWeek)
{
    // 64-bit arithmetic, so week times the week's seconds cannot overflow.
    return int64_t(GPS_EPOCH_1970) + int64_t(week) * GPS_WEEK_SECONDS + secondOfWeek;
}

// Writes the text only when it fits whole.
template <typename... Args>
bool WriteWhole(char* buffer, size_t size, const char* format, Args... args)
{
    // Formats into a local buffer first, so text too long for buffer is never partly copied; on
    // false, buffer keeps its old contents.
    char text[96];
    const int n = std::snprintf(text, sizeof text, format, args...);
    if (n < 0 || static_cast<size_t>(n) >= size || static_cast<size_t>(n) >= sizeof text)
        return false;
    std::memcpy(buffer, text, static_cast<size_t>(n) + 1);
    return true;
}

const char* const DAY_NAMES[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const MONTH_NAMES[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

int DecodeGpsRecord(const uint8_t* b, size_t available, int& fixType, int& flag, int& speed, int& week,
                    int& secondOfWeek, int& gpioWeek, int& gpioSecond, int& x, int& y, int& z, int& gpioState)
{
    // While the record is incomplete, returns GPS_RECORD_TRUNCATED and leaves every output
    // unchanged. Otherwise it returns the record's length, which the caller uses to step to the
    // next record.
    if (b == nullptr || available < 2)
        return GPS_RECORD_TRUNCATED;
    const GpsRecordType type = GpsRecordTypeOf(b[0]);
    const int length = RecordLength(type, b[1]);
    if (static_cast<size_t>(length) > available)
        return GPS_RECORD_TRUNCATED;

    switch (type) {
    case GpsRecordType::FIX_INCM:
        FixHeader(b, fixType, flag, speed);
        AddSeconds(week, secondOfWeek, Be16(b + 2));
        // Delta records move the running x, y and z with wrapping addition. The 10-bit z delta is
        // split: its high four bits are in bits 2-5 of byte 6, its low six in the top bits of byte
        // 4.
        x = WrapAdd(x, SignExtend(((b[4] & 3u) << 8) | b[5], 10));
        y = WrapAdd(y, SignExtend(((b[6] & 3u) << 8) | b[7], 10));
        z = WrapAdd(z, SignExtend(((b[6] & 0x3Cu) << 4) | (b[4] >> 2), 10));
        break;
    case GpsRecordType::ESCAPE:
        break;
    case GpsRecordType::FIX_INCL:
        FixHeader(b, fixType, flag, speed);
        AddSeconds(week, secondOfWeek, Be16(b + 2));
        x = WrapAdd(x, SignExtend(Be16(b + 4), 16));
        y = WrapAdd(y, SignExtend(Be16(b + 6), 16));
        z = WrapAdd(z, SignExtend(Be16(b + 8), 16));
        break;
    case GpsRecordType::GPIO_INC:
        // GPIO records carry their own time in gpioWeek and gpioSecond, apart from the fix time;
        // the state is 12 bits.
        gpioState = ((b[0] & 0x0F) << 8) | b[1];
        AddSeconds(gpioWeek, gpioSecond, Be16(b + 2));
        break;
    case GpsRecordType::FIX_FULL:
        FixHeader(b, fixType, flag, speed);
        FullTime(b, week, secondOfWeek);
        // A full record replaces the position and time outright, so the deltas that follow start
        // again from exact values.
        x = Be32(b + 6);
        y = Be32(b + 10);
        z = Be32(b + 14);
        break;
    case GpsRecordType::GPIO_FULL:
        gpioState = ((b[0] & 0x0F) << 8) | b[1];
        FullTime(b, gpioWeek, gpioSecond);
        break;
    case GpsRecordType::FIX_INCS:
        FixHeader(b, fixType, flag, speed);
        AddSeconds(week, secondOfWeek, Be16(b + 2));
        // 5-bit deltas, each in -16..15 per axis.
        x = WrapAdd(x, SignExtend(b[5] & 0x1Fu, 5));
        y = WrapAdd(y, SignExtend(((b[4] & 3u) << 3) | (b[5] >> 5), 5));
        z = WrapAdd(z, SignExtend((b[4] >> 2) & 0x1Fu, 5));
        break;
    // ESCAPE and NONE records change nothing; only their length is returned.
    case GpsRecordType::NONE:
        break;
    }
    return length;
}

void EcefToGeodetic(int x, int y, int z, double& latitude, double& longitude, int& height)
{
    const double X = x, Y = y, Z = z;
    const double p = std::sqrt(X * X + Y * Y);
    if (p == 0.0) {
        // On the polar axis the closed form divides zero by zero.
        longitude = 0.0;
        latitude = Z > 0 ? 90.0 : (Z < 0 ? -90.0 : 0.0);
        // At a pole, the height is the distance along the axis minus WGS84_B, rounded half up.
        height = ClampToInt(std::fabs(Z) - WGS84_B + 0.5);
        return;
    }
    const double theta = std::atan(Z * WGS84_A / (p * WGS84_B));
    // atan gives -90..90; for X < 0, half a turn is added or taken off to cover the full circle. X
    // = -1, Y = 1 gives -45 + 180 = 135.
    double lon = std::atan(Y / X) * RAD_TO_DEG;
    if (X < 0)
        lon += (Y < 0) ? -180.0 : 180.0;
    const double st = std::sin(theta), ct = std::cos(theta);
    const double phi = std::atan((Z + 42841.3115136 * st * st * st) / (p - 42697.67270718 * ct * ct * ct));
    const double sp = std::sin(phi);
    longitude = lon;
    latitude = phi * RAD_TO_DEG;
    // Rounded half up to a whole unit; clamping keeps a far-off position from an undefined cast.
    height = ClampToInt(p / std::cos(phi) - WGS84_A / std::sqrt(1.0 - WGS84_E2 * sp * sp) + 0.5);
}

void GeodeticToEcef(double latitude, double longitude, int height, int& x, int& y, int& z)
{
    const double phi = latitude * DEG_TO_RAD;
    const double lambda = longitude * DEG_TO_RAD;
    const double sp = std::sin(phi);
    const double n = WGS84_A / std::sqrt(1.0 - WGS84_E2 * sp * sp);
    const double h = height;
    // Each axis is rounded half away from zero to the whole units the records store.
    x = RoundHalfAway((n + h) * std::cos(phi) * std::cos(lambda));
    y = RoundHalfAway((n + h) * std::cos(phi) * std::sin(lambda));
    z = RoundHalfAway((n * 0.9933056200098589 + h) * sp);
}

bool FormatGpsTime(char* buffer, size_t size, int week, int secondOfWeek, bool alreadyLocal, int offsetMinutes)
{
    // Too small a buffer is refused before any work, and WriteWhole refuses again if the finished
    // text does not fit.
    if (buffer == nullptr || size < 25)
        return false;
    // The instant itself, carried across weeks as far as it goes: the 10-bit week of the log
    // rolled over in 2019, and a second of week of 604800 or more is already the next week.
    int64_t t = GpsInstant(week, secondOfWeek);
    // With alreadyLocal, the given offset is used as is. Otherwise the system zone's offset at
    // that very instant is used, so daylight saving follows the date shown.
    t += alreadyLocal ? int64_t(offsetMinutes) * 60 : int64_t(GetLocalOffset(t)) * 60;
    const CivilTime c = ToCivil(t);
    return WriteWhole(buffer, size, "%s %02d %s %04lld  %02d:%02d:%02d", DAY_NAMES[c.weekday], c.day,
                      MONTH_NAMES[c.month - 1], static_cast<long long>(c.year), c.hour, c.minute, c.second);
}

bool FormatGpsIsoTime(char* buffer, size_t size, int week, int secondOfWeek)
{
    if (buffer == nullptr || size < 25)
        return false;
    const CivilTime c = ToCivil(GpsInstant(week, secondOfWeek));
    return WriteWhole(buffer, size, "%lld-%02d-%02dT%02d:%02d:%02dZ", static_cast<long long>(c.year), c.month,
                      c.day, c.hour, c.minute, c.second);
}

bool FormatGpsRecordTime(const uint8_t* record, size_t available, char* buffer, size_t size, bool alreadyLocal,
                         int offsetMinutes)
{
    // Only full records carry an absolute time; incremental ones depend on earlier records and are
    // refused.
    if (buffer == nullptr || size < 25 || record == nullptr || available < 1)
        return false;
    const GpsRecordType type = GpsRecordTypeOf(record[0]);
    if (type != GpsRecordType::FIX_FULL && type != GpsRecordType::GPIO_FULL)
        return false;
    int fixType = 0, flag = 0, speed = 0, week = 0, second = 0, gpioWeek = 0, gpioSecond = 0;
    int x = 0, y = 0, z = 0, gpio = 0;
    if (DecodeGpsRecord(record, available, fixType, flag, speed, week, second, gpioWeek, gpioSecond, x, y, z,
                        gpio) <= 0) {
        std::snprintf(buffer, size, "Unknown packet\n");
        return false;
    }
    const bool fix = type == GpsRecordType::FIX_FULL;
    if (!FormatGpsTime(buffer, size, fix ? week : gpioWeek, fix ? second : gpioSecond, alreadyLocal,
                       offsetMinutes))
        std::snprintf(buffer, size, "???");
    return true;
}

int GetLocalOffset(std::optional<int64_t> utcSeconds)
{
    static std::once_flag rulesRead;
    // tzset runs once for the process, even when several threads call at once.
    std::call_once(rulesRead, [] { tzset(); });
    time_t t;
    if (utcSeconds) {
        // An instant that time_t cannot hold gives an offset of 0.
        if (*utcSeconds > std::numeric_limits<time_t>::max() || *utcSeconds < std::numeric_limits<time_t>::min())
            return 0;
        t = static_cast<time_t>(*utcSeconds);
    } else {
        t = time(nullptr);
    }
    struct tm local {};
    if (localtime_r(&t, &local) == nullptr)
        return 0;
    // tm_gmtoff is in seconds east of UTC, so 19800 gives 330 minutes.
    return static_cast<int>(local.tm_gmtoff / 60);
}

void GpsTimeToWeek(int64_t time, int& week, int& secondOfWeek)
{
    const int64_t since = time - int64_t(GPS_EPOCH_1970);
    // Floor division keeps secondOfWeek within the week even before the GPS epoch, where the week
    // becomes negative.
    const int64_t w = FloorDiv(since, GPS_WEEK_SECONDS);
    week = static_cast<int>(w);
    secondOfWeek = static_cast<int>(since - w * GPS_WEEK_SECONDS);
}

GpsWaypoints FindGpsWaypoints(const GpsPoint* points, int count)
{
    GpsWaypoints w;
    bool launched = false;
    for (int i = 0; i < count && points != nullptr; ++i) {
        const int gpio = points[i].Gpio;
        // A point with all four low GPIO bits set is passed over entirely; it counts neither as
        // launch nor toward any phase.
        if ((gpio & 0x0F) == 0x0F)
            continue;
        const int phase = gpio & 3;
        if (phase != 0 && !launched) {
            launched = true;
            // Launch is the point just before the first non-zero phase: -1 when that is the first
            // point examined.
            w.Launch = i - 1;
        }
        // Drogue and Main take the first point of phase 2 and phase 3. Once set to a non-negative
        // index, later points of the same phase leave them unchanged.
        if (phase == 2 && w.Drogue < 0)
            w.Drogue = i;
        if (phase == 3 && w.Main < 0)
            w.Main = i;
    }
    return w;
}
