/*
 * Models the board's sensors and synthesizes flights for it. The helpers turn pressure,
 * acceleration and voltage into clamped 10-bit counts under the board's calibration, and convert
 * between pressure and height. CSimFlight's layout methods derive each point's size and each
 * channel's slot from ChannelMask and DigitalInputs. SynthesizeFlight integrates a vertical
 * trajectory in fixed substeps between sample times and switches phase at lift-off, apogee, main
 * height and touch-down. For each sample time it appends one noisy point, with its words in the
 * order Slot reports.
 */
#include "sim/SimFlight.h"
#include "sim/SimRandom.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

constexpr double kRefPressure = 1015.76;  // mbar
constexpr double kHeightScale = 44330.764; // m
constexpr double kExponent = 0.1902623;
// The reciprocal of kExponent, so SimPressureAtAltitude and SimAltitudeAtPressure invert each
// other.
constexpr double kInverseExponent = 5.255901983735086;
constexpr double kMvPerCount = 4.8828125; // 5000 mV over 1024 counts
constexpr double kGravity = 9.8066;
constexpr double kAccZeroCount = 512.0;   // the accelerometer reads 0 G at mid-scale

// Rounds to the nearest count and holds it in the 10-bit range 0..1023.
int ClampCount(double c)
{
    return static_cast<int>(std::clamp(std::lround(c), 0L, 1023L));
}

double PressureCountExact(double mbar, const CSimCalibration& cal)
{
    // The offset is in tenths of a mbar and the sensitivity in thousandths of a mV/mbar. With the
    // defaults, 1013 mbar gives (1013-143.6)*5.295/4.8828, about 942.8.
    return (mbar - cal.PressOffset / 10.0) * (cal.PressSensitivity / 1000.0) / kMvPerCount;
}

// The sensor's output falls as the acceleration along the rocket's axis rises.
double AccelerationCountExact(double g, const CSimCalibration& cal)
{
    // With the default 38 mV/G, 1 G gives 512-7.78, about 504.2.
    return kAccZeroCount - g * (cal.AccSensitivity / 1000.0) / kMvPerCount;
}

int VoltsCount(double volts)
{
    // 5 V spans 1024 counts, so 1.6 V gives 327.68, rounded to 328.
    return ClampCount(volts / 5.0 * 1024.0);
}

} // namespace

int CSimFlight::WordsPerPoint() const
{
    // One word per enabled bit among the eight channel bits, plus one for the digital inputs.
    return std::popcount(static_cast<unsigned>(ChannelMask & 0xFF)) + (DigitalInputs ? 1 : 0);
}

int CSimFlight::PointCount() const
{
    const int n = WordsPerPoint();
    // A trailing partial point is not counted; with no words per point there are no points.
    return n > 0 ? static_cast<int>(Samples.size()) / n : 0;
}

int CSimFlight::Seconds() const
{
    return SampleRate > 0 ? PointCount() / SampleRate : 0;
}

void CSimFlight::TruncateSeconds(int seconds)
{
    // Samples only ever shrinks; a negative count keeps nothing.
    const size_t words = static_cast<size_t>(std::max(seconds, 0)) * SampleRate * WordsPerPoint();
    if (words < Samples.size())
        Samples.resize(words);
    // The first absolute point past the kept data: at 100 points a second, StartSecond -2 and 10
    // seconds kept, 1000-200 = 800, so events at point 800 or later become -1.
    const int end = Seconds() * SampleRate + StartSecond * SampleRate;
    for (int* p : {&LaunchPoint, &ApogeePoint, &MainPoint, &LandingPoint})
        if (*p >= end)
            *p = -1;
}

int CSimFlight::Slot(int channel) const
{
    // A channel's position is the number of enabled channels below it, and the digital word
    // follows all eight. With ACC, PRESS and digital inputs the slots are 0, 1 and 2; a disabled
    // or out-of-range channel gives -1.
    int position = 0;
    for (int c = 0; c < 8; ++c) {
        const bool on = (ChannelMask >> c) & 1;
        if (c == channel)
            return on ? position : -1;
        if (on)
            ++position;
    }
    if (channel == 8)
        return DigitalInputs ? position : -1;
    return -1;
}

