// The download formats alone: checks, the per-second layout, page markers and the page bit
// stream, against encoders written here from the board's description of its flash.

#include "download/FlashUnpack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {
// Writes points the way the board's page flash holds them: 10-bit counts MSB first, padding to
// a byte, then the digital-inputs byte; then cuts the stream into pages with spare bytes.
struct CBitWriter {
    // Bytes written so far. The last byte may be only partly used.
    std::vector<uint8_t> bytes;
    // Starting at 8 makes the first bit open a new byte.
    int used = 8;  // bits used in the last byte
    void Bits(uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            // Bits go in MSB first at position 7 - used. For example, Bits(1023, 10) on an empty
            // writer gives 0xFF 0xC0 with used = 2.
            bytes.back() |= static_cast<uint8_t>(((value >> i) & 1) << (7 - used));
            ++used;
        }
    }
    // The next bit starts a new byte, and the unused low bits of the current byte stay zero.
    void Align() { used = 8; }
};

std::vector<uint8_t> PackPoints(const std::vector<uint16_t>& words, const CPointLayout& layout)
{
    CBitWriter w;
    const int a = layout.AnalogueWords();
    // Stops at the last whole point, so trailing words that do not fill a point are ignored.
    for (size_t p = 0; p + layout.Words <= words.size(); p += layout.Words) {
        for (int i = 0; i < a; ++i)
            w.Bits(words[p + i], 10);
        // Each point's counts are padded to a byte. With three words and digital inputs, two
        // 10-bit counts take 20 bits, which pad to 3 bytes, and the inputs byte makes 4.
        w.Align();
        if (layout.Digital)
            w.Bits(words[p + a], 8);
    }
    return w.bytes;
}

std::vector<uint8_t> ToPages(const std::vector<uint8_t>& stream, int pageSize, int spareSize, uint16_t id)
{
    std::vector<uint8_t> out;
    for (size_t at = 0; at < stream.size(); at += pageSize) {
        // Unwritten data bytes and the spare bytes after the six written ones stay 0xFF, so a
        // short last page ends in erased bytes.
        std::vector<uint8_t> page(pageSize + spareSize, 0xFF);
        std::memcpy(page.data(), stream.data() + at, std::min<size_t>(pageSize, stream.size() - at));
        // Every page gets the same four marker bytes followed by the recording id, high byte
        // first.
        const uint8_t spare[6] = {0x12, 0x34, 0x56, 0x78, uint8_t(id >> 8), uint8_t(id)};
        std::memcpy(page.data() + pageSize, spare, 6);
        out.insert(out.end(), page.begin(), page.end());
    }
    return out;
}

std::vector<uint16_t> Words(const CPointLayout& layout, int points)
{
    std::vector<uint16_t> words;
    for (int p = 0; p < points; ++p)
        for (int i = 0; i < layout.Words; ++i) {
            const bool digital = layout.Digital && i == layout.Words - 1;
            // Analogue values stay within 0..1023 so they fit 10 bits. The digital word stays
            // within 0..255.
            words.push_back(static_cast<uint16_t>(digital ? (p * 7 + 3) & 0xFF : (p * 37 + i * 301 + 5) % 1024));
        }
    return words;
}

TEST(FlashChecksTest, CrcAndByteSum)
{
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // 0xB4C8 is the CRC-16/USB result for the standard check string "123456789". Empty input gives
    // 0.
    EXPECT_EQ(Crc16Usb(digits, 9), 0xB4C8);
    EXPECT_EQ(Crc16Usb(digits, 0), 0x0000);
    std::vector<uint8_t> ff(300, 0xFF);
    // 300 * 255 = 76500, which keeps 10964 after the wrap.
    EXPECT_EQ(ByteSum16(ff.data(), ff.size()), (300 * 255) & 0xFFFF) << "the sum wraps at 65536";
    EXPECT_TRUE(IsErasedFlash(ff.data(), ff.size()));
    ff[299] = 0xFE;
    EXPECT_FALSE(IsErasedFlash(ff.data(), ff.size()));
    // A zero-length buffer is not counted as erased.
    EXPECT_FALSE(IsErasedFlash(ff.data(), 0));
}

