/*
 * Builds the text of the data and GPS pages one line at a time into a caller's string, reading
 * values and settings from CTvexDoc. Every formatter clears the string first, so an index out of
 * range or a document without data leaves it empty. Data header columns are added under the same
 * conditions as the data columns (recorded channels, digital inputs on), so a header and a data
 * line from one document have the same columns. The GPS formatters both switch layout on whether
 * the track has speeds. Append does all printf-style formatting through a fixed stack buffer.
 */
#include "views/TxtLines.h"

#include "record/GpsRecords.h"
#include "record/TvexDoc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
// Appends printf output without a temporary string per column.
template <class... Args>
void Append(std::string& text, const char* format, Args... args)
{
    char buffer[128];
    // snprintf returns the length the full output would have had, which can exceed the 127
    // characters that fit; the append is capped at what is really in the buffer, and a negative
    // result (encoding error) appends nothing.
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    if (n > 0)
        text.append(buffer, static_cast<size_t>(std::min<int>(n, sizeof buffer - 1)));
}

bool Recorded(const CTvexDoc& doc, int channel)
{
    // The channel counts as recorded when the configuration's GetChannel result converts to true.
    return doc.GetConfig().GetChannel(channel);
}
} // namespace

void FormatDataHeaderLine(CTvexDoc& doc, int index, std::string& text)
{
    text.clear();
    // Index 0 is the names line and 1 the units line; any other index gives an empty line.
    if (!doc.HasData() || index < 0 || index > 1)
        return;
    const bool names = index == 0;
    text += names ? "   Time" : "       ";
    if (Recorded(doc, CHANNEL_ACC))
        text += names ? "    Acc" : "    [G]";
    if (Recorded(doc, CHANNEL_PRESSURE)) {
        if (names)
            text += "    Alt";
        else
            Append(text, "   [%2s]", doc.GetAltitudeUnit());
    }
    // Six characters wide, matching the "  %04X" column of FormatDataLine.
    if (doc.GetConfig().GetDigitalInputs())
        text += names ? "   Dig" : "      ";
    for (int c = CHANNEL_ADC0; c <= CHANNEL_ADC5; ++c) {
        if (!Recorded(doc, c))
            continue;
        if (names)
            Append(text, "   ADC%d", c);
        else
            text += "    [v]";
    }
}

void FormatDataLine(CTvexDoc& doc, int point, std::string& text)
{
    text.clear();
    const int rate = doc.GetSampleRate();
    // A rate of zero or less returns early, which also keeps the division in the time column from
    // dividing by zero.
    if (rate <= 0 || point < 0 || point >= doc.GetPointCount())
        return;
    const bool digital = doc.GetConfig().GetDigitalInputs();
    const uint16_t word = digital ? doc.GetRawWord(point, SLOT_DIGITAL) : 0;
    // A digital-inputs word of 0xFFFF gives an empty line; the check only applies when digital
    // inputs are recorded.
    if (digital && word == 0xFFFF)
        return;
    // Time in seconds from the point index: point 250 at rate 100 with a start second of 2 prints
    // "  4.500".
    Append(text, "%7.3f", static_cast<double>(point) / rate + doc.GetStartSecond());
    if (Recorded(doc, CHANNEL_ACC))
        Append(text, " %6.1f", doc.GetValue(point, CHANNEL_ACC));
    if (Recorded(doc, CHANNEL_PRESSURE))
        Append(text, " %6d", static_cast<int>(std::trunc(doc.GetValue(point, CHANNEL_PRESSURE) + 0.5)));
    if (digital)
        Append(text, "  %04X", static_cast<unsigned>(word));
    for (int c = CHANNEL_ADC0; c <= CHANNEL_ADC5; ++c)
        if (Recorded(doc, c))
            Append(text, " %6.3f", doc.GetValue(point, c));
}

void FormatGpsHeaderLine(CTvexDoc& doc, int index, std::string& text)
{
    text.clear();
    const char* unit = doc.GetAltitudeUnit();
    // Index 1 repeats the altitude unit as the speed unit, shown per second; indices other than 0
    // and 1 stay empty.
    if (doc.GetGpsHasSpeed()) {
        if (index == 0)
            text = "Date             Time     Fix Speed    Longitude     Latitude   Alt phase";
        else if (index == 1)
            Append(text, "                             [%2s/s]        [deg]        [deg]  [%2s]      ", unit, unit);
    } else {
        if (index == 0)
            text = "Date             Time     Fix    Longitude     Latitude   Alt phase";
        else if (index == 1)
            Append(text, "                                     [deg]        [deg]  [%2s]      ", unit);
    }
}

void FormatGpsLine(CTvexDoc& doc, int index, std::string& text)
{
    text.clear();
    if (index < 0 || index >= doc.GetGpsCount())
        return;
    const GpsPoint* p = doc.GetGpsPoint(index);
    if (!p)
        return;
    char when[32];
    int week = 0, second = 0;
    GpsTimeToWeek(p->Time, week, second);
    // When the time cannot be formatted, question marks padded to the same width keep the later
    // columns aligned.
    if (!FormatGpsTime(when, sizeof when, week, second, true, doc.GetGpsTimeZoneBias()))
        std::snprintf(when, sizeof when, "%s", "???             ???     ");
    // A fix type outside 0..3 can only come from a damaged file; it shows as blanks.
    static const char* const kFix[] = {"1D ", "2D ", "3D ", "3D+"};
    const char* fix = p->FixType >= 0 && p->FixType <= 3 ? kFix[p->FixType] : "   ";
    // The same factor scales altitude and speed into the display unit.
    const double f = doc.GetAltitudeFactor();
    const int altitude = static_cast<int>(std::trunc(f * p->Altitude + 0.5));
    const char ew = p->Longitude >= 0 ? 'E' : 'W';
    const char ns = p->Latitude >= 0 ? 'N' : 'S';
    char line[160];
    if (doc.GetGpsHasSpeed()) {
        // Scales the stored speed by 1000 * f and divides by 3600, then rounds: Speed 36 with f 1
        // gives 10.
        const int speed = static_cast<int>(std::trunc(p->Speed * 1000.0 * f / 3600.0 + 0.5));
        // Longitude and latitude print as absolute values followed by their hemisphere letter.
        std::snprintf(line, sizeof line, "%s %s %5d %10.6f %c %10.6f %c %5d %5d", when, fix, speed,
                      std::fabs(p->Longitude), ew, std::fabs(p->Latitude), ns, altitude, p->Gpio);
    } else {
        std::snprintf(line, sizeof line, "%s %s %10.6f %c %10.6f %c %5d %5d", when, fix, std::fabs(p->Longitude), ew,
                      std::fabs(p->Latitude), ns, altitude, p->Gpio);
    }
    text = line;
}
