#pragma once
// The board's downlink packets: their layout, check and framing, and the one builder that
// turns a measuring point of a flight record into a packet. The telemetry simulation and the
// overlay board's playback both send what this builder makes, so the two can never disagree
// on the layout.
//
// A frame on the radio is the sync pair 0xFF 0x00 followed by the packet, with every 0xFF
// inside the packet (its check included) followed by a stuffing byte 0x55 that the receiver
// drops.

#include "record/GpsPoint.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CTvexDoc;

enum : uint8_t {
    TELEMETRY_DATA = 1,         // eight channels and the digital inputs
    TELEMETRY_GPS = 2,          // the same plus an earth-centred GPS position
    TELEMETRY_CALIBRATION = 3,  // the four calibration values
};

constexpr size_t kTelemetryMaxPacket = 29;
constexpr uint8_t kTelemetryStuffing = 0x55;

// Total length of a packet of this type, type byte and check included; 0 for an unknown type.
size_t TelemetryPacketLength(uint8_t type);

// Puts the CRC-16/USB of the first length - 2 bytes into the last two, high byte first.
void SealTelemetryPacket(uint8_t* packet, size_t length);
// True when the last two bytes hold the check of the others.
bool TelemetryPacketValid(const uint8_t* packet, size_t length);

// The GPS status byte for a fix type, and the fix type a status byte stands for.
uint8_t TelemetryGpsStatus(int fixType);
int TelemetryFixType(uint8_t status);

// A data packet (type 1, or type 2 when gps is given) for record point `point` (0 = the first
// point of the window) with the given counter: the low bytes and high bits of the eight
// channels (0 for a channel the record does not hold), the low byte of the digital inputs (0
// when not recorded), the GPS position from GeodeticToEcef and its status. Writes the packet,
// check included, to out (kTelemetryMaxPacket bytes) and returns its length; 0 when the point
// lies outside the store.
size_t BuildTelemetryDataPacket(const CTvexDoc& doc, int point, uint16_t counter, const GpsPoint* gps, uint8_t* out);
// The calibration packet (type 3, 16 bytes) of the record's calibration.
size_t BuildTelemetryCalibrationPacket(const CTvexDoc& doc, uint8_t* out);

// Appends sync pair and stuffed packet to out; returns the number of bytes appended.
size_t AppendTelemetryFrame(std::vector<uint8_t>& out, const uint8_t* packet, size_t length);

// The track point a type 2 packet carries while a record is played back: the launch point is
// the first point (before the last) whose inputs are neither 0 nor 15, or the last one; its
// time stands for second 0, and the cursor starts one point before it. AdvanceTo moves on while
// the next point's time, counted from launch, is not past the given flight second.
class CTelemetryGpsCursor {
public:
    explicit CTelemetryGpsCursor(CTvexDoc& doc);
    bool HasTrack() const { return m_Count > 0; }
    void AdvanceTo(int second);
    const GpsPoint* Current() const;
    int Index() const { return m_Index; }

private:
    CTvexDoc& m_Doc;
    int m_Count = 0;
    int m_Index = 0;
    uint32_t m_LaunchTime = 0;
};