TEST(FlashUnpackTest, PerSecondPointsInBothLayouts)
{
    // Two points of three words: count >> 2, then the low two bits on top of the second byte,
    // whose low six bits mean nothing; the digital-inputs byte last.
    const uint8_t withDigital[] = {0xFF, 0xC0, 0x00, 0x7F, 0xA5, 0x80, 0x80, 0x3F, 0x11, 0x00};
    uint16_t words[6] = {};
    UnpackSecondPoints(withDigital, 2, CPointLayout{3, true}, words);
    // 0xFF 0xC0 gives (0xFF << 2) | (0xC0 >> 6) = 1020 + 3 = 1023. 0x80 0x80 gives 512 + 2 = 514,
    // and 0x3F 0x11 gives 252 + 0 = 252.
    EXPECT_EQ(std::vector<uint16_t>(words, words + 6), (std::vector<uint16_t>{1023, 1, 0xA5, 514, 252, 0x00}));

    const uint8_t withoutDigital[] = {0x80, 0x40, 0x01, 0xFF};
    uint16_t two[2] = {};
    UnpackSecondPoints(withoutDigital, 1, CPointLayout{2, false}, two);
    // 0x80 0x40 gives 512 + 1 = 513, and 0x01 0xFF gives 4 + 3 = 7.
    EXPECT_EQ(two[0], 513);
    EXPECT_EQ(two[1], 7);
    // Two bytes per count plus one for the inputs: 2 * 2 + 1 = 5, and without inputs 2 * 2 = 4.
    EXPECT_EQ(CPointLayout({3, true}).SecondBytesPerPoint(), 5);
    EXPECT_EQ(CPointLayout({2, false}).SecondBytesPerPoint(), 4);
}

TEST(FlashUnpackTest, PageStreamAcrossPagesAndAnswers)
{
    struct Case {
        CPointLayout layout;
        int rate;
        int pageSize;
    };
    // Aligned and unaligned counts, digital inputs alone, nine words, pages that split points.
    const Case cases[] = {{{3, true}, 50, 256}, {{4, false}, 10, 16}, {{5, false}, 7, 17},
                          {{1, true}, 20, 16},  {{9, true}, 3, 64},   {{2, true}, 1, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.layout.Words << " words, digital " << c.layout.Digital);
        const int seconds = 5;
        const std::vector<uint16_t> words = Words(c.layout, seconds * c.rate);
        // Every page gets 8 spare bytes and recording id 1.
        const std::vector<uint8_t> pages = ToPages(PackPoints(words, c.layout), c.pageSize, 8, 1);
        const int pageCount = static_cast<int>(pages.size()) / (c.pageSize + 8);

        CPageUnpacker unpacker(c.rate, c.layout);
        std::vector<uint16_t> got;
        std::vector<int> secondsSeen;
        // The unpacker calls this once per complete second, with the second's number and rate *
        // Words words.
        auto store = [&](int second, const uint16_t* w) {
            secondsSeen.push_back(second);
            got.insert(got.end(), w, w + c.rate * c.layout.Words);
        };
        // Answers of 3 pages, then 1, then the rest: the state carries over.
        int at = 0;
        for (int n : {3, 1, pageCount}) {
            // Clamps each answer to the pages that are left. The third pass takes everything after
            // the first four pages.
            n = std::min(n, pageCount - at);
            unpacker.Feed(pages.data() + at * (c.pageSize + 8), n, c.pageSize, 8, store);
            at += n;
        }
        ASSERT_EQ(got.size(), words.size());
        EXPECT_EQ(got, words);
        // Five seconds numbered from -2, each delivered once and in order.
        EXPECT_EQ(secondsSeen, (std::vector<int>{-2, -1, 0, 1, 2}));
    }
}

