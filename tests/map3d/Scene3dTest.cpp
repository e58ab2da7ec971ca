// The 3D scene: its geometry from the GPS points, the projection, the map resampling, and the
// exported picture against a committed reference.

#include "map3d/MapImage.h"
#include "map3d/MapTestSupport.h"
#include "map3d/Scene3d.h"
#include "record/Prompt.h"
#include "record/TvexDoc.h"
#include "support/RecordBuilder.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace {
// Approximate lengths of a degree at latitude 52 (enough to make extents of a given size).
constexpr double kLat0 = 52.0, kLon0 = 5.0;
constexpr double kMetresPerDegLat = 111267.35, kMetresPerDegLon = 68677.7;

GpsPoint At(double east, double north, int altitude, int gpio)
{
    GpsPoint p;
    p.Longitude = kLon0 + east / kMetresPerDegLon;
    p.Latitude = kLat0 + north / kMetresPerDegLat;
    p.Altitude = altitude;
    p.Gpio = gpio;
    p.FixType = 3;
    return p;
}

void SetTrack(CTvexDoc& doc, const std::vector<GpsPoint>& points)
{
    doc.AllocateGpsPoints(static_cast<int>(points.size()));
    for (size_t i = 0; i < points.size(); ++i)
        doc.SetGpsPoint(static_cast<int>(i), points[i]);
}

// A flight: pad, boost, coast to apogee while drifting north-east, descent, landing.
std::vector<GpsPoint> Flight()
{
    std::vector<GpsPoint> points;
    for (int i = 0; i < 5; ++i)
        points.push_back(At(0, 0, 40, 0));
    for (int i = 1; i <= 120; ++i) {
        const double t = i / 120.0;
        const int gpio = t < 0.1 ? 1 : t < 0.35 ? 2 : t < 0.8 ? 3 : 0;
        const int altitude = 40 + static_cast<int>(900 * std::sin(t * M_PI) * (1 - 0.3 * t));
        points.push_back(At(350 * t, 220 * t * t, altitude, gpio == 0 ? 4 : gpio));
    }
    points.push_back(At(350, 220, 40, 15));
    return points;
}

