/*
 * Writes the record as comma-separated text. WriteCsvExport picks the columns from the board
 * configuration and the record. It then walks each sample of each second in the window, formatting
 * numbers with std::to_chars so the decimal point never follows the locale. Rows collect in one
 * string that is written to the stream in chunks, with an optional callback after each second.
 * ExportCsv only wraps this writer in WriteExportFile.
 */
#include "record/CsvExport.h"

#include "record/TextExport.h"

#include "record/Prompt.h"
#include "record/SafeFile.h"
#include "record/TvexDoc.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Multiplying a value in G by this gives m/s², the SI factor of the acceleration column.
constexpr double kStandardGravity = 9.80665;  // m/s² in one G

struct Column {
    std::string header;
    int channel;    // 0..8, or -1 for the digital inputs word
    int decimals;
    double factor;  // display value to the unit of the column
};

// With decimals 4, the value 1.5 gives "1.5000". 400 chars hold even the largest finite double in
// fixed form. When to_chars fails, nothing is appended and the field stays empty.
void AppendFixed(std::string& out, double v, int decimals)
{
    if (!std::isfinite(v))
        return;  // an empty field: there is no number to give
    char text[400];
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, decimals);
    if (r.ec == std::errc())
        out.append(text, r.ptr);
}
} // namespace

// The text a"b becomes "a""b", while plain text comes back as it is.
std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

bool WriteCsvExport(CTvexDoc& doc, CsvUnits units, std::FILE* out, const std::function<void()>& secondDone)
{
    const CBoardConfig& c = doc.GetConfig();
    const bool si = units == CsvUnits::SI;
    const bool feet = doc.GetUseFeet();
    // Altitude and velocity values are shown in the display unit. Only SI output from a record
    // shown in feet converts them, by kMetresPerFoot. The unit reads "ft" only for Display output
    // in feet.
    const double length = si && feet ? CTvexDoc::kMetresPerFoot : 1.0;
    const char* lengthUnit = si || !feet ? "m" : "ft";
    std::vector<Column> columns;
    // The order of these pushes fixes the column order: acceleration, altitude, velocity, digital
    // inputs, then ADC0..ADC5.
    if (c.GetChannel(CHANNEL_ACC))
        columns.push_back({si ? "Acceleration [m/s^2]" : "Acceleration [G]", CHANNEL_ACC, 4, si ? kStandardGravity : 1.0});
    if (c.GetChannel(CHANNEL_PRESSURE))
        columns.push_back({std::string("Altitude [") + lengthUnit + "]", CHANNEL_PRESSURE, 2, length});
    if (doc.HasVelocity())
        columns.push_back({std::string("Velocity [") + lengthUnit + "/s]", CHANNEL_VELOCITY, 2, length});
    if (c.GetDigitalInputs())
        columns.push_back({"Digital inputs", -1, 0, 1.0});
    for (int i = 0; i <= CHANNEL_ADC5; ++i)
        if (c.GetChannel(i))
            columns.push_back({"ADC" + std::to_string(i) + " [V]", i, 4, 1.0});

    std::string text = CsvField("Time [s]");
    for (const Column& col : columns)
        text += "," + CsvField(col.header);
    text += "\r\n";

    const int rate = c.GetSampleRate();
    int point = 0;
    // point counts samples across the whole window from 0, one per row. The time of a row is s + i
    // / rate: with rate 4, s = 10 and i = 3 it is 10.750000.
    for (int s = doc.GetStartSecond(); s < doc.GetEndSecond(); ++s) {
        for (int i = 0; i < rate; ++i, ++point) {
            AppendFixed(text, s + static_cast<double>(i) / rate, 6);
            for (const Column& col : columns) {
                text += ',';
                if (col.channel < 0) {
                    text += std::to_string(doc.GetRawWord(point, SLOT_DIGITAL));
                } else if (col.channel == CHANNEL_VELOCITY) {
                    AppendFixed(text, doc.GetValue(point, col.channel) * col.factor, col.decimals);
                } else if (doc.GetRawWord(point, col.channel) < 1024) {
                    AppendFixed(text, doc.GetValue(point, col.channel) * col.factor, col.decimals);
                }
            }
            text += "\r\n";
        }
        // Whole seconds are appended before the size is checked, so each write is at least 256 KiB
        // except the last.
        if (text.size() >= (1u << 18)) {
            if (std::fwrite(text.data(), 1, text.size(), out) != text.size())
                return false;
            text.clear();
        }
        if (secondDone)
            secondDone();
    }
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), out) != text.size())
        return false;
    // Buffered data that fails to reach the file also counts as a failed write.
    return std::fflush(out) == 0;
}

bool ExportCsv(CTvexDoc& doc, CsvUnits units, const std::string& path, IPrompt& prompt,
               const std::function<void()>& secondDone, std::string* createError)
{
    return WriteExportFile(path, prompt, createError,
                           [&](std::FILE* out) { return WriteCsvExport(doc, units, out, secondDone); });
}
