/*
 * Byte-level helpers of the download: two reply checksums, an all-0xFF test, the per-second point
 * unpacker, the spare-byte readers with the page answer check, and the stateful page bit-stream
 * unpacker. CPageUnpacker keeps its partial count, its position inside the point and the partly
 * assembled second between Feed calls. One instance must therefore see the answers in flash order
 * and be ended with Flush. Reset starts it over at another first second.
 */
#include "download/FlashUnpack.h"

#include <algorithm>

uint16_t Crc16Usb(const uint8_t* data, size_t length)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        // Reflected form: each byte enters at the low end and bits shift out to the right, so
        // 0xA001 is 0x8005 with its bits reversed; the inversion comes only at return.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return static_cast<uint16_t>(~crc);
}

uint16_t ByteSum16(const uint8_t* data, size_t length)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum += data[i];
    // Only the low 16 bits are kept; for example, bytes summing to 0x10005 give 0x0005.
    return static_cast<uint16_t>(sum & 0xFFFF);
}

bool IsErasedFlash(const uint8_t* data, size_t length)
{
    return length > 0 && std::all_of(data, data + length, [](uint8_t b) { return b == 0xFF; });
}

void UnpackSecondPoints(const uint8_t* bytes, int points, const CPointLayout& layout, uint16_t* words)
{
    // With an invalid layout nothing is written, and words keeps whatever the caller put there.
    if (!layout.Valid())
        return;
    // The digital word takes one byte and every other word takes two; for example, Words 3 with
    // Digital reads two 2-byte words and one byte, which is 5 bytes per point.
    const int twoByteWords = layout.Digital ? layout.Words - 1 : layout.Words;
    for (int p = 0; p < points; ++p) {
        for (int w = 0; w < twoByteWords; ++w, bytes += 2)
            *words++ = static_cast<uint16_t>(bytes[0] * 4 + (bytes[1] >> 6));
        if (layout.Digital)
            *words++ = *bytes++;
    }
}

uint32_t PageMarker(const uint8_t* page, int pageSize)
{
    // The spare bytes follow the pageSize data bytes directly, so the caller must supply at least
    // six bytes past the data.
    const uint8_t* s = page + pageSize;
    return (uint32_t(s[0]) << 24) | (uint32_t(s[1]) << 16) | (uint32_t(s[2]) << 8) | uint32_t(s[3]);
}

uint16_t PageRecordingId(const uint8_t* page, int pageSize)
{
    const uint8_t* s = page + pageSize;
    return static_cast<uint16_t>((s[4] << 8) | s[5]);
}

CPageAnswerCheck CheckPageAnswer(const uint8_t* answer, size_t answerBytes, int pages, int pageSize, int spareSize,
                                 uint16_t recordingId)
{
    CPageAnswerCheck check;
    const size_t pageBytes = static_cast<size_t>(pageSize) + static_cast<size_t>(spareSize);
    // With fewer than six spare bytes the marker and recording id cannot be read, so the whole
    // answer counts as bad.
    if (pages < 1 || pageSize < 0 || spareSize < 6) {
        check.Bad = true;
        return check;
    }
    const bool complete = answerBytes >= pageBytes * static_cast<size_t>(pages);
    for (int j = 0; j < pages; ++j) {
        // A page that did not arrive whole cannot be judged; the request is repeated.
        if (pageBytes * static_cast<size_t>(j + 1) > answerBytes) {
            check.Bad = true;
            return check;
        }
        const uint8_t* page = answer + pageBytes * static_cast<size_t>(j);
        const uint32_t marker = PageMarker(page, pageSize);
        if (marker == kPageMarkerErased || (marker == kPageMarkerWritten && PageRecordingId(page, pageSize) != recordingId)) {
            check.EndPage = j;
            // The pages before it are usable only when the answer as a whole arrived.
            check.Bad = !complete;
            return check;
        }
        if (marker != kPageMarkerWritten) {
            check.Bad = true;
            return check;
        }
    }
    // Every page is written by this recording; the answer is bad only if it arrived short.
    check.Bad = !complete;
    return check;
}

CPageUnpacker::CPageUnpacker(int rate, const CPointLayout& layout, int firstSecond)
    : m_Rate(rate), m_Layout(layout)
{
    // One second of R x N words is prefilled with 0xFFFF; an invalid unpacker keeps an empty
    // buffer, and Feed and Flush return at once.
    if (Valid())
        m_Words.assign(static_cast<size_t>(m_Rate) * static_cast<size_t>(m_Layout.Words), 0xFFFF);
    Reset(firstSecond);
}

void CPageUnpacker::Reset(int firstSecond)
{
    m_Second = firstSecond;
    m_WordIndex = 0;
    m_Step = 0;
    m_Acc = 0;
    m_AccBits = 0;
}

void CPageUnpacker::PutWord(uint16_t word, const StoreFn& store)
{
    m_Words[static_cast<size_t>(m_WordIndex++)] = word;
    if (m_WordIndex == static_cast<int>(m_Words.size())) {
        // store sees m_Words only during the call; the following words overwrite it.
        store(m_Second, m_Words.data());
        ++m_Second;
        m_WordIndex = 0;
    }
}

void CPageUnpacker::Feed(const uint8_t* data, int pages, int pageSize, int spareSize, const StoreFn& store)
{
    if (!Valid() || pageSize < 0 || spareSize < 0)
        return;
    const int analogue = m_Layout.AnalogueWords();
    const size_t pageBytes = static_cast<size_t>(pageSize) + static_cast<size_t>(spareSize);
    for (int page = 0; page < pages; ++page) {
        const uint8_t* bytes = data + pageBytes * static_cast<size_t>(page);
        for (int i = 0; i < pageSize; ++i) {
            const uint32_t b = bytes[i];
            // m_Step reaches the analogue count here only with Digital set, because without it the
            // step is reset to 0 when the last count completes.
            if (m_Step == analogue) {
                // The digital-inputs byte always starts on a byte boundary.
                PutWord(static_cast<uint16_t>(b), store);
                m_Step = 0;
                continue;
            }
            int avail = 8;
            while (avail > 0) {
                // For example, with 6 bits held, the byte's top 4 bits complete the count and the
                // lower 4 start the next one.
                const int take = std::min(10 - m_AccBits, avail);
                m_Acc = (m_Acc << take) | ((b >> (avail - take)) & ((1u << take) - 1u));
                avail -= take;
                m_AccBits += take;
                if (m_AccBits < 10)
                    continue;
                PutWord(static_cast<uint16_t>(m_Acc & 0x3FF), store);
                m_Acc = 0;
                m_AccBits = 0;
                if (++m_Step == analogue) {
                    // After the last count the rest of the byte is padding.
                    avail = 0;
                    if (!m_Layout.Digital)
                        m_Step = 0;
                }
            }
        }
    }
}

bool CPageUnpacker::Flush(const StoreFn& store)
{
    if (!Valid())
        return false;
    // For example, with Words 3 and 7 words assembled, the index drops to 6, discarding the
    // incomplete seventh word's point.
    m_WordIndex -= m_WordIndex % m_Layout.Words;
    m_Step = 0;
    m_Acc = 0;
    m_AccBits = 0;
    if (m_WordIndex == 0)
        return false;
    std::fill(m_Words.begin() + m_WordIndex, m_Words.end(), 0xFFFF);
    store(m_Second, m_Words.data());
    ++m_Second;
    m_WordIndex = 0;
    return true;
}
