/*
 * Writes a flight record's GPS track onto a stdio stream as GPX 1.1, KML or a fixed-width text
 * table, buffering the text in a CWriter that hands it to the stream in large pieces. PlaceTrack
 * runs each stored position through GpxPosition, keeping the printed six-decimal values and
 * dropping points with no valid place. Waypoints picks launch, drogue, main and the last placed
 * point from that same Placed result, which both XML writers share. Each writer calls pointDone
 * once for every track point, placed or not, so progress reaches GetGpsCount. ExportGps works out
 * the title and clock once and runs the chosen writer inside WriteExportFile.
 */
#include "record/GpsExport.h"

#include "record/TextExport.h"

#include "record/AppendFormat.h"
#include "record/GpsRecords.h"
#include "record/Prompt.h"
#include "record/SafeFile.h"
#include "record/TvexDoc.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifndef TVEX_MANUAL_INSTALLED
// The build may define this folder beforehand; GpsExportCreatorAddress joins it into the creator
// link by literal string concatenation.
#define TVEX_MANUAL_INSTALLED "/usr/local/share/doc/tvex/manual"
#endif

namespace {

constexpr double kFeetPerMetre = 3.280839895013123;
// GpsExportTitle counts this limit in code points, not bytes.
constexpr size_t kTitleCharacters = 32;
// Flush writes only once the buffer holds this many bytes (1 << 18, 256 KiB).
constexpr size_t kFlushAt = 1 << 18;

// Buffers the document and hands it to the stream in large pieces.
class CWriter {
public:
    // The 4096 bytes reserved beyond kFlushAt leave room for text appended after one check and
    // before the next Flush.
    explicit CWriter(std::FILE* out) : m_Out(out) { m_Text.reserve(kFlushAt + 4096); }
    std::string& Text() { return m_Text; }
    // After one failed fwrite, m_Ok stays false, so every later Flush and Finish returns false
    // without writing. The text is cleared even on failure, so the buffer does not keep growing.
    bool Flush(bool always = false)
    {
        if (!m_Ok || (!always && m_Text.size() < kFlushAt))
            return m_Ok;
        if (!m_Text.empty() && std::fwrite(m_Text.data(), 1, m_Text.size(), m_Out) != m_Text.size())
            m_Ok = false;
        m_Text.clear();
        return m_Ok;
    }
    // Succeeds only if the remaining text was written and the stream's own buffer flushed, so a
    // write that fails at the very end still reports failure.
    bool Finish() { return Flush(true) && std::fflush(m_Out) == 0; }

private:
    std::FILE* m_Out;
    std::string m_Text;
    bool m_Ok = true;
};

// A double as an int the way "(int)(v + 0.5)" shows it, without the undefined conversion of
// values no int holds (a damaged file).
int TruncToInt(double v)
{
    // NaN and infinities give 0. Other values are clamped to the int range and cut toward zero, so
    // a caller's +0.5 rounds positive values half up: 27.78 + 0.5 = 28.28 gives 28.
    if (!std::isfinite(v))
        return 0;
    return static_cast<int>(std::trunc(std::clamp(v, -2147483648.0, 2147483647.0)));
}

// Writes one to four bytes by the size of the code point. Its only caller passes a value from
// DecodeUtf8, a single Latin-1 byte, or U+FFFD.
void AppendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The code point of a well-formed UTF-8 sequence at s[i] and its length, or 0 when the bytes
// there are not one (overlong forms and surrogates included).
size_t DecodeUtf8(const std::string& s, size_t i, uint32_t& c)
{
    // The caller must keep i below s.size(); only the continuation bytes are checked against the
    // end.
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = b(i);
    size_t length;
    uint32_t min;
    if (lead < 0x80) {
        c = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, c = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, c = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, c = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + length > s.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((b(i + k) & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (b(i + k) & 0x3F);
    }
    // C0 80 decodes to 0, below the two-byte minimum 0x80, so it is rejected. ED A0 80 gives
    // 0xD800, a surrogate, and is also rejected.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return length;
}

// Characters an XML 1.0 document may hold.
bool XmlAllows(uint32_t c)
{
    // Leaves out the other C0 controls, the surrogates, and U+FFFE and U+FFFF.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// "%.6f" with a '.' whatever the locale.
void AppendFixed6(std::string& out, double v)
{
    char text[64];
    // std::to_chars ignores the locale, unlike printf. When the text would not fit in 64
    // characters, the empty range [text, text) is appended, so nothing is written.
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 6);
    out.append(text, r.ec == std::errc() ? r.ptr : text);
}

// The value "%.6f" shows, read back: the double nearest to the printed six decimals, which
// prints as the same text again.
double Printed6(double v)
{
    char text[64];
    // Prints into the same 64-character buffer and parses that text back. When printing fails, v
    // comes back unchanged. The stored double decides whether, say, 0.1234565 prints as 0.123456
    // or 0.123457; the result is the double nearest that text.
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 6);
    double printed = v;
    if (r.ec == std::errc())
        std::from_chars(text, r.ptr, printed);
    return printed;
}

// A placed point: the printed latitude and longitude GpxPosition returned, plus the document's
// point, which supplies altitude, time and fix.
struct XmlPoint {
    double lat, lon;
    const GpsPoint* point;
};

// name goes into the element as given, without escaping. The time element is left out when
// FormatGpsIsoTime fails.
void AppendGpxPoint(std::string& out, const char* tag, const XmlPoint& p, const char* name)
{
    out += '<';
    out += tag;
    out += " lat=\"";
    AppendFixed6(out, p.lat);
    out += "\" lon=\"";
    AppendFixed6(out, p.lon);
    out += "\">\r\n";
    AppendFormat(out, "  <ele>%d</ele>\r\n", p.point->Altitude);
    int week = 0, second = 0;
    // The stored time is seconds since 1970 on the GPS scale; it is split into week and second of
    // week for FormatGpsIsoTime.
    GpsTimeToWeek(p.point->Time, week, second);
    char when[32];
    if (FormatGpsIsoTime(when, sizeof when, week, second))
        AppendFormat(out, "  <time>%s</time>\r\n", when);
    if (name)
        AppendFormat(out, "  <name>%s</name>\r\n", name);
    // Fix types 2 and 3 both write 3d. Any other value writes no fix element at all.
    switch (p.point->FixType) {
    case 0: out += "  <fix>none</fix>\r\n"; break;
    case 1: out += "  <fix>2d</fix>\r\n"; break;
    case 2:
    case 3: out += "  <fix>3d</fix>\r\n"; break;
    default: break;
    }
    AppendFormat(out, "</%s>\r\n", tag);
}

// The points of the track that have a place on the globe, and the waypoints among them.
struct Placed {
    std::vector<XmlPoint> points;   // in track order
    std::vector<int> indexOf;       // track index -> index into points, -1 when left out
};

// indexOf has one entry per track point, so later loops can walk the whole track in order and find
// each point's placed copy. A negative count gives two empty vectors.
Placed PlaceTrack(CTvexDoc& doc)
{
    Placed placed;
    const int count = doc.GetGpsCount();
    placed.indexOf.assign(static_cast<size_t>(std::max(count, 0)), -1);
    for (int i = 0; i < count; ++i) {
        const GpsPoint* p = doc.GetGpsPoint(i);
        XmlPoint x{0, 0, p};
        if (GpxPosition(p->Latitude, p->Longitude, x.lat, x.lon)) {
            placed.indexOf[static_cast<size_t>(i)] = static_cast<int>(placed.points.size());
            placed.points.push_back(x);
        }
    }
    return placed;
}

struct NamedWaypoint {
    const char* name;
    const XmlPoint* point;
};

// Launch can be -1 when the first point already has a flight phase. add drops indexes outside the
// track and points that were not placed, so a waypoint without a position is simply missing. The
// last known position is the last placed point, whatever its phase. The pointers refer into
// placed.points, so placed must outlive the list.
std::vector<NamedWaypoint> Waypoints(CTvexDoc& doc, const Placed& placed)
{
    std::vector<NamedWaypoint> list;
    const int count = doc.GetGpsCount();
    if (count <= 0)
        return list;
    const GpsWaypoints w = FindGpsWaypoints(doc.GetGpsPoint(0), count);
    auto add = [&](const char* name, int index) {
        if (index >= 0 && index < count && placed.indexOf[static_cast<size_t>(index)] >= 0)
            list.push_back({name, &placed.points[static_cast<size_t>(placed.indexOf[static_cast<size_t>(index)])]});
    };
    add("launch", w.Launch);
    add("drogue", w.Drogue);
    add("main", w.Main);
    if (!placed.points.empty())
        list.push_back({"last known position", &placed.points.back()});
    return list;
}

} // namespace

const char* GpsExportCreatorAddress()
{
    return "file://" TVEX_MANUAL_INSTALLED "/index.html";
}

// Only the last extension of the file name counts, in any case: "track.GPX" gives Gpx, while
// "track.gpx.txt" and "track" give Text. A dot in a folder name is ignored because only filename()
// is searched.
GpsExportFormat GpsFormatForPath(const std::string& path)
{
    const std::string name = std::filesystem::path(path).filename().string();
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return GpsExportFormat::Text;
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == "gpx" ? GpsExportFormat::Gpx : GpsExportFormat::Text;
}

// "flight.tvx" gives "flight" and "a.b.c" gives "a.b"; a title without a dot is returned whole.
std::string GpsExportDefaultName(const std::string& title)
{
    const size_t dot = title.rfind('.');
    return dot == std::string::npos ? title : title.substr(0, dot);
}

// The loop counts characters, not bytes, so a 40-character name keeps 32 of them whatever their
// encoded length. A stray byte 0xE9 becomes U+00E9, two bytes in the result. Tab, line ends and
// the other controls become U+FFFD because of the extra c >= 0x20 test.
std::string GpsExportTitle(const std::string& path)
{
    const std::string stem = GpsExportDefaultName(std::filesystem::path(path).filename().string());
    std::string title;
    size_t characters = 0;
    for (size_t i = 0; i < stem.size() && characters < kTitleCharacters; ++characters) {
        uint32_t c = 0;
        size_t length = DecodeUtf8(stem, i, c);
        if (length == 0) {
            // A name from a legacy 8-bit file system: its bytes read as Latin-1.
            c = static_cast<unsigned char>(stem[i]);
            length = 1;
        }
        i += length;
        AppendUtf8(title, XmlAllows(c) && c >= 0x20 ? c : 0xFFFD);
    }
    return title;
}

// Works byte by byte: every byte of a multi-byte UTF-8 sequence is 0x80 or above, so none can
// match a special character and such sequences pass through intact.
std::string XmlEscape(const std::string& utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c; break;
        }
    }
    return out;
}

