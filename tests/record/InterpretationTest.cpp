#include "record/TvexDoc.h"
#include "support/RecordBuilder.h"
#include "support/TempDir.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
constexpr int kAccPressure = 0xC0;
constexpr double kCountMv = 5000.0 / 1024;

double Height(double pressure)
{
    return (1.0 - std::pow(pressure / 1015.76, 0.1902623)) * 44330.764;
}

class InterpretationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home.UseAsConfigHome();
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        doc.OnNewDocument();
    }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // A record whose acceleration count per point comes from acc (1 count = 1 G with the
    // sensitivity set below) and whose pressure stays at count 800.
    void AccelerationFlight(int rate, const std::vector<uint16_t>& accCounts)
    {
        const int seconds = static_cast<int>(accCounts.size()) / rate;
        BuildRecord(doc, rate, kAccPressure, true, 0, seconds, [&](int p, uint16_t* w) {
            w[0] = accCounts[static_cast<size_t>(p)];
            w[1] = 800;
            w[2] = 0;
        });
        doc.SetCalibration(doc.GetPressSensitivity(), doc.GetPressOffset(), kCountMv, 1.0);
    }

    CTempDir home;
    CRecordingPrompt prompt;
    CTvexDoc doc{prompt};
};
} // namespace

TEST_F(InterpretationTest, AltitudeOfCountsWithTheDefaultCalibration)
{
    BuildRecord(doc, 10, kAccPressure, true, 0, 1, [](int p, uint16_t* w) {
        const uint16_t counts[] = {0, 512, 1023, 0xFFFF, 700, 700, 700, 700, 700, 700};
        w[0] = 512; w[1] = counts[p]; w[2] = 0;
    });
    doc.SetRelativeAltitude(false);
    struct Case {
        int point;
        double about;
    } cases[] = {{0, 13778}, {1, 4027}, {2, -575}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        const double count = c.point == 0 ? 0 : c.point == 1 ? 512 : 1023;
        const double metres = doc.GetValue(c.point, CHANNEL_PRESSURE);
        EXPECT_NEAR(metres, c.about, 1.0);
        // Held in whole millimetres: +0.5 then truncated toward zero.
        EXPECT_NEAR(metres, Height(count * kCountMv / 5.295 + 143.6), 0.0015);
    }
    EXPECT_EQ(doc.GetValue(3, CHANNEL_PRESSURE), 0.0); // no data

    // Relative, in feet, with a start altitude: 0xFFFF reads minus the ground plus the start.
    doc.SetRelativeAltitude(true);
    doc.SetUseFeet(true);
    doc.SetStartAltitude(100.0);
    const double ground = doc.GetGroundAltitude();
    EXPECT_NEAR(doc.GetValue(3, CHANNEL_PRESSURE), -ground * 3.280839895013123 + 100.0, 1e-9);
    const double mean = (0 + 512 + 1023 + 65535 + 6 * 700) / 10.0;
    EXPECT_NEAR(ground, Height(mean * kCountMv / 5.295 + 143.6), 1e-9);
}

TEST_F(InterpretationTest, PressuresWithoutARealHeightReadAsTheTopOfTheAtmosphere)
{
    BuildRecord(doc, 10, kAccPressure, true, 0, 1, [](int p, uint16_t* w) { w[0] = 512; w[1] = static_cast<uint16_t>(p * 100); w[2] = 0; });
    doc.SetRelativeAltitude(false);
    doc.SetCalibration(-5.295, -10.0, 38.0, 1.0);
    for (int p = 0; p < 10; ++p) {
        SCOPED_TRACE(p);
        EXPECT_NEAR(doc.GetValue(p, CHANNEL_PRESSURE), 44330.764, 0.001);
    }
    doc.SetRelativeAltitude(true);
    EXPECT_TRUE(std::isfinite(doc.GetValue(5, CHANNEL_PRESSURE)));
    double lo = 0, hi = 0;
    doc.ComputeAutoScale(false, true, 0.0, &lo, &hi, &lo, &hi);
    EXPECT_TRUE(std::isfinite(lo) && std::isfinite(hi));
}

