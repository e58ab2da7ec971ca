/*
 * Writes pictures through WriteImageFile as GIF or BMP and checks the output at three levels.
 * Header fields are read directly from the bytes, the GIF code stream is walked by a small LZW
 * reader here, and the full pixel content is decoded with ImageMagick's identify and convert found
 * on PATH. Colour reduction is checked too: 4-bit pictures must decode to the nearest VGA palette
 * entry of each pixel, and 8-bit pictures to the centre of each pixel's 5-6-5 histogram cell.
 * QuantiseHistogram and FillNearestColours are tested directly. Each test gets its own temporary
 * directory, and the GUI application is made once for the suite.
 */
#include "views/ImageWriter.h"

#include "GraphTestSupport.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "views/GraphPainter.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

namespace {
std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file. If it cannot be opened, the stream gives no characters and the vector
    // comes back empty.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    // Little-endian 32-bit read. The top byte is widened to uint32_t first, because shifting a
    // byte of 0x80 or more by 24 as int would reach the sign bit.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

std::string FindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    // Entries are separated by ':'; with PATH unset, only /usr/bin is searched.
    std::string dirs = path ? path : "/usr/bin";
    size_t start = 0;
    // The <= lets the text after the last colon, or the whole string when there is none, be tried
    // too; an empty result means no entry held an executable of that name.
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start) == std::string::npos ? dirs.size() : dirs.find(':', start);
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::string();
}

// The picture as an independent decoder (ImageMagick) reads it: RGB bytes, row by row.
std::vector<uint8_t> DecodeWithImageMagick(const CTempDir& dir, const std::string& picture, int& width, int& height)
{
    // Static, so PATH is searched once per process rather than on every decode.
    static const std::string convert = FindProgram("convert");
    static const std::string identify = FindProgram("identify");
    EXPECT_FALSE(convert.empty()) << "ImageMagick is part of the test setup (scripts/deps.sh)";
    const ProgramResult size = RunProgram(identify, {"-format", "%w %h", picture});
    EXPECT_EQ(size.status, 0) << size.err;
    width = height = 0;
    // identify prints "W H"; if that cannot be parsed, width and height stay 0 and the caller's
    // size asserts fail.
    std::sscanf(size.out.c_str(), "%d %d", &width, &height);
    const std::string raw = dir.File("decoded.rgb");
    // rgb: with depth 8 writes bare 3-byte pixels row by row with no header, so offsets are (y × w
    // + x) × 3.
    const ProgramResult r = RunProgram(convert, {picture, "-depth", "8", "rgb:" + raw});
    EXPECT_EQ(r.status, 0) << r.err;
    return ReadBytes(raw);
}

class ImageWriterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureGuiApplication(); }
    CTempDir dir;
};

TEST_F(ImageWriterTest, OnePixelGifCodeStream)
{
    QImage image(1, 1, QImage::Format_RGB32);
    image.fill(Qt::white);
    const std::string path = dir.File("one.gif");
    ASSERT_TRUE(WriteImageFile(image, 96, 4, path));
    const std::vector<uint8_t> b = ReadBytes(path);
    // 6 signature + 7 screen descriptor + 16 × 3 colour table + 10 image descriptor + 1 minimum
    // code size + 3 (one length byte and two data bytes) + 1 block terminator + 1 trailer = 77
    // bytes.
    ASSERT_EQ(b.size(), 6u + 7 + 48 + 10 + 1 + 3 + 1 + 1);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 6), "GIF87a");
    // Packed screen-descriptor byte: a global colour table of 2^(3 + 1) = 16 entries; for 8 bits,
    // 0xF7 gives 2^(7 + 1) = 256.
    EXPECT_EQ(b[10], 0xF3);
    // 6 + 7 + 48 = 61: the image separator must follow the 16-entry table directly.
    EXPECT_EQ(b[61], 0x2C);
    // White is entry 15: code 15 with 5 bits, then end (17) with 5 bits, in one 2-byte
    // sub-block, after the minimum code size 4.
    EXPECT_EQ(std::vector<uint8_t>(b.end() - 6, b.end()), (std::vector<uint8_t>{4, 2, 0x2F, 0x02, 0x00, 0x3B}));
    const int white = 15;
    // The colour table starts at byte 13, three bytes per entry, so entry 15 begins at 58.
    EXPECT_EQ(b[13 + 3 * white], 0xFF);
}

// A picture whose pixels all differ from their neighbours fills the dictionary many times.
QImage NoisePicture(int w, int h, int colours, uint32_t seed)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525 + 1013904223;
            // The top byte of the generator state picks a palette entry; alpha is forced to
            // opaque.
            image.setPixel(x, y, kVgaPalette[(seed >> 24) % colours] | 0xFF000000);
        }
    return image;
}