// Reads the clock once and takes the zone offset at that same moment, so the GPX time and its
// offset agree.
GpsExportClock GpsExportClock::Now()
{
    GpsExportClock clock;
    clock.now = std::time(nullptr);
    clock.offsetMinutes = GetLocalOffset(static_cast<int64_t>(clock.now));
    return clock;
}

bool GpxPosition(double latitude, double longitude, double& lat, double& lon)
{
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::fabs(longitude) > 1e9)
        return false;
    // What "%.6f" prints of the stored values, so that what is checked is what is written. (A
    // value scaled and rounded before printing is rounded twice: a product that lands on a
    // half moves the last decimal.)
    lat = Printed6(latitude);
    // A latitude that prints as 90.000000 is kept; one that prints as 90.000001 is dropped.
    if (lat < -90.0 || lat > 90.0)
        return false;
    lon = Printed6(longitude);
    // The schema's range is -180 <= lon < 180: the antimeridian is written as -180. A printed
    // value moved by whole turns stays exact to its six decimals.
    if (lon < -180.0 || lon >= 180.0) {
        // 180.0 gives fmod(360, 360) = 0, then -180. 190 gives 10, then -170. -190 gives fmod(-10,
        // 360) = -10, plus 360 = 350, then 170.
        lon = std::fmod(lon + 180.0, 360.0);
        if (lon < 0)
            lon += 360.0;
        lon = Printed6(lon - 180.0);
        // A value that still prints as 180.000000 after the shift is written as -180.
        if (lon >= 180.0)
            lon = -180.0;
    }
    if (lat == 0.0)
        lat = 0.0;  // no "-0.000000"
    if (lon == 0.0)
        lon = 0.0;
    return true;
}

