#pragma once
// The board's download formats as pure functions over bytes: the two reply checks, the
// per-second point layout, the page answers' spare-byte markers and the page bit stream.
// Nothing here touches a port or a record, so every rule can be tested and fuzzed alone.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// CRC-16/USB: reflected polynomial 0x8005, start 0xFFFF, result inverted (check value 0xB4C8
// for "123456789"). Guards the replies of firmware 2.2 to 3.x.
uint16_t Crc16Usb(const uint8_t* data, size_t length);
// The byte sum modulo 65536 that firmware 2.11 and older append.
uint16_t ByteSum16(const uint8_t* data, size_t length);
// True when every byte is 0xFF (erased flash); false for an empty range.
bool IsErasedFlash(const uint8_t* data, size_t length);

// Words and bytes of one measuring point. N words per point, of which the digital-inputs word
// (when logged) is the last.
struct CPointLayout {
    int Words = 0;          // N
    bool Digital = false;   // the digital inputs are logged (d = 1)

    int AnalogueWords() const { return Words - (Digital ? 1 : 0); }
    // Bytes per point of the per-second protocol: two per analogue word, one digital byte.
    int SecondBytesPerPoint() const { return 2 * Words - (Digital ? 1 : 0); }
    bool Valid() const { return Words >= 1 && Words <= 9 && AnalogueWords() >= 0; }
};

// Per-second protocol: points x SecondBytesPerPoint bytes into points x N words. An analogue
// word is first byte x 4 + (second byte >> 6), a 10-bit count.
void UnpackSecondPoints(const uint8_t* bytes, int points, const CPointLayout& layout, uint16_t* words);

// Page protocol spare bytes: 0..3 the marker (big-endian), 4..5 the recording id.
constexpr uint32_t kPageMarkerWritten = 0x12345678u;
constexpr uint32_t kPageMarkerErased = 0xFFFFFFFFu;
uint32_t PageMarker(const uint8_t* page, int pageSize);
uint16_t PageRecordingId(const uint8_t* page, int pageSize);

struct CPageAnswerCheck {
    bool Bad = false;    // the request has to be repeated
    int EndPage = -1;    // index of the page that ends the recording, -1 when none does
};
// Checks the pages of an answer in order. answerBytes is what arrived; the answer is complete
// when it holds all pages x (pageSize + spareSize) bytes. A page beyond what arrived, or with
// a marker other than the two known ones, makes the request bad; an erased page or a written
// page of another recording ends the recording there.
CPageAnswerCheck CheckPageAnswer(const uint8_t* answer, size_t answerBytes, int pages, int pageSize, int spareSize,
                                 uint16_t recordingId);

// Page protocol: the data bytes of successive pages form one bit stream. Each point holds the
// analogue counts, 10 bits each, most significant bit first without gaps; after the last count
// the stream moves on to the next byte boundary; then, when logged, one digital-inputs byte.
// The state carries over from one answer to the next. Seconds are handed out whole.
class CPageUnpacker {
public:
    using StoreFn = std::function<void(int second, const uint16_t* words)>;

    CPageUnpacker(int rate, const CPointLayout& layout, int firstSecond = -2);
    void Reset(int firstSecond = -2);

    // Unpacks pages pages of pageSize data bytes, each followed by spareSize spare bytes.
    // Calls store for every second that becomes complete; afterwards Second() is the next.
    void Feed(const uint8_t* data, int pages, int pageSize, int spareSize, const StoreFn& store);
    // The end of the stream: a point that is not complete is dropped and the rest of the current
    // second becomes 0xFFFF words. Stores that second and returns true when it holds a point.
    bool Flush(const StoreFn& store);

    int Second() const { return m_Second; }           // the second being assembled
    int WordIndex() const { return m_WordIndex; }     // words of it assembled so far
    bool Valid() const { return m_Rate > 0 && m_Layout.Valid(); }

private:
    void PutWord(uint16_t word, const StoreFn& store);

    int m_Rate;
    CPointLayout m_Layout;
    std::vector<uint16_t> m_Words;  // one second, R x N words
    int m_Second = -2;
    int m_WordIndex = 0;
    int m_Step = 0;        // position inside the point: 0..A-1 counts, A the digital byte
    uint32_t m_Acc = 0;    // bits of the count being read
    int m_AccBits = 0;
};
