#pragma once
// The colour reduction the map readers share: a 5-6-5 histogram of the picture's colours,
// quantised to the picture's own colours, then used as the lazily filled inverse colour map.

#include "map3d/MapImage.h"
#include "views/ImageWriter.h"

#include <algorithm>
#include <cstdint>
#include <vector>

class CMapColourReducer {
public:
    CMapColourReducer() : Histogram(kHistogramCells, 0) {}

    void Add(int red, int green, int blue)
    {
        uint16_t& cell = Histogram[static_cast<size_t>(HistogramIndex(red, green, blue))];
        if (cell < 65535)
            ++cell;
    }
    // Chooses at most `wanted` colours into palette (blue, green, red) and readies the
    // inverse map; returns the count.
    int Quantise(uint8_t* palette, int wanted)
    {
        Palette = palette;
        Colours = QuantiseHistogram(Histogram.data(), wanted, palette);
        std::fill(Histogram.begin(), Histogram.end(), 0);
        return Colours;
    }
    // Palette index of the colour nearest to (red, green, blue); Quantise came first.
    uint8_t Map(int red, int green, int blue)
    {
        uint16_t& cell = Histogram[static_cast<size_t>(HistogramIndex(red, green, blue))];
        if (cell == 0)
            FillNearestColours(Histogram.data(), Palette, Colours, red >> 3, green >> 2, blue >> 3);
        return cell == 0 ? 0 : static_cast<uint8_t>(cell - 1);
    }

private:
    std::vector<uint16_t> Histogram;
    const uint8_t* Palette = nullptr;
    int Colours = 0;
};

// A reader's progress: stretches of the 0..kMapProgressEnd range, each reported as a share
// done, passed on only when the position grows.
class CMapProgressSteps {
public:
    explicit CMapProgressSteps(const MapProgress& report) : m_Report(report) {}
    // done of total within the stretch from `from` to `to`.
    void Part(int from, int to, int64_t done, int64_t total)
    {
        if (m_Report && total > 0)
            At(from + static_cast<int>((to - from) * std::min(done, total) / total));
    }
    void At(int position)
    {
        if (m_Report && position > m_Last) {
            m_Last = position;
            m_Report(position);
        }
    }

private:
    const MapProgress& m_Report;
    int m_Last = 0;
};

// Whether a picture of width x height may be allocated, given how many pixels one byte of
// its file can describe at most.
inline bool MapSizeAllowed(int64_t width, int64_t height, size_t fileBytes, int64_t pixelsPerByte)
{
    if (width <= 0 || height <= 0)
        return false;
    const int64_t pixels = width * height; // both below 2^31: no overflow in 64 bits
    if (pixels > kMaxMapPixels)
        return false;
    return pixels / pixelsPerByte <= static_cast<int64_t>(fileBytes);
}
