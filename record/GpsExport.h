#pragma once
// The GPS track of a flight record as a file: a GPX 1.1 document (the track plus waypoints for
// launch, drogue, main and the last known position), a fixed-width text table, or a KML
// document for globe viewers (the track as a line at its absolute height, the waypoints as
// placemarks). "\r\n" line ends; XML is written as UTF-8.

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

class CTvexDoc;
class IPrompt;

enum class GpsExportFormat { Gpx, Text, Kml };

// The manual's address that names the program as the GPX creator (the About box's link).
const char* GpsExportCreatorAddress();

// GPX when the file's extension is "gpx" in any case; the text table otherwise.
GpsExportFormat GpsFormatForPath(const std::string& path);

// A title up to (not including) its last '.', when it has one: the save dialog's default name.
std::string GpsExportDefaultName(const std::string& title);

// The document title written into GPX and KML: the file name of path without its folder and
// extension, cut to its first 32 characters, as UTF-8 (bytes that are not UTF-8 are read as
// Latin-1, characters XML cannot carry become U+FFFD). Not yet escaped.
std::string GpsExportTitle(const std::string& path);

// Text escaped for XML element content and attribute values.
std::string XmlEscape(const std::string& utf8);

// When the GPX document says it was made: the moment and the zone offset in minutes (local
// time = UTC + offset).
struct GpsExportClock {
    std::time_t now = 0;
    int offsetMinutes = 0;
    static GpsExportClock Now();
};

// Writers onto an open stream. pointDone (may be empty) is called once per track point (GPX,
// KML) or line (text). False when a write failed; errno tells why.
bool WriteGpx(CTvexDoc& doc, const std::string& title, const GpsExportClock& clock, std::FILE* out,
              const std::function<void()>& pointDone = {});
bool WriteGpsText(CTvexDoc& doc, std::FILE* out, const std::function<void()>& pointDone = {});
bool WriteKml(CTvexDoc& doc, const std::string& title, std::FILE* out, const std::function<void()>& pointDone = {});

// The command: writes path through the safe whole-file write. A file that cannot be created:
// "Could not Create the output file" (title "Error"), its reason in createError when given; a
// failed write: "Could not write the output file <path>.\n<reason>", the old file kept.
// True on success.
bool ExportGps(CTvexDoc& doc, GpsExportFormat format, const std::string& path, IPrompt& prompt,
               const std::function<void()>& pointDone = {}, std::string* createError = nullptr);

// The progress range of a GPS export: one step per point.
int GpsExportProgressRange(const CTvexDoc& doc);

// A latitude and longitude as GPX may carry them: the values "%.6f" prints of the stored ones,
// the longitude in -180 <= lon < 180 (so 180 becomes -180). False for a position no track can
// hold (not finite, or a printed latitude beyond ±90): such a point is left out of GPX and KML.
bool GpxPosition(double latitude, double longitude, double& lat, double& lon);
