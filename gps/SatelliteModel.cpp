/*
 * Keeps the satellite view's state. OnGpsMessage passes a decoded navigation message to
 * OnNavigation, which rebuilds all three texts from it. It copies each complete tracker block into
 * the held channels and reports which ones changed. The free Format functions build the view's
 * exact line texts.
 */
#include "gps/SatelliteModel.h"

#include "record/GpsRecords.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

std::string FormatGpsPositionLine(const GpsGeodetic& position)
{
    char text[160];
    // The sign becomes the hemisphere letter and the number is printed unsigned; 0 counts as N or
    // E. For example, latitude -33.5 gives "lat:33.50000 S".
    std::snprintf(text, sizeof text, "lat:%.5f %c    lon:%.5f %c    alt:%d", std::fabs(position.latitude),
                  position.latitude >= 0 ? 'N' : 'S', std::fabs(position.longitude),
                  position.longitude >= 0 ? 'E' : 'W', position.heightMetres);
    return text;
}

std::string FormatGpsSatellitesLine(const std::vector<int>& prns)
{
    // An empty list gives "0 SV's used in fix:", the same as the initial text.
    std::string line = std::to_string(prns.size()) + " SV's used in fix:";
    for (size_t i = 0; i < prns.size(); ++i)
        line += (i == 0 ? " " : ", ") + std::to_string(prns[i]);
    return line;
}

std::string FormatGpsTimeLine(int week, int32_t timeOfWeek)
{
    // The unit's time of week is in hundredths; the view shows whole seconds, the fraction
    // dropped.
    char text[80];
    // Integer division drops the fraction, so 12399 hundredths become 123 seconds. When
    // FormatGpsTime fails, the line shows question marks instead.
    if (!FormatGpsTime(text, sizeof text, week, timeOfWeek / 100, true, 0))
        return "UTC time: ???";
    return std::string("UTC time: ") + text;
}

bool CSatelliteModel::IsUsed(int prn) const
{
    return m_Navigation && std::find(m_Navigation->prns.begin(), m_Navigation->prns.end(), prn) != m_Navigation->prns.end();
}

void CSatelliteModel::OnNavigation(const GpsNavigationData& nav)
{
    m_Navigation = nav;
    m_Position = GpsEcefToGeodetic(nav.x, nav.y, nav.z);
    // A message without a position puts the initial text back, so an old position never stays on
    // screen.
    m_PositionText = m_Position ? FormatGpsPositionLine(*m_Position) : GPS_VIEW_NO_POSITION_TEXT;
    m_TimeText = FormatGpsTimeLine(nav.week, nav.timeOfWeek);
    // The texts are set again even when nothing differs, which is why change.texts is true for
    // every decoded navigation message.
    m_SatellitesText = FormatGpsSatellitesLine(nav.prns);
}

CSatelliteModel::Change CSatelliteModel::OnGpsMessage(std::span<const uint8_t> payload)
{
    Change change;
    if (payload.empty())
        return change;
    if (payload[0] == GPS_MSG_NAVIGATION) {
        if (const auto nav = DecodeGpsNavigation(payload)) {
            OnNavigation(*nav);
            change.message = GPS_MSG_NAVIGATION;
            change.texts = true;
        }
    } else if (payload[0] == GPS_MSG_TRACKER) {
        if (const auto tracker = DecodeGpsTracker(payload)) {
            change.message = GPS_MSG_TRACKER;
            // Only the blocks the message carried are compared; later channels keep their values
            // and are not marked.
            for (int c = 0; c < tracker->blocks; ++c) {
                const GpsTrackerChannel& now = tracker->channels[static_cast<size_t>(c)];
                GpsTrackerChannel& held = m_Channels[static_cast<size_t>(c)];
                if (!(now == held)) {
                    held = now;
                    change.channels = static_cast<uint16_t>(change.channels | (1u << c));
                }
            }
        }
    }
    return change;
}
