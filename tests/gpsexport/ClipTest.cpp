// Clip data and Clip GPS: the record before and after, saved and reloaded, through the real
// tvex program; the hints and thinning rules on records in memory.

#include "GpsTrack.h"

#include "record/Clip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {
// The saved record, read back.
struct Loaded {
    CRecordingPrompt prompt;
    CTvexDoc doc{prompt};
    explicit Loaded(const std::string& path) { EXPECT_EQ(doc.OnOpenDocument(path), CTvexDoc::LoadResult::Ok); }
};

bool SamePoint(const GpsPoint& a, const GpsPoint& b)
{
    return a.Latitude == b.Latitude && a.Longitude == b.Longitude && a.Time == b.Time && a.Altitude == b.Altitude &&
           a.Speed == b.Speed && a.FixType == b.FixType && a.Gpio == b.Gpio;
}

// The indices of the original points a clipped track holds, in order (-1 for a point that is
// none of them).
std::vector<int> Survivors(CTvexDoc& clipped, const std::vector<GpsPoint>& original)
{
    std::vector<int> kept;
    size_t from = 0;
    for (int i = 0; i < clipped.GetGpsCount(); ++i) {
        int found = -1;
        for (size_t k = from; k < original.size(); ++k)
            if (SamePoint(*clipped.GetGpsPoint(i), original[k])) {
                found = static_cast<int>(k);
                from = k + 1;
                break;
            }
        kept.push_back(found);
    }
    return kept;
}

std::vector<int> Range(int first, int end)
{
    std::vector<int> v;
    for (int i = first; i < end; ++i)
        v.push_back(i);
    return v;
}

// A record in memory with the track, for the rules themselves.
struct TrackDoc {
    CRecordingPrompt prompt;
    CTvexDoc doc{prompt};
    CRecordingView view;
    explicit TrackDoc(const std::vector<GpsPoint>& points)
    {
        doc.AllocateGpsPoints(static_cast<int>(points.size()));
        for (size_t i = 0; i < points.size(); ++i)
            doc.SetGpsPoint(static_cast<int>(i), points[i]);
        doc.SetModifiedFlag(false);
        doc.AddView(&view);
    }
    ~TrackDoc() { doc.RemoveView(&view); }
    std::vector<int> Kept(const std::vector<GpsPoint>& original) { return Survivors(doc, original); }
};
} // namespace

TEST(ClipData, SavedRecordLosesTheEndAndTheDroppedChannelsAndKeepsEveryOtherValue)
{
    CTempDir dir;
    const std::string in = SaveTrack(dir, "flight.tvx", {Flight(5, 2, -1, -1)});
    struct Case {
        std::vector<std::string> flags;
        int end;
        std::vector<int> gone;    // channels, SLOT_DIGITAL for the digital inputs
        bool velocity;
    };
    const Case cases[] = {
        {{"--end", "5", "--drop-channel", "7"}, 5, {CHANNEL_PRESSURE}, true},
        {{"--drop-channel", "6", "--drop-channel", "0", "--end=3"}, 3, {CHANNEL_ACC, CHANNEL_ADC0}, false},
        {{"--drop-digital"}, 9, {SLOT_DIGITAL}, true},
        {{"--end", "50"}, 9, {}, true},  // a later end never lengthens the window
    };
    Loaded before(in);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags[0] + " " + std::to_string(c.end));
        std::vector<std::string> args = {"clip", "data", in, dir.File("out.tvx")};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const ProgramResult r = RunProgram(kTvex, args);
        ASSERT_EQ(r.status, 0) << r.err;
        Loaded after(dir.File("out.tvx"));
        CTvexDoc& a = after.doc;
        EXPECT_EQ(a.GetStartSecond(), -1);
        EXPECT_EQ(a.GetEndSecond(), c.end);
        EXPECT_EQ(a.GetWordsPerPoint(), 4 - static_cast<int>(c.gone.size()));
        EXPECT_EQ(a.HasVelocity(), c.velocity);
        for (int channel : {int(CHANNEL_ADC0), int(CHANNEL_ACC), int(CHANNEL_PRESSURE), int(SLOT_DIGITAL)}) {
            const bool gone = std::find(c.gone.begin(), c.gone.end(), channel) != c.gone.end();
            EXPECT_EQ(a.GetChannelSlot(channel) < 0, gone) << channel;
            if (gone)
                continue;
            for (int p = 0; p < a.GetPointCount(); ++p)
                ASSERT_EQ(a.GetRawWord(p, channel), before.doc.GetRawWord(p, channel)) << channel << " " << p;
        }
        // The track is not the data's: it stays whole.
        EXPECT_EQ(a.GetGpsCount(), 5);
    }
}