TEST(Scene3d, SquareAndGridFollowTheTrack)
{
    CConsolePrompt prompt(false);
    const struct {
        const char* what;
        double east, north;
        bool feet;
        int size, spacing, offsetX, offsetY;
        const char* label;
    } cases[] = {
        {"about 300 m by 400 m", 298, 398, false, 500, 100, 101, 51, " Grid: 100 m "},
        {"small, metres", 50, 80, false, 500, 100, 225, 210, " Grid: 100 m "},
        {"small, feet", 50, 80, true, 549, 300, 249, 234, " Grid: 300 ft / 100 yd "},
        {"3 km", 2000, 2200, false, 3000, 200, 500, 400, " Grid: 200 m "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CTvexDoc doc(prompt);
        doc.SetUseFeet(c.feet);
        SetTrack(doc, {At(0, 0, 100, 0), At(c.east, c.north, 300, 2)});
        C3dViewState state;
        C3dScene scene;
        EXPECT_TRUE(PrepareScene(doc, state, scene));
        EXPECT_EQ(scene.SceneSize, c.size);
        EXPECT_EQ(scene.GridSpacing, c.spacing);
        // Extents come from whole-metre earth-centred positions: a metre either way.
        EXPECT_NEAR(scene.OffsetX, c.offsetX, 1);
        EXPECT_NEAR(scene.OffsetY, c.offsetY, 1);
        EXPECT_EQ(GridLabelText(scene), c.label);
        // The track's box sits in the middle of the square; heights from the pad.
        ASSERT_EQ(scene.Points.size(), 2u);
        EXPECT_EQ(scene.Points[0].x, scene.OffsetX);
        EXPECT_NEAR(scene.Points[1].x + scene.Points[0].x, c.size, 2);
        EXPECT_EQ(scene.Points[1].z, 200);
        // The eye keeps its angle and moves with the square.
        EXPECT_EQ(state.EyeDistance, c.size / 2);
        EXPECT_EQ(state.EyeHeight, 333 * c.size / 1000);
        // Nothing changed: the map need not be made again.
        EXPECT_FALSE(PrepareScene(doc, state, scene));
    }
    // Points along one meridian still give a square.
    CTvexDoc doc(prompt);
    SetTrack(doc, {At(0, 0, 100, 0), At(0, 300, 200, 1)});
    C3dViewState state;
    C3dScene scene;
    PrepareScene(doc, state, scene);
    EXPECT_EQ(scene.SceneSize, 500);
    EXPECT_EQ(scene.Points[1].x, scene.Points[0].x);
}

TEST(Scene3d, PhaseMarkersAndLabels)
{
    C3dScene scene;
    for (const int gpio : {0, 0, 1, 1, 2, 15, 2, 3, 15, 0, 15, 5})
        scene.Points.push_back({0, 0, 0, gpio, false});
    const CPhaseEvents events = FindPhaseEvents(scene);
    EXPECT_EQ(events.Markers, (std::vector<size_t>{2, 4, 7, 9, 11}));
    // Labels only where the phase before was neither 0 nor 15: 1 -> 2, 2 -> 3, 3 -> 15 is 15.
    EXPECT_EQ(events.Labels, (std::vector<size_t>{4, 7}));
}

TEST(Scene3d, ProjectionAndItsInverseAgree)
{
    CConsolePrompt prompt(false);
    CTvexDoc doc(prompt);
    SetTrack(doc, Flight());
    C3dViewState state;
    C3dScene scene;
    PrepareScene(doc, state, scene);
    for (const double turn : {0.0, 1.0, 4.0}) {
        state.Turn(turn);
        state.Zoom = 1.7;
        state.PanX = 0.1;
        const C3dProjection projection(scene, state, QRect(0, 0, 1000, 700), 1.0);
        for (const auto& [x, y] : {std::pair{0.0, 0.0}, {scene.SceneSize * 0.5, scene.SceneSize * 0.25}, {100.0, 400.0}}) {
            const QPoint p = projection.Project(x, y, 0);
            double gx, gy;
            projection.Unproject(p.x(), p.y(), 0, gx, gy);
            EXPECT_NEAR(gx, x, 2.0);
            EXPECT_NEAR(gy, y, 2.0);
        }
    }
    // Turn 0, zoom 1: the front edge spans the full width.
    state = C3dViewState();
    PrepareScene(doc, state, scene);
    state.PanX = 0;
    const C3dProjection front(scene, state, QRect(0, 0, 1000, 700), 1.0);
    EXPECT_NEAR(front.Project(0, 0, 0).x(), 0, 1);
    EXPECT_NEAR(front.Project(scene.SceneSize, 0, 0).x(), 1000, 1);
}

// A map of 10 x 10 blocks of 10 pixels, each block its own colour index.
CMapPicture BlockMap()
{
    CMapPicture map;
    map.Width = map.Height = 100;
    map.Pixels.resize(100 * 100);
    for (int r = 0; r < 100; ++r)
        for (int c = 0; c < 100; ++c)
            map.Pixels[static_cast<size_t>(r * 100 + c)] = static_cast<uint8_t>(r / 10 * 10 + c / 10);
    map.Palette.resize(3 * 256);
    for (int i = 0; i < 100; ++i) {
        map.Palette[3 * i] = static_cast<uint8_t>(i * 2);
        map.Palette[3 * i + 1] = static_cast<uint8_t>(100 + i);
        map.Palette[3 * i + 2] = static_cast<uint8_t>(50);
    }
    map.ColourCount = 100;
    AddDrawingColours(map.Palette.data(), map.ColourCount);
    map.Palette.resize(static_cast<size_t>(map.ColourCount) * 3);
    return map;
}

TEST(Scene3d, MapIsResampledOntoTheGround)
{
    CConsolePrompt prompt(false);
    CTvexDoc doc(prompt);
    SetTrack(doc, Flight());
    C3dViewState state;
    C3dScene scene;
    PrepareScene(doc, state, scene);
    state.Turn(0.4);
    const CMapPicture map = BlockMap();
    // The picture covers the ground square: column 0 at its west edge, row 0 at its north edge.
    CMapCalibration cal;
    std::string error;
    const double west = scene.Longitude(0), east = scene.Longitude(scene.SceneSize);
    const double south = scene.Latitude(0), north = scene.Latitude(scene.SceneSize);
    const std::string text = "[REFERENCE]\n1 = 0, 0, " + std::to_string(west) + ", " + std::to_string(north) +
                             "\n2 = 100, 0, " + std::to_string(east) + ", " + std::to_string(north) +
                             "\n3 = 0, 100, " + std::to_string(west) + ", " + std::to_string(south) + "\n";
    ASSERT_TRUE(ParseMapCalibration(text, cal, error)) << error;
    CRenderedMap rendered;
    ASSERT_TRUE(RenderMap(map, cal, scene, state, 1200, 800, 1.0, true, rendered));
    const C3dProjection projection(scene, state, QRect(0, 0, 1200, 800), 1.0, false);
    int checked = 0;
    for (int bc = 0; bc < 10; ++bc)
        for (int br = 0; br < 10; ++br) {
            // The middle of block (bc, br) on the ground, then on the screen.
            const double x = (bc * 10 + 5) * scene.SceneSize / 100.0, y = scene.SceneSize - (br * 10 + 5) * scene.SceneSize / 100.0;
            const QPoint p = projection.Project(x, y, 0) - rendered.Position;
            ASSERT_TRUE(rendered.Image.rect().contains(p));
            const int index = rendered.Image.pixelIndex(p);
            // Grid lines are drawn on top; a block centre is never on one of them.
            EXPECT_EQ(index, br * 10 + bc) << bc << "," << br;
            ++checked;
        }
    EXPECT_EQ(checked, 100);

    // Abandoned at once: no rendering.
    std::atomic<bool> abandon{true};
    EXPECT_FALSE(RenderMap(map, cal, scene, state, 1200, 800, 1.0, true, rendered, &abandon));
}

// The exported 3D picture of a fixed flight over a fixed map, through the real program,
// against the reference picture committed beside the fixtures. Text is drawn with whatever
// font the machine has, so a small share of pixels may differ.
TEST(Scene3d, ExportMatchesTheReferencePicture)
{
    CTempDir dir;
    CConsolePrompt prompt(false);
    {
        CTvexDoc doc(prompt);
        BuildRecord(doc, 10, 1, true, 0, 3, [](int, uint16_t* words) { words[0] = 512; words[1] = 0; });
        SetTrack(doc, Flight());
        ASSERT_TRUE(doc.OnSaveDocument(dir.File("flight.tvx")));
    }
    // The map spans a little more than the track's box.
    std::ofstream(dir.File("map.mcf")) << "[REFERENCE]\n"
                                       << "1 = 0, 0, " << kLon0 - 150 / kMetresPerDegLon << ", " << kLat0 + 400 / kMetresPerDegLat
                                       << "\n2 = 61, 0, " << kLon0 + 500 / kMetresPerDegLon << ", " << kLat0 + 400 / kMetresPerDegLat
                                       << "\n3 = 0, 47, " << kLon0 - 150 / kMetresPerDegLon << ", " << kLat0 - 150 / kMetresPerDegLat << "\n";
    const std::string out = dir.File("scene.gif");
    const ProgramResult r = RunProgram(std::string(TVEX_BINARY_DIR) + "/cli/tvex",
                                       {"picture3d", dir.File("flight.tvx"), out, "--map", MapFixture("photo-24.bmp"),
                                        "--calibration", dir.File("map.mcf"), "--turn", "20", "--eye", "35", "--zoom",
                                        "1.2", "--width-px", "480", "--height-px", "320", "--dpi", "96"});
    ASSERT_EQ(r.status, 0) << r.err;
    // TVEX_KEEP_SCENE=PATH keeps the picture made (how the reference was made, after looking at it).
    if (std::getenv("TVEX_KEEP_SCENE"))
        std::filesystem::copy_file(out, std::getenv("TVEX_KEEP_SCENE"), std::filesystem::copy_options::overwrite_existing);
    CMapPicture made, reference;
    std::string error;
    ASSERT_TRUE(LoadMapImage(out, made, error)) << error;
    ASSERT_TRUE(LoadMapImage(MapFixture("scene3d-reference.gif"), reference, error)) << error;
    ASSERT_EQ(made.Width, reference.Width);
    ASSERT_EQ(made.Height, reference.Height);
    size_t differing = 0;
    for (size_t i = 0; i < made.Pixels.size(); ++i)
        for (int c = 0; c < 3; ++c)
            if (std::abs(made.Palette[3 * made.Pixels[i] + c] - reference.Palette[3 * reference.Pixels[i] + c]) > 24) {
                ++differing;
                break;
            }
    EXPECT_LT(differing, made.Pixels.size() / 100) << differing << " pixels differ";
}
} // namespace

