/*
 * Turns the satellite model's state into what the command line prints. FormatGpsSkyText uses the
 * model's three texts and its channels. FormatGpsSkyJson builds one JSON line by hand from the
 * latest navigation message, its position and the channels. CGpsSkyPrinter hands each payload to
 * its model first and then picks the form. Both formatters only read the model, so they must run
 * after the model has handled the message.
 */
#include "gps/GpsSkyOutput.h"

#include "record/GpsRecords.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// The shortest text that reads back as the same double; azimuth and elevation steps of 1.5
// and 0.5 degrees come out as "247.5" and "30".
std::string Number(double v)
{
    // JSON has no NaN or infinity, so such values are written as null to keep the line parseable.
    if (!std::isfinite(v))
        return "null";
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, v);
    return std::string(text, result.ptr);
}

void AppendJsonString(std::string& out, const std::string& s)
{
    out += '"';
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            out += esc;
        } else {
            out += c;
        }
    }
    out += '"';
}

}  // namespace

std::string FormatGpsSkyText(const CSatelliteModel& model)
{
    std::string out = model.PositionText() + '\n' + model.TimeText() + '\n' + model.SatellitesText() + '\n';
    for (int c = 0; c < GPS_TRACKER_CHANNELS; ++c) {
        const GpsTrackerChannel& ch = model.Channel(c);
        // Channels with a PRN of 0 or below are left out, as the plot does not draw them either.
        if (ch.satellite <= 0)
            continue;
        out += "SV " + std::to_string(ch.satellite) + " az " + Number(ch.AzimuthDegrees()) + " el " +
               Number(ch.ElevationDegrees()) + " signal " + std::to_string(ch.signal) + '\n';
    }
    return out;
}

std::string FormatGpsSkyJson(const CSatelliteModel& model, uint8_t message)
{
    std::string out = "{\"message\":" + std::to_string(message);
    const auto& nav = model.Navigation();
    if (nav) {
        char iso[40];
        out += ",\"week\":" + std::to_string(nav->week);
        // The hundredths become seconds with the fraction kept, so 12345 gives 123.45, while
        // gps_time uses the whole seconds, 123.
        out += ",\"time_of_week\":" + Number(nav->timeOfWeek / 100.0);
        out += ",\"gps_time\":";
        if (FormatGpsIsoTime(iso, sizeof iso, nav->week, nav->timeOfWeek / 100))
            AppendJsonString(out, iso);
        else
            out += "null";
        out += ",\"fix_mode\":" + std::to_string(nav->mode) + ",\"in_fix\":[";
        for (size_t i = 0; i < nav->prns.size(); ++i)
            out += (i ? "," : "") + std::to_string(nav->prns[i]);
        out += ']';
    } else {
        out += ",\"week\":null,\"time_of_week\":null,\"gps_time\":null,\"fix_mode\":null,\"in_fix\":[]";
    }
    const auto& pos = model.Position();
    // Both are needed, so a unit still reporting 0, 0, 0 gets null for all four fields.
    if (nav && pos) {
        out += ",\"ecef\":{\"x\":" + std::to_string(nav->x) + ",\"y\":" + std::to_string(nav->y) +
               ",\"z\":" + std::to_string(nav->z) + "}";
        out += ",\"latitude\":" + Number(pos->latitude) + ",\"longitude\":" + Number(pos->longitude) +
               ",\"altitude\":" + std::to_string(pos->heightMetres);
    } else {
        out += ",\"ecef\":null,\"latitude\":null,\"longitude\":null,\"altitude\":null";
    }
    out += ",\"satellites\":[";
    bool first = true;
    for (int c = 0; c < GPS_TRACKER_CHANNELS; ++c) {
        const GpsTrackerChannel& ch = model.Channel(c);
        if (ch.satellite <= 0)
            continue;
        // A separate flag decides the comma, because skipped empty channels make c unusable for
        // that.
        if (!first)
            out += ',';
        first = false;
        out += "{\"channel\":" + std::to_string(c) + ",\"prn\":" + std::to_string(ch.satellite) +
               ",\"azimuth\":" + Number(ch.AzimuthDegrees()) + ",\"elevation\":" + Number(ch.ElevationDegrees()) +
               ",\"signal\":" + std::to_string(ch.signal) + ",\"used\":" + (model.IsUsed(ch.satellite) ? "true" : "false") +
               "}";
    }
    out += "]}\n";
    return out;
}

std::string CGpsSkyPrinter::OnGpsMessage(std::span<const uint8_t> payload)
{
    const CSatelliteModel::Change change = m_Model.OnGpsMessage(payload);
    // A 0 means the model ignored the payload (another id, or too short), so nothing is printed.
    if (change.message == 0)
        return {};
    if (m_Json)
        return FormatGpsSkyJson(m_Model, change.message);
    // Text form reports only after navigation messages; a tracker message still updates the model
    // and appears in the channel lines of the next report.
    return change.message == GPS_MSG_NAVIGATION ? FormatGpsSkyText(m_Model) : std::string();
}
