#pragma once
// What the satellite view shows, kept apart from any window: the position line, the time
// line, the line of satellites in the fix, and the twelve receiver channels of the sky plot.
// Fed with every message the GPS link delivers; only 0x02 and 0x04 change anything.
//
// Used on one thread (the link's owner's); the texts are the view's exact texts.

#include "gps/GpsMessages.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The texts the view shows before the unit has said anything.
inline constexpr const char* GPS_VIEW_NO_POSITION_TEXT = "lat:              lon:             alt:";
inline constexpr const char* GPS_VIEW_NO_TIME_TEXT = "UTC time:";
inline constexpr const char* GPS_VIEW_NO_FIX_TEXT = "0 SV's used in fix:";

class CSatelliteModel {
public:
    struct Change {
        uint8_t message = 0;    // the id handled (0x02 or 0x04), 0 when the payload was ignored
        bool texts = false;     // the three texts were set again
        uint16_t channels = 0;  // bit c: channel c holds other values than before
    };

    // One complete payload from the unit (first byte the message id). Other ids, and 0x02 or
    // 0x04 payloads too short to read, change nothing.
    Change OnGpsMessage(std::span<const uint8_t> payload);

    // "lat:%.5f %c    lon:%.5f %c    alt:%d"; the initial text while there is no position
    // (before the first fix, and whenever the unit reports ECEF 0, 0, 0).
    const std::string& PositionText() const { return m_PositionText; }
    // "UTC time: " and the date and time of the latest navigation message.
    const std::string& TimeText() const { return m_TimeText; }
    // "%d SV's used in fix:" and the PRNs, the first after a blank, the others after ", ".
    const std::string& SatellitesText() const { return m_SatellitesText; }

    const GpsTrackerChannel& Channel(int c) const { return m_Channels.at(static_cast<size_t>(c)); }
    // prn is in the fix list of the latest navigation message (none before the first).
    bool IsUsed(int prn) const;

    // The latest navigation message, and its position when it has one.
    const std::optional<GpsNavigationData>& Navigation() const { return m_Navigation; }
    const std::optional<GpsGeodetic>& Position() const { return m_Position; }

private:
    void OnNavigation(const GpsNavigationData& nav);

    std::string m_PositionText = GPS_VIEW_NO_POSITION_TEXT;
    std::string m_TimeText = GPS_VIEW_NO_TIME_TEXT;
    std::string m_SatellitesText = GPS_VIEW_NO_FIX_TEXT;
    std::array<GpsTrackerChannel, GPS_TRACKER_CHANNELS> m_Channels{};
    std::optional<GpsNavigationData> m_Navigation;
    std::optional<GpsGeodetic> m_Position;
};

// "lat:%.5f %c    lon:%.5f %c    alt:%d" for a position.
std::string FormatGpsPositionLine(const GpsGeodetic& position);
// "%d SV's used in fix:" followed by the PRNs.
std::string FormatGpsSatellitesLine(const std::vector<int>& prns);
// "UTC time: " and the date and time (UTC) of a week and time of week in hundredths.
std::string FormatGpsTimeLine(int week, int32_t timeOfWeek);