#include "map3d/MapRenderThread.h"

#include <condition_variable>
#include <mutex>

namespace {
// A paint arriving while the map is being rendered stops the render thread, which renders
// once more for the union of both areas and hands over only that picture.
TEST(MapRenderThread, ARequestDuringARenderAbandonsItAndRendersTheUnionOnce)
{
    CConsolePrompt prompt(false);
    CTvexDoc doc(prompt);
    SetTrack(doc, Flight());
    CMapRenderThread::Job job;
    PrepareScene(doc, job.State, job.Scene);
    auto map = std::make_shared<CMapPicture>(BlockMap());
    job.Map = map;
    std::string error;
    ASSERT_TRUE(ParseMapCalibration("[REFERENCE]\n1 = 0, 0, 5.0, 52.01\n2 = 100, 0, 5.01, 52.01\n3 = 0, 100, 5.0, 52.0\n",
                                    job.Calibration, error));
    job.Width = 800;
    job.Height = 600;

    std::mutex mutex;
    std::condition_variable changed;
    bool started = false, release = false;
    std::vector<uint64_t> delivered;
    CMapRenderThread thread([&](uint64_t generation, const CRenderedMap& rendered) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!rendered.Image.isNull())
            delivered.push_back(generation);
        changed.notify_all();
    });
    thread.SetPassHook([&](int pass) {
        std::unique_lock<std::mutex> lock(mutex);
        if (pass == 1) {
            started = true;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
        }
    });
    job.Generation = 1;
    thread.Request(job, QRect(0, 0, 100, 100));
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return started; }));
    }
    job.Generation = 2;
    job.State.Turn(0.3);
    thread.Request(job, QRect(300, 200, 50, 40));
    {
        std::unique_lock<std::mutex> lock(mutex);
        release = true;
        changed.notify_all();
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return !delivered.empty(); }));
    }
    EXPECT_EQ(delivered, std::vector<uint64_t>{2});
    const CMapRenderThread::Counts counts = thread.PassCounts();
    EXPECT_EQ(counts.finished, 1);
    EXPECT_EQ(counts.abandoned, 1);
    EXPECT_EQ(counts.lastArea, QRect(0, 0, 350, 240));
}
} // namespace
