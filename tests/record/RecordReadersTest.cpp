// Reading a record from a worker: the values a worker reads through the const path equal the
// owner's, while both read at once, and the values derived from the calibration and the first
// second follow every change without a first read to fill them.

#include "record/TvexDoc.h"
#include "support/RecordBuilder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace {
constexpr int kAccPressure = 0xC0;
constexpr double kCountMv = 5000.0 / 1024;

double Height(double pressure)
{
    return (1.0 - std::pow(pressure / 1015.76, 0.1902623)) * 44330.764;
}

// Acceleration and pressure per point, varying so that no two neighbours are alike.
void Flight(CTvexDoc& doc, int seconds, int seed)
{
    BuildRecord(doc, 50, kAccPressure, true, 0, seconds, [seed](int p, uint16_t* w) {
        w[0] = static_cast<uint16_t>(400 + (p * 7 + seed) % 300);
        w[1] = static_cast<uint16_t>(200 + (p * 13 + seed) % 800);
        w[2] = 0;
    });
}

// The values as the lazy formulas give them from the record's present inputs: the first
// second's averages and the calibration, whatever was computed before.
void ExpectValuesFollowTheInputs(const CTvexDoc& doc)
{
    const double ground = Height(doc.GetAvgRawPressure() * kCountMv / doc.GetPressSensitivity() + doc.GetPressOffset());
    const double accOffset = doc.GetStartAcc() + doc.GetAvgRawAcc() * kCountMv / doc.GetAccSensitivity();
    EXPECT_NEAR(doc.GetGroundAltitude(), ground, 1e-9);
    EXPECT_NEAR(doc.GetAccOffset(), accOffset, 1e-12);
    for (int p = 0; p < doc.GetPointCount(); p += 37) {
        SCOPED_TRACE(p);
        const double count = doc.GetRawWord(p, CHANNEL_PRESSURE);
        // A word beyond the converter's 10 bits is no data: it reads as height 0.
        double altitude = count >= 1024 ? 0.0 : Height(count * kCountMv / doc.GetPressSensitivity() + doc.GetPressOffset());
        if (doc.GetRelativeAltitude())
            altitude = altitude - ground + doc.GetStartAltitude();
        EXPECT_NEAR(doc.GetValue(p, CHANNEL_PRESSURE), altitude, 0.0015);
        const double acc = accOffset - doc.GetRawWord(p, CHANNEL_ACC) * kCountMv / doc.GetAccSensitivity();
        EXPECT_NEAR(doc.GetValue(p, CHANNEL_ACC), acc, 1e-9);
    }
}

class RecordReadersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home.UseAsConfigHome();
        doc.OnNewDocument();
    }
    CTempDir home;
    CRecordingPrompt prompt;
    CTvexDoc doc{prompt};
};
} // namespace

TEST_F(RecordReadersTest, DerivedValuesFollowEveryChangeOfWhatTheyDependOn)
{
    {
        SCOPED_TRACE("a new record");
        ExpectValuesFollowTheInputs(doc);
    }
    Flight(doc, 4, 0);
    {
        SCOPED_TRACE("after the first second arrived");
        ExpectValuesFollowTheInputs(doc);
    }
    doc.SetCalibration(4.9, 150.0, 41.0, 1.2);
    {
        SCOPED_TRACE("after a new calibration");
        ExpectValuesFollowTheInputs(doc);
    }
    Flight(doc, 4, 91);
    {
        SCOPED_TRACE("after another first second");
        ExpectValuesFollowTheInputs(doc);
    }
    const std::string path = home.File("flight.tvx");
    ASSERT_TRUE(doc.OnSaveDocument(path));
    CTvexDoc back(prompt);
    ASSERT_EQ(back.OnOpenDocument(path), CTvexDoc::LoadResult::Ok);
    {
        SCOPED_TRACE("after reading the file");
        EXPECT_EQ(back.GetPressSensitivity(), 4.9);
        ExpectValuesFollowTheInputs(back);
        for (int p = 0; p < doc.GetPointCount(); p += 11)
            EXPECT_EQ(back.GetValue(p, CHANNEL_PRESSURE), doc.GetValue(p, CHANNEL_PRESSURE)) << p;
    }
    // A file cut inside its samples keeps what was read before the cut.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string cut = home.File("cut.tvx");
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() - 150);
    CTvexDoc damaged(prompt);
    ASSERT_EQ(damaged.OnOpenDocument(cut), CTvexDoc::LoadResult::FormatError);
    {
        SCOPED_TRACE("after a file cut short");
        ExpectValuesFollowTheInputs(damaged);
    }
}

TEST_F(RecordReadersTest, AWorkerReadsTheSameValuesWhileTheOwnerReads)
{
    Flight(doc, 60, 5);
    doc.ComputeVelocity();
    const int points = doc.GetPointCount();
    const int channels[] = {CHANNEL_ACC, CHANNEL_PRESSURE, CHANNEL_VELOCITY};
    std::vector<double> expected;
    for (int p = 0; p < points; ++p)
        for (int c : channels)
            expected.push_back(doc.GetValue(p, c));

    // Readers see the record only through its const side, as a simulation or an encoder will.
    const CTvexDoc& record = doc;
    auto read = [&](std::vector<double>& out) {
        out.clear();
        for (int p = 0; p < points; ++p)
            for (int c : channels)
                out.push_back(record.GetValue(p, c));
        out.push_back(record.GetGroundAltitude());
        out.push_back(record.GetAltitudeTable()[512]);
    };
    std::vector<double> fromWorkers[2];
    std::vector<double> fromOwner;
    for (int round = 0; round < 5; ++round) {
        std::thread a([&] { read(fromWorkers[0]); });
        std::thread b([&] { read(fromWorkers[1]); });
        read(fromOwner);
        a.join();
        b.join();
        ASSERT_EQ(fromOwner, fromWorkers[0]);
        ASSERT_EQ(fromOwner, fromWorkers[1]);
    }
    fromOwner.resize(expected.size());
    EXPECT_EQ(fromOwner, expected);
}
