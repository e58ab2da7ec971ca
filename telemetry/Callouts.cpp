/*
 * Turns the stored points of a reception, fed one at a time through Next, into spoken
 * announcements. One-shot flags make each event be said once, and Height formats heights in the
 * record's unit.
 */
#include "telemetry/Callouts.h"

#include <cmath>

namespace {
enum { PHASE_PAD = 1, PHASE_RISING = 2, PHASE_DROGUE = 3, PHASE_MAIN = 4, PHASE_LANDED = 5 };
}

std::string CCallouts::Height(double value) const
{
    const long long rounded = std::llround(value);
    return std::to_string(rounded) + (m_Feet ? " feet" : " metres");
}

std::vector<std::string> CCallouts::Next(const Point& point)
{
    std::vector<std::string> said;
    // A word of all ones means the point has no data, and bit 15 marks a filler point.
    if (point.digital == 0xFFFF || (point.digital & 0x8000))
        return said;
    const int phase = (point.digital >> 4) & 0x0F;
    // A phase the board never sends (a word of all ones in the low byte, say) tells nothing
    // about the flight: its igniter bits would announce deployments that did not happen.
    if (phase > PHASE_LANDED)
        return said;
    // Launch counts from whichever comes first: a positive time or a flight phase from rising to
    // landed.
    if (!m_Launched && (point.tenth > 0 || (phase >= PHASE_RISING && phase <= PHASE_LANDED))) {
        m_Launched = true;
        said.push_back("Launch");
    }
    if (!m_Launched)
        return said;
    // The peak is frozen once apogee is announced, so later points cannot raise it.
    if (!m_Apogee)
        m_MaxHeight = std::max(m_MaxHeight, point.height);
    if (!m_Apogee && phase >= PHASE_DROGUE && phase <= PHASE_LANDED) {
        m_Apogee = true;
        said.push_back("Apogee, " + Height(m_MaxHeight));
        m_NextHeightCall = point.tenth + 100;
    }
    if (!m_Drogue && (point.digital & 0x02)) {
        m_Drogue = true;
        said.push_back("Drogue");
    }
    if (!m_Main && ((point.digital & 0x04) || phase == PHASE_MAIN)) {
        m_Main = true;
        said.push_back("Main");
    }
    if (!m_Landed && phase == PHASE_LANDED) {
        m_Landed = true;
        said.push_back("Landed");
        return said;
    }
    if (m_Apogee && !m_Landed && point.tenth >= m_NextHeightCall) {
        said.push_back(Height(point.height));
        // This stays on a ten-second grid and skips missed calls. For example, with the next call
        // at 200 and tenth 453, it adds 100 × (253 / 100 + 1) = 300, giving 500.
        m_NextHeightCall += 100 * ((point.tenth - m_NextHeightCall) / 100 + 1);
    }
    return said;
}