TEST(FlashUnpackTest, FlushDropsTheIncompletePointAndFillsTheSecond)
{
    const CPointLayout layout{3, true};  // 4 bytes a point
    const std::vector<uint16_t> words = Words(layout, 10);
    std::vector<uint8_t> stream = PackPoints(words, layout);
    stream.resize(3 * 4 + 2);  // three points and half of the fourth
    std::vector<uint16_t> got;
    int storedSecond = 99;
    auto store = [&](int second, const uint16_t* w) {
        storedSecond = second;
        got.assign(w, w + 8 * 3);
    };
    // One page of exactly those 14 bytes, then its spare bytes.
    CPageUnpacker exact(8, layout);
    std::vector<uint8_t> page(stream.begin(), stream.end());
    // Zero spare bytes after the 14 data bytes. The feed must not read them as point data.
    page.resize(14 + 8, 0x00);
    exact.Feed(page.data(), 1, 14, 8, store);
    // Eight points make a second, and only three are complete, so nothing is stored yet.
    EXPECT_TRUE(got.empty());
    // The fourth point's 16 bits hold one 10-bit count and six bits of the next. Only the whole
    // count advances the index: 3 * 3 + 1 = 10.
    EXPECT_EQ(exact.WordIndex(), 3 * 3 + 1) << "16 bits of the fourth point: one count and six bits";
    EXPECT_TRUE(exact.Flush(store));
    EXPECT_EQ(storedSecond, -2);
    std::vector<uint16_t> expected(words.begin(), words.begin() + 9);
    // Flush keeps the nine words of the three whole points, drops the fourth point's lone count,
    // and fills the rest of the 24-word second with 0xFFFF.
    expected.resize(24, 0xFFFF);
    EXPECT_EQ(got, expected);
    // After a flush, the unpacker moves on to the next second.
    EXPECT_EQ(exact.Second(), -1);
    EXPECT_FALSE(exact.Flush(store)) << "nothing left to store";
}

TEST(FlashUnpackTest, PageAnswerChecks)
{
    const int size = 16;
    // Builds one answer from pages of 0xAB data. Each spare area starts with the given marker and
    // id, both high byte first, and its last two bytes stay 0xAB.
    auto answer = [&](std::vector<std::pair<uint32_t, uint16_t>> spares) {
        std::vector<uint8_t> bytes;
        for (auto [marker, id] : spares) {
            std::vector<uint8_t> page(size + 8, 0xAB);
            const uint8_t spare[6] = {uint8_t(marker >> 24), uint8_t(marker >> 16), uint8_t(marker >> 8),
                                      uint8_t(marker), uint8_t(id >> 8), uint8_t(id)};
            std::memcpy(page.data() + size, spare, 6);
            bytes.insert(bytes.end(), page.begin(), page.end());
        }
        return bytes;
    };
    const uint32_t w = kPageMarkerWritten, e = kPageMarkerErased;
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, uint16_t>> pages;
        size_t cut;  // bytes missing at the end
        bool bad;
        int end;
    };
    const Case cases[] = {
        {"all written", {{w, 7}, {w, 7}, {w, 7}}, 0, false, -1},
        {"fifth page erased", {{w, 7}, {w, 7}, {w, 7}, {w, 7}, {e, 0xFFFF}, {e, 0xFFFF}}, 0, false, 4},
        {"another recording", {{w, 7}, {w, 8}, {w, 7}}, 0, false, 1},
        {"first page erased", {{e, 0xFFFF}, {w, 7}}, 0, false, 0},
        {"unknown marker", {{w, 7}, {0x12345679, 7}, {w, 7}}, 0, true, -1},
        {"short answer", {{w, 7}, {w, 7}}, 1, true, -1},
        {"short before the end", {{w, 7}, {e, 0xFFFF}}, 3, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bytes = answer(c.pages);
        const CPageAnswerCheck check =
            CheckPageAnswer(bytes.data(), bytes.size() - c.cut, static_cast<int>(c.pages.size()), size, 8, 7);
        EXPECT_EQ(check.Bad, c.bad);
        if (!c.bad) {
            // The end page counts only when the answer is whole and every marker is known. A short
            // answer is bad even when its end page comes earlier.
            EXPECT_EQ(check.EndPage, c.end);
        }
    }
}
} // namespace
