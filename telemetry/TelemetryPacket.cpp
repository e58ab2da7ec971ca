/*
 * Builds and checks the packets of the telemetry downlink. A data packet carries a type byte and a
 * 16-bit counter. Next come eight channel low bytes, the channels' bits 8 and 9 packed into two
 * bytes, and the digital inputs' low byte. A GPS packet adds three big-endian coordinates and a
 * status byte. Every packet ends with a two-byte checksum. AppendTelemetryFrame adds the frame
 * header and byte stuffing. CTelemetryGpsCursor walks the record's GPS track by seconds since
 * launch.
 */
#include "telemetry/TelemetryPacket.h"

#include "download/FlashUnpack.h"
#include "record/GpsRecords.h"
#include "record/TvexDoc.h"

#include <cmath>

// The lengths include the type byte and the checksum. An unknown type gives 0.
size_t TelemetryPacketLength(uint8_t type)
{
    switch (type) {
    case TELEMETRY_DATA:
    case TELEMETRY_CALIBRATION:
        return 16;
    case TELEMETRY_GPS:
        return 29;
    default:
        return 0;
    }
}

void SealTelemetryPacket(uint8_t* packet, size_t length)
{
    // The checksum covers every byte but the last two and is stored high byte first.
    const uint16_t crc = Crc16Usb(packet, length - 2);
    packet[length - 2] = static_cast<uint8_t>(crc >> 8);
    packet[length - 1] = static_cast<uint8_t>(crc);
}

bool TelemetryPacketValid(const uint8_t* packet, size_t length)
{
    // A packet shorter than three bytes cannot hold a type and a checksum, so it is rejected.
    if (length < 3)
        return false;
    const uint16_t crc = Crc16Usb(packet, length - 2);
    return packet[length - 2] == static_cast<uint8_t>(crc >> 8) && packet[length - 1] == static_cast<uint8_t>(crc);
}

uint8_t TelemetryGpsStatus(int fixType)
{
    switch (fixType) {
    case 0:
        return 0x20;
    case 1:
        return 0x30;
    case 2:
        return 0x40;
    case 3:
        return 0x58;
    default:
        return 0x00;
    }
}

int TelemetryFixType(uint8_t status)
{
    // Only the high nibble and bit 3 decide. Under 0x30 gives 0, exactly 0x30 gives 1, and 0x50 or
    // more with bit 3 set gives 3. TelemetryGpsStatus(3) is 0x58, which maps back to 3.
    const int high = status & 0xF0;
    if (high < 0x30)
        return 0;
    if (high == 0x30)
        return 1;
    if (high >= 0x50 && (status & 0x08))
        return 3;
    return 2;
}

