// The map picture readers against pictures made by other tools, their edge cases and bad input.

#include "map3d/MapImage.h"
#include "map3d/MapTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {
using Reader = bool (*)(const uint8_t*, size_t, CMapPicture&, std::string&, const MapProgress&);

// The positions the reader reported go to `progress` when given.
bool Read(Reader reader, const std::vector<uint8_t>& bytes, CMapPicture& picture, std::string& error,
          std::vector<int>* progress = nullptr)
{
    // When no vector is given, the positions are dropped inside the lambda, so every reader always
    // receives a callback.
    return reader(bytes.data(), bytes.size(), picture, error, [progress](int position) {
        if (progress)
            progress->push_back(position);
    });
}

// The value is written least significant byte first, the byte order of BMP header fields.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// The check is that all drawing colours appear somewhere in the palette and that no pixel indexes
// past ColourCount.
bool EndsWithDrawingColours(const CMapPicture& p)
{
    // Every drawing colour is somewhere in the palette, and no colour index is out of range.
    for (const auto& c : kMapDrawingColours)
        if (FindPaletteColour(p, c[0], c[1], c[2], -1) < 0)
            return false;
    return std::all_of(p.Pixels.begin(), p.Pixels.end(), [&](uint8_t v) { return v < p.ColourCount; });
}

// The reference is a netpbm picture of the same image. Largest limits the worst channel difference
// and mean the average one when the result is compared with it.
struct FixtureCase {
    const char* picture;
    const char* reference;
    Reader reader;
    int largest; // the largest channel difference allowed
    double mean;
};

// Pictures that keep their own palette must be exact; quantised ones stay within the error
// of a 220-colour median cut on the 5-6-5 histogram.
const FixtureCase kFixtures[] = {
    {"flat-4.bmp", "flat.ppm", ReadBmpImage, 0, 0.0},
    {"flat.gif", "flat.ppm", ReadGifImage, 0, 0.0},
    {"flat-interlaced.gif", "flat.ppm", ReadGifImage, 0, 0.0},
    {"photo-8.bmp", "photo-8.ppm", ReadBmpImage, 24, 3.0},
    {"photo-rle8.bmp", "photo-8.ppm", ReadBmpImage, 24, 3.0},
    {"photo-8-256.bmp", "photo-8-256.ppm", ReadBmpImage, 24, 3.0},
    {"photo-256.gif", "photo-256.ppm", ReadGifImage, 24, 3.0},
    // Full colour (about 2,600 colours) into 220: the median cut's boxes are wider.
    {"photo-24.bmp", "photo-24.ppm", ReadBmpImage, 48, 8.0},
    {"photo-baseline.jpg", "photo-baseline.ppm", ReadJpegImage, 48, 8.0},
    {"photo-progressive.jpg", "photo-progressive.ppm", ReadJpegImage, 48, 8.0},
    {"photo-grey.jpg", "photo-grey.pgm", ReadJpegImage, 8, 2.0},
};

TEST(MapImage, FixturesOfOtherToolsReadIntoThePalettePicture)
{
    for (const FixtureCase& c : kFixtures) {
        SCOPED_TRACE(c.picture);
        CMapPicture picture;
        std::string error;
        std::vector<int> progress;
        ASSERT_TRUE(Read(c.reader, ReadBytes(MapFixture(c.picture)), picture, error, &progress)) << error;
        EXPECT_TRUE(error.empty());
        // "Processing image data" grows with the rows (GIF: the data read) up to 200.
        ASSERT_FALSE(progress.empty());
        // The last reported position must be the end value.
        EXPECT_EQ(progress.back(), kMapProgressEnd);
        // adjacent_find with greater_equal finds the first pair that does not rise, so finding
        // none means the positions rise strictly.
        EXPECT_TRUE(std::adjacent_find(progress.begin(), progress.end(), std::greater_equal<int>()) == progress.end());
        // The picture's own colours are capped, and the extra five leave room for the drawing
        // colours appended after them.
        EXPECT_LE(picture.ColourCount, kMaxMapOwnColours + 5);
        EXPECT_TRUE(EndsWithDrawingColours(picture));
        const ColourError e = CompareWith(picture, ReadNetpbm(MapFixture(c.reference)));
        EXPECT_LE(e.largest, c.largest);
        EXPECT_LE(e.mean, c.mean);
    }
}

