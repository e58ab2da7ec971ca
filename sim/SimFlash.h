#pragma once
// The board's flash memory with a recorded flight in it, in the layout its firmware writes.
//
// Per-second format (firmware before 4.0): from byte 0 on, point after point of the flight
// from second -2 on; each analogue word in two bytes (count >> 2, then (count & 3) << 6),
// the digital-inputs byte last when the inputs are logged; then erased flash (0xFF).
//
// Page format (firmware 4.0 on): Pages pages of PageSize data bytes followed by SpareSize
// spare bytes. Spare bytes 0..3 hold the marker (big-endian 0x12345678 on a written page,
// 0xFFFFFFFF when erased), bytes 4..5 the recording id (big-endian). Page 0 is the board's
// header page; the flight's points start at page 1 as one bit stream over the data bytes
// (spare bytes are not part of it): each point's analogue counts 10 bits each, most
// significant bit first, then padding to a byte boundary, then the digital-inputs byte.

#include "sim/SimFlight.h"

#include <cstdint>
#include <vector>

enum class SimFlashFormat { Seconds, Pages };

struct CSimFlash {
    SimFlashFormat Format = SimFlashFormat::Seconds;
    std::vector<uint8_t> Bytes;
    // Page geometry; for the per-second format only Bytes matters.
    int Pages = 0;
    int PageSize = 0;
    int SpareSize = 0;
    int RecordingId = 0;
    // What "flash length" reports: the write position in data bytes counted from the start of
    // page 0, so the header page plus the recorded stream.
    long long RecordedLength = 0;
    int BytesPerPoint = 0; // in the flash, as described above

    long long PageBytes() const { return static_cast<long long>(PageSize) + SpareSize; }
};

constexpr uint32_t kSimPageMarker = 0x12345678u;

// Writes the flight in per-second format into flashBytes bytes of flash. The flight is cut to
// the whole seconds that fit.
CSimFlash BuildSecondFlash(CSimFlight& flight, long long flashBytes);

// Writes the flight in page format. The flight is cut to the whole seconds that fit in pages
// 1..pages-1. stalePages pages of an older recording (marker set, another recording id)
// follow the flight, as when a short flight is written over a longer one.
CSimFlash BuildPageFlash(CSimFlight& flight, int pages, int pageSize, int spareSize, int recordingId,
                         int stalePages);

// Bytes a point takes in each format.
int SimSecondBytesPerPoint(const CSimFlight& flight);
int SimPageBytesPerPoint(const CSimFlight& flight);