TEST(ClipData, ChoicesThatWouldLeaveNoDataAreRefused)
{
    CTempDir dir;
    const std::string in = SaveTrack(dir, "flight.tvx", {});
    struct Case {
        std::vector<std::string> flags;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"--end", "-1"}, 1, "The data starts at second -1: remove data after a later second (0 or more).\n"},
        {{"--end", "-7"}, 1, "The data starts at second -1: remove data after a later second (0 or more).\n"},
        {{"--drop-channel", "0", "--drop-channel", "6", "--drop-channel", "7", "--drop-digital"}, 1,
         "Keep at least one measurement: a record without any holds no data.\n"},
        {{"--drop-channel", "8"}, 2, ""},
        {{"--end", "2.5"}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags[0] + " " + c.flags[1]);
        std::vector<std::string> args = {"clip", "data", in, dir.File("out.tvx")};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const ProgramResult r = RunProgram(kTvex, args);
        EXPECT_EQ(r.status, c.status);
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err);
        }
        EXPECT_FALSE(std::filesystem::exists(dir.File("out.tvx")));
    }
}

TEST(ClipData, HintsAndLayoutInTheRecord)
{
    CRecordingPrompt prompt;
    CTvexDoc doc(prompt);
    BuildRecord(doc, 10, 0xC0, true, 0, 4, [](int p, uint16_t* w) {
        w[0] = static_cast<uint16_t>(400 + p);
        w[1] = static_cast<uint16_t>(700 - p);
        w[2] = 0x11;
    });
    doc.ComputeVelocity();
    CRecordingView view;
    doc.AddView(&view);
    doc.SetModifiedFlag(false);

    // Nothing chosen: nothing changes and no view hears of it.
    EXPECT_FALSE(ClipData(doc, ClipDataDefaults(doc)));
    EXPECT_TRUE(view.updates.empty());
    EXPECT_FALSE(doc.IsModified());

    ClipDataChoice choice = ClipDataDefaults(doc);
    choice.endSecond = 3;
    choice.keep[CHANNEL_PRESSURE] = false;
    EXPECT_EQ(CheckClipData(doc, choice), "");
    EXPECT_TRUE(ClipData(doc, choice));
    ASSERT_EQ(view.updates.size(), 2u);
    EXPECT_EQ(view.updates[0].info.Kind, HINT_CLIPPED);
    EXPECT_EQ(view.updates[0].info.OldEndSecond, 4);
    EXPECT_EQ(view.updates[0].info.NewEndSecond, 3);
    EXPECT_EQ(view.updates[1].info.Kind, HINT_CHANNELS | HINT_DATA);
    // Acceleration first, then the digital inputs word.
    EXPECT_EQ(doc.GetWordsPerPoint(), 2);
    EXPECT_EQ(doc.GetChannelSlot(CHANNEL_PRESSURE), -1);
    EXPECT_EQ(doc.GetChannelSlot(SLOT_DIGITAL), 1);
    EXPECT_EQ(doc.GetRawWord(29, CHANNEL_ACC), 429);
    EXPECT_EQ(doc.GetRawWord(29, SLOT_DIGITAL), 0x11);
    EXPECT_TRUE(doc.HasVelocity());
    EXPECT_TRUE(doc.IsModified());

    // Acceleration goes, and its velocity with it.
    choice = ClipDataDefaults(doc);
    choice.keep[CHANNEL_ACC] = false;
    EXPECT_TRUE(ClipData(doc, choice));
    EXPECT_FALSE(doc.HasVelocity());
    doc.RemoveView(&view);
}

TEST(ClipGps, LaunchComesFromTheFlightPhaseBitsOnly)
{
    // Another input (bit 8) is set on every point; launch is at point 10. Read as a whole word,
    // the first point would count as launched and "after launch" would cut the flight.
    const std::vector<GpsPoint> points = Flight(30, 10, 15, 20, 0x100);
    TrackDoc t(points);
    EXPECT_EQ(FindClipLaunch(t.doc), 10);
    ClipGpsChoice choice;
    choice.cutAfter = true;
    choice.secondsAfter = 3;
    choice.cutBefore = true;
    choice.secondsBefore = 5;
    EXPECT_TRUE(ClipGps(t.doc, choice));
    // Point 5, five seconds before launch, is the first kept; point 13, three after, the first gone.
    EXPECT_EQ(t.Kept(points), Range(5, 13));
    ASSERT_EQ(t.view.updates.size(), 1u);
    EXPECT_EQ(t.view.updates[0].info.Kind, HINT_GPS);
    EXPECT_TRUE(t.doc.IsModified());
}

