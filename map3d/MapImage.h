#pragma once
// Map pictures: JPEG, GIF and BMP files read into one form, an 8-bit palette picture of at
// most 220 colours of its own followed by the five fixed drawing colours. The readers are pure
// functions over the file's bytes, so the tests and the fuzz targets drive them without files;
// LoadMapImage is the only one that opens a file.
//
// Contract shared by the readers:
// - On success every pixel is an index below ColourCount, Pixels holds Width x Height bytes
//   (rows from the top, no padding) and Palette holds ColourCount x 3 bytes, blue, green, red.
// - On failure the picture is empty and error holds the message the user sees; an empty
//   error means "say that the file could not be read" (the caller names the file).
// - A size is checked before anything is allocated for it: a picture of more than
//   kMaxMapPixels pixels, or more than its bytes can describe, is refused.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct CMapPicture {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Pixels;  // Width x Height palette indices, top row first
    std::vector<uint8_t> Palette; // ColourCount x 3 bytes: blue, green, red
    int ColourCount = 0;

    bool Empty() const { return Pixels.empty(); }
    void Clear() { *this = CMapPicture(); }
};

// Largest picture accepted: 256 Mi pixels (16384 x 16384), one byte each.
constexpr int64_t kMaxMapPixels = int64_t(1) << 28;
// The picture's own colours are limited so that the drawing colours always fit.
constexpr int kMaxMapOwnColours = 220;

// The drawing colours, blue, green, red: black, light grey, blue, red, white.
extern const uint8_t kMapDrawingColours[5][3];
// Appends each drawing colour the first count entries do not already hold; palette has room
// for 256 entries.
void AddDrawingColours(uint8_t* palette, int& count);
// The first palette entry of the colour (blue, green, red), or fallback when there is none.
int FindPaletteColour(const CMapPicture& picture, uint8_t blue, uint8_t green, uint8_t red, int fallback);

// How far a reader has come: a position from 0 to kMapProgressEnd, called on the reading
// thread each time the position grows (the first pass of a reader that quantises ends at half
// way). A large map takes seconds; the window shows this as "Processing image data".
constexpr int kMapProgressEnd = 200;
using MapProgress = std::function<void(int position)>;

bool ReadJpegImage(const uint8_t* data, size_t size, CMapPicture& picture, std::string& error,
                   const MapProgress& progress = {});
bool ReadGifImage(const uint8_t* data, size_t size, CMapPicture& picture, std::string& error,
                  const MapProgress& progress = {});
bool ReadBmpImage(const uint8_t* data, size_t size, CMapPicture& picture, std::string& error,
                  const MapProgress& progress = {});

// Reads the picture at path with the reader its last four characters name (".jpg", ".gif",
// ".bmp", in any case). The errors: "Could not open " + path; path + ": Not a recognized image
// format"; the reader's text; "Error reading " + path when the reader gave none.
bool LoadMapImage(const std::string& path, CMapPicture& picture, std::string& error, const MapProgress& progress = {});
