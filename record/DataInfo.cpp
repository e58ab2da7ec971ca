/*
 * Builds the plain-text data-info summary of a record from the CTvexDoc getters, appending one
 * line at a time through AppendFormat. The sampling figures, board identity, firmware and download
 * details appear only when the record spans a positive number of seconds. The GPS record count
 * appears whenever there are records, so a record with GPS fixes but no samples yields only that
 * line.
 */
#include "record/DataInfo.h"

#include "record/AppendFormat.h"
#include "record/GpsRecords.h"
#include "record/TvexDoc.h"

#include <climits>
#include <cstdint>
#include <cstdio>

namespace {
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
    // hasData needs the end second to be after the start; an empty or reversed span hides the
    // sampling block and everything after the GPS line.
    const bool hasData = doc.GetEndSecond() - doc.GetStartSecond() > 0;
    const long long rate = doc.GetSampleRate();
    // The span is widened to long long before the multiply, so rate times seconds is computed in
    // 64 bits; for example 100 Hz over 3600 s gives 360000 points.
    const long long points = rate * (static_cast<long long>(doc.GetEndSecond()) - doc.GetStartSecond());
    if (hasData) {
        AppendFormat(text, "Sample frequency: %lld Hz\n", rate);
        AppendFormat(text, "Nr of measuring points: %lld\n", points);
        AppendFormat(text, "Nr of channels: %d\n", doc.GetWordsPerPoint());
        AppendFormat(text, "Total nr of samples: %lld\n", points * doc.GetWordsPerPoint());
    }
    if (doc.GetGpsCount() > 0)
        AppendFormat(text, "\nNr of GPS records: %d\n", doc.GetGpsCount());
    if (!hasData)
        return text;
    if (doc.GetHardwareMajor() != 0)
        AppendFormat(text, "\nTVEX hardware version: %d.%d", doc.GetHardwareMajor(), doc.GetHardwareMinor());
    if (doc.GetSerialNumber() != 0)
        AppendFormat(text, "\nTVEX serial number: %05d\n", doc.GetSerialNumber());
    const int firmware = doc.GetFirmwareVersion();
    if (firmware > 0) {
        AppendFormat(text, "\nTVEX firmware version: %d.", firmware / 100);
        // Two decimals unless the last digit is zero: 123 prints 1.23 and 105 prints 1.05, while
        // 120 prints 1.2.
        if (firmware % 10 != 0)
            AppendFormat(text, "%02d\n", firmware % 100);
        else
            AppendFormat(text, "%d\n", firmware % 100 / 10);
    }
    const long long downloaded = doc.GetDownloadTime();
    const int software = doc.GetSoftwareVersion();
    if (downloaded != 0 || software > 0)
        text += '\n';
    if (downloaded != 0) {
        // The download time is a local wall-clock time; count it in weeks from 1999-08-22 as the
        // GPS formatter does, with no zone shift. Times before that day are negative weeks (a
        // clock that was never set reads 1970), never a wrap into the 22nd century.
        char when[80] = "???";
        constexpr long long kWeekLimit = static_cast<long long>(INT_MAX / 2) * GPS_WEEK_SECONDS;
        if (downloaded > -kWeekLimit && downloaded < kWeekLimit) {
            int week = 0, secondOfWeek = 0;
            GpsTimeToWeek(downloaded, week, secondOfWeek);
            FormatGpsTime(when, sizeof when, week, secondOfWeek, true, 0);
        }
        AppendFormat(text, "Data downloaded at: %s\n", when);
    }
    if (software > 0) {
        const int major = software / 100, d1 = software / 10 % 10, d2 = software % 10;
        // The same digit scheme as the firmware: 123 reads 1.23, while 120 drops the trailing zero
        // and reads 1.2.
        if (d2 > 0)
            AppendFormat(text, "Data downloaded using version %d.%d%d of %s software.\n", major, d1, d2,
                   PlatformName(doc.GetSoftwarePlatform()));
        else
            AppendFormat(text, "Data downloaded using version %d.%d of %s software.\n", major, d1,
                   PlatformName(doc.GetSoftwarePlatform()));
    }
    return text;
}
