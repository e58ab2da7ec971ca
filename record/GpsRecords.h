#pragma once
// The GPS unit's flash log, earth-centred coordinates and the two ways GPS times are shown.
//
// The log is a stream of variable-length records; the top three bits of the first byte give
// the type. Fix records carry the position as earth-centred, earth-fixed X, Y, Z in metres,
// either in full or as increments to the previous fix; GPIO records carry the board's inputs
// (with the flight phase) and their own time. Weeks count from 1999-08-22 00:00 UTC.

#include "record/GpsPoint.h"

#include <cstddef>
#include <cstdint>
#include <optional>

enum class GpsRecordType : int {
    FIX_INCM = 0,   // 8 bytes: fix header, time increment, 10-bit X, Y, Z increments
    ESCAPE = 1,     // 2 × b1 bytes, skipped; b1 = 0 stops the decoder
    FIX_INCL = 2,   // 10 bytes: fix header, time increment, 16-bit X, Y, Z increments
    GPIO_INC = 3,   // 4 bytes: GPIO state, GPIO time increment
    FIX_FULL = 4,   // 18 bytes: fix header, week and second, 32-bit X, Y, Z
    GPIO_FULL = 5,  // 6 bytes: GPIO state, GPIO week and second
    FIX_INCS = 6,   // 6 bytes: fix header, time increment, 5-bit X, Y, Z increments
    NONE = 7,       // 2 bytes, nothing
};

constexpr int GPS_WEEK_SECONDS = 604800;
// 1999-08-22 00:00 UTC in seconds since 1970: week 0, second 0. Also the "no time yet" value
// of a point being assembled from the log.
constexpr uint32_t GPS_EPOCH_1970 = 935280000u;

// DecodeGpsRecord's answer for a record that does not lie wholly inside the bytes given.
constexpr int GPS_RECORD_TRUNCATED = -1;

inline GpsRecordType GpsRecordTypeOf(uint8_t b0) { return static_cast<GpsRecordType>(b0 >> 5); }

// Decodes the record at bytes[0] of which `available` bytes may be read.
// Returns the record's length in bytes; 0 for an ESCAPE record with b1 = 0, after which the
// log cannot be walked by lengths any more (callers skip 2 bytes); GPS_RECORD_TRUNCATED when
// the record is longer than `available` (nothing is read beyond it and nothing changes).
// The in/out values carry the state from one record to the next: full records overwrite them,
// increment records add to them, and each record touches only the values it carries (fixType,
// flag and speed come with every fix record, gpioState with every GPIO record). A second of
// week that passes 604800 after an increment drops by 604800 and its week goes up by one;
// exactly 604800 stays in its week (the instant is the same; the formatters carry it).
int DecodeGpsRecord(const uint8_t* bytes, size_t available, int& fixType, int& flag, int& speed,
                    int& week, int& secondOfWeek, int& gpioWeek, int& gpioSecond, int& x, int& y,
                    int& z, int& gpioState);

// WGS-84 earth-centred coordinates (metres) to latitude and longitude (degrees) and height
// above the ellipsoid (whole metres). Points on the polar axis, where the closed form has no
// longitude, come out at longitude 0 and latitude ±90 (0 at the centre).
void EcefToGeodetic(int x, int y, int z, double& latitude, double& longitude, int& height);
// The inverse; each coordinate rounded to the nearest metre, halves away from zero.
void GeodeticToEcef(double latitude, double longitude, int height, int& x, int& y, int& z);

// "Sun 02 Jun 2013  09:05:07". alreadyLocal: the time is shifted by offsetMinutes and shown
// as it is; otherwise it is UTC and shown in the computer's local time (GetLocalOffset at that
// moment). Every week, including those past the 10-bit rollover, is shown as its true date.
// false when size < 25 or the text does not fit whole (it is 25 characters plus the
// terminating zero for four-digit years); nothing is written then.
bool FormatGpsTime(char* buffer, size_t size, int week, int secondOfWeek, bool alreadyLocal,
                   int offsetMinutes);
// "2013-06-02T09:05:07Z" in UTC. false when size < 25; nothing is written then.
bool FormatGpsIsoTime(char* buffer, size_t size, int week, int secondOfWeek);
// The time of a FIX_FULL or GPIO_FULL record (at record[0], `available` bytes readable).
// false when size < 25 or the record is of another type; false with "Unknown packet\n" in the
// buffer when the record is cut short. When the time cannot be formatted the buffer holds
// "???" and the answer is true.
bool FormatGpsRecordTime(const uint8_t* record, size_t available, char* buffer, size_t size,
                         bool alreadyLocal, int offsetMinutes);

// Minutes to add to UTC for the computer's local time at the given UTC moment (seconds since
// 1970), or now; daylight saving included. The time-zone rules are read once, on first use
// (a later tzset() picks up a changed TZ). 0 when the computer has no time-zone information.
int GetLocalOffset(std::optional<int64_t> utcSeconds = std::nullopt);

// A point's Time (seconds since 1970 on the GPS scale) as week and second of week. Times
// before 1999-08-22 give negative weeks, so that they too format as their true date.
void GpsTimeToWeek(int64_t time, int& week, int& secondOfWeek);

// The flight-phase waypoints of a track: indices into the points, -1 when not found. Points
// whose Gpio has its low four bits all set carry no phase and are passed over.
struct GpsWaypoints {
    int Launch = -1;  // the point before the first one with a non-zero phase
    int Drogue = -1;  // the first point with phase 2
    int Main = -1;    // the first point with phase 3
};
GpsWaypoints FindGpsWaypoints(const GpsPoint* points, int count);
