/*
 * Exercises the record document directly: each test builds a record with BuildRecord, changes it
 * through one setter or command, and checks the stored words, the derived values, the modified
 * flag and the updates the attached recording view receives. The fixture gives every test a fresh
 * record under a temporary config home with a German default locale, and attaches the view in
 * SetUp, so view.updates collects every notification from then on unless a test clears it first.
 * Messages the record shows go to the recording prompt instead of a dialog, so tests read them
 * back as text.
 */
#include "record/TvexDoc.h"
#include "support/RecordBuilder.h"
#include "support/TempDir.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {
// Acceleration and pressure plus the digital inputs: three words a point.
constexpr int kAccPressure = 0xC0;

class TvexDocTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home.UseAsConfigHome(); // no DEFAULT.TCF of the user's
        // The locale is set before OnNewDocument because a new record takes its altitude unit and
        // axis range from the default locale, as the first test shows; TearDown restores the C
        // locale so later tests do not inherit German.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        doc.OnNewDocument();
        doc.AddView(&view);
    }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    CTempDir home;
    CRecordingPrompt prompt;
    CTvexDoc doc{prompt};
    CRecordingView view;
};
} // namespace

TEST_F(TvexDocTest, NewRecordTakesItsUnitAndAltitudeAxisFromTheLocale)
{
    EXPECT_FALSE(doc.GetUseFeet());
    EXPECT_EQ(doc.GetAltAxisMin(), -120.0);
    EXPECT_EQ(doc.GetAltAxisMax(), 2100.0);
    EXPECT_EQ(doc.GetAccAxisMin(), -2.0);
    EXPECT_EQ(doc.GetAccAxisMax(), 35.0);
    EXPECT_EQ(doc.GetSampleCapacity(), CTvexDoc::kInitialSampleBytes);

    // A second OnNewDocument reads the default locale again, so unit and axis follow the latest
    // setting, not the one the fixture started with.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    doc.OnNewDocument();
    EXPECT_TRUE(doc.GetUseFeet());
    EXPECT_STREQ(doc.GetAltitudeUnit(), "ft");
    EXPECT_EQ(doc.GetAltAxisMin(), -400.0);
    EXPECT_EQ(doc.GetAltAxisMax(), 7000.0);
}

TEST_F(TvexDocTest, SetCalibrationWithTheSameValuesChangesNothing)
{
    BuildRecord(doc, 10, kAccPressure, true, 0, 2, [](int, uint16_t* w) { w[0] = 400; w[1] = 500; w[2] = 0; });
    const double before = doc.GetValue(5, CHANNEL_PRESSURE);
    // Both are cleared so the unchanged call below can be shown to add no update and to leave the
    // modified flag unset.
    view.updates.clear();
    doc.SetModifiedFlag(false);

    // Passing back the record's own four calibration values still returns true, yet counts as no
    // change.
    EXPECT_TRUE(doc.SetCalibration(doc.GetPressSensitivity(), doc.GetPressOffset(), doc.GetAccSensitivity(),
                                   doc.GetStartAcc()));
    EXPECT_TRUE(view.updates.empty());
    EXPECT_FALSE(doc.IsModified());

    // A real change: the altitude table follows it and the views hear of it.
    doc.SetRelativeAltitude(false);
    // Relative altitude is switched off first: in relative mode a flat record reads its height
    // minus the ground height, which stays near 0 under any calibration, so the change would not
    // show.
    const double absoluteBefore = doc.GetValue(5, CHANNEL_PRESSURE);
    EXPECT_TRUE(doc.SetCalibration(5.0, 150.0, doc.GetAccSensitivity(), doc.GetStartAcc()));
    ASSERT_EQ(view.updates.size(), 1u);
    EXPECT_EQ(view.updates[0].info.Kind, HINT_DATA);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_NE(doc.GetValue(5, CHANNEL_PRESSURE), absoluteBefore);
    // Every point of that record holds pressure count 500, the same as the first second's average,
    // so the relative reading taken before is about 0.
    EXPECT_NEAR(before, 0.0, 0.001); // relative altitude of a flat pad
}