// Reads the GIF's image data: the first code and whether a clear code was needed, by
// walking the sub-blocks and the code sizes the way a decoder grows them.
struct GifCodes {
    int first = -1;
    int clears = 0;
};
GifCodes ScanGifCodes(const std::vector<uint8_t>& b, int bits)
{
    // Skips the signature, screen descriptor, the 2^bits-entry colour table and the 10-byte image
    // descriptor. This assumes no extension block before the image.
    size_t at = 6 + 7 + 3 * (size_t(1) << bits) + 10;
    EXPECT_EQ(b[at], bits);
    ++at;
    std::vector<uint8_t> data;
    // Sub-blocks are a length byte followed by that many bytes; a zero length ends the image data.
    while (at < b.size() && b[at] != 0) {
        data.insert(data.end(), b.begin() + static_cast<long>(at) + 1, b.begin() + static_cast<long>(at) + 1 + b[at]);
        at += 1 + b[at];
    }
    GifCodes out;
    const int clear = 1 << bits;
    // Codes start one bit wider than the minimum size; clear and end take the two codes after the
    // palette, so the first free code is clear + 2.
    int size = bits + 1, next = clear + 2;
    size_t bit = 0;
    bool firstAfterClear = true;
    while (bit + size <= data.size() * 8) {
        int code = 0;
        for (int i = 0; i < size; ++i, ++bit)
            code |= ((data[bit / 8] >> (bit % 8)) & 1) << i;
        if (out.first < 0)
            out.first = code;
        if (code == clear + 1)
            break;
        if (code == clear) {
            ++out.clears;
            size = bits + 1;
            next = clear + 2;
            firstAfterClear = true;
            continue;
        }
        // The first code after a clear adds no dictionary entry; every later code adds one until
        // 4096 entries exist.
        if (!firstAfterClear && next < 4096)
            ++next;
        firstAfterClear = false;
        // With bits = 4, codes start at 5 bits; once next reaches 32 they are read as 6 bits, and
        // the width stops growing at 12.
        if (next == (1 << size) && size < 12)
            ++size;
    }
    return out;
}

TEST_F(ImageWriterTest, GifHeadersAndCodeStream)
{
    for (int bits : {4, 8}) {
        const std::string path = dir.File("noise" + std::to_string(bits) + ".gif");
        ASSERT_TRUE(WriteImageFile(NoisePicture(300, 200, 16, 99), 96, bits, path));
        const std::vector<uint8_t> b = ReadBytes(path);
        EXPECT_EQ(b[10], bits == 4 ? 0xF3 : 0xF7);
        const GifCodes codes = ScanGifCodes(b, bits);
        EXPECT_GE(codes.first, 0);
        EXPECT_LT(codes.first, 1 << bits) << "the stream starts with a data code, not a clear code";
        EXPECT_GT(codes.clears, 0) << "60000 noisy pixels fill the 4096-entry dictionary";
        EXPECT_EQ(b.back(), 0x3B);
    }
    // A plain picture never fills the dictionary: no clear code at all.
    QImage plain(300, 200, QImage::Format_RGB32);
    plain.fill(Qt::white);
    ASSERT_TRUE(WriteImageFile(plain, 96, 4, dir.File("plain.gif")));
    EXPECT_EQ(ScanGifCodes(ReadBytes(dir.File("plain.gif")), 4).clears, 0);
}

TEST_F(ImageWriterTest, FormatFollowsTheFileName)
{
    struct Case {
        const char* name;
        bool gif;
    };
    for (const Case& c : {Case{"a.gif", true}, Case{"PICTURE.GIF", true}, Case{"x.Gif", true}, Case{".gif", false},
                          Case{"a.bmp", false}, Case{"a.png", false}, Case{"picture", false}, Case{"gif", false},
                          Case{"a.gif.bmp", false}}) {
        EXPECT_EQ(IsGifPath(c.name), c.gif) << c.name;
    }
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::white);
    ASSERT_TRUE(WriteImageFile(image, 96, 4, dir.File("UP.GIF")));
    EXPECT_EQ(ReadBytes(dir.File("UP.GIF"))[0], 'G');
    ASSERT_TRUE(WriteImageFile(image, 96, 4, dir.File("x.png")));
    // Any name that is not GIF, .png included, is written as BMP.
    EXPECT_EQ(ReadBytes(dir.File("x.png"))[0], 'B');
}

