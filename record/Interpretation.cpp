// Raw counts to physical values: acceleration, altitude, volts, velocity, extremes and the
// automatic axis ranges. Arithmetic on the record only.

#include "record/TvexDoc.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {
constexpr double kMillivoltsPerCount = 4.8828125;  // 5000 mV / 1024 counts
constexpr double kReferencePressure = 1015.76;
constexpr double kExponent = 0.1902623;
constexpr double kHeightScale = 44330.764;
// Heights are held in int millimetres; anything beyond this many metres is not a flight.
constexpr double kHeightLimit = 2000000.0;

// Height of a pressure in mbar. A pressure at or below zero (a negative sensitivity or offset
// can give one) has no real height: it is taken as the top of the model atmosphere, the
// formula's own limit as the pressure falls to zero, so no NaN or infinity reaches a curve,
// an export or a text.
double HeightOfPressure(double pressure)
{
    double ratio = pressure / kReferencePressure;
    if (!(ratio > 0.0))
        return kHeightScale;
    double h = (1.0 - std::pow(ratio, kExponent)) * kHeightScale;
    if (!(h > -kHeightLimit))
        return -kHeightLimit;
    return std::min(h, kHeightLimit);
}

// Number of points of a channel's span rounded up to a "nice" count: reduce to two digits,
// add one, scale back up until it covers the range.
long long NiceSpan(double range, bool altitude)
{
    // Ranges beyond any real flight are cut so that the integer steps below stay in range.
    range = std::clamp(range, 0.0, 2.0e8);
    long long n = static_cast<long long>(range + 0.999999);
    while (n >= 100)
        n = (n + 9) / 10;
    n += 1;
    while (n < range) {
        if (altitude && n >= 214748364)
            break;
        n *= 10;
    }
    return n;
}

// Raises the top t of an axis in decades while the span stays a multiple of ten units and the
// raised top still leaves the low end inside the axis.
void FindTop(double hi, double lo, long long span, long long& t, long long& u)
{
    t = static_cast<long long>(hi + 0.999999);
    u = 1;
    long long count = span;
    while (count != 0 && count % 10 == 0) {
        long long candidate = ((t + 9) / 10) * u * 10;
        if (candidate - span <= lo) {
            t = (t + 9) / 10;
            u *= 10;
            count /= 10;
        } else {
            break;
        }
    }
}
} // namespace

void CTvexDoc::ComputeGroundReference()
{
    AvgRawPressure = 0.0;
    AvgRawAcc = 0.0;
    const int rate = Config.GetSampleRate();
    if (rate <= 0) {
        UpdateDerivedValues();
        return;
    }
    const int pressureSlot = Config.GetChannel(CHANNEL_PRESSURE) ? ChannelSlot[CHANNEL_PRESSURE] : -1;
    const int accSlot = Config.GetChannel(CHANNEL_ACC) ? ChannelSlot[CHANNEL_ACC] : -1;
    double pressureSum = 0.0, accSum = 0.0;
    for (int i = 0; i < rate; ++i) {
        if (pressureSlot >= 0)
            pressureSum += WordAt(i, pressureSlot);
        if (accSlot >= 0)
            accSum += WordAt(i, accSlot);
    }
    AvgRawPressure = pressureSum / rate;
    AvgRawAcc = accSum / rate;
    UpdateDerivedValues();
}

void CTvexDoc::BuildAltitudeTable()
{
    for (int c = 0; c < 1024; ++c) {
        double pressure = c * kMillivoltsPerCount / PressSensitivity + PressOffset;
        double h = HeightOfPressure(pressure);
        AltitudeTable[c] = static_cast<int>(h * 1000 + 0.5);
    }
}

void CTvexDoc::UpdateDerivedValues()
{
    BuildAltitudeTable();
    GroundAltitude = HeightOfPressure(AvgRawPressure * kMillivoltsPerCount / PressSensitivity + PressOffset);
    AccOffset = StartAcc + AvgRawAcc * kMillivoltsPerCount / AccSensitivity;
}

const int* CTvexDoc::GetAltitudeTable() const
{
    return AltitudeTable;
}

double CTvexDoc::GetGroundAltitude() const
{
    return GroundAltitude;
}

double CTvexDoc::AccelerationOfCount(uint16_t c) const
{
    double g = AccOffset - c * kMillivoltsPerCount / AccSensitivity;
    // A zero sensitivity (a damaged calibration) has no meaning; read it as no acceleration.
    return std::isfinite(g) ? g : 0.0;
}

double CTvexDoc::GetValue(int point, int channel) const
{
    if (channel == CHANNEL_VELOCITY) {
        if (point < 0 || static_cast<size_t>(point) >= Velocity.size())
            return 0.0;
        return GetValueOfWord(channel, Velocity[static_cast<size_t>(point)]);
    }
    if (channel < 0 || channel > CHANNEL_PRESSURE)
        return 0.0;
    return GetValueOfWord(channel, WordAt(point, ChannelSlot[channel]));
}

