// Feeds the GPS unit's navigation and tracker messages to the satellite view's decoders, its
// model and the `tvex gps sky` output, the way the link hands them over: each input is split
// into payloads by a one-byte length prefix, and each payload is exactly as long as that, so
// any read past its end is caught. Decoded values must stay inside their ranges and the JSON
// must never carry NaN or infinity.

#include "gps/GpsSkyOutput.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CGpsSkyPrinter text(false), json(true);
    size_t at = 0;
    while (at < size) {
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        ++at;
        const std::vector<uint8_t> payload(data + at, data + at + length);
        at += length;

        if (const auto nav = DecodeGpsNavigation(payload)) {
            if (nav->prns.size() > payload.size() || nav->prns.size() > static_cast<size_t>(nav->satellitesStated))
                __builtin_trap();
            if (const auto g = GpsEcefToGeodetic(nav->x, nav->y, nav->z))
                if (!std::isfinite(g->latitude) || std::fabs(g->latitude) > 90.0 || std::fabs(g->longitude) > 180.0)
                    __builtin_trap();
        }
        if (const auto tracker = DecodeGpsTracker(payload)) {
            if (tracker->blocks < 0 || tracker->blocks > GPS_TRACKER_CHANNELS)
                __builtin_trap();
            for (const GpsTrackerChannel& ch : tracker->channels)
                if (ch.azimuthUnits > 240 || ch.elevationUnits > 180 || ch.signal < 0 || ch.signal > 255)
                    __builtin_trap();
        }
        text.OnGpsMessage(payload);
        const std::string line = json.OnGpsMessage(payload);
        if (line.find("nan") != std::string::npos || line.find("inf") != std::string::npos)
            __builtin_trap();
    }
    return 0;
}
