// Walks a GPS unit log the way the log conversion does: record by record by the decoder's
// lengths, turning every fix into latitude, longitude and height and every time into text.
// The input buffer is exactly the log, so any read past a record's end is caught.

#include "record/GpsRecords.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int fixType = 0, flag = 0, speed = 0, week = 0, second = 0, gpioWeek = 0, gpioSecond = 0;
    int x = 0, y = 0, z = 0, gpio = 0;
    char text[40];
    size_t offset = 0;
    while (offset < size) {
        const uint8_t* record = data + offset;
        const size_t available = size - offset;
        const int length = DecodeGpsRecord(record, available, fixType, flag, speed, week, second, gpioWeek,
                                           gpioSecond, x, y, z, gpio);
        if (length == GPS_RECORD_TRUNCATED)
            break;
        if (length < 0 || static_cast<size_t>(length) > available)
            __builtin_trap();
        if (length > 0) {
            double lat = 0, lon = 0;
            int height = 0, x2 = 0, y2 = 0, z2 = 0;
            EcefToGeodetic(x, y, z, lat, lon, height);
            GeodeticToEcef(lat, lon, height, x2, y2, z2);
            if (FormatGpsIsoTime(text, sizeof text, week, second) && std::strlen(text) >= sizeof text)
                __builtin_trap();
            FormatGpsTime(text, sizeof text, gpioWeek, gpioSecond, true, gpio - 2048);
            FormatGpsRecordTime(record, available, text, sizeof text, true, 60);
        }
        offset += length == 0 ? 2 : static_cast<size_t>(length);
    }
    GpsPoint points[4] = {};
    for (size_t i = 0; i < 4 && i < size; ++i)
        points[i].Gpio = data[i];
    FindGpsWaypoints(points, static_cast<int>(size < 4 ? size : 4));
    return 0;
}