double CTvexDoc::GetValueOfWord(int channel, uint16_t c) const
{
    if (channel == CHANNEL_VELOCITY)
        return static_cast<double>(c) * VelocityScale / 65535.0;
    if (channel < 0 || channel > CHANNEL_PRESSURE)
        return 0.0;
    if (channel == CHANNEL_ACC)
        return AccelerationOfCount(c);
    if (channel == CHANNEL_PRESSURE) {
        double a = c >= 1024 ? 0.0 : AltitudeTable[c] * 0.001;
        if (RelativeAltitude)
            a -= GetGroundAltitude();
        if (UseFeet)
            a *= kFeetPerMetre;
        if (RelativeAltitude)
            a += StartAltitude;
        return a;
    }
    return c * 5.0 / 1024;
}

double CTvexDoc::GetChannelRange(int channel, double* min, double* max) const
{
    double lo = 0.0, hi = 5.0;
    if (channel == CHANNEL_ACC) {
        lo = AccAxisMin;
        hi = AccAxisMax;
    } else if (channel == CHANNEL_PRESSURE) {
        lo = AltAxisMin;
        hi = AltAxisMax;
    } else if (channel == CHANNEL_VELOCITY) {
        lo = 0.0;
        hi = VelocityScale;
    }
    if (min)
        *min = lo;
    if (max)
        *max = hi;
    return hi - lo;
}

bool CTvexDoc::IsPointEmpty(int point) const
{
    for (int channel = 0; channel < 8; ++channel) {
        int slot = ChannelSlot[channel];
        if (slot >= 0 && (WordAt(point, slot) & 0x3FF) != 0x3FF)
            return false;
    }
    int digital = ChannelSlot[SLOT_DIGITAL];
    return digital < 0 || (WordAt(point, digital) & 0xFF) == 0xFF;
}

void CTvexDoc::ComputeVelocity()
{
    const int rate = Config.GetSampleRate();
    const int points = GetPointCount();
    const double g = UseFeet ? 32.174 : 9.8066;
    try {
        Velocity.assign(static_cast<size_t>(points), 0);
    } catch (const std::bad_alloc&) {
        std::vector<uint16_t>().swap(Velocity);
        return;
    }
    if (rate <= 0 || points <= 0)
        return;

    // The speed change of a point depends on its count alone: one table for the real counts
    // instead of the full conversion twice per point. Same arithmetic, so the same words.
    double step[1024];
    for (int c = 0; c < 1024; ++c)
        step[c] = (AccelerationOfCount(static_cast<uint16_t>(c)) - StartAcc) * g / rate;
    const int slot = ChannelSlot[CHANNEL_ACC];
    const size_t stride = static_cast<size_t>(std::max(1, Config.GetChannelCount()));
    // Points whose acceleration word lies inside the store; any later one reads as no data.
    const size_t stored = slot >= 0 && static_cast<size_t>(slot) < Samples.size()
                              ? (Samples.size() - static_cast<size_t>(slot) - 1) / stride + 1
                              : 0;
    const uint16_t* words = slot >= 0 ? Samples.data() + slot : nullptr;
    const double noData = (AccelerationOfCount(0xFFFF) - StartAcc) * g / rate;
    auto stepAt = [&](size_t i) {
        if (i >= stored)
            return noData;
        const uint16_t c = words[i * stride];
        return c < 1024 ? step[c] : (AccelerationOfCount(c) - StartAcc) * g / rate;
    };
    const size_t total = static_cast<size_t>(points);

    double v = 0.0, vmax = 0.0;
    bool launched = false, stopped = false;
    for (size_t i = 0; i < total && !stopped; ++i) {
        v += stepAt(i);
        if (!launched && v > 10.0)
            launched = true;
        if (launched && v < 0)
            stopped = true;
        if (v > vmax)
            vmax = v;
    }

    VelocityScale = VelocityScaleFor(vmax);

    // The words after apogee stay 0, as the store was filled.
    v = 0.0;
    launched = stopped = false;
    for (size_t i = 0; i < total; ++i) {
        v += stepAt(i);
        if (!launched && v > 10.0)
            launched = true;
        if (launched && v < 0)
            break;
        if (v >= 0) {
            const double word = v * 65535 / VelocityScale;
            Velocity[i] = static_cast<uint16_t>(std::min(word, 65535.0));
        }
    }
}

int CTvexDoc::VelocityScaleFor(double vmax)
{
    if (!(vmax > 1.0))
        return 1;
    // A scale beyond a billion is no flight; it is held there so the integer scale stays valid.
    vmax = std::min(vmax, 1e9);
    int scale = 10;
    while (scale < vmax)
        scale *= 10;
    if (scale / 5 >= vmax)
        scale /= 5;
    while (scale / 2 >= vmax)
        scale /= 2;
    return scale;
}

