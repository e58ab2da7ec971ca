#pragma once
// What `tvex gps sky` prints for the messages the GPS link delivers, as pure functions of the
// satellite view's model, so that the command line shows exactly what the window shows.

#include "gps/SatelliteModel.h"

#include <span>
#include <string>

// After a navigation message: the view's three texts, one a line, then one line per channel
// that holds a satellite, "SV <prn> az <degrees> el <degrees> signal <value>".
std::string FormatGpsSkyText(const CSatelliteModel& model);

// One JSON object on one line (ending in '\n') for the message just handled: its id, the GPS
// time, the fix mode, the position as ECEF and as latitude, longitude and altitude (null while
// there is none: before the first navigation message and while the unit reports 0, 0, 0),
// and each channel's satellite with azimuth and elevation in degrees, signal and whether it is
// in the fix list of the latest navigation message. Numbers are never NaN or infinite.
std::string FormatGpsSkyJson(const CSatelliteModel& model, uint8_t message);

// The command's state between messages: the model and the chosen output form.
class CGpsSkyPrinter {
public:
    explicit CGpsSkyPrinter(bool json) : m_Json(json) {}

    // Handles one payload from the link and returns what to print: in text form the report
    // after each navigation message, in JSON form one line for every 0x02 or 0x04 handled;
    // empty for anything else.
    std::string OnGpsMessage(std::span<const uint8_t> payload);

    const CSatelliteModel& Model() const { return m_Model; }

private:
    bool m_Json;
    CSatelliteModel m_Model;
};
