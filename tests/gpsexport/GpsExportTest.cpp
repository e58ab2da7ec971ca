// The GPS exports through the real tvex program and real files: every GPX is judged by the GPX
// 1.1 schema and read back by gpsbabel; KML parses as XML; CSV is read by Python's csv module.

#include "GpsTrack.h"

#include "record/GpsExport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

// Returns the text between the first open and the first close after it, or empty when either is
// missing; for example, Between("<a>x</a>", "<a>", "</a>") gives "x".
std::string Between(const std::string& text, const std::string& open, const std::string& close)
{
    const size_t a = text.find(open);
    if (a == std::string::npos)
        return {};
    const size_t b = text.find(close, a + open.size());
    return b == std::string::npos ? std::string() : text.substr(a + open.size(), b - a - open.size());
}

// The names of the waypoints, in order.
std::vector<std::string> WaypointNames(const std::string& gpx)
{
    std::vector<std::string> names;
    // Each waypoint is cut at its own </wpt>, so a name element further on is not read as this
    // waypoint's.
    for (size_t at = gpx.find("<wpt "); at != std::string::npos; at = gpx.find("<wpt ", at + 1)) {
        const std::string point = gpx.substr(at, gpx.find("</wpt>", at) - at);
        names.push_back(Between(point, "<name>", "</name>"));
    }
    return names;
}

// "2013-06-02T09:05:07" followed by the suffix, digit by digit.
bool IsLocalTime(const std::string& text, const std::string& suffix)
{
    const std::string shape = "dddd-dd-ddTdd:dd:dd";
    // The length check comes first, so the digit loop never indexes past the text; the suffix is
    // the zone offset, such as "-05:30".
    if (text.size() != shape.size() + suffix.size() || text.substr(shape.size()) != suffix)
        return false;
    for (size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i])
            return false;
    return true;
}

// The "lon,lat,alt" tuples of a KML coordinates text, one a line.
long Tuples(const std::string& coordinates)
{
    long n = 0;
    std::istringstream in(coordinates);
    std::string tuple;
    while (in >> tuple) {
        double lon = 0, lat = 0;
        int alt = 0;
        char end = 0;
        // Each tuple must be two numbers and an integer altitude with nothing after them; a
        // trailing character makes sscanf return 4 and fails the check.
        EXPECT_EQ(std::sscanf(tuple.c_str(), "%lf,%lf,%d%c", &lon, &lat, &alt, &end), 3) << tuple;
        ++n;
    }
    return n;
}