TEST(MapImage, DrawingColoursAreAppendedOnlyWhenMissing)
{
    // The palette has room for 256 colours of three bytes each.
    uint8_t palette[768] = {255, 255, 255, 10, 20, 30, 0, 0, 0};
    int count = 3;
    AddDrawingColours(palette, count);
    // Of the three entries given, white and black are drawing colours, so only three are appended
    // and the count goes from 3 to 6.
    ASSERT_EQ(count, 6); // white and black were there; grey, blue, red added in that order
    const uint8_t added[9] = {192, 192, 192, 255, 0, 0, 0, 0, 255};
    EXPECT_EQ(std::memcmp(palette + 9, added, 9), 0);

    CMapPicture one;
    std::string error;
    ASSERT_TRUE(Read(ReadJpegImage, ReadBytes(MapFixture("one-pixel.jpg")), one, error)) << error;
    ASSERT_EQ(one.Width, 1);
    // One own colour plus the five drawing colours gives 6. The pixel points at entry 0, the
    // picture's own colour.
    ASSERT_EQ(one.ColourCount, 6);
    EXPECT_EQ(one.Pixels[0], 0);
    // The palette is stored blue first, and JPEG loss allows 8 either way.
    EXPECT_NEAR(one.Palette[0], 200, 8); // blue, green, red of (10, 100, 200)
    EXPECT_NEAR(one.Palette[1], 100, 8);
    EXPECT_NEAR(one.Palette[2], 10, 8);
}

TEST(MapImage, LargeProgressiveJpegDecodes)
{
    CMapPicture picture;
    std::string error;
    ASSERT_TRUE(Read(ReadJpegImage, ReadBytes(MapFixture("wide-progressive.jpg")), picture, error)) << error;
    ASSERT_EQ(picture.Width, 800);
    ASSERT_EQ(picture.Height, 600);
    // Index 400 is the middle of the top row, and 599 * 800 + 400 is the middle of the bottom row.
    const uint8_t* top = picture.Palette.data() + 3 * picture.Pixels[400];
    const uint8_t* bottom = picture.Palette.data() + 3 * picture.Pixels[599 * 800 + 400];
    EXPECT_GT(top[0], 100); // navy at the top
    EXPECT_LT(top[2], 30);
    EXPECT_GT(bottom[2], 220); // yellow at the bottom
    EXPECT_LT(bottom[0], 40);
}

TEST(MapImage, EightBitBmpKeepsUpTo220ColoursAndQuantisesMore)
{
    const std::vector<uint8_t> file = ReadBytes(MapFixture("photo-8.bmp"));
    CMapPicture reference;
    std::string error;
    ASSERT_TRUE(Read(ReadBmpImage, file, reference, error));
    for (const uint32_t used : {220u, 221u}) {
        SCOPED_TRACE(used);
        std::vector<uint8_t> bytes = file;
        // Byte 46 is the header's count of colours used. The table entries start at byte 54, four
        // bytes each, and only the first 200 of them are used by pixels.
        Put32(bytes, 46, used); // the 200 colours in use are the table's first
        CMapPicture picture;
        ASSERT_TRUE(Read(ReadBmpImage, bytes, picture, error)) << error;
        bool kept = true;
        for (int i = 0; i < 200; ++i)
            kept = kept && std::memcmp(picture.Palette.data() + 3 * i, bytes.data() + 54 + 4 * i, 3) == 0;
        if (used == 220) {
            EXPECT_TRUE(kept);
            // With 220 colours the table is kept as the palette, so the count is at least 220 and
            // the picture matches the reference exactly.
            EXPECT_GE(picture.ColourCount, 220); // the table, then the missing drawing colours
            EXPECT_EQ(CompareWith(picture, ReadNetpbm(MapFixture("photo-8.ppm"))).largest, 0);
        } else {
            EXPECT_FALSE(kept);
            // With 221 the table is over the limit and the picture is quantised, so its palette no
            // longer starts with the table.
            EXPECT_LE(picture.ColourCount, 225);
        }
    }
}

