#include "sim/SimGpsSky.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegToRad = kPi / 180.0;

void PutU16(std::vector<uint8_t>& out, size_t at, unsigned v)
{
    out[at] = static_cast<uint8_t>(v >> 8);
    out[at + 1] = static_cast<uint8_t>(v);
}

void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Latitude, longitude (degrees) and height (metres) on the WGS-84 ellipsoid to earth-centred
// metres, as the unit's navigation solution reports them.
void ToEcef(double lat, double lon, double h, double& x, double& y, double& z)
{
    const double a = 6378137.0, e2 = 0.00669437999014;
    const double phi = lat * kDegToRad, lambda = lon * kDegToRad;
    const double n = a / std::sqrt(1.0 - e2 * std::sin(phi) * std::sin(phi));
    x = (n + h) * std::cos(phi) * std::cos(lambda);
    y = (n + h) * std::cos(phi) * std::sin(lambda);
    z = (n * (1.0 - e2) + h) * std::sin(phi);
}

}  // namespace

CSimGpsSky::CSimGpsSky(const SimGpsSkyParams& params) : m_Params(params), m_Random(params.seed)
{
    // At the start the channels' satellites are at every stage of their passes, so that the
    // sky is full from the first second.
    for (int c = 0; c < 12; ++c) {
        m_Passes[static_cast<size_t>(c)] = NewPass(c, 0.0);
        Pass& p = m_Passes[static_cast<size_t>(c)];
        p.rise = -m_Random.Uniform(0.0, p.duration * 0.9);
    }
}

CSimGpsSky::Pass CSimGpsSky::NewPass(int channel, double after)
{
    Pass p;
    const int old = m_Passes[static_cast<size_t>(channel)].prn;
    if (old > 0)
        m_PrnInUse[static_cast<size_t>(old)] = 0;
    do
        p.prn = 1 + static_cast<int>(m_Random.Uniform(0.0, 32.0));
    while (p.prn > 32 || m_PrnInUse[static_cast<size_t>(p.prn)]);
    m_PrnInUse[static_cast<size_t>(p.prn)] = 1;
    // Passes of four to twelve minutes: a satellite visibly crosses the sky within a session.
    p.duration = m_Random.Uniform(240.0, 720.0);
    p.rise = after + m_Random.Uniform(10.0, 60.0);
    p.peak = m_Random.Uniform(15.0, 89.0);
    p.azRise = m_Random.Uniform(0.0, 360.0);
    p.azSweep = m_Random.Uniform(60.0, 180.0) * (m_Random.Chance(0.5) ? 1.0 : -1.0);
    return p;
}

CSimGpsSky::Sky CSimGpsSky::Look(int channel, double t)
{
    Pass& p = m_Passes[static_cast<size_t>(channel)];
    if (t >= p.rise + p.duration)
        p = NewPass(channel, t);
    Sky s;
    if (t < p.rise)
        return s;  // the channel searches: nothing tracked
    const double f = (t - p.rise) / p.duration;  // 0 rising .. 1 setting
    s.prn = p.prn;
    s.elevation = p.peak * std::sin(kPi * f);
    double az = std::fmod(p.azRise + p.azSweep * f, 360.0);
    if (az < 0)
        az += 360.0;
    s.azimuth = az;
    // Stronger overhead, weaker at the horizon, a little noise.
    const double cn0 = 28.0 + 20.0 * std::sin(s.elevation * kDegToRad) + m_Random.Gauss() * 1.5;
    s.cn0 = std::clamp(static_cast<int>(std::lround(cn0)), 0, 55);
    return s;
}

bool CSimGpsSky::FixLost(int second) const
{
    if (m_Params.fixLossDuration <= 0 || m_Params.fixLossPeriod <= 0)
        return false;
    // The first loss comes one period after the first fix.
    const int since = second - m_Params.firstFixSecond - m_Params.fixLossPeriod;
    return since >= 0 && since % m_Params.fixLossPeriod < m_Params.fixLossDuration;
}

