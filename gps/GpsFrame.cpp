/*
 * Parses the GPS unit's framed byte stream in place in a ring, builds outgoing frames, and turns
 * payloads into the "gps" hex lines the board passes on. CGpsFrameDecoder copies incoming bytes
 * into its ring and calls DecodeGpsFrames after each piece. DecodeGpsFrames carries a
 * GpsFrameState between calls, so a frame may arrive split across any number of pieces. The
 * decoder reports each valid payload and each rejected frame to the sink, in stream order.
 */
#include "gps/GpsFrame.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr size_t kMask = kGpsRingSize - 1;
static_assert((kGpsRingSize & kMask) == 0, "the ring's size is a power of two");
} // namespace

void DecodeGpsFrames(GpsFrameState& st, const uint8_t* ring, uint64_t newEnd, uint8_t* assembly,
                     const GpsFrameSink& sink)
{
    st.End = newEnd;
    // Stream positions grow without bound; masking maps them onto the ring, so position 4100 reads
    // ring[4].
    auto at = [ring](uint64_t position) { return ring[position & kMask]; };
    for (;;) {
        while (st.State == -4 && st.Scan < st.End) {
            if (at(st.Scan++) == 0xA0)
                st.State = -3;
        }
        if (st.State == -3 && st.Scan < st.End) {
            if (at(st.Scan) == 0xA2) {
                st.State = -2;
                ++st.Scan;
            } else {
                // Scan is not advanced, so the -4 loop looks at this same byte again.
                st.State = -4; // this byte may itself be the next 0xA0
            }
            continue;
        }
        if (st.State == -2 && st.Scan < st.End) {
            const uint8_t high = at(st.Scan);
            if (high <= 3) {
                st.Length = high;
                st.State = -1;
                ++st.Scan;
            } else {
                sink(GpsFrameEvent::TooLong, {});
                // Scan stays on the rejected high byte, so the hunt for 0xA0 starts with that
                // byte.
                st.State = -4;
            }
            continue;
        }
        if (st.State == -1 && st.Scan < st.End) {
            // For example, length bytes 0x01 0x2C give Length 300. There is no continue, so
            // control falls straight into the payload check below.
            st.Length = st.Length * 256 + at(st.Scan++);
            st.State = 0;
            st.Payload = st.Scan;
        }
        if (st.State != 0)
            return; // waiting for more bytes
        const uint64_t p = st.Payload;
        const size_t length = static_cast<size_t>(st.Length);
        // A complete frame needs the payload, two checksum bytes and two end bytes.
        if (st.End < p + length + 4)
            return; // the frame is not complete yet
        // Reset before the checks, so every rejection below needs only to set Scan and continue.
        st.State = -4;
        if (at(p + length + 2) != 0xB0 || at(p + length + 3) != 0xB3) {
            sink(GpsFrameEvent::BadEnd, {});
            // Resumes at the first payload byte rather than past the frame, so a frame that starts
            // inside the damaged one is still found.
            st.Scan = p;
            continue;
        }
        uint32_t sum = 0;
        for (size_t i = 0; i < length; ++i)
            sum += at(p + i);
        // For example, payload {0x02, 0xFF} sums to 0x101, so the checksum bytes must be 0x01
        // 0x01.
        sum &= 0x7FFF;
        if (at(p + length) != (sum >> 8) || at(p + length + 1) != (sum & 0xFF)) {
            sink(GpsFrameEvent::BadChecksum, {});
            st.Scan = p;
            continue;
        }
        const size_t offset = static_cast<size_t>(p & kMask);
        if (offset + length <= kGpsRingSize) {
            sink(GpsFrameEvent::Message, {ring + offset, length});
        } else {
            // For example, offset 4000 and length 200: 96 bytes come from the ring's end and 104
            // from its start.
            const size_t first = kGpsRingSize - offset;
            std::memcpy(assembly, ring + offset, first);
            std::memcpy(assembly + first, ring, length - first);
            sink(GpsFrameEvent::Message, {assembly, length});
        }
        st.Scan = p + length + 4;
    }
}

void CGpsFrameDecoder::Feed(std::span<const uint8_t> bytes, const GpsFrameSink& sink)
{
    while (!bytes.empty()) {
        const size_t write = static_cast<size_t>(m_State.End & kMask);
        // Pieces of at most 128 bytes stay within the decoder's limit of 4096 - 1031 = 3065 new
        // bytes, and no piece crosses the ring's end.
        const size_t piece = std::min({bytes.size(), size_t{128}, kGpsRingSize - write});
        std::memcpy(m_Ring + write, bytes.data(), piece);
        bytes = bytes.subspan(piece);
        DecodeGpsFrames(m_State, m_Ring, m_State.End + piece, m_Assembly, sink);
    }
}

uint16_t GpsChecksum(std::span<const uint8_t> payload)
{
    uint32_t sum = 0;
    for (uint8_t b : payload)
        sum += b;
    return static_cast<uint16_t>(sum & 0x7FFF);
}

std::vector<uint8_t> EncodeGpsFrame(std::span<const uint8_t> payload)
{
    // Longer payloads are cut to 1023 bytes, and the length field and checksum cover only the
    // bytes that were kept.
    const size_t length = std::min(payload.size(), kGpsMaxPayload);
    std::vector<uint8_t> frame;
    frame.reserve(length + 8);
    frame.insert(frame.end(), {0xA0, 0xA2, uint8_t(length >> 8), uint8_t(length & 0xFF)});
    frame.insert(frame.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(length));
    const uint16_t sum = GpsChecksum(payload.first(length));
    frame.insert(frame.end(), {uint8_t(sum >> 8), uint8_t(sum & 0xFF), 0xB0, 0xB3});
    return frame;
}

std::string GpsCommandLine(std::span<const uint8_t> bytes)
{
    static const char kHex[] = "0123456789abcdef";
    std::string line = "gps ";
    // Each byte takes two hex digits; the other six characters are the "gps " prefix and CR LF.
    line.reserve(bytes.size() * 2 + 6);
    for (uint8_t b : bytes) {
        line += kHex[b >> 4];
        line += kHex[b & 15];
    }
    line += "\r\n";
    return line;
}

std::vector<std::string> GpsMessageLines(std::span<const uint8_t> payload)
{
    // Only up to 255 bytes are sent, so the length high byte in the header is always 0. For
    // example, a 40-byte payload gives five lines: the header, payload lines of 16, 16 and 8
    // bytes, and the trailer.
    const size_t n = std::min<size_t>(payload.size(), 255);
    std::vector<std::string> lines;
    const uint8_t header[4] = {0xA0, 0xA2, 0x00, uint8_t(n)};
    lines.push_back(GpsCommandLine(header));
    for (size_t i = 0; i < n; i += 16)
        lines.push_back(GpsCommandLine(payload.subspan(i, std::min<size_t>(16, n - i))));
    const uint16_t sum = GpsChecksum(payload.first(n));
    const uint8_t trailer[4] = {uint8_t((sum >> 8) & 0x7F), uint8_t(sum & 0xFF), 0xB0, 0xB3};
    lines.push_back(GpsCommandLine(trailer));
    return lines;
}
