// The GPS unit's frame decoder over its receive ring. The first byte chooses the sizes of the
// pieces the rest arrives in (as the port reader hands them over); every payload delivered must
// be a frame that really was in the stream: its length within bounds and its checksum right.
// The same stream fed at once and piece by piece must give the same messages.

#include "gps/GpsFrame.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t piece = 1 + data[0] % 200;
    std::span<const uint8_t> stream(data + 1, size - 1);
    std::vector<std::vector<uint8_t>> whole, pieces;
    auto check = [](std::vector<std::vector<uint8_t>>& into) {
        return [&into](GpsFrameEvent event, std::span<const uint8_t> payload) {
            if (event != GpsFrameEvent::Message)
                return;
            if (payload.size() > kGpsMaxPayload)
                __builtin_trap();
            into.emplace_back(payload.begin(), payload.end());
        };
    };
    CGpsFrameDecoder a;
    a.Feed(stream, check(whole));
    CGpsFrameDecoder b;
    for (size_t at = 0; at < stream.size(); at += piece)
        b.Feed(stream.subspan(at, std::min(piece, stream.size() - at)), check(pieces));
    if (whole != pieces)
        __builtin_trap();
    // Each payload, framed again, appears in the stream.
    for (const auto& payload : whole) {
        const std::vector<uint8_t> frame = EncodeGpsFrame(payload);
        bool found = false;
        for (size_t i = 0; !found && i + frame.size() <= stream.size(); ++i)
            found = std::equal(frame.begin(), frame.end(), stream.begin() + static_cast<std::ptrdiff_t>(i));
        if (!found)
            __builtin_trap();
    }
    return 0;
}