double SimPressureAtAltitude(double metres)
{
    // The pressure reaches zero at kHeightScale metres.
    return kRefPressure * std::pow(1.0 - metres / kHeightScale, kInverseExponent);
}

double SimAltitudeAtPressure(double mbar)
{
    return (1.0 - std::pow(mbar / kRefPressure, kExponent)) * kHeightScale;
}

int SimPressureCount(double mbar, const CSimCalibration& cal)
{
    return ClampCount(PressureCountExact(mbar, cal));
}

int SimAccelerationCount(double g, const CSimCalibration& cal)
{
    return ClampCount(AccelerationCountExact(g, cal));
}

int SimMainPressureCount(double metres, const CSimCalibration& cal)
{
    // The threshold is a pressure drop below the reference, so the offset does not enter; 204.8 is
    // 1024 counts per 5 V and +0.5 rounds. With the default sensitivity, 200 m is a drop of about
    // 23.9 mbar, 0.126 V, so 26 counts.
    const double s = cal.PressSensitivity / 1000.0;
    const double p = kRefPressure * std::pow(1.0 - metres / kHeightScale, kInverseExponent);
    const double volts = (kRefPressure - p) * s / 1000.0;
    return static_cast<int>(volts * 204.8 + 0.5);
}

double SimMainAltitude(int count, const CSimCalibration& cal)
{
    const double s = cal.PressSensitivity / 1000.0;
    const double o = cal.PressOffset / 10.0;
    const double volts = count * 0.0048828125;
    // The offset cancels here, leaving kRefPressure minus volts*1000/s; 26 counts give about 991.8
    // mbar, about 201 m, so a round trip is off by the count's rounding.
    const double p = ((kRefPressure - o) * s / 1000.0 - volts) * 1000.0 / s + o;
    return kHeightScale * (1.0 - std::pow(p / kRefPressure, kExponent));
}

