#pragma once
// The two messages that the GPS unit sends on its own once a second and that the satellite
// view listens to: navigation data (id 0x02: the fix) and tracker data (id 0x04: what each
// of the twelve receiver channels tracks). Pure functions over a payload whose first byte is
// the message id; multi-byte fields are big-endian.
//
// Payloads come from outside (a real unit, a damaged line that passed the checksum), so every
// field is read only when it lies inside the payload, and values no unit can mean are left out
// rather than drawn somewhere wrong.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

constexpr uint8_t GPS_MSG_NAVIGATION = 0x02;
constexpr uint8_t GPS_MSG_TRACKER = 0x04;
constexpr int GPS_TRACKER_CHANNELS = 12;

// Message 0x02. A unit without a fix yet reports X, Y and Z as 0.
struct GpsNavigationData {
    int32_t x = 0, y = 0, z = 0;  // earth-centred, earth-fixed, metres
    int mode = 0;                 // position mode, bits 0..2 of byte 19 (0: no solution)
    int week = 0;                 // GPS week as the unit counts it
    int32_t timeOfWeek = 0;       // hundredths of a second
    int satellitesStated = 0;     // the count of byte 28 as the unit sent it
    // The PRNs of the satellites in the fix, in message order: the first satellitesStated
    // bytes from offset 29, cut short where the payload ends.
    std::vector<int> prns;
};

// nullopt when the payload is not a 0x02 message or ends before the count of byte 28.
std::optional<GpsNavigationData> DecodeGpsNavigation(std::span<const uint8_t> payload);

// One channel block of message 0x04.
struct GpsTrackerChannel {
    int satellite = 0;       // PRN; 0: the channel is empty and not drawn
    int azimuthUnits = 0;    // as sent, 1.5 degrees each (0..240)
    int elevationUnits = 0;  // as sent, 0.5 degree each (0..180)
    double azimuth = 0.0;    // radians, clockwise from north
    double elevation = 0.0;  // radians above the horizon
    int signal = 0;          // mean of the ten carrier-to-noise values, dB-Hz

    double AzimuthDegrees() const { return azimuthUnits * 1.5; }
    double ElevationDegrees() const { return elevationUnits * 0.5; }
    bool operator==(const GpsTrackerChannel&) const = default;
};

// Message 0x04.
struct GpsTrackerData {
    int week = 0;
    int32_t timeOfWeek = 0;  // hundredths of a second
    // Complete channel blocks in the payload, at most 12; channels from here on were not
    // sent and keep what the view shows.
    int blocks = 0;
    // Blocks whose elevation lies above 90 degrees or whose azimuth lies beyond 360 degrees:
    // their channel is given as empty (bit c for channel c).
    uint16_t rejected = 0;
    std::array<GpsTrackerChannel, GPS_TRACKER_CHANNELS> channels{};
};

// nullopt when the payload is not a 0x04 message or ends before the first channel block.
std::optional<GpsTrackerData> DecodeGpsTracker(std::span<const uint8_t> payload);

// Latitude and longitude (degrees, north and east positive) and height above the WGS-84
// ellipsoid of an earth-centred position.
struct GpsGeodetic {
    double latitude = 0.0;
    double longitude = 0.0;
    double height = 0.0;   // metres, unrounded
    int heightMetres = 0;  // height rounded to the nearest metre, halves away from zero
};

// nullopt ("no position") for (0, 0, 0), which a unit reports before its first fix, and for
// anything within 100 km of the earth's centre: the closed form divides by zero there (within
// about 43 km) and no receiver is that deep. Points on the polar axis have longitude 0.
std::optional<GpsGeodetic> GpsEcefToGeodetic(int32_t x, int32_t y, int32_t z);