namespace {

void PutBigEndian32(uint8_t* p, int32_t value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

void PutLittleEndian(uint8_t* p, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// x + 0.5 truncated toward zero, kept inside what the field can carry.
long long Scaled(double x)
{
    // Rounds half up by truncation, so 2.5 gives 3 and -2.7 gives -2. A NaN fails both comparisons
    // and gives the lowest value.
    const double v = std::trunc(x + 0.5);
    if (!(v > -2147483648.0))
        return -2147483647LL - 1;
    if (!(v < 2147483647.0))
        return 2147483647LL;
    return static_cast<long long>(v);
}

} // namespace

size_t BuildTelemetryDataPacket(const CTvexDoc& doc, int point, uint16_t counter, const GpsPoint* gps, uint8_t* out)
{
    const int n = doc.GetWordsPerPoint();
    // The point's whole row of n two-byte words must lie inside the sample buffer. With n = 10,
    // point 99 needs 2000 bytes.
    if (point < 0 || n <= 0 ||
        (static_cast<long long>(point) + 1) * n * 2 > static_cast<long long>(doc.GetSampleCapacity()))
        return 0;
    const uint16_t* words = doc.GetSamples() + static_cast<size_t>(point) * n;
    const uint8_t type = gps ? TELEMETRY_GPS : TELEMETRY_DATA;
    const size_t length = TelemetryPacketLength(type);
    out[0] = type;
    out[1] = static_cast<uint8_t>(counter >> 8);
    out[2] = static_cast<uint8_t>(counter);
    uint16_t high = 0;
    // A channel that is off sends 0. Channel c's low byte goes to byte 3 + c, and its bits 8 and 9
    // go to bits 2c and 2c+1 of high. For example, word 0x2A5 on channel 2 gives byte 5 = 0xA5 and
    // bits 4 and 5 = 10.
    for (int c = 0; c < 8; ++c) {
        const int slot = doc.GetConfig().GetChannel(c) ? doc.GetChannelSlot(c) : -1;
        const uint16_t w = slot >= 0 ? words[slot] : 0;
        out[3 + c] = static_cast<uint8_t>(w);
        high |= static_cast<uint16_t>(((w >> 8) & 3) << (2 * c));
    }
    out[11] = static_cast<uint8_t>(high);
    out[12] = static_cast<uint8_t>(high >> 8);
    const int digital = doc.GetConfig().GetDigitalInputs() ? doc.GetChannelSlot(SLOT_DIGITAL) : -1;
    // Only the low byte of the digital word is sent.
    out[13] = digital >= 0 ? static_cast<uint8_t>(words[digital]) : 0;
    if (gps) {
        int x = 0, y = 0, z = 0;
        // The coordinates go big-endian at offsets 14, 18 and 22, and the status at 26, which
        // leaves 27 and 28 for the checksum.
        GeodeticToEcef(gps->Latitude, gps->Longitude, gps->Altitude, x, y, z);
        PutBigEndian32(out + 14, x);
        PutBigEndian32(out + 18, y);
        PutBigEndian32(out + 22, z);
        out[26] = TelemetryGpsStatus(gps->FixType);
    }
    SealTelemetryPacket(out, length);
    return length;
}

size_t BuildTelemetryCalibrationPacket(const CTvexDoc& doc, uint8_t* out)
{
    out[0] = TELEMETRY_CALIBRATION;
    out[1] = doc.GetHardwareMajor() == 4 && doc.GetHardwareMinor() > 0 ? 1 : 0;
    // The calibration fields are little-endian. The pressure offset and start acceleration keep
    // only their low two bytes.
    PutLittleEndian(out + 2, static_cast<uint32_t>(Scaled(doc.GetPressSensitivity() * 1000.0)), 4);
    PutLittleEndian(out + 6, static_cast<uint32_t>(Scaled(doc.GetPressOffset() * 10.0)), 2);
    PutLittleEndian(out + 8, static_cast<uint32_t>(Scaled(doc.GetAccSensitivity() * 1000.0)), 4);
    PutLittleEndian(out + 12, static_cast<uint32_t>(Scaled(doc.GetStartAcc() * 1000.0)), 2);
    SealTelemetryPacket(out, 16);
    return 16;
}

size_t AppendTelemetryFrame(std::vector<uint8_t>& out, const uint8_t* packet, size_t length)
{
    const size_t before = out.size();
    // The header FF 00 comes first, and every FF in the packet is followed by the stuffing byte.
    // The return value counts all bytes added, so a 16-byte packet with one FF gives 19.
    out.push_back(0xFF);
    out.push_back(0x00);
    for (size_t i = 0; i < length; ++i) {
        out.push_back(packet[i]);
        if (packet[i] == 0xFF)
            out.push_back(kTelemetryStuffing);
    }
    return out.size() - before;
}

CTelemetryGpsCursor::CTelemetryGpsCursor(CTvexDoc& doc) : m_Doc(doc), m_Count(doc.GetGpsCount())
{
    if (m_Count <= 0)
        return;
    // Launch is the first point before the last whose Gpio is neither 0 nor 15. If there is none,
    // the last point is used. The cursor starts one point before launch.
    int launch = m_Count - 1;
    for (int i = 0; i < m_Count - 1; ++i) {
        const int gpio = doc.GetGpsPoint(i)->Gpio;
        if (gpio != 0 && gpio != 15) {
            launch = i;
            break;
        }
    }
    m_LaunchTime = doc.GetGpsPoint(launch)->Time;
    m_Index = launch > 0 ? launch - 1 : 0;
}

void CTelemetryGpsCursor::AdvanceTo(int second)
{
    // Moves forward while the next point's time since launch is at most second. With points at
    // launch +0, +1 and +2 s, second 1 stops on the +1 s point.
    while (m_Index < m_Count - 1 &&
           static_cast<int32_t>(m_Doc.GetGpsPoint(m_Index + 1)->Time - m_LaunchTime) <= second)
        ++m_Index;
}

const GpsPoint* CTelemetryGpsCursor::Current() const
{
    // Null when the record has no GPS points.
    return m_Count > 0 ? m_Doc.GetGpsPoint(m_Index) : nullptr;
}