// Runs tvex export KIND on the record and checks the GPX it wrote against the schema and
// gpsbabel; returns its text.
std::string ExportGpx(CTempDir& dir, const std::string& record, const std::string& out, size_t points,
                      const std::string& kind = "gpx", const std::string& tz = "UTC0")
{
    const std::string path = dir.File(out);
    // The program is started through /usr/bin/env so that TZ is set for it alone; the default UTC0
    // makes local time equal UTC.
    const ProgramResult r = RunProgram("/usr/bin/env", {"TZ=" + tz, kTvex, "export", kind, record, path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(SchemaErrors(path), "") << ReadFileBytes(path);
    // gpsbabel must read back exactly the expected number of track points, not merely parse the
    // file.
    EXPECT_EQ(GpsbabelTrackPoints(path), static_cast<int>(points));
    return ReadFileBytes(path);
}
} // namespace

TEST(GpsExport, GpxWaypointsFollowTheFlightPhases)
{
    CTempDir dir;
    struct Case {
        const char* what;
        std::vector<GpsPoint> points;
        std::vector<std::string> waypoints;
    };
    std::vector<GpsPoint> noPhaseBits = Flight(6, -1, -1, -1);
    // Points whose low four bits are all set carry no phase and are passed over.
    noPhaseBits[2].Gpio = 0x0F;
    // Other input bits beside the phase bits change nothing.
    const Case cases[] = {
        {"a whole flight", Flight(12, 3, 7, 9, 0x100), {"launch", "drogue", "main", "last known position"}},
        {"no phase change", noPhaseBits, {"last known position"}},
        {"the first point already in flight", Flight(8, 0, 4, 6), {"drogue", "main", "last known position"}},
        {"a single point", Flight(1, -1, -1, -1), {"last known position"}},
    };
    // With launch at point 0 there is no point before the first in flight, so no launch waypoint
    // is written; the last known position appears in every case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string record = SaveTrack(dir, "flight.tvx", {c.points});
        const std::string gpx = ExportGpx(dir, record, "flight.gpx", c.points.size());
        EXPECT_EQ(WaypointNames(gpx), c.waypoints);
        EXPECT_EQ(Count(gpx, "<trkpt "), static_cast<int>(c.points.size()));
        // The first newline must have a carriage return right before it.
        EXPECT_EQ(gpx.find('\n'), gpx.find("\r\n") + 1) << "lines end in CR LF";
    }
    // The launch waypoint is the point before the first one in flight.
    const std::string gpx = ReadFileBytes(dir.File("flight.gpx"));
    // gpx above still holds the last case's file, the single-point flight, for the bounds check at
    // the end; the whole flight is exported again under its own name for the launch check.
    const std::vector<GpsPoint> whole = Flight(12, 3, 7, 9, 0x100);
    SaveTrack(dir, "whole.tvx", {whole});
    const std::string text = ExportGpx(dir, dir.File("whole.tvx"), "whole.gpx", whole.size());
    // With launch at point 3, the waypoint is point 2, two seconds after the first point's
    // 09:05:07 UTC; its whole text is matched, including six decimals, integer elevation, the Z
    // time, fix and CR LF lines.
    EXPECT_NE(text.find("<wpt lat=\"52.100200\" lon=\"4.300400\">\r\n  <ele>20</ele>\r\n"
                        "  <time>2013-06-02T09:05:09Z</time>\r\n  <name>launch</name>\r\n  <fix>3d</fix>\r\n</wpt>"),
              std::string::npos)
        << text;
    // A single point: the bounds' minimum is their maximum.
    EXPECT_NE(gpx.find("<bounds minlat=\"52.100000\" minlon=\"4.300000\" maxlat=\"52.100000\" maxlon=\"4.300000\"/>"),
              std::string::npos)
        << gpx;
}

// The title is the output file's name without its extension, escaped for XML, cut to 32 characters
// and written as UTF-8, in both the metadata and the track name.
TEST(GpsExport, TitleIsEscapedCutTo32CharactersAndUtf8)
{
    CTempDir dir;
    const std::string record = SaveTrack(dir, "flight.tvx", {Flight(3, 1, -1, -1)});
    struct Case {
        std::string file;
        std::string name;
    };
    const Case cases[] = {
        // 33 characters before the extension: the first 32 are kept.
        {"abcdefghijklmnopqrstuvwxyz0123456.gpx", "abcdefghijklmnopqrstuvwxyz012345"},
        {"R&D <1> \"x\" 'y'.gpx", "R&amp;D &lt;1&gt; &quot;x&quot; &apos;y&apos;"},
        // A Latin-1 name from an old file system: its bytes become characters.
        {"\xE9t\xE9.gpx", "\xC3\xA9t\xC3\xA9"},
        // UTF-8 is kept, and counted in characters, not bytes.
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "abc.gpx",
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "ab"},
        // A control character cannot stand in XML at all.
        {"a\x01z.gpx", "a\xEF\xBF\xBDz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string gpx = ExportGpx(dir, record, c.file, 3);
        // The metadata name and the track name must both carry the same processed title.
        EXPECT_EQ(Between(gpx, "<metadata>\r\n  <name>", "</name>"), c.name);
        EXPECT_EQ(Between(gpx, "<trk>\r\n<name>", "</name>"), c.name);
    }
}