TEST(MapImage, BmpRowOrderPixelOffsetAndRunLengthsGiveTheSamePicture)
{
    const std::vector<uint8_t> plain = ReadBytes(MapFixture("photo-24.bmp"));
    CMapPicture expected;
    std::string error;
    ASSERT_TRUE(Read(ReadBmpImage, plain, expected, error));

    // The same rows stored top row first with a negative height.
    std::vector<uint8_t> topDown = plain;
    // A row of 61 pixels takes 3 bytes per pixel, which is 183 bytes, and is padded to the next
    // multiple of four, 184.
    const size_t stride = (61 * 3 + 3) & ~size_t(3);
    // Row y of the new file takes row 46 - y of the plain file, which reverses the order of its 47
    // rows.
    for (size_t y = 0; y < 47; ++y)
        std::copy_n(plain.begin() + static_cast<ptrdiff_t>(54 + (46 - y) * stride), stride,
                    topDown.begin() + static_cast<ptrdiff_t>(54 + y * stride));
    // The negative height, stored in two's complement, tells the reader that the top row comes
    // first.
    Put32(topDown, 22, static_cast<uint32_t>(-47));
    // The same rows 20 bytes further on, the header saying so.
    std::vector<uint8_t> gap = plain;
    gap.insert(gap.begin() + 54, 20, 0xAB);
    // The pixel offset at byte 10 moves by the 20 filler bytes, so the reader has to follow the
    // offset rather than assume the rows follow the table.
    Put32(gap, 10, 54 + 20);

    for (const auto* variant : {&topDown, &gap}) {
        CMapPicture picture;
        ASSERT_TRUE(Read(ReadBmpImage, *variant, picture, error)) << error;
        EXPECT_EQ(picture.Pixels, expected.Pixels);
        EXPECT_EQ(picture.Palette, expected.Palette);
    }

    // Run-length encoded and plain 8-bit files of the same picture agree.
    CMapPicture rle, uncompressed;
    ASSERT_TRUE(Read(ReadBmpImage, ReadBytes(MapFixture("photo-rle8.bmp")), rle, error)) << error;
    ASSERT_TRUE(Read(ReadBmpImage, ReadBytes(MapFixture("photo-8.bmp")), uncompressed, error)) << error;
    EXPECT_EQ(rle.Pixels, uncompressed.Pixels);
}

TEST(MapImage, FourBitRunLengthsDecode)
{
    // 5 x 2 pixels, 4 colours; bottom row "run of 5 alternating 1,2", top row absolute 3,0,1,2,3.
    std::vector<uint8_t> b(54 + 16, 0);
    b[0] = 'B';
    b[1] = 'M';
    // The header fields are the pixel offset after 16 table bytes, header size 40, width 5, height
    // 2, one plane, 4 bits per pixel, compression 2 (4-bit run lengths) and 4 colours used.
    Put32(b, 10, 54 + 16);
    Put32(b, 14, 40);
    Put32(b, 18, 5);
    Put32(b, 22, 2);
    b[26] = 1;
    b[28] = 4;
    Put32(b, 30, 2);
    Put32(b, 46, 4);
    const uint8_t table[16] = {0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 0, 0, 255, 0, 0};
    std::copy_n(table, 16, b.begin() + 54);
    // First comes a run of 5 whose nibbles alternate 1 and 2, then end of line. Next is an
    // absolute run of 5 nibbles in three bytes, padded to four, then end of line, and finally 0, 1
    // ends the picture.
    const uint8_t data[] = {5, 0x12, 0, 0, 0, 5, 0x30, 0x12, 0x30, 0, 0, 0, 0, 1};
    b.insert(b.end(), data, data + sizeof data);
    CMapPicture picture;
    std::string error;
    ASSERT_TRUE(Read(ReadBmpImage, b, picture, error)) << error;
    // The first decoded row is the bottom one, and Pixels holds the top row first.
    const std::vector<uint8_t> expected = {3, 0, 1, 2, 3, 1, 2, 1, 2, 1};
    EXPECT_EQ(picture.Pixels, expected);
}

