// GIF maps: GIF87a and GIF89a with their own LZW decoder.
//
// Pixel values refer to the colour table in force for their image: the image's local table
// when it has one, the global table otherwise. The tables are laid end to end in one list of
// colours and the pixels are decoded into indices of that list; when the list holds no more
// than the picture's own colour limit it becomes the palette as it is, otherwise the picture
// is quantised. Pixels falling outside the logical screen are dropped; a file that ends
// before its trailer keeps what was decoded.

#include "map3d/MapImage.h"
#include "map3d/MapReduce.h"

#include <algorithm>

namespace {
// The best LZW can do is one 12-bit code for a string of 4096 pixels.
constexpr int64_t kGifPixelsPerByte = 4096;

class CGifBytes {
public:
    CGifBytes(const uint8_t* data, size_t size) : Data(data), Size(size) {}
    bool Byte(uint8_t& value)
    {
        if (Pos >= Size)
            return false;
        value = Data[Pos++];
        return true;
    }
    bool Word(int& value)
    {
        if (Size - Pos < 2 || Pos > Size)
            return false;
        value = Data[Pos] | (Data[Pos + 1] << 8);
        Pos += 2;
        return true;
    }
    size_t Left() const { return Size - Pos; }
    size_t Read() const { return Pos; }
    size_t Total() const { return Size; }
    // Points at n bytes and moves past them; null when fewer are left.
    const uint8_t* Take(size_t n)
    {
        if (n > Size - Pos)
            return nullptr;
        const uint8_t* p = Data + Pos;
        Pos += n;
        return p;
    }

private:
    const uint8_t* Data;
    size_t Size;
    size_t Pos = 0;
};

// Where decoded pixels go: the image's rectangle within the screen, rows in file order or in
// the four interlace passes.
class CGifPixelWriter {
public:
    CGifPixelWriter(std::vector<uint16_t>& screen, int screenWidth, int screenHeight, int left, int top, int width,
                    int height, bool interlaced, uint16_t base, int tableSize)
        : Screen(screen), ScreenWidth(screenWidth), ScreenHeight(screenHeight), Left(left), Top(top), Width(width),
          Height(height), Interlaced(interlaced), Base(base), TableSize(tableSize)
    {
    }
    // False once the image's rows are full.
    bool Put(uint8_t value)
    {
        if (Row >= Height)
            return false;
        const int x = Left + Column, y = Top + Row;
        if (x < ScreenWidth && y < ScreenHeight) {
            // A value past the table has no colour; it takes the table's first.
            const uint16_t index = static_cast<uint16_t>(Base + (value < TableSize ? value : 0));
            Screen[static_cast<size_t>(y) * static_cast<size_t>(ScreenWidth) + static_cast<size_t>(x)] = index;
        }
        if (++Column == Width) {
            Column = 0;
            NextRow();
        }
        return true;
    }

private:
    void NextRow()
    {
        if (!Interlaced) {
            ++Row;
            return;
        }
        static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        Row += step[Pass];
        while (Row >= Height && Pass < 3) {
            ++Pass;
            Row = start[Pass];
        }
    }