// GPX longitudes run from -180 up to, but not including, 180, so 180 and a value that rounds to
// 180.000000 are both written as -180.
TEST(GpsExport, CoordinatesAndTimesStayInsideTheSchema)
{
    CTempDir dir;
    std::vector<GpsPoint> points = {
        Fix(-33.868820, 180.0, kMorning, 5, 0),            // the antimeridian, written as -180
        Fix(-33.868820, 179.9999996, kMorning + 1, 5, 0),  // rounds up to it
        Fix(-90.0, -180.0, kMorning + 2, -4, 1, 0),
        Fix(90.0, 10.0, GPS_EPOCH_1970, 7, 1, 1),          // week 0: 1999-08-22
        Fix(45.0, 10.0, 0, 7, 2, 7),                       // 1970, and a fix type GPX has no name for
    };
    const std::string record = SaveTrack(dir, "edge.tvx", {points});
    const std::string gpx = ExportGpx(dir, record, "edge.gpx", points.size());
    // Points 0 to 2 all sit at -180; the fourth match is a waypoint placed on one of them.
    EXPECT_EQ(Count(gpx, " lon=\"-180.000000\""), 3 + 1) << gpx;  // three points and a waypoint
    EXPECT_NE(gpx.find("<bounds minlat=\"-90.000000\" minlon=\"-180.000000\" maxlat=\"90.000000\" maxlon=\"10.000000\"/>"),
              std::string::npos)
        << gpx;
    // GPS_EPOCH_1970 is the start of GPS week 0, printed as 1999-08-22 UTC, and the point with fix
    // type 1 is written as 2d.
    EXPECT_NE(gpx.find("<time>1999-08-22T00:00:00Z</time>\r\n  <fix>2d</fix>"), std::string::npos) << gpx;
    // A time of 0 is written as the Unix epoch, and the point whose fix type GPX cannot name has
    // no fix element before </trkpt>.
    EXPECT_NE(gpx.find("<ele>7</ele>\r\n  <time>1970-01-01T00:00:00Z</time>\r\n</trkpt>"), std::string::npos);
    EXPECT_EQ(Count(gpx, "<fix>none</fix>"), 1);
}

// Coordinates just below a half in their seventh decimal print as "%.6f" prints the stored
// value: scaled by a million first, they would land on the half and round up.
TEST(GpsExport, HalfWayCoordinatesArePrintedOnceFromTheStoredValue)
{
    CTempDir dir;
    const std::vector<GpsPoint> points = {
        Fix(52.0917275, 5.0000075, kMorning, 20, 0),
        Fix(-52.0917275, -5.0000075, kMorning + 1, 20, 0),
        Fix(-90.0000004, 179.9999996, kMorning + 2, 20, 0),  // what is printed is in range
    };
    const std::string record = SaveTrack(dir, "half.tvx", {points});
    const std::string gpx = ExportGpx(dir, record, "half.gpx", points.size());
    // 52.0917275 is stored just under the half, so its sixth decimal stays 7, in the coordinates
    // and in the bounds alike.
    EXPECT_NE(gpx.find("<trkpt lat=\"52.091727\" lon=\"5.000007\">"), std::string::npos) << gpx;
    EXPECT_NE(gpx.find("<trkpt lat=\"-52.091727\" lon=\"-5.000007\">"), std::string::npos) << gpx;
    // Latitude -90.0000004 prints as -90.000000 and longitude 179.9999996 as 180.000000, which is
    // then written as -180; the point is kept because the printed values are in range.
    EXPECT_NE(gpx.find("<trkpt lat=\"-90.000000\" lon=\"-180.000000\">"), std::string::npos) << gpx;
    EXPECT_NE(gpx.find("<bounds minlat=\"-90.000000\" minlon=\"-180.000000\" maxlat=\"52.091727\" "
                       "maxlon=\"5.000007\"/>"),
              std::string::npos)
        << gpx;

    ASSERT_EQ(RunProgram(kTvex, {"export", "kml", record, dir.File("half.kml")}).status, 0);
    const std::string kml = ReadFileBytes(dir.File("half.kml"));
    // KML writes each tuple as lon,lat,alt, one per CR LF line, from the same stored values.
    EXPECT_NE(kml.find("\r\n5.000007,52.091727,20\r\n-5.000007,-52.091727,20\r\n"), std::string::npos) << kml;

    ASSERT_EQ(RunProgram(kTvex, {"export", "gps", record, dir.File("half.txt")}).status, 0);
    const std::string table = ReadFileBytes(dir.File("half.txt"));
    // The text table prints magnitudes with E or W and N or S instead of a sign.
    EXPECT_NE(table.find("  5.000007 E  52.091727 N"), std::string::npos) << table;
    EXPECT_NE(table.find("  5.000007 W  52.091727 S"), std::string::npos) << table;
}

