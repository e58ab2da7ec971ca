/*
 * Generates the downlink the board's transmitter would send for a flight. The constructor works
 * out how many pad and flight packets the flight yields. Packet lays out one packet by its index
 * (calibration, data or GPS) with its CRC, and Frame adds the sync and the byte stuffing.
 * StartStream fixes the clock origin once; after that, OnTime sends every packet whose
 * tenth-second slot has passed, and NextWakeNs tells the line when the next one is due. Loss and
 * silence are decided for each packet as it falls due, so a dropped packet is never sent later.
 */
#include "sim/SimRadio.h"

#include "sim/SimCrc16.h"
#include "sim/SimLine.h"

#include <cmath>

namespace {

constexpr int64_t kTenthNs = 100000000;

// Big-endian, the byte order of the GPS coordinates; negative values go out as their two's
// complement.
void Put32(std::vector<uint8_t>& p, size_t at, int32_t v)
{
    const uint32_t u = static_cast<uint32_t>(v);
    p[at] = static_cast<uint8_t>(u >> 24);
    p[at + 1] = static_cast<uint8_t>(u >> 16);
    p[at + 2] = static_cast<uint8_t>(u >> 8);
    p[at + 3] = static_cast<uint8_t>(u);
}

// Earth-centred position of a point above the WGS-84 ellipsoid, as the GPS unit reports it.
void ToEcef(double latDeg, double lonDeg, double height, int32_t& x, int32_t& y, int32_t& z)
{
    const double a = 6378137.0, e2 = 6.69437999014e-3;
    const double lat = latDeg * M_PI / 180.0, lon = lonDeg * M_PI / 180.0;
    const double n = a / std::sqrt(1.0 - e2 * std::sin(lat) * std::sin(lat));
    // Rounded to whole metres; positions on or near the Earth stay well inside the int32 range.
    x = static_cast<int32_t>(std::lround((n + height) * std::cos(lat) * std::cos(lon)));
    y = static_cast<int32_t>(std::lround((n + height) * std::cos(lat) * std::sin(lon)));
    z = static_cast<int32_t>(std::lround((n * (1.0 - e2) + height) * std::sin(lat)));
}

} // namespace

CSimRadio::CSimRadio(const CSimRadioOptions& options, CSimFlight flight, const CSimCalibration& calibration)
    : m_Options(options), m_Flight(std::move(flight)), m_Calibration(calibration), m_Random(options.Seed)
{
    const int rate = m_Flight.SampleRate > 0 ? m_Flight.SampleRate : 1;
    const int points = m_Flight.PointCount();
    // Launch: the synthetic flight knows it; a stored flight launches at second 0.
    const int launchAbs = m_Flight.LaunchPoint >= 0 ? m_Flight.LaunchPoint : 0;
    // Counts from the flight's first held point: with launch at point 0, StartSecond -2 and 100
    // points a second it is 200. It is clamped into [0, points], so a launch outside the held
    // seconds still gives a usable index.
    m_LaunchIndex = launchAbs - m_Flight.StartSecond * rate;
    if (m_LaunchIndex < 0)
        m_LaunchIndex = 0;
    if (m_LaunchIndex > points)
        m_LaunchIndex = points;
    // Pad packets are tenths of a second, at least one: 5 seconds give 50.
    m_PadPackets = static_cast<int>(std::lround(options.PadSeconds * 10));
    if (m_PadPackets < 1)
        m_PadPackets = 1;
    // Tenths after launch while the flight has points for them.
    const long long after = points - m_LaunchIndex;
    // Rounded up, so a last partial tenth still gets a packet: 1050 points after launch at 100
    // points a second give 105 packets.
    m_FlightPackets = after > 0 ? static_cast<int>((after * 10 + rate - 1) / rate) : 0;
}

double CSimRadio::GpsHeight(const CSimRadioOptions& options, int tenth)
{
    // One metre of climb per tenth after launch (tenth 50 reports ground plus 50); tenth 0 and pad
    // packets report the ground height.
    return options.GroundHeight + (tenth > 0 ? tenth : 0);
}