    std::vector<uint16_t>& Screen;
    int ScreenWidth, ScreenHeight, Left, Top, Width, Height;
    bool Interlaced;
    uint16_t Base;
    int TableSize;
    int Row = 0, Column = 0, Pass = 0;
};

// Decodes one image's data sub-blocks, the progress following the bytes read up to `scale`.
// Returns false when the file ended inside them.
bool DecodeLzw(CGifBytes& in, int minimumCodeSize, CGifPixelWriter& out, CMapProgressSteps& progress, int scale)
{
    uint16_t prefix[4096];
    uint8_t suffix[4096];
    uint8_t stack[4097];
    const int clear = 1 << minimumCodeSize, end = clear + 1;
    int width = minimumCodeSize + 1, next = clear + 2, previous = -1;
    uint8_t first = 0;
    for (int i = 0; i < clear; ++i) {
        prefix[i] = 0;
        suffix[i] = static_cast<uint8_t>(i);
    }
    uint32_t bits = 0;
    int bitCount = 0;
    bool decoding = true;
    for (;;) {
        uint8_t blockSize = 0;
        if (!in.Byte(blockSize))
            return false;
        if (blockSize == 0)
            return true;
        // A file that ends inside a sub-block still gives the codes it holds.
        size_t length = blockSize;
        const uint8_t* block = in.Take(length);
        const bool cut = !block;
        if (cut) {
            length = in.Left();
            block = in.Take(length);
        }
        for (size_t i = 0; i < length && decoding; ++i) {
            bits |= static_cast<uint32_t>(block[i]) << bitCount;
            bitCount += 8;
            while (bitCount >= width && decoding) {
                const int code = static_cast<int>(bits & ((1u << width) - 1));
                bits >>= width;
                bitCount -= width;
                if (code == clear) {
                    width = minimumCodeSize + 1;
                    next = clear + 2;
                    previous = -1;
                    continue;
                }
                if (code == end || code > next || (code == next && previous < 0)) {
                    decoding = false; // the rest of this image's codes are ignored
                    break;
                }
                int depth = 0, walk = code;
                if (code == next) {
                    stack[depth++] = first;
                    walk = previous;
                }
                while (walk >= clear) {
                    stack[depth++] = suffix[walk];
                    walk = prefix[walk];
                }
                stack[depth++] = static_cast<uint8_t>(walk);
                first = static_cast<uint8_t>(walk);
                while (depth > 0)
                    if (!out.Put(stack[--depth]))
                        depth = 0; // more data than the image's rows: dropped
                // A full table gains no more entries until the next clear code.
                if (previous >= 0 && next < 4096) {
                    prefix[next] = static_cast<uint16_t>(previous);
                    suffix[next] = first;
                    ++next;
                    if (next == (1 << width) && width < 12)
                        ++width;
                }
                previous = code;
            }
        }
        if (cut)
            return false;
        progress.Part(0, scale, static_cast<int64_t>(in.Read()), static_cast<int64_t>(in.Total()));
    }
}

void AppendTable(const uint8_t* table, int entries, std::vector<uint8_t>& colours)
{
    for (int i = 0; i < entries; ++i) {
        colours.push_back(table[3 * i + 2]); // stored red, green, blue; kept blue, green, red
        colours.push_back(table[3 * i + 1]);
        colours.push_back(table[3 * i]);
    }
}
} // namespace

