// The synthetic flight seen as the workbench would see it: altitudes and accelerations worked
// out here from the raw counts with the barometric formula and the calibration. Also the
// ".tvx" flight and the command line that chooses a flight.
#include "record/Prompt.h"
#include "record/TvexDoc.h"
#include "sim/SimArguments.h"
#include "sim/SimTvxFlight.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

double AltitudeOfCount(double count, const CSimCalibration& cal)
{
    const double mbar = count * 4.8828125 / (cal.PressSensitivity / 1000.0) + cal.PressOffset / 10.0;
    return (1.0 - std::pow(mbar / 1015.76, 0.1902623)) * 44330.764;
}

struct Track {
    std::vector<double> altitude; // metres above the pad, one per point from second -2
    std::vector<double> acc;      // G
    std::vector<int> phase;
};

Track Read(const CSimFlight& f, const CSimCalibration& cal)
{
    Track t;
    const int n = f.WordsPerPoint();
    const int accSlot = f.Slot(6), pressSlot = f.Slot(7), digSlot = f.Slot(8);
    double groundCount = 0, accCount = 0;
    for (int p = 0; p < f.SampleRate; ++p) {
        groundCount += f.Samples[static_cast<size_t>(p) * n + pressSlot];
        accCount += f.Samples[static_cast<size_t>(p) * n + accSlot];
    }
    groundCount /= f.SampleRate;
    accCount /= f.SampleRate;
    const double ground = AltitudeOfCount(groundCount, cal);
    const double mvPerG = cal.AccSensitivity / 1000.0;
    for (int p = 0; p < f.PointCount(); ++p) {
        const uint16_t* w = f.Samples.data() + static_cast<size_t>(p) * n;
        t.altitude.push_back(AltitudeOfCount(w[pressSlot], cal) - ground);
        // The sensor's output falls as acceleration rises; the first second reads StartAcc.
        t.acc.push_back(cal.StartAcc / 1000.0 + (accCount - w[accSlot]) * 4.8828125 / mvPerG);
        t.phase.push_back((w[digSlot] >> 4) & 0xF);
    }
    return t;
}

} // namespace

TEST(SimFlightTest, SyntheticFlightsArePlausible)
{
    for (uint64_t seed : {1u, 2u, 3u, 17u, 1234u}) {
        CSimFlightParams params;
        params.Seed = seed;
        const CSimFlight f = SynthesizeFlight(params);
        const Track t = Read(f, params.Calibration);
        const int rate = f.SampleRate;
        ASSERT_GT(f.Seconds(), 10) << seed;
        ASSERT_EQ(f.PointCount() % rate, 0);

        // Apogee well above the pad, and the drogue phase starts at the top. One pressure count
        // is about 8 m here, so the readings agree to two counts.
        const double top = *std::max_element(t.altitude.begin(), t.altitude.end());
        EXPECT_GT(top, 100.0) << seed;
        EXPECT_NEAR(top, f.ApogeeAltitude, 20.0) << seed;
        EXPECT_NEAR(t.altitude[f.ApogeePoint - f.StartSecond * rate], top, 20.0) << seed;

        // Phases in order: pad, ascent, drogue, main, landed; never back.
        std::vector<int> order;
        for (int ph : t.phase)
            if (order.empty() || order.back() != ph)
                order.push_back(ph);
        EXPECT_EQ(order, (std::vector<int>{SIM_PHASE_PAD, SIM_PHASE_ASCENT, SIM_PHASE_DROGUE, SIM_PHASE_MAIN,
                                           SIM_PHASE_LANDED}))
            << seed;

        // Boost pushes hard; on the pad the sensor reads 1 G.
        const int launch = f.LaunchPoint - f.StartSecond * rate;
        EXPECT_GT(*std::max_element(t.acc.begin() + launch, t.acc.begin() + launch + rate / 2), 3.0) << seed;
        EXPECT_NEAR(t.acc[rate / 2], 1.0, 0.5);

        // Main opens near its height, and the flight ends on the ground.
        const int main = f.MainPoint - f.StartSecond * rate;
        EXPECT_NEAR(t.altitude[main], 200.0, 20.0) << seed;
        double last = 0;
        for (int p = f.PointCount() - rate; p < f.PointCount(); ++p)
            last += t.altitude[p] / rate;
        EXPECT_NEAR(last, 0.0, 8.0) << seed;
        EXPECT_LT(f.MainPoint, f.LandingPoint);
    }
}

TEST(SimFlightTest, SameSeedSameFlightAndDurationCuts)
{
    CSimFlightParams params;
    params.Seed = 99;
    params.SampleRate = 50;
    params.ChannelMask = SIM_CH_ACC | SIM_CH_PRESS | SIM_CH_ADC0 | (SIM_CH_ADC0 << 1);
    const CSimFlight a = SynthesizeFlight(params);
    EXPECT_EQ(a.Samples, SynthesizeFlight(params).Samples);
    EXPECT_EQ(a.WordsPerPoint(), 5);
    params.Seed = 100;
    EXPECT_NE(a.Samples, SynthesizeFlight(params).Samples);

    params.Duration = 5.0;
    const CSimFlight shortFlight = SynthesizeFlight(params);
    EXPECT_EQ(shortFlight.Seconds(), 7); // the two pre-trigger seconds and five of flight
    EXPECT_EQ(shortFlight.StartSecond, -2);
}

TEST(SimFlightTest, FlashCutsTheFlightToWhatFits)
{
    CSimFlightParams params;
    CSimFlight f = SynthesizeFlight(params);
    const int seconds = f.Seconds();
    // Ten seconds of 100 points of 5 bytes in the per-second format.
    CSimFlash flash = BuildSecondFlash(f, 10 * 100 * 5 + 7);
    EXPECT_EQ(f.Seconds(), 10);
    EXPECT_LT(f.Seconds(), seconds);
    EXPECT_EQ(flash.RecordedLength, 5000);
    EXPECT_EQ(flash.Bytes[5000], 0xFF);
}

