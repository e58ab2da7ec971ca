/*
 * Lays a flight's raw words out as the board's flash image in either of the two formats in
 * SimFlash.h. Each builder first cuts the caller's CSimFlight to the whole seconds that fit, then
 * fills a buffer erased to 0xFF. BuildSecondFlash writes point after point from byte 0.
 * BuildPageFlash writes a header page, then the bit stream from PackStream split over the data
 * pages, then any stale pages, and WriteSpare stamps the spare area of each page it writes.
 */
#include "sim/SimFlash.h"
#include "sim/SimRandom.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Two bytes per word, but the digital-inputs word takes one: with ACC, PRESS and digital inputs
// that is 2*3-1 = 5 bytes.
int SimSecondBytesPerPoint(const CSimFlight& flight)
{
    return 2 * flight.WordsPerPoint() - (flight.DigitalInputs ? 1 : 0);
}

int SimPageBytesPerPoint(const CSimFlight& flight)
{
    // Analogue counts take 10 bits each, rounded up to whole bytes, plus the digital byte: two
    // analogue words give (20+7)/8 = 3, plus 1 = 4 bytes.
    return (10 * flight.AnalogueWords() + 7) / 8 + (flight.DigitalInputs ? 1 : 0);
}

CSimFlash BuildSecondFlash(CSimFlight& flight, long long flashBytes)
{
    CSimFlash flash;
    flash.Format = SimFlashFormat::Seconds;
    flash.BytesPerPoint = SimSecondBytesPerPoint(flight);
    // A negative size would wrap to a huge size_t in assign, so it becomes an empty flash.
    flashBytes = std::max(flashBytes, 0LL);
    flash.Bytes.assign(static_cast<size_t>(flashBytes), 0xFF);

    const long long secondBytes = static_cast<long long>(flight.SampleRate) * flash.BytesPerPoint;
    // Truncating first keeps the writes below inside Bytes: at 100 points a second and 5 bytes a
    // point, a second takes 500 bytes, so 10000 bytes hold 20 seconds.
    if (secondBytes > 0 && flight.Seconds() > flashBytes / secondBytes)
        flight.TruncateSeconds(static_cast<int>(flashBytes / secondBytes));

    const int n = flight.WordsPerPoint();
    const int digital = flight.Slot(8);
    size_t at = 0;
    for (size_t i = 0; i < flight.Samples.size(); ++i) {
        const uint16_t w = flight.Samples[i];
        // Points lie back to back, so the word index modulo the point size finds the digital slot;
        // only its low byte is stored.
        if (static_cast<int>(i % static_cast<size_t>(n)) == digital) {
            flash.Bytes[at++] = static_cast<uint8_t>(w & 0xFF);
        } else {
            const unsigned c = w & 0x3FF;
            // A count of 679 (0x2A7) is stored as 0xA9 then 0xC0; the low six bits of the second
            // byte stay zero.
            flash.Bytes[at++] = static_cast<uint8_t>(c >> 2);
            flash.Bytes[at++] = static_cast<uint8_t>((c & 3) << 6);
        }
    }
    flash.RecordedLength = static_cast<long long>(at);
    return flash;
}

namespace {

// A spare area shorter than 4 or 6 bytes keeps the fields that do not fit erased at 0xFF.
void WriteSpare(uint8_t* spare, int spareSize, uint32_t marker, int id)
{
    std::memset(spare, 0xFF, static_cast<size_t>(spareSize));
    if (spareSize >= 4) {
        spare[0] = static_cast<uint8_t>(marker >> 24);
        spare[1] = static_cast<uint8_t>(marker >> 16);
        spare[2] = static_cast<uint8_t>(marker >> 8);
        spare[3] = static_cast<uint8_t>(marker);
    }
    if (spareSize >= 6) {
        spare[4] = static_cast<uint8_t>(id >> 8);
        spare[5] = static_cast<uint8_t>(id);
    }
}

// Packs the flight's points into the page format's bit stream.
std::vector<uint8_t> PackStream(const CSimFlight& flight)
{
    // Each point starts on a byte boundary. Only the low `bits` bits of acc are pending; bits left
    // over from earlier shifts sit above them and are never emitted. Counts 0x3FF then 0x001 give
    // 0xFF, 0xC0, then 0x10 with four padding bits.
    std::vector<uint8_t> stream;
    const int n = flight.WordsPerPoint();
    const int digital = flight.Slot(8);
    const int points = flight.PointCount();
    stream.reserve(static_cast<size_t>(points) * SimPageBytesPerPoint(flight));
    for (int p = 0; p < points; ++p) {
        const uint16_t* point = flight.Samples.data() + static_cast<size_t>(p) * n;
        uint32_t acc = 0;
        int bits = 0;
        for (int w = 0; w < n; ++w) {
            if (w == digital)
                continue;
            acc = (acc << 10) | (point[w] & 0x3FF);
            bits += 10;
            while (bits >= 8) {
                stream.push_back(static_cast<uint8_t>(acc >> (bits - 8)));
                bits -= 8;
            }
        }
        if (bits > 0) // the rest of the last byte is padding
            stream.push_back(static_cast<uint8_t>(acc << (8 - bits)));
        if (digital >= 0)
            stream.push_back(static_cast<uint8_t>(point[digital] & 0xFF));
    }
    return stream;
}

} // namespace

