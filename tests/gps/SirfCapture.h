#pragma once
// A few seconds of a real receiver's binary output, as payloads (first byte the message id),
// written field by field from the receiver's published message layouts: each message is
// appended in the documented field order with the documented sizes and scale factors, so
// that no offset of the decoder under test is reused here. The unit streams more than the
// view reads (clock status, CPU throughput, geodetic navigation data); those are in the
// capture too, as they come on the line, and must change nothing.
//
// The receiver stands at 52.1 N, 5.2 E, 45 m above the ellipsoid (ECEF 3910055, 355843,
// 5009682, rounded to whole metres), in GPS week 496 as the unit counts it (Feb 2009).

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace sirf_capture {

class Writer {
public:
    explicit Writer(uint8_t id) { m_Bytes.push_back(id); }
    Writer& U8(unsigned v) { m_Bytes.push_back(static_cast<uint8_t>(v)); return *this; }
    Writer& U16(unsigned v) { return U8(v >> 8).U8(v); }
    Writer& S16(int v) { return U16(static_cast<uint16_t>(v)); }
    Writer& U32(uint32_t v) { return U16(v >> 16).U16(v & 0xFFFF); }
    Writer& S32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    std::vector<uint8_t> Bytes() const { return m_Bytes; }

private:
    std::vector<uint8_t> m_Bytes;
};

// Measure Navigation Data Out, 41 bytes: X, Y, Z (m, signed 32), vX, vY, vZ (m/s × 8, signed
// 16), Mode 1, HDOP (× 5), Mode 2, GPS week, GPS TOW (s × 100), SVs in fix, CH1..CH12 PRN.
inline std::vector<uint8_t> NavigationData(int32_t x, int32_t y, int32_t z, int mode1, unsigned week, uint32_t tow100,
                                           std::initializer_list<int> prns)
{
    Writer w(0x02);
    w.S32(x).S32(y).S32(z).S16(1).S16(-2).S16(0).U8(mode1).U8(6).U8(0).U16(week).U32(tow100);
    w.U8(static_cast<unsigned>(prns.size()));
    int filled = 0;
    for (int prn : prns) {
        w.U8(static_cast<unsigned>(prn));
        ++filled;
    }
    for (; filled < 12; ++filled)
        w.U8(0);
    return w.Bytes();
}

struct Channel {
    int sv, az, el, state;  // az in degrees × 2/3, el in degrees × 2 (the layout's units)
    std::initializer_list<int> cn0;
};

// Measured Tracker Data Out, 188 bytes: GPS week, GPS TOW (s × 100), Chans (12), then per
// channel SV id, Azimuth, Elev, State (16 bits), C/N0 1..10.
inline std::vector<uint8_t> TrackerData(unsigned week, uint32_t tow100, std::initializer_list<Channel> channels)
{
    Writer w(0x04);
    w.U16(week).U32(tow100).U8(12);
    int n = 0;
    for (const Channel& c : channels) {
        w.U8(static_cast<unsigned>(c.sv)).U8(static_cast<unsigned>(c.az)).U8(static_cast<unsigned>(c.el)).U16(static_cast<unsigned>(c.state));
        for (int v : c.cn0)
            w.U8(static_cast<unsigned>(v));
        ++n;
    }
    for (; n < 12; ++n) {
        w.U8(0).U8(0).U8(0).U16(0);
        for (int i = 0; i < 10; ++i)
            w.U8(0);
    }
    return w.Bytes();
}

// Clock Status Data, 20 bytes; CPU Throughput, 9 bytes; Geodetic Navigation Data, 91 bytes.
inline std::vector<uint8_t> ClockStatus(unsigned week, uint32_t tow100)
{
    Writer w(0x07);
    w.U16(week).U32(tow100).U8(8).U32(94315).U32(96734).U32(tow100 * 10);
    return w.Bytes();
}
inline std::vector<uint8_t> CpuThroughput()
{
    Writer w(0x09);
    w.U16(0x0021).U16(0x0007).U16(0x0004).U16(0x0183);
    return w.Bytes();
}
inline std::vector<uint8_t> GeodeticNavigation()
{
    Writer w(0x29);
    for (int i = 0; i < 90; ++i)
        w.U8(static_cast<unsigned>(i * 7));
    return w.Bytes();
}

constexpr unsigned kWeek = 496;
constexpr uint32_t kTow = 31390000;  // Wednesday 15:11:40 in hundredths

// Three seconds: before the first fix (the position still 0, 0, 0), then two with a fix.
inline std::vector<std::vector<uint8_t>> Capture()
{
    // Channel states: 0xBF acquired, locked, ephemeris; 0x01 searching.
    const std::initializer_list<Channel> sky = {
        {23, 210, 96, 0xBF, {45, 45, 46, 45, 44, 45, 45, 46, 45, 45}},  // az 315, el 48
        {13, 60, 130, 0xBF, {47, 48, 48, 47, 47, 48, 47, 48, 48, 47}},  // az 90, el 65
        {4, 130, 20, 0xBF, {33, 32, 33, 34, 33, 33, 32, 33, 33, 33}},   // az 195, el 10
        {10, 0, 180, 0xBF, {49, 49, 49, 49, 49, 49, 49, 49, 49, 49}},   // straight above
        {25, 162, 54, 0xBF, {41, 40, 41, 41, 40, 41, 41, 40, 41, 41}},  // az 243, el 27
        {2, 23, 8, 0x01, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},               // low, not yet heard
        {16, 100, 150, 0xBF, {44, 44, 45, 44, 44, 45, 44, 44, 45, 44}}, // az 150, el 75
    };
    return {
        ClockStatus(kWeek, kTow), TrackerData(kWeek, kTow, sky), NavigationData(0, 0, 0, 0, kWeek, kTow, {}),
        CpuThroughput(),
        ClockStatus(kWeek, kTow + 100), TrackerData(kWeek, kTow + 100, sky),
        NavigationData(3910055, 355843, 5009682, 4, kWeek, kTow + 100, {23, 13, 4, 10, 25, 16}),
        CpuThroughput(), GeodeticNavigation(),
        ClockStatus(kWeek, kTow + 200), TrackerData(kWeek, kTow + 200, sky),
        NavigationData(3910056, 355842, 5009681, 4, kWeek, kTow + 200, {23, 13, 10, 25, 16}),
        CpuThroughput(), GeodeticNavigation(),
    };
}

}  // namespace sirf_capture
