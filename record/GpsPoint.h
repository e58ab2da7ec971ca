#pragma once
#include <cstdint>

// One point of the GPS track. 40 bytes in memory; the data file stores 36 of them (the spare
// word is not kept).
struct GpsPoint {
    double Latitude = 0.0;   // degrees, north positive
    double Longitude = 0.0;  // degrees, east positive
    uint32_t Time = 0;       // seconds since 1970 on the GPS time scale
    int32_t Altitude = 0;    // metres above the WGS-84 ellipsoid
    int32_t Speed = 0;       // km/h, the logger's 10-bit value
    int32_t FixType = 0;     // 0..3
    int32_t Gpio = 0;        // 12-bit board inputs; bits 0..1 the flight phase
    uint32_t Spare = 0;
};
static_assert(sizeof(GpsPoint) == 40, "GpsPoint is 40 bytes in memory");