TEST(ClipGps, TracksWithoutALaunchTakeTheirLastPoint)
{
    std::vector<GpsPoint> points = Flight(8, -1, -1, -1);
    points[3].Gpio = 15;  // no phase
    {
        TrackDoc t(points);
        ClipGpsChoice choice;
        choice.cutBefore = true;
        choice.secondsBefore = 0;
        EXPECT_TRUE(ClipGps(t.doc, choice));
        EXPECT_EQ(t.Kept(points), Range(6, 8));  // at least the point before "launch" stays
    }
    {
        TrackDoc t(points);
        ClipGpsChoice choice;
        choice.cutAfter = true;
        choice.secondsAfter = 1;
        EXPECT_FALSE(ClipGps(t.doc, choice));
        EXPECT_EQ(t.doc.GetGpsCount(), 8);
        EXPECT_TRUE(t.view.updates.empty());
        EXPECT_FALSE(t.doc.IsModified());
    }
}

TEST(ClipGps, ThinningKeepsEveryChangeOfTheInputsAndFarPoints)
{
    // A pad: three points at one place, launch at point 3, a climb, a stop, then a point 50 km
    // off along one axis (its squared distance overflows 32 bits).
    std::vector<GpsPoint> points = {
        Fix(52.1, 4.3, kMorning, 20, 0), Fix(52.1, 4.3, kMorning + 1, 20, 0), Fix(52.1, 4.3, kMorning + 2, 20, 0),
        Fix(52.1, 4.3, kMorning + 3, 60, 1), Fix(52.1001, 4.3, kMorning + 4, 200, 1),
        Fix(52.1001, 4.3, kMorning + 5, 200, 1, 1),     // 2D, moved? no: same place
        Fix(52.1002, 4.3, kMorning + 6, 300, 1, 1),     // 2D and moved
        Fix(52.1002, 4.3, kMorning + 7, 300, 1),        // standing still
        Fix(52.1002, 4.3, kMorning + 8, 50300, 1),      // 50 km straight up
        Fix(52.1002, 4.3, kMorning + 9, 300, 1),        // and back
    };
    struct Case {
        bool nonMovement, lowFix;
        std::vector<int> kept;
    };
    const Case cases[] = {
        // Point 1 stood still; point 2 too, but the next one shows launch, so it stays.
        {true, false, {0, 2, 3, 4, 6, 8, 9}},
        {false, true, {0, 1, 2, 3, 4, 7, 8, 9}},
        {true, true, {0, 2, 3, 4, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nonMovement) + std::to_string(c.lowFix));
        TrackDoc t(points);
        ClipGpsChoice choice;
        choice.nonMovement = c.nonMovement;
        choice.lowFix = c.lowFix;
        EXPECT_TRUE(ClipGps(t.doc, choice));
        EXPECT_EQ(t.Kept(points), c.kept);
        EXPECT_EQ(t.doc.GetGpsCapacity(), 10) << "the array keeps its size";
    }
}

TEST(ClipGps, SavedRecordHoldsTheThinnedTrackUnchanged)
{
    CTempDir dir;
    std::vector<GpsPoint> points = Flight(40, 12, 25, 30, 0x200);
    points[20].FixType = 1;
    const std::string in = SaveTrack(dir, "flight.tvx", {points, -330});
    const ProgramResult r = RunProgram(kTvex, {"clip", "gps", "--before-launch", "4", in, dir.File("out.tvx"),
                                               "--after-launch=20", "--1d-2d"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Kept 23 of 40 GPS points.\n");
    Loaded after(dir.File("out.tvx"));
    std::vector<int> expected = Range(8, 20);
    for (int i = 21; i < 32; ++i)
        expected.push_back(i);
    EXPECT_EQ(Survivors(after.doc, points), expected);
    EXPECT_EQ(after.doc.GetGpsTimeZoneBias(), -330);
    // The data beside the track is untouched.
    Loaded before(in);
    EXPECT_EQ(after.doc.GetPointCount(), before.doc.GetPointCount());

    const std::string empty = SaveTrack(dir, "empty.tvx", {});
    const ProgramResult none = RunProgram(kTvex, {"clip", "gps", empty, dir.File("none.tvx")});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, empty + " holds no GPS point to clip.\n");
    EXPECT_EQ(RunProgram(kTvex, {"clip", "gps", in, dir.File("x.tvx"), "--after-launch", "-3"}).status, 2);
    EXPECT_EQ(RunProgram(kTvex, {"clip", "gps", in}).status, 2);
    EXPECT_EQ(RunProgram(kTvex, {"clip", "cut", in, dir.File("x.tvx")}).status, 2);
}