TEST(MapImage, GifLocalColourTablesAndInterlacingGiveTheSamePicture)
{
    const std::vector<uint8_t> gif = ReadBytes(MapFixture("flat.gif"));
    CMapPicture expected, interlaced;
    std::string error;
    ASSERT_TRUE(Read(ReadGifImage, gif, expected, error));
    ASSERT_TRUE(Read(ReadGifImage, ReadBytes(MapFixture("flat-interlaced.gif")), interlaced, error));
    EXPECT_EQ(interlaced.Pixels, expected.Pixels);
    EXPECT_EQ(expected.Width, 37); // rows of exactly the width, no padding
    EXPECT_EQ(expected.Pixels.size(), 37u * 23u);

    // Move the global table into the image as a local one: the picture must not change.
    ASSERT_TRUE(gif[10] & 0x80);
    const size_t tableBytes = 3u << ((gif[10] & 7) + 1);
    // The first 13 bytes are the 6-byte signature and the 7-byte screen descriptor.
    std::vector<uint8_t> local(gif.begin(), gif.begin() + 13);
    local[10] = static_cast<uint8_t>(gif[10] & 0x7F);
    const std::vector<uint8_t> table(gif.begin() + 13, gif.begin() + 13 + static_cast<ptrdiff_t>(tableBytes));
    size_t pos = 13 + tableBytes;
    // Each extension is 0x21, its label, then sub-blocks that each start with their length, ending
    // at a zero length.
    while (gif[pos] == 0x21) { // copy the extensions
        size_t end = pos + 2;
        while (gif[end] != 0)
            end += gif[end] + 1u;
        local.insert(local.end(), gif.begin() + static_cast<ptrdiff_t>(pos), gif.begin() + static_cast<ptrdiff_t>(end + 1));
        pos = end + 1;
    }
    ASSERT_EQ(gif[pos], 0x2C);
    // The image descriptor is 10 bytes. Its last byte gets the local-table flag with the size bits
    // of the old global table, and the table follows it.
    local.insert(local.end(), gif.begin() + static_cast<ptrdiff_t>(pos), gif.begin() + static_cast<ptrdiff_t>(pos + 10));
    local.back() = static_cast<uint8_t>(0x80 | (gif[10] & 7));
    local.insert(local.end(), table.begin(), table.end());
    // The code size, the image data and everything after them are copied unchanged.
    local.insert(local.end(), gif.begin() + static_cast<ptrdiff_t>(pos + 10), gif.end());
    CMapPicture fromLocal;
    ASSERT_TRUE(Read(ReadGifImage, local, fromLocal, error)) << error;
    EXPECT_EQ(CompareWith(fromLocal, ReadNetpbm(MapFixture("flat.ppm"))).largest, 0);
}

// Only the last four characters choose the reader, whatever their case. So "jpeg" is not
// recognised, and a GIF named .bmp fails in the BMP reader.
TEST(MapImage, ReaderIsChosenByTheLastFourCharacters)
{
    CTempDir dir;
    std::filesystem::copy_file(MapFixture("photo-baseline.jpg"), dir.File("upper.JPG"));
    std::filesystem::copy_file(MapFixture("photo-baseline.jpg"), dir.File("long.jpeg"));
    std::filesystem::copy_file(MapFixture("flat.gif"), dir.File("wrong.bmp"));
    CMapPicture picture;
    std::string error;
    EXPECT_TRUE(LoadMapImage(dir.File("upper.JPG"), picture, error)) << error;
    EXPECT_EQ(picture.Width, 61);

    const struct {
        std::string path, error;
    } failures[] = {
        {dir.File("long.jpeg"), dir.File("long.jpeg") + ": Not a recognized image format"},
        {dir.File("missing.gif"), "Could not open " + dir.File("missing.gif")},
        {dir.File("wrong.bmp"), "BMP file corrup (incorrect file header)"},
        {".bmp", "Error reading .bmp"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.path);
        // Width is set before each load so the test can show that a failed load resets the picture
        // rather than keeping old values.
        picture.Width = 5;
        EXPECT_FALSE(LoadMapImage(f.path, picture, error));
        EXPECT_EQ(error, f.error);
        EXPECT_TRUE(picture.Empty());
        EXPECT_EQ(picture.Width, 0);
    }
}