// At least 1, so an empty record still gives the progress indicator a range; otherwise it matches
// the writers' one step per point.
int GpsExportProgressRange(const CTvexDoc& doc)
{
    return std::max(doc.GetGpsCount(), 1);
}

bool WriteGpx(CTvexDoc& doc, const std::string& title, const GpsExportClock& clock, std::FILE* out,
              const std::function<void()>& pointDone)
{
    // Placing happens before any output, so the bounds and the waypoints can be written ahead of
    // the track.
    const Placed placed = PlaceTrack(doc);
    const std::string name = XmlEscape(title);
    CWriter w(out);
    std::string& s = w.Text();
    s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<gpx\r\n  version=\"1.1\"\r\n";
    // The creator text is escaped because the manual's folder comes from the build.
    s += "  creator=\"" + XmlEscape(std::string("TVEX - ") + GpsExportCreatorAddress()) + "\"\r\n";
    s += "  xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\r\n";
    s += "  xmlns=\"http://www.topografix.com/GPX/1/1\"\r\n";
    s += "  xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd\">\r\n";
    s += "<metadata>\r\n";
    s += "  <name>" + name + "</name>\r\n";
    s += "  <desc>Tvex flight</desc>\r\n";
    {
        // The local time now with its zone offset, from one reading of the clock.
        const std::time_t local = clock.now + static_cast<std::time_t>(clock.offsetMinutes) * 60;
        struct tm t {};
        // gmtime_r on the already shifted time gives the local wall-clock fields without a second
        // zone lookup.
        gmtime_r(&local, &t);
        // Offset -330 gives magnitude 330, written as "-05:30"; offset 120 gives "+02:00".
        const int magnitude = std::abs(clock.offsetMinutes);
        AppendFormat(s, "  <time>%d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d</time>\r\n", t.tm_year + 1900, t.tm_mon + 1,
                     t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, clock.offsetMinutes >= 0 ? '+' : '-', magnitude / 60,
                     magnitude % 60);
    }
    s += "  <keywords>TVEX</keywords>\r\n";
    if (!placed.points.empty()) {
        // Starting each bound at the opposite extreme lets the first point set all four. Bounds
        // are written only when some point was placed.
        double minLat = 90, minLon = 180, maxLat = -90, maxLon = -180;
        for (const XmlPoint& p : placed.points) {
            minLat = std::min(minLat, p.lat);
            maxLat = std::max(maxLat, p.lat);
            minLon = std::min(minLon, p.lon);
            maxLon = std::max(maxLon, p.lon);
        }
        s += "  <bounds minlat=\"";
        AppendFixed6(s, minLat);
        s += "\" minlon=\"";
        AppendFixed6(s, minLon);
        s += "\" maxlat=\"";
        AppendFixed6(s, maxLat);
        s += "\" maxlon=\"";
        AppendFixed6(s, maxLon);
        s += "\"/>\r\n";
    }
    s += "</metadata>\r\n";
    // Waypoints come before the track, as the GPX schema orders wpt ahead of trk.
    for (const NamedWaypoint& wp : Waypoints(doc, placed))
        AppendGpxPoint(s, "wpt", *wp.point, wp.name);
    s += "<trk>\r\n<name>" + name + "</name>\r\n<desc>TVEX flight</desc>\r\n<trkseg>\r\n";
    const int count = doc.GetGpsCount();
    // Steps over every track point, placed or not, so Flush and pointDone run GetGpsCount times. A
    // failed Flush ends the export at once.
    for (int i = 0; i < count; ++i) {
        const int at = placed.indexOf[static_cast<size_t>(i)];
        if (at >= 0)
            AppendGpxPoint(s, "trkpt", placed.points[static_cast<size_t>(at)], nullptr);
        if (!w.Flush())
            return false;
        if (pointDone)
            pointDone();
    }
    s += "</trkseg>\r\n</trk>\r\n</gpx>\r\n";
    return w.Finish();
}

