#pragma once
// The flight that the virtual board holds in its flash: raw words exactly as the board
// recorded them, N words per measuring point in the fixed channel order ADC0..ADC5,
// acceleration, pressure, digital inputs, R points per second, whole seconds from the
// pre-trigger second -2 on. Analogue, acceleration and pressure words are 10-bit counts; the
// digital-inputs word is one byte whose bits 4..7 are the flight phase.

#include <cstdint>
#include <string>
#include <vector>

// Bits of the recorded channel mask (the second number of the main configuration line).
enum : int {
    SIM_CH_ADC0 = 1 << 0,
    SIM_CH_ACC = 1 << 6,
    SIM_CH_PRESS = 1 << 7,
};

// Flight phases as the board writes them into bits 4..7 of the digital-inputs word.
enum : int {
    SIM_PHASE_PAD = 1,
    SIM_PHASE_ASCENT = 2,   // from lift-off through boost and coast
    SIM_PHASE_DROGUE = 3,   // from apogee, drogue fired
    SIM_PHASE_MAIN = 4,     // main fired
    SIM_PHASE_LANDED = 5,
};

// Input bits 0..3 of the digital-inputs word.
enum : int {
    SIM_IN_BREAKWIRE = 1 << 0, // break-wire intact (pad only)
    SIM_IN_DROGUE_FIRED = 1 << 1,
    SIM_IN_MAIN_FIRED = 1 << 2,
};

// The board's calibration as the "c cal" command carries it: pressure sensitivity x 1000
// (mV/mbar), pressure offset x 10 (mbar), acceleration sensitivity x 1000 (mV/G), start
// acceleration x 1000 (G).
struct CSimCalibration {
    int PressSensitivity = 5295;
    int PressOffset = 1436;
    int AccSensitivity = 38000;
    int StartAcc = 1000;
};

struct CSimFlight {
    int SampleRate = 100;
    int ChannelMask = SIM_CH_ACC | SIM_CH_PRESS;
    bool DigitalInputs = true;
    int StartSecond = -2;
    std::vector<uint16_t> Samples; // WordsPerPoint() words per point, whole seconds

    // Absolute point numbers of the phase changes (point 0 is the start of second 0): the
    // first point that shows the new phase, -1 when the event lies outside the recording.
    // Only synthetic flights fill them.
    int LaunchPoint = -1;
    int ApogeePoint = -1;
    int MainPoint = -1;
    int LandingPoint = -1;
    double GroundAltitude = 0.0; // metres above sea level
    double ApogeeAltitude = 0.0; // metres above ground

    int WordsPerPoint() const;
    int AnalogueWords() const { return WordsPerPoint() - (DigitalInputs ? 1 : 0); }
    int PointCount() const;
    int Seconds() const;
    int EndSecond() const { return StartSecond + Seconds(); }
    // Keeps only the first `seconds` whole seconds.
    void TruncateSeconds(int seconds);
    // Position of a channel (0..7, 8 = digital inputs) inside a point, or -1.
    int Slot(int channel) const;
};

struct CSimFlightParams {
    uint64_t Seed = 1;
    int SampleRate = 100;
    int ChannelMask = SIM_CH_ACC | SIM_CH_PRESS;
    bool DigitalInputs = true;
    double Duration = 0.0;              // seconds recorded from lift-off on; <= 0: until 3 s after landing
    double GroundAltitude = -1.0;       // metres above sea level; < 0: from the seed
    double MainAltitude = 200.0;        // main deployment height above ground, metres
    CSimCalibration Calibration;
};

// A physically plausible flight from the seed: two seconds on the pad, boost, coast, apogee
// with drogue, main at MainAltitude, landing, rest on the ground.
CSimFlight SynthesizeFlight(const CSimFlightParams& params);

// Barometric relations the board's sensors follow (the same constants as the workbench's
// altitude conversion), and the count a sensor gives for a physical value.
double SimPressureAtAltitude(double metres);
double SimAltitudeAtPressure(double mbar);
int SimPressureCount(double mbar, const CSimCalibration& cal);
int SimAccelerationCount(double g, const CSimCalibration& cal);
// The main deployment threshold (fourth number of the main configuration line) in pressure
// counts for a height above ground, and the height such a count stands for.
int SimMainPressureCount(double metres, const CSimCalibration& cal);
double SimMainAltitude(int count, const CSimCalibration& cal);