TEST_F(TvexDocTest, StoringPointZeroRecomputesTheGroundReference)
{
    const int rate = 50;
    BuildRecord(doc, rate, kAccPressure, true, 0, 2, [](int, uint16_t* w) { w[0] = 400; w[1] = 500; w[2] = 0; });
    // Every point holds count 500, so the average over the first second is 500.
    EXPECT_DOUBLE_EQ(doc.GetAvgRawPressure(), 500.0);

    const uint16_t words[3] = {400, 600, 0};
    EXPECT_TRUE(doc.StorePoint(0, words, false));
    // Point 0 now holds 600 and the other 49 points of the first second still hold 500: (600 + 49
    // × 500) / 50 = 25100 / 50 = 502.
    EXPECT_DOUBLE_EQ(doc.GetAvgRawPressure(), (600.0 + 49 * 500.0) / rate);

    // Any other point leaves it alone.
    EXPECT_TRUE(doc.StorePoint(1, words, false));
    EXPECT_DOUBLE_EQ(doc.GetAvgRawPressure(), (600.0 + 49 * 500.0) / rate);
    ASSERT_FALSE(view.updates.empty());
    EXPECT_EQ(view.updates.back().info.Kind, HINT_POINT_ADDED);
    EXPECT_EQ(view.updates.back().info.Point, 1);

    // Beyond the store: nothing stored.
    EXPECT_FALSE(doc.StorePoint(static_cast<int>(doc.GetSampleCapacity() / 6), words, false));
}

TEST_F(TvexDocTest, StorePointGrowsTheAltitudeAxisAndNeverLoopsOnAFlatOne)
{
    BuildRecord(doc, 10, kAccPressure, true, 0, 2, [](int, uint16_t* w) { w[0] = 400; w[1] = 800; w[2] = 0; });
    // Count 200 is several kilometres above a pad at count 800.
    const uint16_t high[3] = {400, 200, 0};
    const double altitude = [&] {
        doc.StorePoint(15, high, false);
        return doc.GetValue(15, CHANNEL_PRESSURE);
    }();
    // Above 4200 the default top of 2100 needs two doublings, which the final check after the loop
    // relies on.
    ASSERT_GT(altitude, 4200.0);

    // The cases include a flat axis {0, 0} and an inverted one {500, -500}, on which doubling the
    // top would not raise it; StorePoint must still return and leave the top at or above the
    // point's altitude.
    struct Case {
        double min, max;
    } cases[] = {{-120, 2100}, {0, 2100}, {0, 0}, {500, -500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.min);
        doc.SetAltAxis(c.min, c.max);
        view.updates.clear();
        EXPECT_TRUE(doc.StorePoint(15, high, true));
        EXPECT_GE(doc.GetAltAxisMax(), altitude);
        // Each grown axis is announced by exactly one display-settings update that carries no hint
        // info.
        ASSERT_EQ(view.updates.size(), 1u);
        EXPECT_EQ(view.updates[0].hint, UPDATE_DISPLAY_SETTINGS);
        EXPECT_FALSE(view.updates[0].hasInfo);
    }
    doc.SetAltAxis(-120, 2100);
    doc.StorePoint(15, high, true);
    EXPECT_EQ(doc.GetAltAxisMin(), -480.0); // -120 -> -240 -> -480 while the top doubles to 8400
    EXPECT_EQ(doc.GetAltAxisMax(), 8400.0);
}