void CTvexDoc::FindExtremes(int first, int end, int channel, double* min, double* max)
{
    double lo = 0.0, hi = 0.0;
    const bool velocity = channel == CHANNEL_VELOCITY;
    const int slot = (channel >= 0 && channel <= CHANNEL_PRESSURE) ? ChannelSlot[channel] : -1;
    // A channel that is not recorded (or has no velocity) has no extremes; it reads as flat zero.
    if (first < end && (velocity ? !Velocity.empty() : slot >= 0)) {
        auto raw = [&](int p) -> unsigned {
            if (velocity)
                return static_cast<size_t>(p) < Velocity.size() ? Velocity[static_cast<size_t>(p)] : 0u;
            return WordAt(p, slot);
        };
        int minPoint = first, maxPoint = first;
        unsigned minRaw = raw(first), maxRaw = minRaw;
        for (int p = first + 1; p < end; ++p) {
            unsigned w = raw(p);
            if (w < minRaw) {
                minRaw = w;
                minPoint = p;
            }
            if (w > maxRaw) {
                maxRaw = w;
                maxPoint = p;
            }
        }
        double a = GetValue(minPoint, channel);
        double b = GetValue(maxPoint, channel);
        lo = std::min(a, b);
        hi = std::max(a, b);
    }
    if (min)
        *min = lo;
    if (max)
        *max = hi;
}

void CTvexDoc::ComputeAutoScale(bool inFeet, bool relative, double startAltitude, double* altMin, double* altMax,
                                double* accMin, double* accMax)
{
    const int rate = Config.GetSampleRate();
    if (GetSeconds() < 1 || rate <= 0) {
        *altMin = inFeet ? -400.0 : -120.0;
        *altMax = inFeet ? 7000.0 : 2100.0;
        *accMin = -2.0;
        *accMax = 28.0;
        return;
    }
    CWaitCursor wait(m_Prompt);
    const int points = GetPointCount();
    double altLo, altHi, accLo, accHi;
    FindExtremes(0, points, CHANNEL_PRESSURE, &altLo, &altHi);
    FindExtremes(0, points, CHANNEL_ACC, &accLo, &accHi);

    if (relative) {
        double sum = 0.0;
        if (Config.GetChannel(CHANNEL_PRESSURE))
            for (int i = 0; i < rate; ++i)
                sum += GetValue(i, CHANNEL_PRESSURE);
        double mean = sum / rate;
        altLo -= mean;
        altHi -= mean;
    } else if (RelativeAltitude) {
        for (double* a : {&altLo, &altHi}) {
            *a -= StartAltitude;
            if (UseFeet)
                *a *= kMetresPerFoot;
            *a += GetGroundAltitude();
            if (UseFeet)
                *a *= kFeetPerMetre;
        }
    }
    if (inFeet && !UseFeet) {
        altLo *= kFeetPerMetre;
        altHi *= kFeetPerMetre;
    } else if (!inFeet && UseFeet) {
        altLo *= kMetresPerFoot;
        altHi *= kMetresPerFoot;
    }
    if (relative) {
        altLo += startAltitude;
        altHi += startAltitude;
    }
    // Bounds that no flight reaches keep the integer steps below within range.
    altLo = std::clamp(altLo, -1e8, 1e8);
    altHi = std::clamp(altHi, -1e8, 1e8);
    accLo = std::clamp(accLo, -1e8, 1e8);
    accHi = std::clamp(accHi, -1e8, 1e8);

    long long sa = NiceSpan(accHi - accLo, false);
    sa = (sa + 9) / 10 * 10;
    long long sh = NiceSpan(altHi - altLo, true);

    // One span is a multiple of ten times the other, so the two axes share grid lines.
    double q = sh < sa ? static_cast<double>(sa) / sh : static_cast<double>(sh) / sa;
    long long k = (static_cast<long long>(q + 9.999999) / 10) * 10;
    if (sa >= sh)
        sa = k * sh;
    else
        sh = k * sa;

    long long t, u, t2, u2;
    FindTop(accHi, accLo, sa, t, u);
    *accMax = static_cast<double>(t * u);
    *accMin = *accMax - static_cast<double>(sa);
    FindTop(altHi, altLo, sh, t2, u2);
    long long top = t2 * u2;

    // Shift the altitude axis by whole units so that its zero line meets an acceleration grid line.
    double z = *accMax - static_cast<double>(top * sa / sh);
    if (z < 0)
        z += static_cast<double>((static_cast<long long>(u - z - 0.5) / u) * u);
    else
        z -= static_cast<double>(static_cast<long long>(z)) + 0.5;
    long long m = (static_cast<long long>(z / sa * sh + 0.5) / u2) % 10;
    while (m > 0 && ((m + t2) * u2) - sh > altLo)
        m -= 1;
    *altMax = static_cast<double>((m + t2) * u2);
    *altMin = *altMax - static_cast<double>(sh);
}