bool WriteGpsText(CTvexDoc& doc, std::FILE* out, const std::function<void()>& pointDone)
{
    // The unit choice is read once, so the header and every line use the same units.
    const bool feet = doc.GetUseFeet();
    CWriter w(out);
    std::string& s = w.Text();
    s += "Date             Time     Fix Speed    Longitude     Latitude   Alt phase\r\n";
    s += feet ? "                             [ft/s]        [deg]        [deg]  [ft]      \r\n"
              : "                              [m/s]        [deg]        [deg]   [m]      \r\n";
    static const char* const kFix[] = {"1D ", "2D ", "3D ", "3D+"};
    const int count = doc.GetGpsCount();
    for (int i = 0; i < count; ++i) {
        const GpsPoint* p = doc.GetGpsPoint(i);
        char when[32];
        int week = 0, second = 0;
        GpsTimeToWeek(p->Time, week, second);
        // alreadyLocal is true, so the document's own time-zone bias is applied instead of the
        // system zone. A time that cannot be formatted is printed as question marks.
        if (!FormatGpsTime(when, sizeof when, week, second, true, doc.GetGpsTimeZoneBias()))
            std::snprintf(when, sizeof when, "%s", "???             ???");
        // Only a damaged file has other fix types; they show as blanks, as on the Gps page.
        const char* fix = p->FixType >= 0 && p->FixType <= 3 ? kFix[p->FixType] : "   ";
        // Speed is stored in km/h; dividing by 1.09728 gives ft/s and by 3.6 gives m/s. 36 km/h
        // gives 36 / 3.6 + 0.5 = 10.5, written as 10.
        const int speed = TruncToInt(feet ? p->Speed / 1.09728 + 0.5 : p->Speed / 3.6 + 0.5);
        // Metric altitude is written as stored; feet are rounded, so 100 m gives 328.08 + 0.5,
        // written as 328.
        const int altitude = feet ? TruncToInt(p->Altitude * kFeetPerMetre + 0.5) : p->Altitude;
        // Coordinates are printed as magnitudes with a hemisphere letter; -0.0 compares >= 0 and
        // so gets E or N. Gpio is written whole, as a decimal number.
        AppendFormat(s, "%s %s %5d %10.6f %c %10.6f %c %5d %5d\r\n", when, fix, speed, std::fabs(p->Longitude),
                     p->Longitude >= 0 ? 'E' : 'W', std::fabs(p->Latitude), p->Latitude >= 0 ? 'N' : 'S', altitude,
                     p->Gpio);
        if (!w.Flush())
            return false;
        if (pointDone)
            pointDone();
    }
    return w.Finish();
}

