#pragma once
// The GPS unit's view of the sky: the navigation data (id 0x02) and tracker data (id 0x04)
// messages that the unit sends on its own once a second, for a constellation that moves.
//
// Twelve receiver channels each follow one satellite across the sky: it rises, climbs to its
// highest point and sets over several minutes, and after a while below the horizon the channel
// takes up another satellite. The signal grows with elevation. The unit starts without a fix
// (position 0, 0, 0), gets one after a few seconds, and loses it for a while now and then
// (as under trees or a roof: every signal drops), keeping its last position meanwhile.
//
// Everything follows from the seed; no clock is read. Written from the unit's side: payloads
// are encoded here from the message layouts, without the workbench's decoders.

#include "sim/SimRandom.h"

#include <array>
#include <cstdint>
#include <vector>

struct SimGpsSkyParams {
    uint64_t seed = 1;
    int week = 1425;                  // GPS week as the unit reports it
    int secondOfWeek = 300000;        // at the first message
    double latitude = 52.0;           // degrees; the receiver sits here, within a few metres
    double longitude = 5.0;
    double height = 10.0;             // metres above the ellipsoid
    int firstFixSecond = 5;           // messages before this one carry no fix
    int fixLossPeriod = 120;          // seconds from one loss of the fix to the next
    int fixLossDuration = 15;         // seconds each loss lasts (0: never lost)
};

class CSimGpsSky {
public:
    explicit CSimGpsSky(const SimGpsSkyParams& params = {});

    // The payloads of the next second, in the unit's order: tracker data, then navigation
    // data. The first call gives second 0.
    std::vector<std::vector<uint8_t>> NextSecond();

    // Of the second last produced: whether the unit had a fix, and its satellites in the fix.
    bool HasFix() const { return m_HasFix; }
    const std::vector<int>& InFix() const { return m_InFix; }
    int Second() const { return m_Second - 1; }

private:
    struct Pass {
        int prn = 0;
        double rise = 0;      // second the satellite rises
        double duration = 0;  // seconds above the horizon
        double peak = 0;      // highest elevation, degrees
        double azRise = 0;    // azimuth at rising, degrees
        double azSweep = 0;   // degrees travelled by setting (signed)
    };
    struct Sky {
        int prn = 0;
        double azimuth = 0, elevation = 0;  // degrees; elevation < 0 below the horizon
        int cn0 = 0;
    };

    Pass NewPass(int channel, double after);
    Sky Look(int channel, double t);
    bool FixLost(int second) const;
    std::vector<uint8_t> Tracker(const std::array<Sky, 12>& sky, int week, int tow) const;
    std::vector<uint8_t> Navigation(int week, int tow, const std::vector<int>& prns, int mode);

    SimGpsSkyParams m_Params;
    CSimRandom m_Random;
    std::array<Pass, 12> m_Passes{};
    std::array<uint8_t, 33> m_PrnInUse{};
    int m_Second = 0;
    bool m_HasFix = false;
    std::vector<int> m_InFix;
    int32_t m_X = 0, m_Y = 0, m_Z = 0;  // the last position reported with a fix
};
