/*
 * Test helpers that find map fixtures under the test-data directory, read a file's bytes, decode a
 * binary Netpbm picture into RGB triples and measure a map picture's colours against it.
 * ReadNetpbm reads through ReadBytes, and CompareWith takes its result; mismatched sizes or an
 * empty map leave the error at its defaults.
 */
#pragma once
// Fixture files and reference pictures of the map tests.

#include "map3d/MapImage.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::string MapFixture(const std::string& name)
{
    return std::string(TVEX_TEST_DATA) + "/maps/" + name;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A binary PPM (P6) or PGM (P5) with maximum 255, as red, green, blue per pixel.
struct RgbPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};
inline RgbPicture ReadNetpbm(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadBytes(path);
    RgbPicture out;
    size_t pos = 0;
    auto number = [&]() {
        // Skips whitespace before digits; a missing or non-numeric field yields 0.
        while (pos < bytes.size() && (bytes[pos] == ' ' || bytes[pos] == '\n' || bytes[pos] == '\r' || bytes[pos] == '\t'))
            ++pos;
        int v = 0;
        while (pos < bytes.size() && bytes[pos] >= '0' && bytes[pos] <= '9')
            v = v * 10 + (bytes[pos++] - '0');
        return v;
    };
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '6' && bytes[1] != '5'))
        return out;
    const bool grey = bytes[1] == '5';
    pos = 2;
    out.width = number();
    out.height = number();
    // The maximum is read and ignored, so it is assumed to be 255.
    number(); // 255
    // Skips the single whitespace byte that ends the header.
    ++pos;
    const size_t count = static_cast<size_t>(out.width) * static_cast<size_t>(out.height);
    for (size_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c) {
            // Grey repeats one byte for all three channels; width 2 gives P5 pixel 1 at pos+1 and
            // P6 pixel 1 blue at pos+5. Bytes past the end read as 0.
            const size_t at = pos + (grey ? i : 3 * i + static_cast<size_t>(c));
            out.rgb.push_back(at < bytes.size() ? bytes[at] : 0);
        }
    return out;
}

// How far the map picture's colours are from the reference: the largest difference of one
// channel and the mean over all channels.
struct ColourError {
    // Defaults above any channel difference (255) make a failed comparison fail every tolerance.
    int largest = 1000;
    double mean = 1000.0;
};
inline ColourError CompareWith(const CMapPicture& map, const RgbPicture& reference)
{
    ColourError e;
    if (map.Width != reference.width || map.Height != reference.height || map.Empty())
        return e;
    e.largest = 0;
    long long sum = 0;
    for (size_t i = 0; i < map.Pixels.size(); ++i) {
        const uint8_t* colour = map.Palette.data() + 3 * map.Pixels[i];
        for (int c = 0; c < 3; ++c) {
            // Palette entries are in reverse channel order, so colour[2] is compared with red.
            const int d = std::abs(colour[2 - c] - reference.rgb[3 * i + static_cast<size_t>(c)]);
            e.largest = std::max(e.largest, d);
            sum += d;
        }
    }
    // The mean is over every channel of every pixel, so 3 × pixel count.
    e.mean = static_cast<double>(sum) / (3.0 * static_cast<double>(map.Pixels.size()));
    return e;
}
