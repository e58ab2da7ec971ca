#pragma once
// Records with a GPS track, saved as data files, and the outside tools that judge the exports.

#include "record/GpsRecords.h"
#include "record/TvexDoc.h"
#include "support/RecordBuilder.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

inline const std::string kTvex = std::string(TVEX_BINARY_DIR) + "/cli/tvex";
inline const std::string kSchema = std::string(TVEX_TEST_DATA) + "/gpx.xsd";

// 2013-06-02 09:05:07 UTC on the GPS scale.
constexpr uint32_t kMorning = 1370163907u;

inline GpsPoint Fix(double lat, double lon, uint32_t time, int altitude, int gpio, int fix = 3, int speed = 36)
{
    GpsPoint p{};
    p.Latitude = lat;
    p.Longitude = lon;
    p.Time = time;
    p.Altitude = altitude;
    p.Gpio = gpio;
    p.FixType = fix;
    p.Speed = speed;
    return p;
}

// A flight climbing from a pad near 52° N, one point a second: phase 0 on the pad, 1 from
// `launch`, 2 from `drogue`, 3 from `main` (-1: never).
inline std::vector<GpsPoint> Flight(int count, int launch, int drogue, int main, int otherBits = 0)
{
    std::vector<GpsPoint> points;
    for (int i = 0; i < count; ++i) {
        int phase = 0;
        if (launch >= 0 && i >= launch)
            phase = 1;
        if (drogue >= 0 && i >= drogue)
            phase = 2;
        if (main >= 0 && i >= main)
            phase = 3;
        const int up = launch >= 0 && i >= launch ? (i - launch + 1) * 40 : 0;
        points.push_back(Fix(52.1 + i * 1e-4, 4.3 + i * 2e-4, kMorning + static_cast<uint32_t>(i), 20 + up,
                             otherBits | phase));
    }
    return points;
}

struct TrackFile {
    std::vector<GpsPoint> points;
    int bias = 0;
    bool feet = false;
    bool data = true;  // ten seconds of samples beside the track
};

// Saves the record to dir/name and returns its path.
inline std::string SaveTrack(CTempDir& dir, const std::string& name, const TrackFile& track)
{
    dir.UseAsConfigHome();
    CRecordingPrompt prompt;
    CTvexDoc doc(prompt);
    doc.OnNewDocument();
    if (track.data)
        BuildRecord(doc, 10, 0xC1, true, -1, 9, [](int p, uint16_t* w) {
            w[0] = static_cast<uint16_t>(100 + p % 700);
            w[1] = static_cast<uint16_t>(500 + (p * 7) % 300);
            w[2] = static_cast<uint16_t>(800 - p % 500);
            w[3] = static_cast<uint16_t>(p < 30 ? 0x10 : 0x11);
        });
    if (!track.points.empty()) {
        EXPECT_TRUE(doc.AllocateGpsPoints(static_cast<int>(track.points.size())));
        for (size_t i = 0; i < track.points.size(); ++i)
            doc.SetGpsPoint(static_cast<int>(i), track.points[i]);
    }
    doc.SetGpsTimeZoneBias(track.bias);
    doc.SetUseFeet(track.feet);
    const std::string path = dir.File(name);
    EXPECT_TRUE(doc.OnSaveDocument(path));
    return path;
}

// xmllint's verdict on a GPX file against the GPX 1.1 schema; empty when it validates.
inline std::string SchemaErrors(const std::string& gpx)
{
    const ProgramResult r = RunProgram("/usr/bin/xmllint", {"--noout", "--schema", kSchema, gpx});
    return r.status == 0 ? std::string() : "xmllint status " + std::to_string(r.status) + ": " + r.err;
}

// The number of track points gpsbabel reads from a GPX file, or -1 when it cannot read it.
inline int GpsbabelTrackPoints(const std::string& gpx)
{
    // gpsbabel opens only file names that are UTF-8; the names under test need not be.
    const std::string copy = std::filesystem::path(gpx).parent_path() / "gpsbabel-input.gpx";
    std::filesystem::copy_file(gpx, copy, std::filesystem::copy_options::overwrite_existing);
    const ProgramResult r = RunProgram("/usr/bin/gpsbabel", {"-t", "-i", "gpx", "-f", copy, "-o", "unicsv", "-F", "-"});
    std::filesystem::remove(copy);
    if (r.status != 0)
        return -1;
    int lines = 0;
    for (char c : r.out)
        lines += c == '\n';
    return lines - 1;  // the header
}

inline int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}