bool ReadGifImage(const uint8_t* data, size_t size, CMapPicture& picture, std::string& error,
                  const MapProgress& report)
{
    picture.Clear();
    error.clear();
    CGifBytes in(data, size);
    const uint8_t* signature = in.Take(3);
    if (!signature || signature[0] != 'G' || signature[1] != 'I' || signature[2] != 'F') {
        error = "Incorect file header";
        return false;
    }
    int width = 0, height = 0;
    uint8_t flags = 0, background = 0, aspect = 0;
    if (!in.Take(3) || !in.Word(width) || !in.Word(height) || !in.Byte(flags) || !in.Byte(background) ||
        !in.Byte(aspect))
        return false;
    if (!MapSizeAllowed(width, height, size, kGifPixelsPerByte))
        return false;

    // All colour tables end to end, blue, green, red.
    std::vector<uint8_t> colours;
    int globalEntries = 0;
    if (flags & 0x80) {
        globalEntries = 2 << (flags & 7);
        const uint8_t* table = in.Take(static_cast<size_t>(globalEntries) * 3);
        if (!table)
            return false;
        AppendTable(table, globalEntries, colours);
    }
    // Decoding takes the whole range, or half of it when the colours are quantised afterwards
    // (known only at the end when local tables add colours).
    CMapProgressSteps progress(report);
    const int scale = globalEntries > kMaxMapOwnColours ? kMapProgressEnd / 2 : kMapProgressEnd;
    const uint16_t fill = background < globalEntries ? background : 0;
    std::vector<uint16_t> screen(static_cast<size_t>(width) * static_cast<size_t>(height), fill);

    for (bool more = true; more;) {
        uint8_t introducer = 0;
        if (!in.Byte(introducer))
            break;
        if (introducer == 0x3B) {
            more = false;
        } else if (introducer == 0x21) {
            uint8_t label = 0, blockSize = 0;
            if (!in.Byte(label))
                break;
            while (in.Byte(blockSize) && blockSize != 0 && in.Take(blockSize)) {
            }
        } else if (introducer == 0x2C) {
            int left = 0, top = 0, w = 0, h = 0;
            uint8_t imageFlags = 0, minimumCodeSize = 0;
            if (!in.Word(left) || !in.Word(top) || !in.Word(w) || !in.Word(h) || !in.Byte(imageFlags))
                break;
            uint16_t base = 0;
            int tableSize = globalEntries;
            if (imageFlags & 0x80) {
                tableSize = 2 << (imageFlags & 7);
                const uint8_t* table = in.Take(static_cast<size_t>(tableSize) * 3);
                if (!table || colours.size() / 3 + static_cast<size_t>(tableSize) > 65535)
                    break;
                base = static_cast<uint16_t>(colours.size() / 3);
                AppendTable(table, tableSize, colours);
            }
            if (!in.Byte(minimumCodeSize))
                break;
            // A code size of 12 or more leaves no room for the table's strings: such an image
            // has no pixels to give, and its data is passed over like an extension's.
            if (minimumCodeSize < 1 || minimumCodeSize > 11) {
                uint8_t blockSize = 0;
                while (in.Byte(blockSize) && blockSize != 0 && in.Take(blockSize)) {
                }
                continue;
            }
            CGifPixelWriter writer(screen, width, height, left, top, w, h, (imageFlags & 0x40) != 0, base, tableSize);
            if (!DecodeLzw(in, minimumCodeSize, writer, progress, scale))
                break;
        }
        // Any other byte is passed over.
    }

    const int total = static_cast<int>(colours.size() / 3);
    std::vector<uint8_t> palette(768, 0);
    int count = 0;
    picture.Pixels.resize(screen.size());
    if (total <= kMaxMapOwnColours) {
        std::copy(colours.begin(), colours.end(), palette.begin());
        count = total;
        for (size_t i = 0; i < screen.size(); ++i)
            picture.Pixels[i] = total > 0 ? static_cast<uint8_t>(screen[i]) : 0;
    } else {
        // Counting the colours, then mapping them, each a quarter of the range.
        const int half = kMapProgressEnd / 2, threeQuarters = kMapProgressEnd * 3 / 4;
        progress.At(half);
        const size_t w = static_cast<size_t>(width);
        CMapColourReducer reducer;
        for (size_t i = 0; i < screen.size(); ++i) {
            const uint8_t* c = colours.data() + 3 * screen[i];
            reducer.Add(c[2], c[1], c[0]);
            if ((i + 1) % w == 0)
                progress.Part(half, threeQuarters, static_cast<int64_t>((i + 1) / w), height);
        }
        count = reducer.Quantise(palette.data(), kMaxMapOwnColours);
        for (size_t i = 0; i < screen.size(); ++i) {
            const uint8_t* c = colours.data() + 3 * screen[i];
            picture.Pixels[i] = reducer.Map(c[2], c[1], c[0]);
            if ((i + 1) % w == 0)
                progress.Part(threeQuarters, kMapProgressEnd, static_cast<int64_t>((i + 1) / w), height);
        }
    }
    progress.At(kMapProgressEnd);
    AddDrawingColours(palette.data(), count);
    palette.resize(static_cast<size_t>(count) * 3);
    picture.Palette = std::move(palette);
    picture.ColourCount = count;
    picture.Width = width;
    picture.Height = height;
    return true;
}