CSimFlight SynthesizeFlight(const CSimFlightParams& params)
{
    CSimRandom rng(params.Seed);
    CSimFlight flight;
    // At least one point a second, since the substep count below divides by the rate.
    flight.SampleRate = std::max(params.SampleRate, 1);
    flight.ChannelMask = params.ChannelMask & 0xFF;
    flight.DigitalInputs = params.DigitalInputs;
    flight.StartSecond = -2;

    // The rocket, drawn from the seed: net thrust, burn time, drag, parachutes.
    const double ground = params.GroundAltitude >= 0.0 ? params.GroundAltitude : rng.Uniform(20.0, 800.0);
    const double thrust = rng.Uniform(50.0, 140.0);     // m/s^2 of thrust per unit mass
    const double burn = rng.Uniform(0.8, 2.5);          // s
    const double coastTerminal = rng.Uniform(80.0, 160.0); // m/s, sets the body's drag
    const double drogueTerminal = rng.Uniform(15.0, 25.0);
    const double mainTerminal = rng.Uniform(5.0, 7.0);
    const double batteryVolts = rng.Uniform(2.7, 3.1);
    const double mainHeight = std::max(params.MainAltitude, 0.0);
    flight.GroundAltitude = ground;

    // Drag k*v*|v| equals gravity at the terminal speed, so k = g/v²; 100 m/s gives about 0.00098
    // per metre.
    const double kBody = kGravity / (coastTerminal * coastTerminal);
    const double kDrogue = kGravity / (drogueTerminal * drogueTerminal);
    const double kMain = kGravity / (mainTerminal * mainTerminal);

    const int rate = flight.SampleRate;
    const double dt = 0.0005;
    // Substeps of about 0.5 ms that fit a whole number of times into a sample interval: 100 Hz
    // gives 20 steps of 0.5 ms, while at 3000 Hz each sample takes a single step of 1/3000 s.
    const int substeps = std::max(1, static_cast<int>(std::lround(1.0 / rate / dt)));
    const double step = 1.0 / rate / substeps;

    int phase = SIM_PHASE_PAD;
    double h = 0.0, v = 0.0, a = 0.0;
    double t = 0.0;
    double drogueTime = -1.0, mainTime = -1.0, landTime = -1.0;
    double maxHeight = 0.0;
    // Break-wire intact on the pad; it is cleared at lift-off.
    int inputs = SIM_IN_BREAKWIRE;

    // Thrust with a short rise and a tail-off, as a solid motor gives it.
    auto thrustAt = [&](double time) {
        // Zero outside 0..burn, then a 50 ms linear rise and a 200 ms linear fall to zero at burn;
        // burn is at least 0.8 s, so the ramps never overlap.
        if (time < 0.0 || time >= burn)
            return 0.0;
        if (time < 0.05)
            return thrust * time / 0.05;
        if (time > burn - 0.2)
            return thrust * (burn - time) / 0.2;
        return thrust;
    };
    auto dragAt = [&](double time, double vel) {
        double k = kBody;
        // phase is captured by reference, so the current phase picks the coefficient: it blends
        // from body to drogue over 0.5 s after apogee and from drogue to main over 1 s after main
        // fires.
        if (phase == SIM_PHASE_DROGUE)
            k = kBody + (kDrogue - kBody) * std::min(1.0, (time - drogueTime) / 0.5);
        else if (phase == SIM_PHASE_MAIN)
            k = kDrogue + (kMain - kDrogue) * std::min(1.0, (time - mainTime) / 1.0);
        return -k * vel * std::fabs(vel);
    };

    const int wordsPerPoint = flight.WordsPerPoint();
    const double recordEnd = params.Duration > 0.0 ? params.Duration : -1.0;
    int second = flight.StartSecond;
    std::vector<uint16_t> point(static_cast<size_t>(wordsPerPoint));

    for (;; ++second) {
        // Duration counts from second 0, so 10.2 s records seconds -2..10, 13 seconds in all.
        if (recordEnd > 0.0 && second >= std::ceil(recordEnd))
            break;
        // A landing at 41.3 s ends the recording before second 45, the first whole second at least
        // 3 s later.
        if (recordEnd <= 0.0 && landTime >= 0.0 && second >= std::ceil(landTime + 3.0))
            break;
        if (second > 1200) // a flight that never lands must not fill memory
            break;
        for (int i = 0; i < rate; ++i) {
            // Point 0 is t = 0 and the pad seconds have negative points; points up to t = 0 leave
            // the rocket still, so lift-off is point 1.
            const int absPoint = second * rate + i;
            t = static_cast<double>(absPoint) / rate;
            // Advance the trajectory to this point's time.
            if (t > 0.0 && phase != SIM_PHASE_LANDED) {
                for (int s = 0; s < substeps; ++s) {
                    // Substep times run from the previous point's time to just before t, and
                    // forces are taken at each substep's start.
                    const double now = t - step * (substeps - s);
                    if (phase == SIM_PHASE_PAD) {
                        phase = SIM_PHASE_ASCENT;
                        flight.LaunchPoint = absPoint;
                        inputs &= ~SIM_IN_BREAKWIRE;
                    }
                    a = thrustAt(now) - kGravity + dragAt(now, v);
                    // Velocity is updated before height, so the height step uses the new velocity.
                    v += a * step;
                    h += v * step;
                    maxHeight = std::max(maxHeight, h);
                    // Apogee needs the burn over and the climb stopped; it is credited to the
                    // point whose interval contains it.
                    if (phase == SIM_PHASE_ASCENT && now > burn && v <= 0.0) {
                        phase = SIM_PHASE_DROGUE;
                        drogueTime = now;
                        flight.ApogeePoint = absPoint;
                        inputs |= SIM_IN_DROGUE_FIRED;
                    }
                    // Main fires only from the drogue phase while falling; with MainAltitude at or
                    // above apogee it fires right after apogee.
                    if (phase == SIM_PHASE_DROGUE && v < 0.0 && h <= mainHeight) {
                        phase = SIM_PHASE_MAIN;
                        mainTime = now;
                        flight.MainPoint = absPoint;
                        inputs |= SIM_IN_MAIN_FIRED;
                    }
                    // Touch-down stops the remaining substeps and zeroes the state, and the phase
                    // guard above skips integration from then on.
                    if ((phase == SIM_PHASE_DROGUE || phase == SIM_PHASE_MAIN) && h <= 0.0) {
                        phase = SIM_PHASE_LANDED;
                        landTime = now;
                        flight.LandingPoint = absPoint;
                        h = 0.0;
                        v = 0.0;
                        a = 0.0;
                        break;
                    }
                }
            }

            // What the accelerometer feels along the axis: 1 G at rest, thrust minus drag in
            // flight, the parachute's pull under canopy.
            double g = phase == SIM_PHASE_PAD || phase == SIM_PHASE_LANDED ? 1.0 : (a + kGravity) / kGravity;
            // t is a point time and drogueTime a substep time just before a point, so at 100 Hz
            // the spike covers four or five points.
            if (drogueTime >= 0.0 && t >= drogueTime && t < drogueTime + 0.05)
                g += 4.0; // ejection charge and line snap
            if (landTime >= 0.0 && t >= landTime && t < landTime + 0.05)
                g += 3.0; // touch-down
            double accNoise = 0.3;
            if (phase == SIM_PHASE_ASCENT && t < burn)
                accNoise = 2.0; // motor vibration
            // Noise is added to the exact count before rounding and clamping.
            const int accCount = ClampCount(AccelerationCountExact(g, params.Calibration) + accNoise * rng.Gauss());
            const double mbar = SimPressureAtAltitude(ground + h);
            const int pressCount = ClampCount(PressureCountExact(mbar, params.Calibration) + 0.4 * rng.Gauss());

            size_t w = 0;
            // Only ADC0..ADC5 are voltage channels; acceleration, pressure and digital words
            // follow, matching Slot's order.
            for (int c = 0; c < 6; ++c) {
                if (!((flight.ChannelMask >> c) & 1))
                    continue;
                // Other inputs read a fixed 0.4 + 0.7*c volts, e.g. 2.5 V on ADC3.
                double volts = 0.4 + 0.7 * c;
                // The battery loses 0.002 V a minute, and 0.25 V for 200 ms after each firing.
                if (c == 0) // battery through a divider, sagging while igniters fire
                    volts = batteryVolts - 0.002 * std::max(t, 0.0) / 60.0 -
                            (((drogueTime >= 0 && t >= drogueTime && t < drogueTime + 0.2) ||
                              (mainTime >= 0 && t >= mainTime && t < mainTime + 0.2)) ? 0.25 : 0.0);
                // Falls by 0.02 V per kilometre of height.
                if (c == 1) // temperature sensor, cooling with height
                    volts = 1.6 - h * 0.00002;
                point[w++] = static_cast<uint16_t>(ClampCount(VoltsCount(volts) + 0.5 * rng.Gauss()));
            }
            if (flight.ChannelMask & SIM_CH_ACC)
                point[w++] = static_cast<uint16_t>(accCount);
            if (flight.ChannelMask & SIM_CH_PRESS)
                point[w++] = static_cast<uint16_t>(pressCount);
            // Phase in the high nibble, inputs in the low: under the drogue with it fired the word
            // is (3<<4)|2 = 0x32.
            if (flight.DigitalInputs)
                point[w++] = static_cast<uint16_t>((phase << 4) | inputs);
            // Each enabled channel and the digital word fill one slot, so all wordsPerPoint words
            // of point are rewritten each time.
            flight.Samples.insert(flight.Samples.end(), point.begin(), point.end());
        }
    }
    // The highest height reached, in metres above ground.
    flight.ApogeeAltitude = maxHeight;
    return flight;
}
