#pragma once
// Pictures as files: the device-independent bitmap block that a BMP file holds, its
// reduction to 16 fixed or 256 quantised colours, and the BMP and GIF87a writers. The
// quantiser works on a 5-6-5 histogram of 65536 saturating counters, which then serves as
// the inverse colour map (0 = not looked up yet, otherwise 1 + palette index).

#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

// A white picture of w x h pixels marked with dpi, for a renderer to paint on. Null when a
// size or dpi is not positive (or dpi absurd) or the pixels exceed maxPixels: refused here
// rather than left to the system, which may promise the memory and kill the program once it
// is touched.
QImage NewWhitePicture(int w, int h, int dpi, long long maxPixels);

// Information header, colour table and pixel rows (bottom row first), as after a BMP's
// 14-byte file header.
using CDibBlock = std::vector<uint8_t>;

// The 16 colours of the 4-bit pictures, 0xRRGGBB.
extern const uint32_t kVgaPalette[16];
// Index of the nearest of the 16 colours (squared distance; the first of equals wins).
int NearestVgaColour(uint32_t rgb);

// A 4-bit block (VGA colours) or, for bits 8, a 24-bit block without colour table.
// False when the picture is empty or too large for the file formats.
bool BuildDibBlock(const QImage& image, int bits, CDibBlock& block);
// 24-bit block to an 8-bit block with a quantised palette of up to 256 colours.
CDibBlock ReduceTo256Colours(const CDibBlock& block24);

constexpr int kHistogramCells = 65536;
inline int HistogramIndex(int r, int g, int b)
{
    return ((r >> 3) * 64 + (g >> 2)) * 32 + (b >> 3);
}
// Median cut into at most `wanted` colours; palette receives blue, green, red per colour.
int QuantiseHistogram(uint16_t* histogram, int wanted, uint8_t* palette);
// Fills the inverse-map cells of the 4 x 8 x 4 block around cell (r 0..31, g 0..63, b 0..31).
void FillNearestColours(uint16_t* histogram, const uint8_t* palette, int colours, int r, int g, int b);

// GIF when the path is longer than 4 characters and ends in ".gif" in any case, else BMP.
bool IsGifPath(const std::string& path);

// Writes the picture with 4 or 8 bits per pixel. False when the picture cannot be converted
// or the file cannot be created; when writing itself failed, *fileError (if given) holds the
// report of the file error and the partial file has been removed. createError (if given)
// receives the system's reason when the file could not be created (fileError stays empty then,
// and the caller shows its own message).
bool WriteImageFile(const QImage& image, int resolution, int bits, const std::string& path,
                    std::string* fileError = nullptr, std::string* createError = nullptr);
