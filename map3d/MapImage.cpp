// The drawing colours, the reader chosen by the file name, and the file itself.

#include "map3d/MapImage.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <memory>

// Stored blue, green, red like every palette here, so {255, 0, 0} is blue and {0, 0, 255} is red.
const uint8_t kMapDrawingColours[5][3] = {
    {0, 0, 0}, {192, 192, 192}, {255, 0, 0}, {0, 0, 255}, {255, 255, 255},
};

void AddDrawingColours(uint8_t* palette, int& count)
{
    // Each colour is checked against the entries added so far as well, so a colour the picture
    // already has is not repeated: a 220-colour palette already holding white ends with 224.
    for (const auto& colour : kMapDrawingColours) {
        bool present = false;
        for (int i = 0; i < count && !present; ++i)
            present = palette[3 * i] == colour[0] && palette[3 * i + 1] == colour[1] && palette[3 * i + 2] == colour[2];
        // Stopping at 256 entries keeps the copy inside the caller's 768-byte palette.
        if (present || count >= 256)
            continue;
        std::copy(colour, colour + 3, palette + 3 * count);
        ++count;
    }
}

int FindPaletteColour(const CMapPicture& picture, uint8_t blue, uint8_t green, uint8_t red, int fallback)
{
    // Linear search, so with duplicate entries the lowest index is returned.
    for (int i = 0; i < picture.ColourCount; ++i) {
        const uint8_t* e = picture.Palette.data() + 3 * i;
        if (e[0] == blue && e[1] == green && e[2] == red)
            return i;
    }
    return fallback;
}

namespace {
// The whole file, or false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, bool& opened)
{
    // Cleared first so the caller can tell a failed open from a failed read.
    opened = false;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file)
        return false;
    opened = true;
    bytes.clear();
    uint8_t buffer[65536];
    for (;;) {
        const size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
        bytes.insert(bytes.end(), buffer, buffer + n);
        // A short read means end of file or an error; ferror tells them apart.
        if (n < sizeof buffer)
            return !std::ferror(file.get());
    }
}
} // namespace

bool LoadMapImage(const std::string& path, CMapPicture& picture, std::string& error, const MapProgress& progress)
{
    picture.Clear();
    error.clear();
    // Needs at least one character before the four-character ending, so a bare ".gif" is refused.
    if (path.size() < 5) {
        error = "Error reading " + path;
        return false;
    }
    std::string ending = path.substr(path.size() - 4);
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The lowercase copy makes ".GIF" and ".gif" choose the same reader.
    bool (*reader)(const uint8_t*, size_t, CMapPicture&, std::string&, const MapProgress&) = nullptr;
    if (ending == ".bmp")
        reader = ReadBmpImage;
    else if (ending == ".jpg")
        reader = ReadJpegImage;
    else if (ending == ".gif")
        reader = ReadGifImage;
    else {
        error = path + ": Not a recognized image format";
        return false;
    }
    std::vector<uint8_t> bytes;
    bool opened = false;
    if (!ReadWholeFile(path, bytes, opened)) {
        error = opened ? "Error reading " + path : "Could not open " + path;
        return false;
    }
    if (reader(bytes.data(), bytes.size(), picture, error, progress))
        return true;
    // Cleared again because a failing reader may leave part of a picture behind.
    picture.Clear();
    if (error.empty())
        error = "Error reading " + path;
    return false;
}