TEST_F(TvexDocTest, ExtendToTheSameEndIsSilentAndAFailedEnlargementKeepsWhatFits)
{
    BuildRecord(doc, 100, kAccPressure, true, -2, 3, [](int, uint16_t* w) { w[0] = 1; w[1] = 2; w[2] = 3; });
    view.updates.clear();
    // 3 is the end BuildRecord already gave the record, so nothing changes and no view hears of
    // it.
    doc.ExtendTo(3);
    EXPECT_TRUE(view.updates.empty());

    doc.SetMaxSampleBytes(CTvexDoc::kInitialSampleBytes);
    // With the store capped at its initial size, reaching second 100000 cannot be satisfied: the
    // record shows one error and extends only as far as the store holds.
    doc.ExtendTo(100000);
    ASSERT_EQ(prompt.Texts().size(), 1u);
    EXPECT_EQ(prompt.Messages()[0].text,
              "Could not allocate memory for all data. Proceed with caution, the resulting data may be incomplete!");
    EXPECT_EQ(prompt.Messages()[0].title, "Error");
    // A store of 786432 bytes holds 393216 two-byte words, 131072 three-word points, and 1310
    // whole seconds at 100 points a second; counted from second -2 the end is 1310 - 2 = 1308.
    EXPECT_EQ(doc.GetEndSecond(), 786432 / 2 / 3 / 100 - 2);
    EXPECT_EQ(doc.GetRawWord(0, CHANNEL_PRESSURE), 2); // the data already held is still there
}

TEST_F(TvexDocTest, FinishDownloadTrimsTrailingEmptyPointsAndFillsWithMarkedCopies)
{
    // Ten points a second, seconds -2..6; real data up to absolute point `last`, erased after.
    struct Case {
        int last;        // absolute point of the last real sample
        int firmware;
        int keptPoint;   // absolute point that the fillers copy
        int endSecond;
    } cases[] = {
        {34, 415, 34, 4},  // inside second 3
        {30, 415, 30, 4},  // the first point of a second stays in the window
        {29, 415, 29, 3},  // the last point of a second
        {34, 300, 29, 3},  // older firmware drops five more
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        doc.OnNewDocument();
        // Points after last hold 0x3FF in both channels and 0xFF in the digital word, the erased
        // words that FinishDownload trims from the end.
        BuildRecord(doc, 10, kAccPressure, true, -2, 7, [&](int p, uint16_t* w) {
            if (p <= c.last) {
                w[0] = static_cast<uint16_t>(300 + p); w[1] = static_cast<uint16_t>(700 - p); w[2] = 0x10;
            } else {
                w[0] = 0x3FF; w[1] = 0x3FF; w[2] = 0xFF;
            }
        });
        doc.SetFirmwareVersion(c.firmware);
        view.updates.clear();
        ASSERT_TRUE(doc.FinishDownload(1700000000));
        EXPECT_EQ(doc.GetEndSecond(), c.endSecond);
        EXPECT_EQ(doc.GetDownloadTime(), 1700000000);
        EXPECT_EQ(doc.GetSoftwareVersion(), 420);
        EXPECT_EQ(doc.GetSoftwarePlatform(), 1);
        // The window starts at second -2, so absolute point 0 is window point 20; for last 34 this
        // gives k = 54, end second 4 and a window of (4 + 2) × 10 = 60 points, leaving 55 to 59 as
        // fillers, while last 29 ends exactly at its second and has none.
        const int k = c.keptPoint + 20; // window point of the kept sample
        EXPECT_EQ(doc.GetRawWord(k, CHANNEL_ACC), 300 + c.keptPoint);
        EXPECT_EQ(doc.GetRawWord(k, SLOT_DIGITAL), 0x10);
        for (int p = k + 1; p < doc.GetPointCount(); ++p) {
            EXPECT_EQ(doc.GetRawWord(p, CHANNEL_ACC), 300 + c.keptPoint);
            EXPECT_EQ(doc.GetRawWord(p, CHANNEL_PRESSURE), 700 - c.keptPoint);
            // Each filler copies the kept sample but carries its digital word with 0x8000 added,
            // so 0x10 becomes 0x8010 and marks the point as a copy.
            EXPECT_EQ(doc.GetRawWord(p, SLOT_DIGITAL), 0x8010);
        }
        EXPECT_TRUE(doc.HasVelocity());
        ASSERT_FALSE(view.updates.empty());
        EXPECT_EQ(view.updates.back().hint, UPDATE_NEW_FLIGHT);
        EXPECT_EQ(view.updates.back().info.Kind, HINT_CHANNELS | HINT_DATA);
    }

    // Nothing arrived: the record is reset and not modified.
    doc.OnNewDocument();
    EXPECT_FALSE(doc.FinishDownload(1700000000));
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(doc.GetDownloadTime(), 0);
}

