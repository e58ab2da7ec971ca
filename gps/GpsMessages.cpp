/*
 * Decodes the GPS unit's navigation and tracker messages from big-endian payloads, and converts
 * the navigation's earth-centred coordinates to latitude, longitude and height on WGS-84. Each
 * decoder checks the message id and a minimum length, then reads only what the payload holds. A
 * stated count larger than the bytes sent therefore shortens the result instead of reading past
 * its end.
 */
#include "gps/GpsMessages.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

uint32_t ReadU32(std::span<const uint8_t> p, size_t at)
{
    // Reads big-endian: bytes 12 34 56 78 give 0x12345678. Callers keep at + 3 inside the span.
    return (uint32_t(p[at]) << 24) | (uint32_t(p[at + 1]) << 16) | (uint32_t(p[at + 2]) << 8) | uint32_t(p[at + 3]);
}

int ReadU16(std::span<const uint8_t> p, size_t at) { return (p[at] << 8) | p[at + 1]; }

// Reinterprets the bits as two's complement, so 0xFFFFFFFF reads as -1.
int32_t ReadS32(std::span<const uint8_t> p, size_t at) { return static_cast<int32_t>(ReadU32(p, at)); }

constexpr size_t kNavCountOffset = 28;
constexpr size_t kNavPrnOffset = 29;
constexpr size_t kTrackerFirstBlock = 8;
constexpr size_t kTrackerBlockSize = 15;
constexpr int kMaxAzimuthUnits = 240;    // 360 degrees
constexpr int kMaxElevationUnits = 180;  // 90 degrees

// WGS-84 and the constants of the closed-form conversion.
constexpr double kA = 6378137.0;
constexpr double kB = 6356752.31424518;
constexpr double kE2 = 0.0066943799901;
constexpr double kRadToDeg = 57.29577951307855;
constexpr double kNearCentre = 100000.0;

int RoundToInt(double v)
{
    const double r = std::round(v);  // halves away from zero
    // Values at or beyond int's limits are clamped, since casting an out-of-range double to int is
    // undefined.
    if (r >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (r <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(r);
}

}  // namespace

std::optional<GpsNavigationData> DecodeGpsNavigation(std::span<const uint8_t> payload)
{
    // The size must exceed 28 so the count byte at offset 28 exists; every fixed field lies below
    // it.
    if (payload.size() <= kNavCountOffset || payload[0] != GPS_MSG_NAVIGATION)
        return std::nullopt;
    GpsNavigationData nav;
    nav.x = ReadS32(payload, 1);
    nav.y = ReadS32(payload, 5);
    nav.z = ReadS32(payload, 9);
    // Only the low three bits of byte 19 form the mode.
    nav.mode = payload[19] & 7;
    nav.week = ReadU16(payload, 22);
    nav.timeOfWeek = ReadS32(payload, 24);
    nav.satellitesStated = payload[kNavCountOffset];
    // This is never negative, because the size is at least 29. Example: a stated count of 8 in 34
    // bytes gives 5 PRNs.
    const size_t present = payload.size() - kNavPrnOffset;
    const size_t n = std::min<size_t>(nav.satellitesStated, present);
    nav.prns.reserve(n);
    for (size_t i = 0; i < n; ++i)
        nav.prns.push_back(payload[kNavPrnOffset + i]);
    return nav;
}

std::optional<GpsTrackerData> DecodeGpsTracker(std::span<const uint8_t> payload)
{
    // The first eight bytes hold the id, week, time of week and count byte, so a payload of
    // exactly eight bytes yields no blocks.
    if (payload.size() < kTrackerFirstBlock || payload[0] != GPS_MSG_TRACKER)
        return std::nullopt;
    GpsTrackerData tracker;
    tracker.week = ReadU16(payload, 1);
    tracker.timeOfWeek = ReadS32(payload, 3);
    // Byte 7 states the channel count; the blocks are read by what the payload holds, since a
    // count that promises more blocks than were sent must not lead past the payload's end.
    tracker.blocks = static_cast<int>(
        std::min<size_t>(GPS_TRACKER_CHANNELS, (payload.size() - kTrackerFirstBlock) / kTrackerBlockSize));
    // Example: a 98-byte payload gives (98 - 8) / 15 = 6 blocks, channels 0 to 5.
    for (int c = 0; c < tracker.blocks; ++c) {
        const size_t at = kTrackerFirstBlock + kTrackerBlockSize * static_cast<size_t>(c);
        const int azimuth = payload[at + 1];
        const int elevation = payload[at + 2];
        if (azimuth > kMaxAzimuthUnits || elevation > kMaxElevationUnits) {
            // Each rejected channel sets its own bit, so channel 3 sets 0x0008.
            tracker.rejected = static_cast<uint16_t>(tracker.rejected | (1u << c));
            continue;  // the channel stays empty
        }
        GpsTrackerChannel& ch = tracker.channels[static_cast<size_t>(c)];
        ch.satellite = payload[at];
        ch.azimuthUnits = azimuth;
        ch.elevationUnits = elevation;
        // Units become radians: 240 azimuth units make 2π and 180 elevation units make π/2.
        ch.azimuth = azimuth * 0.026179938779916666;
        ch.elevation = elevation * 0.008726646259972222;
        int sum = 0;
        for (size_t i = 0; i < 10; ++i)
            sum += payload[at + 5 + i];
        // The signal is the mean of the ten bytes from offset 5, rounded half up: a sum of 455
        // gives 46.
        ch.signal = (sum + 5) / 10;
        if (ch.satellite == 0)
            ch = GpsTrackerChannel{};  // an empty channel carries nothing worth keeping
    }
    return tracker;
}

std::optional<GpsGeodetic> GpsEcefToGeodetic(int32_t x, int32_t y, int32_t z)
{
    const double X = x, Y = y, Z = z;
    const double p = std::sqrt(X * X + Y * Y);
    // Points within 100 km of the earth's centre yield no position.
    if (std::sqrt(p * p + Z * Z) < kNearCentre)
        return std::nullopt;
    GpsGeodetic g;
    if (p == 0.0) {
        // On the polar axis the closed form has no longitude (Y / X is 0 / 0).
        g.latitude = Z > 0 ? 90.0 : -90.0;
        g.longitude = 0.0;
        // On the axis, the height is measured from the polar semi-axis kB.
        g.height = std::fabs(Z) - kB;
    } else {
        const double theta = std::atan(Z * kA / (p * kB));
        double lon = std::atan(Y / X) * kRadToDeg;
        // atan only covers -90 to 90 degrees, so for negative X the quadrant is restored: X -1, Y
        // 1 gives -45 + 180 = 135.
        if (X < 0)
            lon += (Y < 0) ? -180.0 : 180.0;
        const double st = std::sin(theta), ct = std::cos(theta);
        const double phi = std::atan((Z + 42841.3115136 * st * st * st) / (p - 42697.67270718 * ct * ct * ct));
        const double sp = std::sin(phi);
        g.latitude = phi * kRadToDeg;
        g.longitude = lon;
        g.height = p / std::cos(phi) - kA / std::sqrt(1.0 - kE2 * sp * sp);
    }
    // A non-finite latitude, longitude or height gives no position at all.
    if (!std::isfinite(g.latitude) || !std::isfinite(g.longitude) || !std::isfinite(g.height))
        return std::nullopt;
    // RoundToInt saturates at int's limits instead of overflowing the cast.
    g.heightMetres = RoundToInt(g.height);
    return g;
}