TEST_F(ImageWriterTest, BmpHeaderFields)
{
    QImage image(1600, 1200, QImage::Format_RGB32);
    image.fill(Qt::white);
    ASSERT_TRUE(WriteImageFile(image, 192, 4, dir.File("big.bmp")));
    const std::vector<uint8_t> b = ReadBytes(dir.File("big.bmp"));
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(U32(b, 2), b.size());
    // Pixel data starts after the 14-byte file header, the 40-byte info header and 16 four-byte
    // palette entries: 118. For 256 entries this is 1078.
    EXPECT_EQ(U32(b, 10), 118u);
    EXPECT_EQ(U32(b, 14 + 4), 1600u);
    EXPECT_EQ(U32(b, 14 + 8), 1200u);
    // The info header starts at 14; its bits-per-pixel field is at offset 14 within it.
    EXPECT_EQ(b[14 + 14], 4);
    // Pixels per metre: 192 / 0.0254 = 7559.06, stored as 7559; 300 dpi gives 11811.02, stored as
    // 11811.
    EXPECT_EQ(U32(b, 14 + 24), 7559u);
    EXPECT_EQ(U32(b, 14 + 28), 7559u);
    ASSERT_TRUE(WriteImageFile(image, 300, 8, dir.File("big8.bmp")));
    const std::vector<uint8_t> b8 = ReadBytes(dir.File("big8.bmp"));
    EXPECT_EQ(U32(b8, 10), 1078u);
    EXPECT_EQ(U32(b8, 14 + 24), 11811u);
}

// Every 4-bit picture decodes to the nearest VGA colour of each pixel that was drawn.
TEST_F(ImageWriterTest, FourBitPicturesDecodeToThePixelsDrawn)
{
    CRecordingPrompt prompt;
    CTvexDoc doc(prompt);
    CSimFlightParams params;
    params.ChannelMask = 0xC3;
    StoreSimFlight(doc, params);
    CGraphState state = DefaultGraphState(doc);
    state.showAdc[1] = true;
    state.adcColor[1] = 0x3070C0; // not a VGA colour: it is mapped
    // A rendered graph, a noise picture and a gradient of colours that are mostly not in the
    // palette.
    std::vector<QImage> pictures = {RenderGraphImage(doc, state, 641, 399, 96), NoisePicture(123, 45, 16, 5)};
    QImage gradient(77, 33, QImage::Format_RGB32);
    for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 77; ++x)
            gradient.setPixel(x, y, qRgb(x * 3, y * 7, (x * y) % 256));
    pictures.push_back(gradient);
    for (const QImage& picture : pictures) {
        for (const char* name : {"p.gif", "p.bmp"}) {
            const std::string path = dir.File(name);
            ASSERT_TRUE(WriteImageFile(picture, 96, 4, path));
            int w, h;
            const std::vector<uint8_t> rgb = DecodeWithImageMagick(dir, path, w, h);
            ASSERT_EQ(w, picture.width());
            ASSERT_EQ(h, picture.height());
            ASSERT_EQ(rgb.size(), size_t(w) * h * 3);
            int wrong = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // Both GIF and BMP must decode to the palette entry nearest to what was drawn;
                    // not a single pixel may differ.
                    const uint32_t expected = kVgaPalette[NearestVgaColour(picture.pixel(x, y) & 0xFFFFFF)];
                    const size_t at = (size_t(y) * w + x) * 3;
                    const uint32_t got = uint32_t(rgb[at]) << 16 | rgb[at + 1] << 8 | rgb[at + 2];
                    wrong += got != expected;
                }
            EXPECT_EQ(wrong, 0) << name << " " << w << "x" << h;
        }
    }
}

TEST_F(ImageWriterTest, EightBitPicturesKeepOneColourPerOccupiedCell)
{
    // 200 distinct 5-6-5 cells: each gets its own palette colour, at the cell's centre.
    QImage image(40, 25, QImage::Format_RGB32);
    std::set<int> cells;
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 40; ++x) {
            const int k = (y * 40 + x) % 200;
            const QRgb c = qRgb((k % 8) * 32 + 5, (k / 8) * 8 + 1, 200 - k / 2);
            image.setPixel(x, y, c);
            cells.insert(HistogramIndex(qRed(c), qGreen(c), qBlue(c)));
        }
    ASSERT_EQ(cells.size(), 200u);
    for (const char* name : {"q.bmp", "q.gif"}) {
        const std::string path = dir.File(name);
        ASSERT_TRUE(WriteImageFile(image, 96, 8, path));
        const std::vector<uint8_t> b = ReadBytes(path);
        // Selects the .bmp name, the only one with a colours-used field.
        if (name[2] == 'b') {
            EXPECT_EQ(U32(b, 14 + 32), 256u);
            EXPECT_EQ(U32(b, 14 + 36), 200u) << "important colours = colours found";
        }
        int w, h;
        const std::vector<uint8_t> rgb = DecodeWithImageMagick(dir, path, w, h);
        ASSERT_EQ(rgb.size(), size_t(40 * 25 * 3));
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < 40; ++x) {
                const QRgb c = image.pixel(x, y);
                const size_t at = (size_t(y) * 40 + x) * 3;
                // The cell's centre: red and blue cells are 8 wide, green cells 4.
                EXPECT_EQ(rgb[at], (qRed(c) >> 3) * 8 + 4) << name << x << "," << y;
                EXPECT_EQ(rgb[at + 1], (qGreen(c) >> 2) * 4 + 2);
                EXPECT_EQ(rgb[at + 2], (qBlue(c) >> 3) * 8 + 4);
            }
    }
}