bool WriteKml(CTvexDoc& doc, const std::string& title, std::FILE* out, const std::function<void()>& pointDone)
{
    const Placed placed = PlaceTrack(doc);
    const std::string name = XmlEscape(title);
    CWriter w(out);
    std::string& s = w.Text();
    s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">\r\n<Document>\r\n";
    s += "<name>" + name + "</name>\r\n<description>TVEX flight</description>\r\n";
    s += "<Style id=\"track\"><LineStyle><color>ff0000ff</color><width>3</width></LineStyle></Style>\r\n";
    // The logger's heights are above the ellipsoid; a globe viewer's "absolute" is above sea
    // level. The difference (the geoid, tens of metres) is left as it is, as GPX leaves it.
    auto coordinates = [&](const XmlPoint& p) {
        // KML orders a coordinate as longitude, latitude, altitude, the reverse of the GPX
        // attribute order.
        AppendFixed6(s, p.lon);
        s += ',';
        AppendFixed6(s, p.lat);
        AppendFormat(s, ",%d", p.point->Altitude);
    };
    for (const NamedWaypoint& wp : Waypoints(doc, placed)) {
        s += "<Placemark><name>";
        s += wp.name;
        s += "</name><Point><altitudeMode>absolute</altitudeMode><coordinates>";
        coordinates(*wp.point);
        s += "</coordinates></Point></Placemark>\r\n";
    }
    // A line needs two points; a track of one point is a point.
    const bool line = placed.points.size() >= 2;
    s += "<Placemark><name>" + name + "</name><styleUrl>#track</styleUrl>\r\n";
    // With no placed point at all, the Point element gets an empty coordinates list.
    s += line ? "<LineString><altitudeMode>absolute</altitudeMode><coordinates>\r\n"
              : "<Point><altitudeMode>absolute</altitudeMode><coordinates>\r\n";
    const int count = doc.GetGpsCount();
    // As in WriteGpx, every track point advances progress, even one that is left out.
    for (int i = 0; i < count; ++i) {
        const int at = placed.indexOf[static_cast<size_t>(i)];
        if (at >= 0) {
            coordinates(placed.points[static_cast<size_t>(at)]);
            s += "\r\n";
        }
        if (!w.Flush())
            return false;
        if (pointDone)
            pointDone();
    }
    s += line ? "</coordinates></LineString>\r\n" : "</coordinates></Point>\r\n";
    s += "</Placemark>\r\n</Document>\r\n</kml>\r\n";
    return w.Finish();
}

bool ExportGps(CTvexDoc& doc, GpsExportFormat format, const std::string& path, IPrompt& prompt,
               const std::function<void()>& pointDone, std::string* createError)
{
    // The title and the GPX time are taken once, before any writing starts.
    const std::string title = GpsExportTitle(path);
    const GpsExportClock clock = GpsExportClock::Now();
    return WriteExportFile(path, prompt, createError, [&](std::FILE* out) {
        switch (format) {
        case GpsExportFormat::Gpx: return WriteGpx(doc, title, clock, out, pointDone);
        case GpsExportFormat::Text: return WriteGpsText(doc, out, pointDone);
        case GpsExportFormat::Kml: return WriteKml(doc, title, out, pointDone);
        }
        // Reached only for a value outside the three enumerators; it returns false, as a failed
        // write does.
        return false;
    });
}
