#pragma once
// The promises every map picture reader keeps, checked on whatever it makes of arbitrary
// bytes: a refused file leaves the picture empty; a picture that loads has Width x Height
// pixels, every pixel an index of the palette, the palette within 256 colours and holding the
// drawing colours. The progress only grows, within 0..kMapProgressEnd.

#include "map3d/MapImage.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

template <typename Reader>
int FuzzMapReader(Reader read, const uint8_t* data, size_t size)
{
    CMapPicture picture;
    std::string error;
    int last = 0;
    const MapProgress progress = [&last](int position) {
        if (position <= last || position > kMapProgressEnd)
            __builtin_trap();
        last = position;
    };
    if (!read(data, size, picture, error, progress)) {
        if (!picture.Empty())
            __builtin_trap();
        return 0;
    }
    if (picture.Width <= 0 || picture.Height <= 0 ||
        picture.Pixels.size() != static_cast<size_t>(picture.Width) * static_cast<size_t>(picture.Height) ||
        picture.ColourCount < 5 || picture.ColourCount > 256 ||
        picture.Palette.size() != static_cast<size_t>(picture.ColourCount) * 3)
        __builtin_trap();
    // Through the standard library, which the fuzz builds leave out of coverage: a comparison
    // per pixel reported to the fuzzer cost more than reading the picture.
    if (*std::max_element(picture.Pixels.begin(), picture.Pixels.end()) >= picture.ColourCount)
        __builtin_trap();
    for (const auto& c : kMapDrawingColours)
        if (FindPaletteColour(picture, c[0], c[1], c[2], -1) < 0)
            __builtin_trap();
    return 0;
}
