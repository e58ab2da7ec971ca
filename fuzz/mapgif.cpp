// Reads arbitrary bytes as a gif map picture. A picture that loads must keep the reader's
// promises: Width x Height pixels, every pixel an index of the palette, the palette within
// 256 colours and holding the drawing colours.

#include "map3d/MapImage.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CMapPicture picture;
    std::string error;
    if (!ReadGifImage(data, size, picture, error)) {
        if (!picture.Empty())
            __builtin_trap();
        return 0;
    }
    if (picture.Width <= 0 || picture.Height <= 0 ||
        picture.Pixels.size() != static_cast<size_t>(picture.Width) * static_cast<size_t>(picture.Height) ||
        picture.ColourCount < 5 || picture.ColourCount > 256 ||
        picture.Palette.size() != static_cast<size_t>(picture.ColourCount) * 3)
        __builtin_trap();
    for (const uint8_t v : picture.Pixels)
        if (v >= picture.ColourCount)
            __builtin_trap();
    for (const auto& c : kMapDrawingColours)
        if (FindPaletteColour(picture, c[0], c[1], c[2], -1) < 0)
            __builtin_trap();
    return 0;
}
