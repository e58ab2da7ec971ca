// Unpacks a board's download answers from arbitrary bytes: the first four bytes choose the
// point layout, rate and page geometry, the rest is the flash as it came over the line. Both
// formats are read from buffers of exactly the input's size, so a read past an answer's end is
// caught; every word handed out must be a count, a digital-inputs byte or the no-data word.

#include "download/FlashUnpack.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    CPointLayout layout;
    layout.Words = 1 + data[0] % 9;
    layout.Digital = (data[0] & 0x80) != 0;
    const int rate = 1 + data[1] % 64;
    const int pageSize = 16 + data[2] % 64;
    const int spareSize = 6 + data[3] % 8;
    const std::vector<uint8_t> flash(data + 4, data + size);
    const int digitalSlot = layout.Digital ? layout.Words - 1 : -1;

    auto checkSecond = [&](int, const uint16_t* words) {
        for (int i = 0; i < rate * layout.Words; ++i) {
            const uint16_t w = words[i];
            const bool digital = i % layout.Words == digitalSlot;
            if (w != 0xFFFF && w > (digital ? 0xFF : 0x3FF))
                __builtin_trap();
        }
    };

    // Page protocol: check, then unpack whole pages in answers of up to three pages.
    const size_t pageBytes = static_cast<size_t>(pageSize + spareSize);
    const int pages = static_cast<int>(flash.size() / pageBytes);
    if (pages > 0) {
        const uint16_t id = PageRecordingId(flash.data(), pageSize);
        const CPageAnswerCheck check = CheckPageAnswer(flash.data(), flash.size(), pages, pageSize, spareSize, id);
        if (check.EndPage >= pages)
            __builtin_trap();
        // An answer that stops inside a page it was asked for is never taken as good.
        if (flash.size() % pageBytes != 0) {
            const CPageAnswerCheck cut = CheckPageAnswer(flash.data(), flash.size(), pages + 1, pageSize, spareSize, id);
            if (!cut.Bad)
                __builtin_trap();
        }
    }
    CPageUnpacker unpacker(rate, layout);
    for (int p = 0; p < pages; p += 3) {
        const int n = pages - p < 3 ? pages - p : 3;
        std::vector<uint8_t> answer(flash.begin() + static_cast<long>(p * pageBytes),
                                    flash.begin() + static_cast<long>((p + n) * pageBytes));
        unpacker.Feed(answer.data(), n, pageSize, spareSize, checkSecond);
    }
    unpacker.Flush(checkSecond);

    // Per-second protocol: as many whole points as the bytes hold.
    const int points = static_cast<int>(flash.size() / static_cast<size_t>(layout.SecondBytesPerPoint()));
    if (points > 0) {
        std::vector<uint8_t> exact(flash.begin(), flash.begin() + points * layout.SecondBytesPerPoint());
        std::vector<uint16_t> words(static_cast<size_t>(points) * layout.Words);
        UnpackSecondPoints(exact.data(), points, layout, words.data());
        for (size_t i = 0; i < words.size(); ++i)
            if (words[i] > (static_cast<int>(i % layout.Words) == digitalSlot ? 0xFF : 0x3FF))
                __builtin_trap();
    }
    return 0;
}