TEST(GpsExport, MetadataTimeCarriesTheZoneOffset)
{
    CTempDir dir;
    const std::string record = SaveTrack(dir, "flight.tvx", {Flight(2, -1, -1, -1)});
    struct Case {
        const char* tz;
        const char* suffix;
    };
    // POSIX zones count west as positive: "XXX+5:30" is 330 minutes behind UTC.
    const Case cases[] = {{"XXX+5:30", "-05:30"}, {"UTC0", "+00:00"}, {"YYY-5:45", "+05:45"}, {"ZZZ+11", "-11:00"}};
    // The metadata time is taken when the export runs, so only its shape and zone suffix are
    // checked, not the clock itself.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        const std::string gpx = ExportGpx(dir, record, "flight.gpx", 2, "gpx", c.tz);
        const std::string time = Between(gpx, "<desc>Tvex flight</desc>\r\n  <time>", "</time>");
        EXPECT_TRUE(IsLocalTime(time, c.suffix)) << time;
    }
}

// "export gps" writes GPX when the extension is gpx in any letter case, and the text table
// otherwise.
TEST(GpsExport, ExportGpsChoosesGpxOrTextByTheExtension)
{
    CTempDir dir;
    const std::vector<GpsPoint> points = Flight(4, 2, -1, -1);
    const std::string record = SaveTrack(dir, "flight.tvx", {points});
    ExportGpx(dir, record, "upper.GPX", points.size(), "gps");
    EXPECT_EQ(ReadFileBytes(dir.File("upper.GPX")).rfind("<?xml", 0), 0u);
    ASSERT_EQ(RunProgram(kTvex, {"export", "gps", record, dir.File("table.dat")}).status, 0);
    EXPECT_EQ(ReadFileBytes(dir.File("table.dat")).rfind("Date             Time     Fix Speed", 0), 0u);
    // "export gpx" writes GPX whatever the name.
    ExportGpx(dir, record, "track.xml", points.size(), "gpx");
}