std::vector<uint8_t> CSimRadio::Packet(int index) const
{
    const int rate = m_Flight.SampleRate > 0 ? m_Flight.SampleRate : 1;
    const bool pad = index < m_PadPackets;
    const int tenth = pad ? 0 : index - m_PadPackets; // tenths since launch
    std::vector<uint8_t> p;
    // The calibration goes out once a second early on the pad; the last three seconds before
    // launch are data only.
    if (pad && index % 10 == 0 && index < m_PadPackets - 30) {
        // With 50 pad packets only indices 0 and 10 qualify, because 20 is not below 50 - 30. The
        // fields go out little-endian: both sensitivities in four bytes each, the pressure offset
        // and the start acceleration in two.
        p.assign(16, 0);
        p[0] = 3;
        const int32_t cal[4] = {m_Calibration.PressSensitivity, m_Calibration.PressOffset,
                                m_Calibration.AccSensitivity, m_Calibration.StartAcc};
        for (int i = 0; i < 4; ++i)
            p[2 + i] = static_cast<uint8_t>(static_cast<uint32_t>(cal[0]) >> (8 * i));
        p[6] = static_cast<uint8_t>(cal[1]);
        p[7] = static_cast<uint8_t>(static_cast<uint32_t>(cal[1]) >> 8);
        for (int i = 0; i < 4; ++i)
            p[8 + i] = static_cast<uint8_t>(static_cast<uint32_t>(cal[2]) >> (8 * i));
        p[12] = static_cast<uint8_t>(cal[3]);
        p[13] = static_cast<uint8_t>(static_cast<uint32_t>(cal[3]) >> 8);
    } else {
        // The point at this tenth: before launch the pad's last seconds, ending just before it.
        long long point = pad ? m_LaunchIndex - static_cast<long long>(m_PadPackets - index) * rate / 10
                              : m_LaunchIndex + static_cast<long long>(tenth) * rate / 10;
        // Pad index i reads the point (pad - i) tenths before launch: with 50 pad packets at 100
        // points a second, index 0 reads launch minus 500 and index 49 launch minus 10. Points out
        // of range are clamped to the first or last held point.
        const int points = m_Flight.PointCount();
        if (point < 0)
            point = 0;
        if (point >= points)
            point = points - 1;
        // On the pad, GPS comes at indices 5, 15, 25 and so on; in flight at tenths 3, 8, 13 and
        // so on.
        const bool gps = m_Options.Gps && (pad ? index % 10 == 5 : tenth % 5 == 3);
        p.assign(gps ? 29 : 16, 0);
        p[0] = gps ? 2 : 1;
        const int counter = tenth;
        p[1] = static_cast<uint8_t>(counter >> 8);
        p[2] = static_cast<uint8_t>(counter);
        const int words = m_Flight.WordsPerPoint();
        uint16_t high = 0;
        // The low eight bits of each channel go into bytes 3 to 10; bits 8 and 9 go into a 16-bit
        // word, two bits per channel. For example, 0x2A5 on channel 3 puts 0xA5 in byte 6 and 2
        // into bits 6 and 7. A channel the flight does not record sends 0.
        for (int c = 0; c < 8; ++c) {
            const int slot = m_Flight.Slot(c);
            const uint16_t w = slot >= 0 ? m_Flight.Samples[static_cast<size_t>(point) * words + slot] : 0;
            p[3 + c] = static_cast<uint8_t>(w);
            high |= static_cast<uint16_t>(((w >> 8) & 3) << (2 * c));
        }
        p[11] = static_cast<uint8_t>(high);
        p[12] = static_cast<uint8_t>(high >> 8);
        const int digital = m_Flight.Slot(8);
        p[13] = digital >= 0 ? static_cast<uint8_t>(m_Flight.Samples[static_cast<size_t>(point) * words + digital]) : 0;
        if (gps) {
            int32_t x, y, z;
            ToEcef(m_Options.Latitude, m_Options.Longitude, GpsHeight(m_Options, tenth), x, y, z);
            Put32(p, 14, x);
            Put32(p, 18, y);
            Put32(p, 22, z);
            p[26] = 0x58; // 3D fix
        }
    }
    // The last two bytes, left zero by the assign, carry the CRC over everything before them, high
    // byte first.
    const uint16_t crc = SimCrc16Usb(p.data(), p.size() - 2);
    p[p.size() - 2] = static_cast<uint8_t>(crc >> 8);
    p[p.size() - 1] = static_cast<uint8_t>(crc);
    return p;
}

std::vector<uint8_t> CSimRadio::Frame(int index) const
{
    // Every 0xFF inside the packet is followed by 0x55, so 0xFF 0x00 can only appear as this frame
    // start.
    std::vector<uint8_t> frame = {0xFF, 0x00};
    for (uint8_t b : Packet(index)) {
        frame.push_back(b);
        if (b == 0xFF)
            frame.push_back(0x55);
    }
    return frame;
}

size_t CSimRadio::OnInput(CSimLine&, const uint8_t*, size_t length, int64_t)
{
    // The receiver takes no commands; its channel is chosen by the modem lines.
    return length;
}

void CSimRadio::StartStream(int64_t now)
{
    if (m_Started)
        return;
    m_Started = true;
    m_Start = now;
    m_Next = 0;
}

void CSimRadio::OnTime(CSimLine& line, int64_t now)
{
    if (!m_Started)
        return;
    // Catches up on every packet whose slot has passed, however late the call comes. Each packet
    // is stamped with its own slot time rather than now, so the stream never drifts.
    while (m_Next < PacketCount() && m_Start + m_Next * kTenthNs <= now) {
        const int index = m_Next++;
        const double at = index / 10.0;
        const bool silent = m_Options.SilenceAt >= 0 && at >= m_Options.SilenceAt &&
                            at < m_Options.SilenceAt + m_Options.SilenceFor;
        // The loss draw is made whenever PacketLoss is positive, even for packets that are
        // silenced or unheard, so which packets are lost depends only on the seed and the index.
        const bool lost = m_Options.PacketLoss > 0 && m_Random.Chance(m_Options.PacketLoss);
        if (silent || lost || !m_Listening)
            continue;
        const std::vector<uint8_t> frame = Frame(index);
        line.Send(frame.data(), frame.size(), m_Start + index * kTenthNs, true);
    }
}

int64_t CSimRadio::NextWakeNs() const
{
    // -1 means no wake is needed: the stream has not started, or every packet has been sent.
    if (!m_Started || m_Next >= PacketCount())
        return -1;
    return m_Start + m_Next * kTenthNs;
}