TEST_F(InterpretationTest, AccelerationAndVolts)
{
    BuildRecord(doc, 4, 0xC1, true, 0, 1, [](int p, uint16_t* w) {
        const uint16_t acc[] = {510, 512, 514, 300};
        w[0] = static_cast<uint16_t>(256 * p); w[1] = acc[p]; w[2] = 800; w[3] = 0;
    });
    EXPECT_DOUBLE_EQ(doc.GetAvgRawAcc(), 459.0);
    // A point at the mean of the first second reads exactly StartAcc...
    doc.SetCalibration(doc.GetPressSensitivity(), doc.GetPressOffset(), 38.0, 1.0);
    const uint16_t atMean[4] = {0, 459, 800, 0};
    doc.StorePoint(1, atMean, false); // not point 0: the mean stays 459
    EXPECT_DOUBLE_EQ(doc.GetValue(1, CHANNEL_ACC), 1.0);
    // ...and a lower count is a higher acceleration.
    EXPECT_NEAR(doc.GetValue(3, CHANNEL_ACC), 1.0 + (459 - 300) * kCountMv / 38.0, 1e-12);
    EXPECT_DOUBLE_EQ(doc.GetValue(2, 0), 512 * 5.0 / 1024);
    EXPECT_DOUBLE_EQ(doc.GetValue(3, 0), 768 * 5.0 / 1024);
}

TEST_F(InterpretationTest, VelocityScaleIsARoundNumberAboveTheTopSpeed)
{
    struct Case {
        double vmax;
        int scale;
    } cases[] = {{237, 250}, {150, 200}, {90, 100}, {40, 50}, {0.5, 1}, {1.0, 1}, {10, 10}, {11, 20}, {1e12, 1000000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vmax);
        EXPECT_EQ(CTvexDoc::VelocityScaleFor(c.vmax), c.scale);
    }
}

TEST_F(InterpretationTest, VelocityClimbsToApogeeAndIsZeroAfterIt)
{
    const int rate = 10;
    std::vector<uint16_t> acc;
    acc.insert(acc.end(), rate, 500);         // pad: 1 G, the mean of the first second
    acc.insert(acc.end(), rate, 495);         // boost: 5 G above the pad
    acc.insert(acc.end(), 6 * rate, 501);     // coast: -1 G, through apogee
    acc.insert(acc.end(), 2 * rate, 490);     // after apogee nothing counts
    AccelerationFlight(rate, acc);
    doc.ComputeVelocity();
    ASSERT_TRUE(doc.HasVelocity());
    EXPECT_EQ(doc.GetVelocityScale(), 50);

    double v = 0;
    bool launched = false, stopped = false;
    const auto& words = doc.GetVelocityWords();
    ASSERT_EQ(words.size(), acc.size());
    for (size_t i = 0; i < acc.size(); ++i) {
        v += (500.0 - acc[i]) * 9.8066 / rate;
        launched = launched || v > 10.0;
        stopped = stopped || (launched && v < 0);
        const int expected = stopped || v < 0 ? 0 : static_cast<int>(v * 65535 / 50);
        ASSERT_EQ(words[i], expected) << "point " << i;
    }
    EXPECT_TRUE(stopped);
    EXPECT_NEAR(doc.GetValue(19, CHANNEL_VELOCITY), 5 * 9.8066, 50.0 / 65535);
}

TEST_F(InterpretationTest, AFlightThatNeverPasses10MetresPerSecondFollowsTheSpeedToTheEnd)
{
    const int rate = 10;
    std::vector<uint16_t> acc;
    acc.insert(acc.end(), rate, 500);
    acc.insert(acc.end(), rate, 499);         // 1 G up: 9.8 m/s after a second
    acc.insert(acc.end(), 2 * rate, 501);     // 1 G down: back through zero
    acc.insert(acc.end(), 2 * rate, 499);     // and up again: without a launch nothing stops
    AccelerationFlight(rate, acc);
    doc.ComputeVelocity();
    EXPECT_EQ(doc.GetVelocityScale(), 10);
    double v = 0;
    const auto& words = doc.GetVelocityWords();
    for (size_t i = 0; i < acc.size(); ++i) {
        v += (500.0 - acc[i]) * 9.8066 / rate;
        ASSERT_EQ(words[i], v < 0 ? 0 : static_cast<int>(v * 65535 / 10)) << "point " << i;
    }
    EXPECT_GT(words.back(), 0); // no launch, so no stop
}