// Bad input: each gives its message, leaves no picture and never allocates for a size the
// file cannot back.
TEST(MapImage, BadInputIsRefusedWithItsMessage)
{
    const std::vector<uint8_t> bmp4 = ReadBytes(MapFixture("flat-4.bmp"));
    const std::vector<uint8_t> bmp24 = ReadBytes(MapFixture("photo-24.bmp"));
    const std::vector<uint8_t> gif = ReadBytes(MapFixture("flat.gif"));
    const std::vector<uint8_t> jpg = ReadBytes(MapFixture("photo-baseline.jpg"));
    // The lambda takes a copy, so each case edits its own bytes. The value is written least
    // significant byte first over the given number of bytes.
    auto edited = [](std::vector<uint8_t> b, size_t at, uint32_t v, int bytes = 4) {
        for (int i = 0; i < bytes; ++i)
            b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
        return b;
    };
    auto cut = [](const std::vector<uint8_t>& b, size_t n) { return std::vector<uint8_t>(b.begin(), b.begin() + static_cast<ptrdiff_t>(n)); };
    const std::string header = "BMP file corrup (incorrect file header)";
    // In the wrapping case, 65536 * 65537 is 2^32 + 65536, which becomes 65536 in 32 bits; a
    // reader multiplying in 32 bits would then see a small size.
    const struct {
        const char* what;
        Reader reader;
        std::vector<uint8_t> bytes;
        std::string error;
    } cases[] = {
        {"bmp empty", ReadBmpImage, {}, header},
        {"bmp signature", ReadBmpImage, edited(bmp24, 0, 'X', 1), header},
        {"bmp header size", ReadBmpImage, edited(bmp24, 14, 12), header},
        {"bmp planes", ReadBmpImage, edited(bmp24, 26, 2, 2), header},
        {"bmp depth 16", ReadBmpImage, edited(bmp24, 28, 16, 2), "Unsupported color depth in BMP file"},
        {"bmp bitfields", ReadBmpImage, edited(bmp24, 30, 3), "Unsupported compression in BMP file"},
        {"bmp 0 x 0", ReadBmpImage, edited(edited(bmp24, 18, 0), 22, 0), header},
        {"bmp 65535 x 65535", ReadBmpImage, edited(edited(bmp24, 18, 65535), 22, 65535), header},
        {"bmp width x height wraps 32 bits", ReadBmpImage, edited(edited(bmp24, 18, 65536), 22, 65537), header},
        {"bmp truncated rows", ReadBmpImage, cut(bmp24, bmp24.size() - 200), header},
        {"bmp offset past the end", ReadBmpImage, edited(bmp24, 10, 100000), header},
        {"bmp offset inside the table", ReadBmpImage, edited(bmp4, 10, 60), header},
        {"bmp table longer than 16", ReadBmpImage, edited(bmp4, 46, 17), header},
        {"bmp table cut short", ReadBmpImage, cut(bmp4, 80), header},
        {"gif signature", ReadGifImage, edited(gif, 0, 'J', 1), "Incorect file header"},
        {"gif header cut", ReadGifImage, cut(gif, 8), ""},
        {"gif global table cut", ReadGifImage, cut(gif, 20), ""},
        {"gif 0 x 0", ReadGifImage, edited(gif, 6, 0), ""},
        {"gif 65535 x 65535", ReadGifImage, edited(gif, 6, 0xFFFFFFFF), ""},
        {"jpeg empty", ReadJpegImage, {}, "Error in jpeg file"},
        {"jpeg signature", ReadJpegImage, edited(jpg, 0, 0, 1), "Error in jpeg file"},
        {"jpeg header cut", ReadJpegImage, cut(jpg, 100), "Error in jpeg file"},
        {"jpeg 65000 x 65000 from a small file", ReadJpegImage, [&] {
             std::vector<uint8_t> b = jpg;
             for (size_t i = 0; i + 8 < b.size(); ++i)
                 if (b[i] == 0xFF && b[i + 1] == 0xC0) { // the frame header's height and width
                     // After FF C0 come two length bytes and one precision byte. The next four
                     // bytes are the height and width, big-endian, and 0xFDE8 is 65000.
                     b[i + 5] = 0xFD; b[i + 6] = 0xE8; b[i + 7] = 0xFD; b[i + 8] = 0xE8;
                     break;
                 }
             return b;
         }(), "Error in jpeg file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CMapPicture picture;
        // The stale text shows that the reader sets the message on every failure, including the
        // GIF cases that expect it empty.
        std::string error = "stale";
        EXPECT_FALSE(Read(c.reader, c.bytes, picture, error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(picture.Empty());
    }
}

TEST(MapImage, DamagedGifDataKeepsWhatWasDecoded)
{
    const std::vector<uint8_t> gif = ReadBytes(MapFixture("flat.gif"));
    CMapPicture whole;
    std::string error;
    ASSERT_TRUE(Read(ReadGifImage, gif, whole, error));
    // Cut inside the image data (no trailer), then codes past the table: the picture keeps
    // its size, its first row and its colours; nothing outside the screen is written.
    std::vector<uint8_t> cut(gif.begin(), gif.end() - 60);
    std::vector<uint8_t> corrupt = gif;
    // The last three bytes are left as they were, and the bytes before them become 0xFF.
    for (size_t i = gif.size() - 60; i < gif.size() - 3; ++i)
        corrupt[i] = 0xFF;
    for (const auto* b : {&cut, &corrupt}) {
        CMapPicture picture;
        ASSERT_TRUE(Read(ReadGifImage, *b, picture, error));
        ASSERT_EQ(picture.Pixels.size(), whole.Pixels.size());
        // The first 37 pixels are the first row, which was decoded before the damage.
        EXPECT_TRUE(std::equal(whole.Pixels.begin(), whole.Pixels.begin() + 37, picture.Pixels.begin()));
        EXPECT_TRUE(EndsWithDrawingColours(picture));
    }
    // An image block reaching past the screen's right and bottom edges: its pixels there are
    // dropped.
    std::vector<uint8_t> shifted = gif;
    // This skips the header, the global table and any extensions to reach the image descriptor, as
    // in the local-table test.
    size_t pos = 13 + (3u << ((gif[10] & 7) + 1));
    while (shifted[pos] == 0x21) {
        pos += 2;
        while (shifted[pos] != 0)
            pos += shifted[pos] + 1u;
        ++pos;
    }
    ASSERT_EQ(shifted[pos], 0x2C);
    // The bytes after 0x2C hold the block's left and top position.
    shifted[pos + 1] = 30; // left
    shifted[pos + 3] = 20; // top
    CMapPicture picture;
    ASSERT_TRUE(Read(ReadGifImage, shifted, picture, error));
    // Block pixel (0, 0) lands at screen column 30, row 20. On the 37 x 23 screen, block pixel (6,
    // 2) lands on the last pixel, (36, 22), and every block pixel beyond that is dropped.
    EXPECT_EQ(picture.Pixels[20 * 37 + 30], whole.Pixels[0]);
    EXPECT_EQ(picture.Pixels[22 * 37 + 36], whole.Pixels[2 * 37 + 6]);
}
} // namespace