CSimFlash BuildPageFlash(CSimFlight& flight, int pages, int pageSize, int spareSize, int recordingId,
                         int stalePages)
{
    CSimFlash flash;
    flash.Format = SimFlashFormat::Pages;
    // Pages, page size and spare size are held to at least 1, 1 and 0, and the id to 16 bits, so
    // the page arithmetic below never divides by a zero page size.
    flash.Pages = std::max(pages, 1);
    flash.PageSize = std::max(pageSize, 1);
    flash.SpareSize = std::max(spareSize, 0);
    flash.RecordingId = recordingId & 0xFFFF;
    flash.BytesPerPoint = SimPageBytesPerPoint(flight);
    const size_t pageBytes = static_cast<size_t>(flash.PageBytes());
    flash.Bytes.assign(pageBytes * static_cast<size_t>(flash.Pages), 0xFF);

    // Page 0 is the header, so only Pages-1 pages carry the stream; with a single page the flight
    // is cut to zero seconds.
    const long long capacity = static_cast<long long>(flash.Pages - 1) * flash.PageSize;
    const long long secondBytes = static_cast<long long>(flight.SampleRate) * flash.BytesPerPoint;
    if (secondBytes > 0 && flight.Seconds() > capacity / secondBytes)
        flight.TruncateSeconds(static_cast<int>(capacity / secondBytes));

    // Header page: what was recorded, for the board's own use.
    char header[96];
    const int headerLength = std::snprintf(header, sizeof header, "TVEX recording %d rate %d mask %d dig %d points %d",
                                           flash.RecordingId, flight.SampleRate, flight.ChannelMask,
                                           flight.DigitalInputs ? 1 : 0, flight.PointCount());
    // snprintf returns the full length it wanted, so the copy is bounded by the page and by the
    // buffer less its terminator; no NUL is copied and the rest of the header page stays 0xFF.
    std::memcpy(flash.Bytes.data(), header,
                static_cast<size_t>(std::min(std::max(headerLength, 0), std::min<int>(flash.PageSize, sizeof header - 1))));
    WriteSpare(flash.Bytes.data() + flash.PageSize, flash.SpareSize, kSimPageMarker, flash.RecordingId);

    const std::vector<uint8_t> stream = PackStream(flight);
    // The stream fills pages back to back regardless of point boundaries, so a point may straddle
    // two pages; the last page keeps 0xFF after the stream.
    const size_t dataPages = (stream.size() + flash.PageSize - 1) / flash.PageSize;
    for (size_t i = 0; i < dataPages; ++i) {
        uint8_t* page = flash.Bytes.data() + (i + 1) * pageBytes;
        const size_t from = i * flash.PageSize;
        const size_t count = std::min<size_t>(flash.PageSize, stream.size() - from);
        std::memcpy(page, stream.data() + from, count);
        WriteSpare(page + flash.PageSize, flash.SpareSize, kSimPageMarker, flash.RecordingId);
    }
    // With 2048-byte pages and a 5000-byte stream: 3 data pages and a length of 2048+5000 = 7048.
    flash.RecordedLength = static_cast<long long>(flash.PageSize) + static_cast<long long>(stream.size());

    // Pages of an older, longer recording that the new one did not overwrite.
    CSimRandom old(static_cast<uint64_t>(recordingId) * 7919u + 17u);
    // For every 16-bit id this differs from RecordingId; 0xFFFE gives 0 and 0xFFFF gives 1.
    const int staleId = (flash.RecordingId + 1) % 0xFFFF;
    // Stale pages start right after the last data page and stop at the end of the flash, so fewer
    // than stalePages may be written.
    for (size_t i = dataPages + 1; i < dataPages + 1 + static_cast<size_t>(std::max(stalePages, 0)) &&
                                   i < static_cast<size_t>(flash.Pages);
         ++i) {
        uint8_t* page = flash.Bytes.data() + i * pageBytes;
        for (int b = 0; b < flash.PageSize; ++b)
            page[b] = static_cast<uint8_t>(old.Next());
        WriteSpare(page + flash.PageSize, flash.SpareSize, kSimPageMarker, staleId);
    }
    return flash;
}