TEST_F(ImageWriterTest, QuantiserSplitsManyColoursIntoAtMostTheWanted)
{
    std::vector<uint16_t> histogram(kHistogramCells, 0);
    uint32_t seed = 1;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1664525 + 1013904223;
        uint16_t& c = histogram[seed % kHistogramCells];
        // Counts stop at 65535 instead of wrapping to 0.
        c = static_cast<uint16_t>(c == 65535 ? c : c + 1);
    }
    uint8_t palette[3 * 256];
    // With thousands of occupied cells, the quantiser returns exactly the number of colours asked
    // for.
    EXPECT_EQ(QuantiseHistogram(histogram.data(), 256, palette), 256);
    EXPECT_EQ(QuantiseHistogram(histogram.data(), 220, palette), 220);
    // The inverse map: every cell of the block gets the nearest palette colour by the
    // weighted distance, compared here against a full search of the palette.
    std::vector<uint16_t> map(kHistogramCells, 0);
    // Cell (13, 41, 7) lies in the block r 12..15, g 40..47, b 4..7, which the loops below cover.
    // The map holds palette index + 1, with 0 meaning not looked up.
    FillNearestColours(map.data(), palette, 220, 13, 41, 7);
    for (int r = 12; r < 16; ++r)
        for (int g = 40; g < 48; ++g)
            for (int b = 4; b < 8; ++b) {
                const uint16_t got = map[(r * 64 + g) * 32 + b];
                ASSERT_GT(got, 0);
                long long best = -1;
                for (int i = 0; i < 220; ++i) {
                    // Palette entries are stored blue, green, red; distance is measured between
                    // cell centres with weights 2 for red, 3 for green and 1 for blue.
                    const long long dr = 2 * (r * 8 + 4 - palette[3 * i + 2]);
                    const long long dg = 3 * (g * 4 + 2 - palette[3 * i + 1]);
                    const long long db = b * 8 + 4 - palette[3 * i];
                    const long long d = dr * dr + dg * dg + db * db;
                    if (best < 0 || d < best)
                        best = d;
                }
                const int i = got - 1;
                const long long dr = 2 * (r * 8 + 4 - palette[3 * i + 2]);
                const long long dg = 3 * (g * 4 + 2 - palette[3 * i + 1]);
                const long long db = b * 8 + 4 - palette[3 * i];
                // Distances are compared, not indices, so either of two equally near colours is
                // accepted.
                EXPECT_EQ(dr * dr + dg * dg + db * db, best);
            }
    // Cells outside the block stay unlooked-up.
    EXPECT_EQ(map[(16 * 64 + 40) * 32 + 4], 0);
}

TEST_F(ImageWriterTest, RefusesEmptyPicturesAndReportsWriteFailures)
{
    EXPECT_FALSE(WriteImageFile(QImage(), 96, 4, dir.File("none.gif")));
    // A refused empty picture leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.File("none.gif")));
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::white);
    std::string error;
    EXPECT_FALSE(WriteImageFile(image, 96, 4, dir.File("missing/dir/x.gif"), &error));
    EXPECT_TRUE(error.empty()); // the caller shows its own "Error writing the image file"
    QImage wide(70000, 1, QImage::Format_RGB32);
    wide.fill(Qt::white);
    EXPECT_FALSE(WriteImageFile(wide, 96, 4, dir.File("wide.gif"), &error));
    // 70 000 does not fit the 16-bit size fields of a GIF, so the writer refuses it with this
    // text.
    EXPECT_EQ(error, "GIF pictures are at most 65535 pixels wide and high.");
    if (std::filesystem::exists("/dev/full")) {
        // Writes to /dev/full fail for lack of space, and the error must name the path.
        EXPECT_FALSE(WriteImageFile(image, 96, 4, "/dev/full", &error));
        EXPECT_NE(error.find("/dev/full"), std::string::npos);
        // The device is still there afterwards: the failed write did not remove or replace the
        // target.
        EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    }
}
} // namespace
