// The 3D view's costs with a 4096 x 4096 map and a 10,000-point track at 1920 x 1080: the
// cheap paint (white, grid, track, labels), a full perspective rendering of the map, and the
// loading of a JPEG map against djpeg decoding the same file (as a separate program, in the
// same run, output to /dev/null).
//   bench_map3d [repeats] [work folder]

#include "map3d/MapCalibration.h"
#include "map3d/MapImage.h"
#include "map3d/Scene3d.h"
#include "record/Prompt.h"
#include "record/TvexDoc.h"

#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
// Answers every message with Ok and prints nothing, so a prompt raised while the document is built
// cannot stop the run.
class CQuietPrompt : public IPrompt {
public:
    PromptAnswer Message(std::string_view, std::string_view, PromptIcon, PromptButtons, int) override
    {
        return PromptAnswer::Ok;
    }
};

double Ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Runs f repeats times and returns the middle of the sorted times; with the default 9 runs that is
// index 4, the fifth fastest, and with an even count it is the upper of the two middle values.
// repeats must be at least 1, or times[0] would read an empty vector.
template <typename F>
double Median(int repeats, F f)
{
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        times.push_back(Ms(std::chrono::steady_clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A map-like picture: smooth fields, roads and noise, written as PPM.
bool WriteMapPpm(const std::string& path, int size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // Binary PPM: a text header of magic, width, height and maximum value, then size rows of size
    // RGB triples.
    std::fprintf(f, "P6\n%d %d\n255\n", size, size);
    std::vector<unsigned char> row(static_cast<size_t>(size) * 3);
    unsigned seed = 12345;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Linear congruential step; unsigned arithmetic wraps modulo 2^32, so the same picture
            // comes out on every run, and bits 16 to 19 give noise from 0 to 15.
            seed = seed * 1103515245 + 12345;
            const int noise = static_cast<int>((seed >> 16) & 15);
            // The fields stay inside 0..255 before the clamp, e.g. r lies between 60 and 195, so
            // the clamp only guards the byte conversion.
            int r = static_cast<int>(120 + 60 * std::sin(x / 300.0) + noise);
            int g = static_cast<int>(150 + 50 * std::cos(y / 250.0) + noise);
            int b = static_cast<int>(90 + 40 * std::sin((x + y) / 500.0) + noise);
            // Vertical stripes 6 pixels wide every 512 columns, plus diagonal bands 5 pixels wide
            // where x + y falls within 5 of a multiple of 900.
            if (x % 512 < 6 || (x + y) % 900 < 5)
                r = g = b = 240; // roads
            row[3 * x] = static_cast<unsigned char>(std::clamp(r, 0, 255));
            row[3 * x + 1] = static_cast<unsigned char>(std::clamp(g, 0, 255));
            row[3 * x + 2] = static_cast<unsigned char>(std::clamp(b, 0, 255));
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    // fclose flushes the buffered rows, so its result decides success.
    return std::fclose(f) == 0;
}
} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // Clamped to at least 1, so Median always has a time to return.
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const std::string work = argc > 2 ? argv[2] : "/tmp";
    const int width = 1920, height = 1080, dpi = 96;

    // The track: 10,000 points of a flight drifting over 1.5 km.
    CQuietPrompt prompt;
    CTvexDoc doc(prompt);
    const int points = 10000;
    // The points are allocated first; SetGpsPoint then fills them by index.
    doc.AllocateGpsPoints(points);
    for (int i = 0; i < points; ++i) {
        const double t = double(i) / points;
        GpsPoint p;
        p.Latitude = 52.0 + 0.01 * t + 0.0005 * std::sin(t * 40);
        p.Longitude = 5.0 + 0.015 * t * t;
        // An arc from 30 at both ends to 1230 at the middle of the track.
        p.Altitude = 30 + static_cast<int>(1200 * std::sin(t * M_PI));
        // The inputs step through four states, switching at 1 %, 10 % and 50 % of the track.
        p.Gpio = t < 0.01 ? 0 : t < 0.1 ? 1 : t < 0.5 ? 2 : 3;
        doc.SetGpsPoint(i, p);
    }
    C3dViewState state;
    C3dScene scene;
    // The scene is built from the finished track, and only then is the view turned.
    PrepareScene(doc, state, scene);
    state.Turn(0.3);

    // The map: 4096 x 4096 over the square.
    const std::string ppm = work + "/bench-map3d.ppm", jpg = work + "/bench-map3d.jpg";
    // cjpeg runs only if the PPM was written; a failure of either step ends the bench with status
    // 1.
    if (!WriteMapPpm(ppm, 4096) ||
        std::system(("cjpeg -quality 85 -outfile '" + jpg + "' '" + ppm + "'").c_str()) != 0) {
        std::fprintf(stderr, "could not make the JPEG map (cjpeg from libjpeg-turbo-progs)\n");
        return 1;
    }
    std::remove(ppm.c_str());

    CMapPicture map;
    std::string error;
    const double load = Median(repeats, [&] {
        if (!LoadMapImage(jpg, map, error))
            std::fprintf(stderr, "%s\n", error.c_str());
    });
    // Each djpeg run includes starting a process, and that cost lands in this median as well.
    const double djpeg = Median(repeats, [&] {
        if (std::system(("djpeg -outfile /dev/null '" + jpg + "'").c_str()) != 0)
            std::fprintf(stderr, "djpeg failed\n");
    });
    std::remove(jpg.c_str());

    CMapCalibration calibration;
    // The scene square's corners in degrees: Longitude(0) and Latitude(0) are its west and south
    // edges, SceneSize its east and north.
    const double west = scene.Longitude(0), east = scene.Longitude(scene.SceneSize);
    const double south = scene.Latitude(0), north = scene.Latitude(scene.SceneSize);
    char text[512];
    // Three reference points tie the map's pixel corners to the scene's corners, with pixel y
    // growing southward: (0, 0) is north-west, (4096, 0) north-east and (0, 4096) south-west, so
    // the whole 4096 map spans the scene square.
    std::snprintf(text, sizeof text, "[REFERENCE]\n1 = 0, 0, %.9f, %.9f\n2 = 4096, 0, %.9f, %.9f\n3 = 0, 4096, %.9f, %.9f\n",
                  west, north, east, north, west, south);
    if (!ParseMapCalibration(text, calibration, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    QImage screen(width, height, QImage::Format_RGB32);
    const QRect rect(0, 0, width, height);
    const double cheap = Median(repeats, [&] {
        QPainter painter(&screen);
        painter.fillRect(rect, Qt::white);
        const C3dProjection projection(scene, state, rect, 1.0);
        DrawGroundGrid(painter, projection, scene, dpi);
        DrawTrack(painter, projection, scene, state, dpi, 1.0, rect);
        DrawGridLabel(painter, rect, scene, dpi, 1.0);
    });
    CRenderedMap rendered;
    bool renderedOk = true;
    const double full = Median(repeats, [&] {
        rendered = CRenderedMap(); // a new picture each time: the whole map is resampled
        // RenderMap comes first in the && so it runs every time, and one failed run keeps
        // renderedOk false for the rest.
        renderedOk = RenderMap(map, calibration, scene, state, width, height, 1.0, false, rendered) && renderedOk;
    });
    // How much of the screen the map covers, so the time can be judged against the work done.
    long long covered = 0;
    // Pixels with zero alpha are left transparent, outside the map, so only the opaque ones count.
    for (int y = 0; y < rendered.Image.height(); ++y)
        for (int x = 0; x < rendered.Image.width(); ++x)
            covered += qAlpha(rendered.Image.pixel(x, y)) != 0;
    // Zoomed in until the ground fills the screen: every pixel is resampled.
    C3dViewState zoomed = state;
    // Only the copy is zoomed; state stays as it was for the paint with the rendered map below.
    zoomed.Zoom = 3.0;
    CRenderedMap filled;
    const double fullZoomed = Median(repeats, [&] {
        filled = CRenderedMap();
        RenderMap(map, calibration, scene, zoomed, width, height, 1.0, false, filled);
    });
    const double paintWithMap = Median(repeats, [&] {
        QPainter painter(&screen);
        painter.fillRect(rect, Qt::white);
        const C3dProjection projection(scene, state, rect, 1.0);
        // The stored picture's position is shifted by the projection's offset, so the map is drawn
        // without being resampled again.
        painter.drawImage(rendered.Position + QPoint(projection.Dx(), projection.Dy()), rendered.Image);
        DrawTrack(painter, projection, scene, state, dpi, 1.0, rect);
        DrawGridLabel(painter, rect, scene, dpi, 1.0);
    });

    std::printf("map 4096 x 4096 (%d colours), track %d points, screen %d x %d, medians of %d\n", map.ColourCount,
                points, width, height, repeats);
    std::printf("cheap paint (grid, track, labels)     %8.2f ms  (goal < 16)\n", cheap);
    std::printf("paint with the rendered map            %8.2f ms\n", paintWithMap);
    std::printf("full map rendering                     %8.2f ms  (goal < 150)%s\n", full,
                renderedOk ? "" : "  FAILED");
    std::printf("  map picture %d x %d at (%d, %d), %lld map pixels drawn (%.0f %% of the screen)\n",
                rendered.Image.width(), rendered.Image.height(), rendered.Position.x(), rendered.Position.y(), covered,
                100.0 * covered / (double(width) * height));
    std::printf("full map rendering zoomed 3x           %8.2f ms  (map picture %d x %d)\n", fullZoomed,
                filled.Image.width(), filled.Image.height());
    std::printf("JPEG map load                          %8.2f ms\n", load);
    std::printf("djpeg decode of the same file          %8.2f ms\n", djpeg);
    // A ratio of 2.5 means loading took two and a half times as long as djpeg's decode.
    std::printf("load / djpeg                           %8.2f     (goal <= 2.5)\n", load / djpeg);
    return 0;
}
