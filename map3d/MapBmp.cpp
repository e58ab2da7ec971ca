// BMP maps of 4, 8 and 24 bits per pixel.
//
// The pixel rows start at the offset the file header gives (writers may leave a gap after
// the colour table); rows run from the bottom of the picture up unless the height is
// negative; 4- and 8-bit files may be run-length encoded. A header whose sizes the file
// cannot back is refused before anything is allocated for it.

#include "map3d/MapImage.h"
#include "map3d/MapReduce.h"

#include <algorithm>

namespace {
constexpr const char* kHeaderError = "BMP file corrup (incorrect file header)";
constexpr const char* kDepthError = "Unsupported color depth in BMP file";
constexpr const char* kCompressionError = "Unsupported compression in BMP file";
constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2;
// A delta escape of 4 bytes may skip 255 x 255 pixels.
constexpr int64_t kRlePixelsPerByte = 16384;

uint32_t Get16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t Get32(const uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Run-length encoded rows into values (one per pixel, rows from the bottom up). Whatever the
// data leaves out (a file ending early, skipped areas) stays 0.
void DecodeRle(const uint8_t* data, size_t size, bool fourBits, int width, int height, std::vector<uint8_t>& values)
{
    size_t pos = 0;
    int x = 0, y = 0;
    auto put = [&](int value) {
        if (x < width && y < height)
            values[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                static_cast<uint8_t>(value);
        ++x;
    };
    while (size - pos >= 2 && y < height) {
        const int count = data[pos], value = data[pos + 1];
        pos += 2;
        if (count > 0) {
            for (int i = 0; i < count; ++i)
                put(fourBits ? ((i & 1) ? value & 15 : value >> 4) : value);
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            ++y;
        } else if (value == 1) { // end of picture
            return;
        } else if (value == 2) { // move right and up
            if (size - pos < 2)
                return;
            x += data[pos];
            y += data[pos + 1];
            pos += 2;
        } else { // `value` pixels as they are, padded to an even number of bytes
            const size_t bytes = fourBits ? (static_cast<size_t>(value) + 1) / 2 : static_cast<size_t>(value);
            if (size - pos < bytes)
                return;
            for (int i = 0; i < value; ++i)
                put(fourBits ? ((i & 1) ? data[pos + i / 2] & 15 : data[pos + i / 2] >> 4) : data[pos + i]);
            pos += (bytes + 1) & ~size_t(1);
            if (pos > size)
                return;
        }
    }
}
} // namespace

bool ReadBmpImage(const uint8_t* data, size_t size, CMapPicture& picture, std::string& error,
                  const MapProgress& report)
{
    picture.Clear();
    error.clear();
    if (size < 54 || data[0] != 'B' || data[1] != 'M') {
        error = kHeaderError;
        return false;
    }
    const uint32_t infoSize = Get32(data + 14);
    // The later header versions begin with the same 40 bytes.
    if ((infoSize != 40 && infoSize != 108 && infoSize != 124) || Get16(data + 26) != 1) {
        error = kHeaderError;
        return false;
    }
    const int64_t width = static_cast<int32_t>(Get32(data + 18));
    const int64_t signedHeight = static_cast<int32_t>(Get32(data + 22));
    const bool topDown = signedHeight < 0;
    const int64_t height = topDown ? -signedHeight : signedHeight;
    const int bits = static_cast<int>(Get16(data + 28));
    const uint32_t compression = Get32(data + 30);
    const uint32_t coloursUsed = Get32(data + 46);
    const uint32_t pixelOffset = Get32(data + 10);
    if (width <= 0 || height <= 0 || width > kMaxMapPixels || height > kMaxMapPixels) {
        error = kHeaderError;
        return false;
    }
    if (bits != 4 && bits != 8 && bits != 24) {
        error = kDepthError;
        return false;
    }
    const bool rle = compression != kRgb;
    if ((rle && !((compression == kRle8 && bits == 8) || (compression == kRle4 && bits == 4))) ||
        (rle && topDown)) {
        error = kCompressionError;
        return false;
    }

    // The colour table follows the information header.
    const size_t tableStart = 14 + static_cast<size_t>(infoSize);
    int entries = 0;
    if (bits <= 8) {
        const uint32_t most = 1u << bits;
        if (coloursUsed > most) {
            error = kHeaderError;
            return false;
        }
        entries = static_cast<int>(coloursUsed ? coloursUsed : most);
    }
    const size_t tableEnd = tableStart + 4 * static_cast<size_t>(entries);
    // An offset of 0 (some writers leave it out) means the rows follow the table.
    const size_t rowsStart = pixelOffset == 0 ? tableEnd : pixelOffset;
    if (tableEnd > size || rowsStart < tableEnd || rowsStart > size) {
        error = kHeaderError;
        return false;
    }
    const size_t available = size - rowsStart;
    const int64_t stride = ((width * bits + 31) / 32) * 4;
    if (rle) {
        if (!MapSizeAllowed(width, height, available, kRlePixelsPerByte)) {
            error = kHeaderError;
            return false;
        }
    } else {
        // The last row's padding may be missing.
        const int64_t needed = stride * (height - 1) + (width * bits + 7) / 8;
        // The rows' bytes are there (checked just after), so four bits a pixel is the most.
        if (!MapSizeAllowed(width, height, size, 2) || needed > static_cast<int64_t>(available)) {
            error = kHeaderError;
            return false;
        }
    }

    const int w = static_cast<int>(width), h = static_cast<int>(height);
    const size_t pixelCount = static_cast<size_t>(w) * static_cast<size_t>(h);
    // Pictures that are quantised are gone through twice, each pass half the progress.
    CMapProgressSteps progress(report);
    const bool quantised = bits == 24 || entries > kMaxMapOwnColours;
    const int firstPassEnd = quantised ? kMapProgressEnd / 2 : kMapProgressEnd;
    // Table values by pixel, rows in output order (top first), for 4 and 8 bits.
    std::vector<uint8_t> values;
    if (bits <= 8) {
        values.assign(pixelCount, 0);
        if (rle) {
            std::vector<uint8_t> bottomUp(pixelCount, 0);
            DecodeRle(data + rowsStart, available, bits == 4, w, h, bottomUp);
            for (int y = 0; y < h; ++y)
                std::copy_n(bottomUp.begin() + static_cast<ptrdiff_t>(h - 1 - y) * w, w,
                            values.begin() + static_cast<ptrdiff_t>(y) * w);
            progress.At(firstPassEnd);
        } else {
            for (int y = 0; y < h; ++y) {
                const int fileRow = topDown ? y : h - 1 - y;
                const uint8_t* row = data + rowsStart + static_cast<size_t>(fileRow) * static_cast<size_t>(stride);
                uint8_t* out = values.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
                if (bits == 8)
                    std::copy_n(row, w, out);
                else
                    for (int x = 0; x < w; ++x)
                        out[x] = (x & 1) ? row[x / 2] & 15 : row[x / 2] >> 4;
                progress.Part(0, firstPassEnd, y + 1, h);
            }
        }
        // A value past the table has no colour; it takes the table's first.
        for (uint8_t& v : values)
            if (v >= entries)
                v = 0;
    }

    std::vector<uint8_t> palette(768, 0);
    int count = 0;
    const uint8_t* table = data + tableStart;
    if (bits <= 8 && entries <= kMaxMapOwnColours) {
        for (int i = 0; i < entries; ++i)
            std::copy_n(table + 4 * i, 3, palette.begin() + 3 * i);
        count = entries;
        picture.Pixels = std::move(values);
    } else {
        CMapColourReducer reducer;
        picture.Pixels.assign(pixelCount, 0);
        if (bits == 8) {
            for (const uint8_t v : values)
                reducer.Add(table[4 * v + 2], table[4 * v + 1], table[4 * v]);
            count = reducer.Quantise(palette.data(), kMaxMapOwnColours);
            for (size_t i = 0; i < pixelCount; ++i) {
                const uint8_t* c = table + 4 * values[i];
                picture.Pixels[i] = reducer.Map(c[2], c[1], c[0]);
                if ((i + 1) % static_cast<size_t>(w) == 0)
                    progress.Part(firstPassEnd, kMapProgressEnd, static_cast<int64_t>((i + 1) / static_cast<size_t>(w)), h);
            }
        } else {
            auto row = [&](int y) {
                const int fileRow = topDown ? y : h - 1 - y;
                return data + rowsStart + static_cast<size_t>(fileRow) * static_cast<size_t>(stride);
            };
            for (int y = 0; y < h; ++y) {
                const uint8_t* p = row(y);
                for (int x = 0; x < w; ++x, p += 3)
                    reducer.Add(p[2], p[1], p[0]);
                progress.Part(0, firstPassEnd, y + 1, h);
            }
            count = reducer.Quantise(palette.data(), kMaxMapOwnColours);
            for (int y = 0; y < h; ++y) {
                const uint8_t* p = row(y);
                uint8_t* out = picture.Pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
                for (int x = 0; x < w; ++x, p += 3)
                    out[x] = reducer.Map(p[2], p[1], p[0]);
                progress.Part(firstPassEnd, kMapProgressEnd, y + 1, h);
            }
        }
    }
    AddDrawingColours(palette.data(), count);
    palette.resize(static_cast<size_t>(count) * 3);
    picture.Palette = std::move(palette);
    picture.ColourCount = count;
    picture.Width = w;
    picture.Height = h;
    return true;
}
