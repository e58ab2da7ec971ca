#include "record/DataInfo.h"

#include "record/GpsRecords.h"
#include "record/TvexDoc.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace {
void Append(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& text, const char* format, ...)
{
    char piece[160];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    if (n > 0)
        text.append(piece, std::min<size_t>(static_cast<size_t>(n), sizeof piece - 1));
}

const char* PlatformName(int platform)
{
    switch (platform) {
    case 1: return "the windows";
    case 2: return "the windows CE";
    case 3: return "the linux";
    default: return "unknown";
    }
}
} // namespace

std::string FormatDataInfo(const CTvexDoc& doc)
{
    std::string text;
    const bool hasData = doc.GetEndSecond() - doc.GetStartSecond() > 0;
    const long long rate = doc.GetSampleRate();
    const long long points = rate * (static_cast<long long>(doc.GetEndSecond()) - doc.GetStartSecond());
    if (hasData) {
        Append(text, "Sample frequency: %lld Hz\n", rate);
        Append(text, "Nr of measuring points: %lld\n", points);
        Append(text, "Nr of channels: %d\n", doc.GetWordsPerPoint());
        Append(text, "Total nr of samples: %lld\n", points * doc.GetWordsPerPoint());
    }
    if (doc.GetGpsCount() > 0)
        Append(text, "\nNr of GPS records: %d\n", doc.GetGpsCount());
    if (!hasData)
        return text;
    if (doc.GetHardwareMajor() != 0)
        Append(text, "\nTVEX hardware version: %d.%d", doc.GetHardwareMajor(), doc.GetHardwareMinor());
    if (doc.GetSerialNumber() != 0)
        Append(text, "\nTVEX serial number: %05d\n", doc.GetSerialNumber());
    const int firmware = doc.GetFirmwareVersion();
    if (firmware > 0) {
        Append(text, "\nTVEX firmware version: %d.", firmware / 100);
        if (firmware % 10 != 0)
            Append(text, "%02d\n", firmware % 100);
        else
            Append(text, "%d\n", firmware % 100 / 10);
    }
    const long long downloaded = doc.GetDownloadTime();
    const int software = doc.GetSoftwareVersion();
    if (downloaded != 0 || software > 0)
        text += '\n';
    if (downloaded != 0) {
        // The download time is a local wall-clock time; count it in weeks from 1999-08-22 as the
        // GPS formatter does, with no zone shift.
        const uint32_t t = static_cast<uint32_t>(downloaded) - GPS_EPOCH_1970;
        char when[80] = "???";
        FormatGpsTime(when, sizeof when, static_cast<int>(t / GPS_WEEK_SECONDS), static_cast<int>(t % GPS_WEEK_SECONDS),
                      true, 0);
        Append(text, "Data downloaded at: %s\n", when);
    }
    if (software > 0) {
        const int major = software / 100, d1 = software / 10 % 10, d2 = software % 10;
        if (d2 > 0)
            Append(text, "Data downloaded using version %d.%d%d of %s software.\n", major, d1, d2,
                   PlatformName(doc.GetSoftwarePlatform()));
        else
            Append(text, "Data downloaded using version %d.%d of %s software.\n", major, d1,
                   PlatformName(doc.GetSoftwarePlatform()));
    }
    return text;
}