TEST(SimFlightTest, TvxFlightComesBackAsTheFileHoldsIt)
{
    CTempDir dir;
    dir.UseAsConfigHome();
    const std::string path = dir.File("flight.tvx");
    std::vector<uint16_t> words;
    {
        CRecordingPrompt prompt;
        CTvexDoc doc(prompt);
        ASSERT_TRUE(doc.SetConfiguration("c 50 193 12 170 0 9 1 2 1 3 7"));
        doc.SetCalibration(5.3, 140.2, 40.0, 1.0);
        doc.ResetTimeRange(-2);
        doc.ExtendTo(2);
        for (int s = -2; s < 2; ++s) {
            std::vector<uint16_t> second;
            for (int p = 0; p < 50; ++p) {
                second.push_back(static_cast<uint16_t>(100 + p));      // ADC0
                second.push_back(static_cast<uint16_t>(500 - s));      // acceleration
                second.push_back(static_cast<uint16_t>(900 + s * 10)); // pressure
                second.push_back(static_cast<uint16_t>(0x10 | (s + 2)));
            }
            doc.StoreSeconds(s, second.data(), false, false);
            words.insert(words.end(), second.begin(), second.end());
        }
        ASSERT_TRUE(doc.OnSaveDocument(path));
    }

    CSimSettings settings;
    std::string error;
    ASSERT_TRUE(ParseSimArguments({"--model", "sigma", "--flight", path, "--no-pacing"}, settings, error)) << error;
    auto board = MakeSimBoard(settings, error);
    ASSERT_TRUE(board) << error;
    EXPECT_EQ(board->Flight().Samples, words);
    EXPECT_EQ(board->Configuration().MainLine(), "c 50 193 12 170 0 9 1 2 1 3 7\r\n");
    EXPECT_EQ(board->Configuration().CalLine(), "c cal 5300 1402 40000 1000\r\n");

    std::string why;
    CSimFlight f;
    CSimCalibration cal;
    CSimBoardConfig config;
    EXPECT_FALSE(LoadTvxFlight(dir.File("missing.tvx"), f, cal, config, why));
    EXPECT_FALSE(why.empty());
    WriteFileBytes(dir.File("bad.tvx"), "TVEX 1.00 and then nonsense");
    EXPECT_FALSE(LoadTvxFlight(dir.File("bad.tvx"), f, cal, config, why));
    EXPECT_FALSE(why.empty());

    // A file may hold any calibration; the board's integers stop at their limits.
    {
        CRecordingPrompt prompt;
        CTvexDoc doc(prompt);
        ASSERT_TRUE(doc.SetConfiguration("c 50 193 12 170 0 9 1 2 1 3 7"));
        doc.SetCalibration(1e12, -1e12, 1e300, 0.0005);
        doc.ResetTimeRange(0);
        doc.ExtendTo(1);
        doc.StoreSeconds(0, words.data(), false, false);
        ASSERT_TRUE(doc.OnSaveDocument(dir.File("odd.tvx")));
    }
    ASSERT_TRUE(LoadTvxFlight(dir.File("odd.tvx"), f, cal, config, why)) << why;
    EXPECT_EQ(cal.PressSensitivity, INT32_MAX);
    EXPECT_EQ(cal.PressOffset, INT32_MIN);
    EXPECT_EQ(cal.AccSensitivity, INT32_MAX);
    EXPECT_EQ(cal.StartAcc, 1);
}

TEST(SimFlightTest, CommandLineChoosesTheBoard)
{
    CSimSettings s;
    std::string error;
    ASSERT_TRUE(ParseSimArguments({"--firmware", "3.1", "--model=kappa", "--corrupt", "0.25", "--store-fault",
                                   "no-finished", "--stale-pages=4", "--bootloader", "bl", "--seed", "5"},
                                  s, error))
        << error;
    EXPECT_EQ(s.Board.Model, SimModel::Kappa);
    EXPECT_EQ(s.Board.FirmwareVersion, 310); // --model does not undo an earlier --firmware
    EXPECT_EQ(s.Board.Baud, 57600);
    EXPECT_DOUBLE_EQ(s.Board.CorruptProbability, 0.25);
    EXPECT_EQ(s.Board.StoreFault, SimStoreFault::NoFinished);
    EXPECT_EQ(s.Board.StalePages, 4);
    EXPECT_EQ(s.Board.Bootloader, SimBootloader::BL);
    EXPECT_EQ(s.Flight.Seed, 5u);

    const std::vector<std::vector<std::string>> bad = {
        {"--model", "omega"}, {"--firmware", "x"}, {"--corrupt", "1.5"}, {"--rate"},
        {"--frobnicate"},     {"--garbage=1"},     {"--baud", "12"},     {"--calibration", "0,1,2,3"},
    };
    for (const auto& args : bad)
        EXPECT_FALSE(ParseSimArguments(args, s, error)) << args[0];

    // Each of these options is documented in --help.
    const std::string help = SimHelpText();
    for (const char* name : {"--model", "--firmware", "--flight", "--seed", "--duration", "--rate", "--pacing",
                             "--no-pacing", "--baud", "--bootloader", "--start-in-bootloader",
                             "--stuck-in-bootloader", "--corrupt", "--drop", "--fault-seed", "--data-faults-only",
                             "--stall-ms", "--stall-after", "--garbage", "--bad-readback", "--store-fault",
                             "--version-reply", "--page-size", "--pages", "--stale-pages", "--recording-id"})
        EXPECT_NE(help.find(name), std::string::npos) << name;
}