TEST_F(InterpretationTest, ExtremesOrderPhysicalValuesAndFlatChannelsGiveOneValue)
{
    BuildRecord(doc, 10, kAccPressure, true, 0, 2, [](int p, uint16_t* w) {
        w[0] = p == 7 ? 300 : p == 12 ? 600 : 512; w[1] = 800; w[2] = 0;
    });
    double lo = 0, hi = 0;
    doc.FindExtremes(0, 20, CHANNEL_ACC, &lo, &hi);
    EXPECT_DOUBLE_EQ(hi, doc.GetValue(7, CHANNEL_ACC));  // smallest count, largest G
    EXPECT_DOUBLE_EQ(lo, doc.GetValue(12, CHANNEL_ACC));
    EXPECT_LT(lo, hi);
    doc.FindExtremes(0, 20, CHANNEL_PRESSURE, &lo, &hi);
    EXPECT_EQ(lo, hi);
}

TEST_F(InterpretationTest, AutoScaleOfAnEmptyRecord)
{
    double altMin, altMax, accMin, accMax;
    doc.ComputeAutoScale(false, true, 0.0, &altMin, &altMax, &accMin, &accMax);
    EXPECT_EQ(altMin, -120.0);
    EXPECT_EQ(altMax, 2100.0);
    EXPECT_EQ(accMin, -2.0);
    EXPECT_EQ(accMax, 28.0);
    doc.ComputeAutoScale(true, true, 0.0, &altMin, &altMax, &accMin, &accMax);
    EXPECT_EQ(altMin, -400.0);
    EXPECT_EQ(altMax, 7000.0);
}

TEST_F(InterpretationTest, AutoScaleOfAFlightSharesGridLines)
{
    // Pad at pressure count 800 and acceleration 500; apogee 26 counts up (about 226 m), a dip one
    // count below the pad; about 14.5 G of boost and -4 G at deployment.
    BuildRecord(doc, 10, kAccPressure, true, 0, 6, [](int p, uint16_t* w) {
        w[0] = p == 15 ? 395 : p == 40 ? 540 : 500;
        w[1] = p == 30 ? 774 : p == 50 ? 801 : 800;
        w[2] = 0;
    });
    double lo, hi;
    doc.FindExtremes(0, 60, CHANNEL_PRESSURE, &lo, &hi);
    // The hand computation below holds for these ranges.
    ASSERT_GT(hi, 200.0);
    ASSERT_LE(hi, 300.0);
    ASSERT_GT(hi - lo, 230.0);
    ASSERT_LE(hi - lo, 240.0);
    ASSERT_GE(lo, -10.0);
    doc.FindExtremes(0, 60, CHANNEL_ACC, &lo, &hi);
    ASSERT_GT(hi, 14.0);
    ASSERT_LE(hi, 15.0);
    ASSERT_GE(lo, -5.0);
    ASSERT_GT(hi - lo, 9.0);
    ASSERT_LE(hi - lo, 19.0);

    // Spans: acceleration 20, altitude 250 raised to 20 x 20 = 400; tops 15 G and 300 m; the
    // altitude zero falls on the acceleration line 0 (15 - 300 x 20 / 400), so no shift.
    double altMin, altMax, accMin, accMax;
    doc.ComputeAutoScale(false, true, 0.0, &altMin, &altMax, &accMin, &accMax);
    EXPECT_EQ(accMin, -5.0);
    EXPECT_EQ(accMax, 15.0);
    EXPECT_EQ(altMin, -100.0);
    EXPECT_EQ(altMax, 300.0);
}
