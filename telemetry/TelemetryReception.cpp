/*
 * Turns the downlink byte stream into stored packets. Feed runs a per-byte state machine that
 * hunts for the sync pair, collects bytes and drops stuffing, then hands each complete packet to
 * Packet, which checks it and sends calibration to the record and data to DataPacket. DataPacket
 * maps the counter to a time index, stores pad points through StorePad and flight points with
 * interpolation, and passes positions to GpsPart. Start must run before the first Feed; Finish
 * cuts the window and the track.
 */
#include "telemetry/TelemetryReception.h"

#include "config/BoardConfig.h"
#include "record/GpsRecords.h"
#include "telemetry/TelemetryPacket.h"

#include <algorithm>
#include <climits>
#include <ctime>
#include <vector>

namespace {

constexpr long long kGpsEpoch2000 = 946684800; // 2000-01-01, the base before any pad GPS packet

int32_t BigEndian32(const uint8_t* p)
{
    return static_cast<int32_t>((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
}

uint32_t LittleEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

int16_t LittleEndian16(const uint8_t* p)
{
    return static_cast<int16_t>(uint16_t(p[0]) | (uint16_t(p[1]) << 8));
}

} // namespace

CTelemetryReception::Clock CTelemetryReception::SystemClock()
{
    Clock clock;
    clock.UtcNow = [] { return static_cast<long long>(std::time(nullptr)); };
    // tm_gmtoff counts seconds east of UTC, so 3600 gives 60; a failed conversion gives an offset
    // of 0.
    clock.LocalOffsetMinutes = [](long long utc) {
        const std::time_t t = static_cast<std::time_t>(utc);
        std::tm local {};
        if (!localtime_r(&t, &local))
            return 0;
        return static_cast<int>(local.tm_gmtoff / 60);
    };
    return clock;
}

CTelemetryReception::CTelemetryReception(CTvexDoc& doc, Clock clock) : m_Doc(doc), m_Clock(std::move(clock))
{
    // An incomplete clock is replaced whole, so no call reaches an empty std::function.
    if (!m_Clock.UtcNow || !m_Clock.LocalOffsetMinutes)
        m_Clock = SystemClock();
}

void CTelemetryReception::Start()
{
    // The live record: every channel and the inputs, ten points a second.
    CBoardConfig config;
    config.Clear(true);
    for (int c = 0; c < 8; ++c)
        config.SetChannel(c, true);
    config.SetDigitalInputs(true);
    config.SetSampleRate(10);
    char line[256];
    if (config.FormatMain(line, sizeof line))
        m_Doc.SetConfiguration(line);
    m_Doc.ClearSamples();
    m_Doc.ResetTimeRange(-1);
    m_Doc.ExtendTo(59);
    m_Doc.TruncateGpsPoints(0);

    m_State = -1;
    m_AfterFF = false;
    m_Length = 0;
    std::fill(std::begin(m_Previous), std::end(m_Previous), uint16_t(0));
    // -21 lies below any first time index, so the first data packet is never dropped as older than
    // the last.
    m_LastTimeIndex = -21;
    m_PadIndex = 0;
    m_TimeBase = 0;
    m_GpsBaseTime = kGpsEpoch2000;
    m_GpsIndex = -1;
    m_GpsLastSecond = -1;
    m_NextExtendPoint = 600;
    m_LastPoint = -1;
    m_PacketCount = m_BadCount = 0;
    m_ErrorFlag = false;
    m_SoundCounter = 0;
    m_GoodTotal = m_DroppedTotal = 0;
}

void CTelemetryReception::Feed(const uint8_t* data, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = data[i];
        if (m_State < 0) {
            // Hunting for the sync pair.
            if (m_AfterFF && b == 0x00) {
                m_State = 0;
                m_Length = 0;
                m_AfterFF = false;
            } else {
                m_AfterFF = b == 0xFF;
            }
            continue;
        }
        // Any byte after a data 0xFF is dropped, not only 0x55; 0x00 instead discards the partial
        // packet and starts a new one.
        if (m_AfterFF) {
            // The byte after a data 0xFF: the sender's stuffing, or a new sync.
            m_AfterFF = false;
            if (b == 0x00) {
                m_State = 0;
                m_Length = 0;
            }
            continue;
        }
        m_Packet[m_State++] = b;
        m_AfterFF = b == 0xFF;
        if (m_State == 1) {
            m_Length = TelemetryPacketLength(b);
            if (m_Length == 0) {
                m_State = -1;
                m_AfterFF = false;
                continue;
            }
        }
        if (static_cast<size_t>(m_State) == m_Length) {
            // The stuffing byte after a final 0xFF is skipped by the hunt.
            m_State = -1;
            m_AfterFF = false;
            Packet();
        }
    }
}

void CTelemetryReception::Packet()
{
    ++m_PacketCount;
    if (!TelemetryPacketValid(m_Packet, m_Length)) {
        ++m_BadCount;
        m_ErrorFlag = true;
    } else {
        ++m_GoodTotal;
        if (m_Packet[0] == TELEMETRY_CALIBRATION) {
            // The calibration fields start at byte 2 and are scaled: a raw pressure sensitivity of
            // 12345 becomes 12.345.
            const int32_t pressSensitivity = static_cast<int32_t>(LittleEndian32(m_Packet + 2));
            const int16_t pressOffset = LittleEndian16(m_Packet + 6);
            const int32_t accSensitivity = static_cast<int32_t>(LittleEndian32(m_Packet + 8));
            const int16_t startAcc = LittleEndian16(m_Packet + 12);
            m_Doc.SetCalibration(pressSensitivity / 1000.0, pressOffset / 10.0, accSensitivity / 1000.0, startAcc / 1000.0);
        } else {
            DataPacket(m_Packet[0] == TELEMETRY_GPS);
        }
    }
    // The error flag gathers both packets since the last sound, so one bad packet of the pair is
    // reported.
    if (m_Sounds && ++m_SoundCounter >= 2) {
        if (m_OnSound)
            m_OnSound(m_ErrorFlag);
        m_SoundCounter = 0;
        m_ErrorFlag = false;
    }
}

void CTelemetryReception::DataPacket(bool gps)
{
    const int counter = (m_Packet[1] << 8) | m_Packet[2];
    long long t = m_TimeBase + counter;
    // After a late start the base is negative: with a first counter of 500 the base is -520, so
    // counter 510 gives -10, held at 0 as a pad point, and counter 521 gives 1, the first flight
    // packet.
    if (m_TimeBase < 0 && t >= -20 && t < 0)
        t = 0;
    // Wrap: with last 65530, counter 4 and base 0, t is 4; 4 - 65530 + 65536 = 10 is under 9000,
    // so the base grows by 65536 and t becomes 65540.
    if (t < m_LastTimeIndex && t - m_LastTimeIndex + 65536 < 9000) {
        m_TimeBase += 65536; // the counter wrapped
        t += 65536;
    }
    // A repeat of the last index passes, since only strictly older ones are dropped; the 9000 jump
    // test waits for a pad point, so the first packet may carry any counter.
    if (t < m_LastTimeIndex || (t > m_LastTimeIndex + 9000 && m_PadIndex != 0) || t > kMaxTimeIndex) {
        ++m_DroppedTotal;
        return;
    }
    if (t > 0 && m_PadIndex == 0) {
        // Reception started after launch: what comes first stands in for the pad.
        m_TimeBase = -20 - t;
        t = 0;
    }

    // Store order of the live record: ADC0..ADC5, acceleration, pressure, inputs.
    uint16_t words[9];
    // Bytes 11 and 12 hold two high bits per channel: a low byte of 0x34 with (high >> 4) & 3
    // equal to 1 makes channel 2 read 0x134.
    const int high = m_Packet[11] | (m_Packet[12] << 8);
    for (int c = 0; c < 8; ++c)
        words[m_Doc.GetChannelSlot(c)] = static_cast<uint16_t>(m_Packet[3 + c] + ((high >> (2 * c)) & 3) * 256);
    const uint16_t digital = m_Packet[13];
    words[m_Doc.GetChannelSlot(SLOT_DIGITAL)] = digital;

    const int ti = static_cast<int>(t);
    if (ti == 0) {
        StorePad(words);
    } else {
        // FirstAfterLaunch sets the last index to ti - 1, so the first flight packet is stored
        // alone at ti + 20, with no interpolation back to the pad.
        if (m_LastTimeIndex == 0)
            FirstAfterLaunch(ti);
        const int gap = ti - m_LastTimeIndex;
        const int digitalSlot = m_Doc.GetChannelSlot(SLOT_DIGITAL);
        // Each tenth since the last index gets its own point: prev 100, new 200 and gap 4 give
        // 125, 150, 175 and the received 200; the division truncates toward zero.
        for (int k = 1; k <= gap; ++k) {
            const int p = m_LastTimeIndex + k + 20;
            EnsureWindow(p);
            uint16_t point[9];
            if (k == gap) {
                std::copy(words, words + 9, point);
            } else {
                for (int s = 0; s < 9; ++s) {
                    const int prev = m_Previous[s];
                    point[s] = static_cast<uint16_t>(prev + (words[s] - prev) * k / gap);
                }
                point[digitalSlot] = static_cast<uint16_t>(m_Previous[digitalSlot] | 0x8000);
            }
            if (!m_Doc.StorePoint(p, point, true))
                break;
            m_LastPoint = p;
        }
    }
    m_LastTimeIndex = ti;
    std::copy(words, words + 9, m_Previous);
    if (gps)
        GpsPart(ti, digital);
}

void CTelemetryReception::StorePad(const uint16_t* words)
{
    if (m_Doc.StorePoint(m_PadIndex, words, true))
        m_LastPoint = m_PadIndex;
    ++m_PadIndex;
    // After the shift, storing resumes at 200, so the pad buffer cycles between 200 and 600
    // points.
    if (m_PadIndex == 600) {
        // Hours on the pad keep only the newest 20 seconds.
        m_Doc.ShiftSamples(400, 200, -5);
        m_PadIndex = 200;
        m_LastPoint = 199;
    }
}

void CTelemetryReception::FirstAfterLaunch(int t)
{
    // keep = t + 20 ends the pad points just before the flight point: t 5 keeps 25 points, 0 to
    // 24, and the packet lands at 25.
    const int keep = t + 20;
    const int n = m_Doc.GetWordsPerPoint();
    // Widen the window first, so that the shift clears every point the pad buffer ever used.
    m_Doc.ExtendTo(62);
    if (m_PadIndex >= keep) {
        m_Doc.ShiftSamples(m_PadIndex - keep, keep, -2);
        m_Doc.ExtendTo(60);
    } else {
        // Fewer pad points than the time since launch asks for: drop none, and keep them just
        // before launch as the last of them were, the earlier places left without data.
        const uint16_t* samples = m_Doc.GetSamples();
        std::vector<uint16_t> pad(samples, samples + static_cast<size_t>(m_PadIndex) * n);
        m_Doc.ShiftSamples(m_PadIndex, 0, -2);
        m_Doc.ExtendTo(60);
        // The window must reach keep - 1 before the copies are stored: t 50 with 30 pad points
        // puts them at 40 to 69.
        EnsureWindow(keep - 1);
        for (int i = 0; i < m_PadIndex; ++i)
            m_Doc.StorePoint(keep - m_PadIndex + i, pad.data() + static_cast<size_t>(i) * n, true);
    }
    m_LastTimeIndex = t - 1;
}

void CTelemetryReception::EnsureWindow(int point)
{
    // The window grows in doubling steps, so the store is not enlarged every second: at 600
    // points to 120 seconds, at 1200 to 240, ...
    if (point < m_NextExtendPoint)
        return;
    // Point 650 doubles 600 to 1200 and extends to 120 seconds; the max never shrinks a window
    // that is already longer, and the INT_MAX / 2 bound stops the doubling before it overflows.
    while (point >= m_NextExtendPoint && m_NextExtendPoint <= INT_MAX / 2)
        m_NextExtendPoint *= 2;
    m_Doc.ExtendTo(std::max(m_Doc.GetEndSecond(), m_NextExtendPoint / 10));
}

void CTelemetryReception::GpsPart(int t, uint16_t digital)
{
    const int32_t x = BigEndian32(m_Packet + 14);
    const int32_t y = BigEndian32(m_Packet + 18);
    const int32_t z = BigEndian32(m_Packet + 22);
    if (x == 0 && y == 0 && z == 0)
        return;
    GpsPoint point;
    int height = 0;
    EcefToGeodetic(x, y, z, point.Latitude, point.Longitude, height);
    point.Altitude = height;
    point.Speed = 0;
    point.FixType = TelemetryFixType(m_Packet[26]);
    point.Gpio = digital >> 4;
    if (t == 0) {
        // The pad's position is stamped with the time it arrived (not with the time base it
        // replaces, which before the first pad packet reads 2000-01-01).
        long long now = m_Clock.UtcNow();
        if (now < kGpsEpoch2000)
            now = kGpsEpoch2000;
        m_GpsBaseTime = now;
        m_Doc.SetGpsTimeZoneBias(m_Clock.LocalOffsetMinutes(now));
        m_Doc.SetGpsHasSpeed(false);
        m_GpsLastSecond = -1;
        // Each pad position overwrites point 0; the track is allocated only when its capacity is
        // below 7200, and a failed allocation leaves m_GpsIndex at -1, so no point is stored.
        if (m_Doc.GetGpsCapacity() < 7200)
            m_GpsIndex = m_Doc.AllocateGpsPoints(7200) ? 0 : -1;
        point.Time = static_cast<uint32_t>(m_GpsBaseTime);
        if (m_GpsIndex >= 0) {
            m_Doc.SetGpsPoint(0, point);
            m_GpsIndex = 1;
        }
        return;
    }
    point.Time = static_cast<uint32_t>(m_GpsBaseTime + t / 10);
    if (m_GpsIndex < 0 || t / 10 == m_GpsLastSecond)
        return;
    // The track grows by 3600 points when only one slot is left, and the point is stored only if a
    // slot other than the last remains.
    if (m_GpsIndex >= m_Doc.GetGpsCapacity() - 1)
        m_Doc.GrowGpsPoints(m_Doc.GetGpsCapacity() + 3600);
    if (m_GpsIndex < m_Doc.GetGpsCapacity() - 1) {
        m_Doc.SetGpsPoint(m_GpsIndex, point);
        m_GpsLastSecond = t / 10;
        ++m_GpsIndex;
    }
}

void CTelemetryReception::FillTail(int lastPoint)
{
    // The last second is completed with copies of the last point marked as fillers.
    const int n = m_Doc.GetWordsPerPoint();
    const int digitalSlot = m_Doc.GetChannelSlot(SLOT_DIGITAL);
    // Nothing is filled without a stored point, or when that point lies outside the sample store.
    if (lastPoint < 0 || n <= 0 || (static_cast<long long>(lastPoint) + 1) * n * 2 > m_Doc.GetSampleCapacity())
        return;
    std::vector<uint16_t> filler(m_Doc.GetSamples() + static_cast<size_t>(lastPoint) * n,
                                 m_Doc.GetSamples() + static_cast<size_t>(lastPoint + 1) * n);
    if (digitalSlot >= 0)
        filler[digitalSlot] |= 0x8000;
    const int end = m_Doc.GetPointCount();
    for (int p = lastPoint + 1; p < end; ++p)
        m_Doc.StorePoint(p, filler.data(), false);
}

void CTelemetryReception::Finish()
{
    m_State = -1;
    m_AfterFF = false;
    if (m_LastTimeIndex < 0) {
        m_Doc.ResetTimeRange(-2);
        m_Doc.ExtendTo(-2);
    } else {
        // Whole seconds up to and including the last stored point.
        const int last = m_LastTimeIndex == 0 ? m_PadIndex - 1 : m_LastPoint;
        m_Doc.ExtendTo(m_Doc.GetStartSecond() + (last + 10) / 10);
        FillTail(last);
    }
    // The track keeps the points that were stored, and none when m_GpsIndex never passed 0.
    m_Doc.TruncateGpsPoints(m_GpsIndex > 0 ? m_GpsIndex : 0);
}

bool CTelemetryReception::FinishRecord(long long downloadTime)
{
    return m_Doc.FinishReception(downloadTime);
}

int CTelemetryReception::Reliability(int good, long long elapsedMs)
{
    const long long tenths = elapsedMs / 100;
    if (tenths <= 0)
        return 100;
    // Good packets per tenth of a second in thousandths, then rounded: 7 good in 1000 ms give 700,
    // then 70; 11 in 1000 ms are clamped to 100; less than 100 ms elapsed gives 100.
    long long value = (1000LL * good) / tenths;
    value = (value + 5) / 10;
    return static_cast<int>(std::clamp<long long>(value, 0, 100));
}

int CTelemetryReception::TakeReliability(long long elapsedMs)
{
    // Only good packets count; clearing the error flag also drops an error still pending for the
    // sounds.
    const int value = Reliability(m_PacketCount - m_BadCount, elapsedMs);
    m_PacketCount = m_BadCount = 0;
    m_ErrorFlag = false;
    return value;
}
