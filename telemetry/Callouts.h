#pragma once
// What the voice says during a reception, decided from the stored points alone: launch, apogee
// with its height, drogue and main deployment, the height every ten seconds on the way down,
// and landing, in the record's unit. The flight phase is bits 4..7 of the digital inputs (1 on
// the pad, 2 rising, 3 after apogee with the drogue, 4 under the main, 5 landed); bits 1 and 2
// say the drogue and the main igniter fired. Filler points (bit 15) and points without data
// say nothing.

#include <cstdint>
#include <string>
#include <vector>

class CCallouts {
public:
    struct Point {
        int tenth = 0;          // tenths of a second since launch; negative or 0 on the pad
        uint16_t digital = 0;   // the digital-inputs word
        double height = 0.0;    // above the launch site, in the record's unit
    };

    explicit CCallouts(bool feet) : m_Feet(feet) {}
    // The announcements this point brings, in order; usually none.
    std::vector<std::string> Next(const Point& point);

private:
    std::string Height(double value) const;

    bool m_Feet;
    bool m_Launched = false;
    bool m_Apogee = false;
    bool m_Drogue = false;
    bool m_Main = false;
    bool m_Landed = false;
    double m_MaxHeight = 0.0;
    int m_NextHeightCall = 0;
};
