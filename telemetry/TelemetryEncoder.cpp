#include "telemetry/TelemetryEncoder.h"

#include "record/TvexDoc.h"
#include "telemetry/TelemetryPacket.h"

namespace {

class CChunkWriter {
public:
    explicit CChunkWriter(std::vector<uint8_t>& out) : m_Out(out) {}
    void Packet(const uint8_t* packet, size_t length)
    {
        const size_t at = m_Out.size();
        m_Out.push_back(0);
        const size_t n = AppendTelemetryFrame(m_Out, packet, length);
        m_Out[at] = static_cast<uint8_t>(n); // at most 2 + 2 x 29 bytes
    }
    void Empty() { m_Out.push_back(0); }

private:
    std::vector<uint8_t>& m_Out;
};

} // namespace

std::vector<uint8_t> EncodeTelemetry(CTvexDoc& doc)
{
    std::vector<uint8_t> out;
    const long long rate = doc.GetSampleRate();
    const int start = doc.GetStartSecond();
    const long long points = rate * (static_cast<long long>(doc.GetEndSecond()) - start);
    if (rate <= 0 || points < rate)
        return out;
    const int words = doc.GetWordsPerPoint();
    const int digitalSlot = doc.GetConfig().GetDigitalInputs() ? doc.GetChannelSlot(SLOT_DIGITAL) : -1;
    const uint16_t* samples = doc.GetSamples();
    const long long capacityPoints = words > 0 ? doc.GetSampleCapacity() / 2 / words : 0;

    CTelemetryGpsCursor gps(doc);
    CChunkWriter writer(out);
    out.reserve(static_cast<size_t>(points / rate + 9) * 10 * 36);
    uint8_t packet[kTelemetryMaxPacket];

    // The point that starts tenth k of the record, and the second it belongs to.
    auto pointOf = [rate](long long k) { return k * rate / 10; };
    auto secondOf = [rate, start](long long p) { return static_cast<int>(start + p / rate); };
    auto isFiller = [&](long long p) {
        return secondOf(p) > 0 && digitalSlot >= 0 && p < capacityPoints &&
               (samples[p * words + digitalSlot] & 0x8000) != 0;
    };

    // The receiver learns the calibration and the pad from eight rounds of the first second.
    for (int round = 0; round < 8; ++round) {
        for (int k = 0; k < 10; ++k) {
            const long long p = pointOf(k);
            if (isFiller(p)) {
                writer.Empty();
                continue;
            }
            size_t length;
            if (k == 0) {
                length = BuildTelemetryCalibrationPacket(doc, packet);
            } else {
                const bool withGps = gps.HasTrack() && k % 5 == 3;
                length = BuildTelemetryDataPacket(doc, static_cast<int>(p), 0, withGps ? gps.Current() : nullptr, packet);
            }
            if (length)
                writer.Packet(packet, length);
        }
    }

    const long long quarter = rate / 4;
    for (long long k = 0;; ++k) {
        const long long p = pointOf(k);
        if (p >= points)
            break;
        if (isFiller(p)) {
            writer.Empty();
            continue;
        }
        // Tenths of a second since second 0, counted by packet rather than by point, so that
        // a rate that is not a multiple of ten keeps the time axis (for one that is, this is
        // the point's own tenth).
        const long long fromZero = rate * start + p; // points since second 0
        long long counter = fromZero < quarter ? 0 : k + 10LL * start;
        counter &= 0xFFFF; // the counter wraps as the board's does
        const GpsPoint* point = nullptr;
        if (gps.HasTrack() && k % 5 == 3) {
            gps.AdvanceTo(secondOf(p));
            point = gps.Current();
        }
        const size_t length = BuildTelemetryDataPacket(doc, static_cast<int>(p), static_cast<uint16_t>(counter), point, packet);
        if (!length)
            break;
        writer.Packet(packet, length);
    }
    return out;
}

std::vector<uint8_t> TelemetryStreamFromChunks(const std::vector<uint8_t>& chunks)
{
    std::vector<uint8_t> stream;
    stream.reserve(chunks.size());
    size_t i = 0;
    while (i < chunks.size()) {
        const size_t n = chunks[i++];
        const size_t take = n < chunks.size() - i ? n : chunks.size() - i;
        stream.insert(stream.end(), chunks.begin() + static_cast<long>(i), chunks.begin() + static_cast<long>(i + take));
        i += take;
    }
    return stream;
}