TEST(GpsExport, TextTableShowsLocalTimesUnitsAndEveryFixType)
{
    CTempDir dir;
    // Times follow the record's -330 minute bias, not TZ=YYY-3: the first point, 09:05:07 UTC,
    // shows as 03:35:07, and a day before week 0, 1999-08-21 00:00 UTC, shows as Fri 20 Aug 18:30.
    std::vector<GpsPoint> points = {
        Fix(52.1, 4.3, kMorning, 20, 0, 3, 36),
        Fix(-33.86882, -151.209296, kMorning + 1, -4, 3, 0, 100),
        Fix(10.0, 20.0, kMorning + 2, 1000, 0x40F, 9, 1023),  // a fix type of a damaged file
        Fix(10.0, 20.0, GPS_EPOCH_1970 - 86400, 1, 0, 1, 0),   // a day before week 0
    };
    struct Case {
        bool feet;
        std::vector<std::string> lines;
    };
    // The printed speed is the stored value divided by 3.6 and rounded, so 36 gives 10, 100 gives
    // 28 and 1023 gives 284; in feet, 10 m/s becomes 33 ft/s and 20 m becomes 66 ft. The phase
    // column shows the whole input word, 0x40F as 1039, and fix type 9 leaves its column blank.
    const Case cases[] = {
        {false,
         {"Date             Time     Fix Speed    Longitude     Latitude   Alt phase",
          "                              [m/s]        [deg]        [deg]   [m]      ",
          "Sun 02 Jun 2013  03:35:07 3D+    10   4.300000 E  52.100000 N    20     0",
          "Sun 02 Jun 2013  03:35:08 1D     28 151.209296 W  33.868820 S    -4     3",
          "Sun 02 Jun 2013  03:35:09       284  20.000000 E  10.000000 N  1000  1039",
          "Fri 20 Aug 1999  18:30:00 2D      0  20.000000 E  10.000000 N     1     0"}},
        {true,
         {"Date             Time     Fix Speed    Longitude     Latitude   Alt phase",
          "                             [ft/s]        [deg]        [deg]  [ft]      ",
          "Sun 02 Jun 2013  03:35:07 3D+    33   4.300000 E  52.100000 N    66     0",
          "Sun 02 Jun 2013  03:35:08 1D     91 151.209296 W  33.868820 S   -12     3",
          "Sun 02 Jun 2013  03:35:09       932  20.000000 E  10.000000 N  3281  1039",
          "Fri 20 Aug 1999  18:30:00 2D      0  20.000000 E  10.000000 N     3     0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.feet ? "feet" : "metres");
        // The logger's times shifted by the record's own offset, whatever the computer's zone.
        const std::string record = SaveTrack(dir, "flight.tvx", {points, -330, c.feet});
        const ProgramResult r =
            RunProgram("/usr/bin/env", {"TZ=YYY-3", kTvex, "export", "gps", record, dir.File("table.txt")});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string expected;
        for (const std::string& line : c.lines)
            expected += line + "\r\n";
        EXPECT_EQ(ReadFileBytes(dir.File("table.txt")), expected);
    }
}

TEST(GpsExport, KmlParsesAndHoldsEveryPoint)
{
    CTempDir dir;
    // A single point, two points and a longer track check both the Point shape and the LineString
    // shape.
    for (size_t count : {size_t(1), size_t(2), size_t(40)}) {
        SCOPED_TRACE(count);
        const std::vector<GpsPoint> points = Flight(static_cast<int>(count), 1, 20, 30);
        // The & in the record's name checks that the document name is escaped in the KML.
        const std::string record = SaveTrack(dir, "a&b.tvx", {points});
        const std::string kml = dir.File("a&b.kml");
        ASSERT_EQ(RunProgram(kTvex, {"export", "kml", record, kml}).status, 0);
        // xmllint with --noout exits 0 only when the file is well-formed XML.
        const ProgramResult lint = RunProgram("/usr/bin/xmllint", {"--noout", kml});
        EXPECT_EQ(lint.status, 0) << lint.err;
        const std::string text = ReadFileBytes(kml);
        EXPECT_NE(text.find("<name>a&amp;b</name>"), std::string::npos);
        // The track: one "lon,lat,alt" per point, at its absolute height.
        const std::string track = Between(text, "<styleUrl>#track</styleUrl>", "</Placemark>");
        EXPECT_NE(track.find("<altitudeMode>absolute</altitudeMode>"), std::string::npos);
        const std::string coordinates = Between(track, "<coordinates>", "</coordinates>");
        EXPECT_EQ(Tuples(coordinates), static_cast<long>(count));
        // One point gives a Point, and two or more a LineString.
        EXPECT_NE(track.find(count >= 2 ? "<LineString>" : "<Point>"), std::string::npos);
        EXPECT_NE(text.find("<Placemark><name>last known position</name>"), std::string::npos);
    }
}

TEST(GpsExport, CsvReadsBackAsTheInterpretedExportsNumbers)
{
    CTempDir dir;
    for (bool feet : {false, true}) {
        SCOPED_TRACE(feet ? "feet" : "metres");
        const std::string record = SaveTrack(dir, "flight.tvx", {Flight(2, -1, -1, -1), 0, feet});
        const std::string csv = dir.File("flight.csv"), si = dir.File("si.csv"), txt = dir.File("flight.txt");
        ASSERT_EQ(RunProgram(kTvex, {"export", "csv", record, csv}).status, 0);
        ASSERT_EQ(RunProgram(kTvex, {"export", "csv", "--si", record, si}).status, 0);
        ASSERT_EQ(RunProgram(kTvex, {"export", "interpreted", record, txt}).status, 0);
        // The interpreted export's columns, their precision, and the CSV column of each; SI
        // files take metres and m/s² instead.
        const ProgramResult r = RunProgram(
            "/usr/bin/python3",
            {std::string(TVEX_TEST_DATA) + "/../gpsexport/compare_csv.py", csv, si, txt, feet ? "ft" : "m"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, "rows 100\n") << r.err;
    }
}

// Exit status 1 marks a record without GPS points or an output that cannot be created; status 2
// marks bad usage, such as a missing output path or --si given to gpx.
TEST(GpsExport, RecordsWithoutPointsOrFilesThatCannotBeWrittenFail)
{
    CTempDir dir;
    const std::string empty = SaveTrack(dir, "empty.tvx", {});
    for (const char* kind : {"gps", "gpx", "kml"}) {
        const ProgramResult r = RunProgram(kTvex, {"export", kind, empty, dir.File("out.gpx")});
        EXPECT_EQ(r.status, 1) << kind;
        EXPECT_EQ(r.err, empty + " holds no GPS point to export.\n");
    }
    const std::string record = SaveTrack(dir, "flight.tvx", {Flight(3, 1, -1, -1)});
    const ProgramResult missing = RunProgram(kTvex, {"export", "gpx", record, dir.File("no/such/folder/x.gpx")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("Could not Create the output file"), std::string::npos) << missing.err;
    EXPECT_EQ(RunProgram(kTvex, {"export", "kml", record}).status, 2);
    EXPECT_EQ(RunProgram(kTvex, {"export", "gpx", "--si", record, dir.File("x.gpx")}).status, 2);
}

TEST(GpsExport, PositionsTheSchemaCannotHoldAreLeftOutNotWrittenBroken)
{
    double lat = 0, lon = 0;
    // Longitude is wrapped into the range from -180 up to 180: 180 and 540 both become -180, and
    // -190 becomes 170. A latitude past 90, such as 90.0000006, or a NaN makes the call return
    // false.
    EXPECT_TRUE(GpxPosition(10, 180.0, lat, lon));
    EXPECT_EQ(lon, -180.0);
    EXPECT_TRUE(GpxPosition(10, 540.0, lat, lon));
    EXPECT_EQ(lon, -180.0);
    EXPECT_TRUE(GpxPosition(10, -190.0, lat, lon));
    EXPECT_DOUBLE_EQ(lon, 170.0);
    EXPECT_FALSE(GpxPosition(90.0000006, 0, lat, lon));
    EXPECT_FALSE(GpxPosition(std::nan(""), 0, lat, lon));

    CTempDir dir;
    std::vector<GpsPoint> points = Flight(4, 1, -1, -1);
    points[2].Latitude = 123.0;  // a damaged file
    const std::string record = SaveTrack(dir, "bad.tvx", {points});
    // The point with latitude 123 is left out, so three of the four points reach the file and
    // gpsbabel reads three.
    const std::string gpx = ExportGpx(dir, record, "bad.gpx", 3);
    EXPECT_EQ(Count(gpx, "<trkpt "), 3);
}
