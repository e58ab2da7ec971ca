#pragma once
// The GPS unit's binary frames and the board lines that carry bytes to it.
//
// Frame on the wire: 0xA0 0xA2, payload length (high byte 0..3 first, so at most 1023),
// payload (its first byte is the message id), the payload sum masked to 15 bits (high byte
// first), 0xB0 0xB3.
//
// The decoder keeps the received stream in a 4096-byte ring and parses each piece in place as
// it arrives; only a payload that wraps round the ring's end is copied, into an assembly
// buffer. Positions are counted over the whole stream (not ring offsets), so a frame rejected
// across the ring's end is scanned again from its first payload byte like any other: nothing
// after it is skipped. A rejected frame's search resumes at its first payload byte, so a frame
// that began inside a damaged one is still found.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

constexpr size_t kGpsRingSize = 4096;
constexpr size_t kGpsMaxPayload = 1023;

// What the decoder reports, in stream order.
enum class GpsFrameEvent {
    Message,        // a complete, valid frame; payload given
    TooLong,        // a length high byte above 3 ("MESSAGE TOO LONG")
    BadEnd,         // the end sequence is wrong ("INCORRECT END SEQUENCE"); checked first
    BadChecksum,    // the checksum is wrong ("WRONG CHECKSUM")
};

// The decoder's state between pieces. State: -4 hunting for 0xA0, -3 expecting 0xA2, -2 the
// length's high byte, -1 its low byte, 0 the payload of Length bytes starting at Payload.
struct GpsFrameState {
    int State = -4;
    int Length = 0;
    uint64_t Scan = 0;     // stream position of the next byte to look at
    uint64_t Payload = 0;  // stream position of the first payload byte (State 0)
    uint64_t End = 0;      // stream position one past the last byte received
};

using GpsFrameSink = std::function<void(GpsFrameEvent event, std::span<const uint8_t> payload)>;

// Parses the bytes of ring up to stream position newEnd (the bytes from state.End on are new;
// ring[p % kGpsRingSize] holds stream byte p for the last kGpsRingSize positions). assembly
// holds at least kGpsMaxPayload bytes. A payload handed to sink is valid only during the call.
// Requires newEnd - state.End <= kGpsRingSize - (kGpsMaxPayload + 8), so that a frame still
// being completed is never overwritten.
void DecodeGpsFrames(GpsFrameState& state, const uint8_t* ring, uint64_t newEnd, uint8_t* assembly,
                     const GpsFrameSink& sink);

// The ring, the state and the assembly buffer together: feed it bytes as they come.
class CGpsFrameDecoder {
public:
    // Appends the bytes to the ring in pieces of at most 128 bytes, none crossing the ring's
    // end (as the port reader fills it), and parses each piece.
    void Feed(std::span<const uint8_t> bytes, const GpsFrameSink& sink);
    void Reset() { m_State = GpsFrameState{}; }
    const GpsFrameState& State() const { return m_State; }

private:
    uint8_t m_Ring[kGpsRingSize] = {};
    uint8_t m_Assembly[kGpsMaxPayload] = {};
    GpsFrameState m_State;
};

// The 15-bit checksum of a payload.
uint16_t GpsChecksum(std::span<const uint8_t> payload);
// The whole frame for a payload of at most kGpsMaxPayload bytes.
std::vector<uint8_t> EncodeGpsFrame(std::span<const uint8_t> payload);
// "gps " and two lower-case hexadecimal digits per byte, then CR LF.
std::string GpsCommandLine(std::span<const uint8_t> bytes);
// The lines that carry a payload of 1..255 bytes to the unit: the header (start sequence and
// length), the payload in lines of 16 bytes, the trailer (checksum and end sequence).
std::vector<std::string> GpsMessageLines(std::span<const uint8_t> payload);

// Big-endian fields of the unit's messages.
inline uint32_t GpsBe32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void GpsPutBe32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Message ids.
enum : uint8_t {
    GPS_ID_INITIALIZE = 0x80,
    GPS_ID_NAVIGATION = 0x02,
    GPS_ID_TRACKER = 0x04,
    GPS_ID_STATUS_REQUEST = 0xBB,
    GPS_ID_STATUS_REPLY = 0x7C,
    GPS_ID_READ_BLOCK = 0xB8,
    GPS_ID_BLOCK_REPLY = 0x79,
    GPS_ID_ERASE_SECTOR = 0xB6,
    GPS_ID_ERASE_REPLY = 0x7B,
};