TEST_F(TvexDocTest, GpsTrackEditing)
{
    ASSERT_TRUE(doc.AllocateGpsPoints(4));
    for (int i = 0; i < 4; ++i) {
        GpsPoint p{};
        p.Time = 1000u + static_cast<uint32_t>(i);
        doc.SetGpsPoint(i, p);
    }
    doc.SetGpsPoint(4, GpsPoint{}); // outside the array: ignored
    EXPECT_EQ(doc.GetGpsCount(), 4);

    // A start past the end still removes one point, the last, so the points with times 1000 to
    // 1002 remain.
    doc.DeleteGpsPoints(doc.GetGpsCount() + 5, 3);
    ASSERT_EQ(doc.GetGpsCount(), 3);
    EXPECT_EQ(doc.GetGpsPoint(2)->Time, 1002u);
    EXPECT_EQ(view.updates.back().info.Kind, HINT_GPS);

    doc.DeleteGpsPoints(0, 2);
    ASSERT_EQ(doc.GetGpsCount(), 1);
    EXPECT_EQ(doc.GetGpsPoint(0)->Time, 1002u);
    EXPECT_EQ(doc.GetGpsPoint(99)->Time, 1002u); // out of range reads point 0

    // A negative length leaves the track as it is, while 0 empties it and releases its capacity.
    doc.TruncateGpsPoints(-1);
    EXPECT_EQ(doc.GetGpsCount(), 1);
    doc.TruncateGpsPoints(0);
    EXPECT_EQ(doc.GetGpsCapacity(), 0);
    EXPECT_EQ(doc.GetGpsPoint(0)->Time, 0u); // an empty track reads a blank point
}

TEST_F(TvexDocTest, InfoTextRaisesTheFeatureVersionAndSkipsTheSender)
{
    CRecordingView sender;
    doc.AddView(&sender);
    // Passing the sender view excludes it from the notification, so only the fixture's view hears
    // of the new text.
    doc.SetInfoText("Second flight, new motor", &sender);
    EXPECT_STREQ(doc.GetInfoText(), "Second flight, new motor");
    EXPECT_EQ(doc.GetFeatureVersion(), 320);
    EXPECT_TRUE(sender.updates.empty());
    ASSERT_FALSE(view.updates.empty());
    EXPECT_EQ(view.updates.back().info.Kind, HINT_INFO);
    // Removed before it goes out of scope so the record keeps no pointer to a view that no longer
    // exists.
    doc.RemoveView(&sender);
}

TEST_F(TvexDocTest, RemovingAChannelRewritesEveryPoint)
{
    // With 0xC1 each point holds four words here: p, 100 + p, 200 + p and 300 + p.
    BuildRecord(doc, 10, 0xC1, true, 0, 2, [](int p, uint16_t* w) {
        w[0] = static_cast<uint16_t>(p); w[1] = static_cast<uint16_t>(100 + p);
        w[2] = static_cast<uint16_t>(200 + p); w[3] = static_cast<uint16_t>(300 + p);
    });
    view.updates.clear();
    // Removing acceleration drops the 100 + p word from every point and moves the rest down: word
    // 0 still holds p, pressure now reads 200 + p and the digital slot 300 + p.
    doc.RemoveChannel(CHANNEL_ACC);
    EXPECT_EQ(doc.GetWordsPerPoint(), 3);
    EXPECT_EQ(doc.GetChannelSlot(CHANNEL_ACC), -1);
    for (int p = 0; p < doc.GetPointCount(); ++p) {
        EXPECT_EQ(doc.GetRawWord(p, 0), p);
        EXPECT_EQ(doc.GetRawWord(p, CHANNEL_PRESSURE), 200 + p);
        EXPECT_EQ(doc.GetRawWord(p, SLOT_DIGITAL), 300 + p);
    }
    ASSERT_EQ(view.updates.size(), 1u);
    // The whole rewrite is announced once, as a change of both channels and data.
    EXPECT_EQ(view.updates[0].info.Kind, HINT_CHANNELS | HINT_DATA);
}