std::vector<uint8_t> CSimGpsSky::Tracker(const std::array<Sky, 12>& sky, int week, int tow) const
{
    // id, week (2), time of week in hundredths (4), channel count, then 12 blocks of 15 bytes:
    // PRN, azimuth in 1.5 degree steps, elevation in 0.5 degree steps, state (2), ten C/N0.
    std::vector<uint8_t> out(188, 0);
    out[0] = 0x04;
    PutU16(out, 1, static_cast<unsigned>(week));
    PutU32(out, 3, static_cast<uint32_t>(tow) * 100u);
    out[7] = 12;
    for (size_t c = 0; c < 12; ++c) {
        const Sky& s = sky[c];
        const size_t at = 8 + 15 * c;
        if (s.prn == 0 || s.elevation < 0)
            continue;
        out[at] = static_cast<uint8_t>(s.prn);
        out[at + 1] = static_cast<uint8_t>(std::min(240L, std::lround(s.azimuth / 1.5)) % 240);
        out[at + 2] = static_cast<uint8_t>(std::min(180L, std::lround(s.elevation * 2.0)));
        PutU16(out, at + 3, s.cn0 > 0 ? 0xBF : 0x01);  // acquired and locked, or searching
        for (size_t i = 0; i < 10; ++i)
            out[at + 5 + i] = static_cast<uint8_t>(s.cn0 > 0 ? std::clamp(s.cn0 + static_cast<int>(i % 3) - 1, 0, 60) : 0);
    }
    return out;
}

std::vector<uint8_t> CSimGpsSky::Navigation(int week, int tow, const std::vector<int>& prns, int mode)
{
    // id, X, Y, Z (4 each), velocities (2 each), mode 1, HDOP, mode 2, week (2), time of week
    // in hundredths (4), satellites in the fix, twelve PRN slots.
    std::vector<uint8_t> out(41, 0);
    out[0] = 0x02;
    PutU32(out, 1, static_cast<uint32_t>(m_X));
    PutU32(out, 5, static_cast<uint32_t>(m_Y));
    PutU32(out, 9, static_cast<uint32_t>(m_Z));
    out[19] = static_cast<uint8_t>(mode);
    out[20] = mode ? 5 : 0;  // HDOP × 5
    PutU16(out, 22, static_cast<unsigned>(week));
    PutU32(out, 24, static_cast<uint32_t>(tow) * 100u);
    out[28] = static_cast<uint8_t>(prns.size());
    for (size_t i = 0; i < prns.size() && i < 12; ++i)
        out[29 + i] = static_cast<uint8_t>(prns[i]);
    return out;
}

std::vector<std::vector<uint8_t>> CSimGpsSky::NextSecond()
{
    const int second = m_Second++;
    int week = m_Params.week;
    int tow = m_Params.secondOfWeek + second;
    week += tow / 604800;
    tow %= 604800;

    const bool lost = FixLost(second);
    std::array<Sky, 12> sky{};
    for (int c = 0; c < 12; ++c) {
        sky[static_cast<size_t>(c)] = Look(c, second);
        if (lost)  // every signal drops under the obstruction
            sky[static_cast<size_t>(c)].cn0 = std::max(0, sky[static_cast<size_t>(c)].cn0 - 30);
    }

    m_InFix.clear();
    if (second >= m_Params.firstFixSecond) {
        for (const Sky& s : sky)
            if (s.prn > 0 && s.elevation >= 5.0 && s.cn0 >= 30)
                m_InFix.push_back(s.prn);
    }
    m_HasFix = m_InFix.size() >= 4;
    if (!m_HasFix)
        m_InFix.clear();
    if (m_HasFix) {
        // A few metres of wander around the receiver's place.
        double x = 0, y = 0, z = 0;
        ToEcef(m_Params.latitude, m_Params.longitude, m_Params.height + m_Random.Gauss() * 3.0, x, y, z);
        m_X = static_cast<int32_t>(std::lround(x + m_Random.Gauss() * 2.0));
        m_Y = static_cast<int32_t>(std::lround(y + m_Random.Gauss() * 2.0));
        m_Z = static_cast<int32_t>(std::lround(z + m_Random.Gauss() * 2.0));
    }
    // Mode 4: a solution from more than three satellites; 0: none.
    std::vector<std::vector<uint8_t>> messages;
    messages.push_back(Tracker(sky, week, tow));
    messages.push_back(Navigation(week, tow, m_InFix, m_HasFix ? 4 : 0));
    return messages;
}
