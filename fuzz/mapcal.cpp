// Reads arbitrary bytes as a map calibration file. A file that is accepted gives a mapping
// with finite coefficients that puts reference point 1 on its own pixel.

#include "map3d/MapCalibration.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CMapCalibration c;
    std::string error;
    if (!ParseMapCalibration(text, c, error)) {
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    if (!std::isfinite(c.ColPerLon) || !std::isfinite(c.ColPerLat) || !std::isfinite(c.RowPerLon) ||
        !std::isfinite(c.RowPerLat))
        __builtin_trap();
    if (c.Column(c.RefLongitude, c.RefLatitude) != c.RefColumn || c.Row(c.RefLongitude, c.RefLatitude) != c.RefRow)
        __builtin_trap();
    return 0;
}
