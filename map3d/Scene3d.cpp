// The 3D scene: preparation from the GPS points, projection, and drawing.

#include "map3d/Scene3d.h"

#include "record/GpsRecords.h"
#include "record/TvexDoc.h"
#include "views/ImageWriter.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
constexpr double kTwoPi = 6.28318530718;
constexpr double kFeet = 3.280839895013123;

// v + 0.5 truncated toward zero.
int Round(double v) { return static_cast<int>(v + 0.5); }

// A null pointer means the work cannot be abandoned.
bool Abandoned(const std::atomic<bool>* abandon)
{
    return abandon && abandon->load(std::memory_order_relaxed);
}

// Distance between two earth-centred positions of the same height. 64-bit arithmetic: 32 bits
// overflow for tracks wider than about 46 km.
double EcefDistance(double lat1, double lon1, double lat2, double lon2)
{
    int x1, y1, z1, x2, y2, z2;
    GeodeticToEcef(lat1, lon1, 0, x1, y1, z1);
    GeodeticToEcef(lat2, lon2, 0, x2, y2, z2);
    // The differences are widened before squaring, so the products cannot overflow 32 bits.
    const int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1, dz = int64_t(z2) - z1;
    return std::sqrt(static_cast<double>(dx * dx + dy * dy + dz * dz));
}
} // namespace

// With the defaults D=500, H=333 the length is about 600.7, so EyeCos is about 0.832. A zero
// length gives 1.
void C3dViewState::RecomputeEyeCos()
{
    const double d = EyeDistance, hgt = EyeHeight;
    const double length = std::sqrt(d * d + hgt * hgt);
    EyeCos = length > 0 ? d / length : 1.0;
}

void C3dViewState::ViewAll()
{
    // This is integer arithmetic: with EyeDistance 500 it gives 2000 / 6 = 333.
    EyeHeight = EyeDistance * 4 / 6;
    Rotation = 0.0;
    RotSin = 0.0;
    RotCos = 1.0;
    Zoom = 1.0;
    PanX = 0.0;
    PanY = -0.025;
    RecomputeEyeCos();
}

void C3dViewState::Turn(double radians)
{
    Rotation += radians;
    // Any multiple of 2 pi is folded back, so 6.0 + 0.5 becomes about 0.217.
    while (Rotation >= kTwoPi)
        Rotation -= kTwoPi;
    while (Rotation < 0)
        Rotation += kTwoPi;
    RotSin = std::sin(Rotation);
    RotCos = std::cos(Rotation);
}

bool PrepareScene(CTvexDoc& doc, C3dViewState& state, C3dScene& scene)
{
    // Copies are taken before anything changes, so the return value can compare the eye and the
    // ground scale with what they were.
    const C3dViewState old = state;
    const C3dScene oldScene = scene;
    scene.Points.clear();
    scene.AltitudeFactor = doc.GetAltitudeFactor();
    scene.AltitudeUnit = doc.GetAltitudeUnit();
    // Any altitude factor other than 1.0 selects a grid in feet.
    scene.GridInFeet = scene.AltitudeFactor != 1.0;
    const int count = doc.GetGpsCount();
    double extentLat = 0, extentLon = 0;
    if (count <= 0) {
        scene.MinLatitude = scene.MinLongitude = 0;
        scene.MetresPerDegLat = scene.MetresPerDegLon = 0;
        scene.SceneSize = 0;
        scene.GridSpacing = 50;
        // With no points the grid is in feet whatever the factor, and the square has size 0, which
        // makes the projection and RenderMap give up.
        scene.GridInFeet = true;
        scene.OffsetX = scene.OffsetY = 0;
        scene.TrackGroundAltitude = 0;
    } else {
        const GpsPoint first = *doc.GetGpsPoint(0);
        double minLat = first.Latitude, maxLat = first.Latitude, minLon = first.Longitude, maxLon = first.Longitude;
        scene.TrackGroundAltitude = first.Altitude;
        GpsPoint distinct = first;
        for (int i = 0; i < count; ++i) {
            const GpsPoint& p = *doc.GetGpsPoint(i);
            // Point 0 seeds the box. Later points extend it only when they differ from the last
            // distinct point; a repeat of that point is already inside.
            if (i > 0 && (p.Altitude != distinct.Altitude || p.Latitude != distinct.Latitude ||
                          p.Longitude != distinct.Longitude)) {
                minLat = std::min(minLat, p.Latitude);
                maxLat = std::max(maxLat, p.Latitude);
                minLon = std::min(minLon, p.Longitude);
                maxLon = std::max(maxLon, p.Longitude);
                distinct = p;
            }
            // The ground reference is the altitude of the last point with gpio 0, or of the first
            // point when none has it.
            if (p.Gpio == 0)
                scene.TrackGroundAltitude = p.Altitude;
        }
        // A track along one meridian or parallel has no extent to divide by: the scale is
        // taken over a small step instead, so the view still comes up.
        const double midLat = (minLat + maxLat) / 2, midLon = (minLon + maxLon) / 2;
        const double spanLon = std::max(maxLon - minLon, 1e-4), spanLat = std::max(maxLat - minLat, 1e-4);
        scene.MetresPerDegLon = EcefDistance(midLat, minLon, midLat, minLon + spanLon) / spanLon;
        scene.MetresPerDegLat = EcefDistance(minLat, midLon, minLat + spanLat, midLon) / spanLat;
        extentLon = (maxLon - minLon) * scene.MetresPerDegLon;
        extentLat = (maxLat - minLat) * scene.MetresPerDegLat;
        scene.MinLatitude = minLat;
        scene.MinLongitude = minLon;
        // The square's side is the diagonal of the extent rounded up to whole metres, at least
        // 500.
        int size = static_cast<int>(std::sqrt(extentLat * extentLat + extentLon * extentLon) + 0.999999);
        size = std::max(size, 500);
        if (!scene.GridInFeet) {
            // The spacing is a twenty-fifth of the side rounded up to hundreds, and the side is a
            // multiple of it: size 3100 gives 124, so spacing 200 and size 3200.
            scene.GridSpacing = ((size / 25 + 99) / 100) * 100;
            size = (size + scene.GridSpacing - 1) / scene.GridSpacing * scene.GridSpacing;
        } else {
            // Size 500 gives 1640 ft, so spacing (65 + 299) / 300 * 300 = 300 ft. The side becomes
            // 1800 ft, which is Round(548.64) = 549 m.
            int sizeFt = Round(size * kFeet);
            scene.GridSpacing = ((sizeFt / 25 + 299) / 300) * 300;
            sizeFt = (sizeFt + scene.GridSpacing - 1) / scene.GridSpacing * scene.GridSpacing;
            size = Round(sizeFt * 0.3048);
        }
        scene.SceneSize = size;
        // These offsets centre the track's extent in the square.
        scene.OffsetX = (size - static_cast<int>(extentLon)) / 2;
        scene.OffsetY = (size - static_cast<int>(extentLat)) / 2;
        const GpsPoint* previous = nullptr;
        for (int i = 0; i < count; ++i) {
            const GpsPoint& p = *doc.GetGpsPoint(i);
            C3dScene::Point q;
            q.x = Round((p.Longitude - minLon) * scene.MetresPerDegLon) + scene.OffsetX;
            q.y = Round((p.Latitude - minLat) * scene.MetresPerDegLat) + scene.OffsetY;
            // The height is relative to TrackGroundAltitude, so points below it get a negative z.
            q.z = p.Altitude - scene.TrackGroundAltitude;
            q.gpio = p.Gpio;
            // Unlike the box above, a repeat is judged against the immediately preceding point
            // only.
            q.repeat = previous && previous->Altitude == p.Altitude && previous->Latitude == p.Latitude &&
                       previous->Longitude == p.Longitude;
            scene.Points.push_back(q);
            previous = &p;
        }
        // The eye keeps its H/D ratio. With D 500, H 333 and size 3200 it gets H 333 * 3200 / 1000
        // = 1065 and D 1600. The product is taken in 64 bits.
        state.EyeHeight = static_cast<int>(static_cast<int64_t>(state.EyeHeight) * size / (2 * state.EyeDistance));
        state.EyeDistance = size / 2;
        state.RecomputeEyeCos();
    }
    // Only the eye and the ground scale are compared; a change in the points alone returns false.
    return old.EyeDistance != state.EyeDistance || old.EyeHeight != state.EyeHeight || old.EyeCos != state.EyeCos ||
           oldScene.MinLatitude != scene.MinLatitude || oldScene.MinLongitude != scene.MinLongitude ||
           oldScene.MetresPerDegLat != scene.MetresPerDegLat || oldScene.MetresPerDegLon != scene.MetresPerDegLon;
}

// h is the centre of the square, about which the view turns. s is pixels per metre: width 1000,
// zoom 1 and size 3200 give 0.3125. An empty scene gets 0.
C3dProjection::C3dProjection(const C3dScene& scene, const C3dViewState& state, const QRect& rect, double aspect,
                             bool offsets)
    : Scene(scene), State(state), left(rect.left()), bottom(rect.bottom()), dx(0), dy(0), h(scene.SceneSize / 2),
      s(scene.SceneSize > 0 ? rect.width() * state.Zoom / scene.SceneSize : 0.0), a(aspect)
{
    if (offsets) {
        dx = PanDx(state, rect.width());
        dy = PanDy(state, rect.width());
    }
}

int C3dProjection::PanDx(const C3dViewState& state, int width)
{
    // The zoomed picture is kept centred: width 1000 at zoom 2 shifts by (1 - 2) * 500 = -500,
    // plus the pan. The default PanY of -0.025 at width 1000 is -25, which Project adds to the
    // bottom, moving the scene up 25 pixels.
    return static_cast<int>((1 - state.Zoom) * (width / 2) + width * state.PanX);
}

int C3dProjection::PanDy(const C3dViewState& state, int width)
{
    return static_cast<int>(width * state.PanY);
}

// The point is turned about the centre, then its depth yr is scaled by EyeCos and divided by D +
// yr for the perspective. With D 1600, size 3200 and no turn, the corner (0,0,0) gives xr = yr = 0
// and so lands at (left + dx, bottom + dy). Screen x also shifts right with depth.
QPoint C3dProjection::Project(double x, double y, double z) const
{
    const double D = State.EyeDistance, H = State.EyeHeight, f = State.EyeCos;
    const double u = x - h, v = y - h;
    const double xr = u * State.RotCos - v * State.RotSin + h;
    const double yr = f * (u * State.RotSin + v * State.RotCos + h);
    const double e = D + yr;
    const double k = e != 0 ? s / e : 0.0;
    const double sx = (xr + yr) * D * k + 0.5, sy = ((H - z) * yr + e * z) * k * a + 0.5;
    // Points behind the eye project far away; keep them within what a painter can take.
    const double limit = 1e7;
    return QPoint(left + dx + static_cast<int>(std::clamp(sx, -limit, limit)),
                  bottom + dy - static_cast<int>(std::clamp(sy, -limit, limit)));
}

// This inverts Project at height z: it solves the screen y for the depth yr, then the screen x for
// xr, undoes the EyeCos scaling and turns back. It ignores Project's rounding.
void C3dProjection::Unproject(double sx, double sy, double z, double& x, double& y) const
{
    const double D = State.EyeDistance, H = State.EyeHeight, f = State.EyeCos;
    const double q = (sy - dy - bottom) / (s * a);
    const double yr = D / ((q + z) / (H - z) + 1) - D;
    const double xr = (sx - dx - left) * (D + yr) / (D * s) - yr;
    const double r = yr / f;
    x = (xr - h) * State.RotCos + (r - h) * State.RotSin + h;
    y = (r - h) * State.RotCos - (xr - h) * State.RotSin + h;
}

namespace {
// Calls line(x1, y1, x2, y2) for every grid line of the ground, first along x, then along y.
template <typename Line>
void ForEachGridLine(const C3dScene& scene, Line line)
{
    if (scene.GridSpacing <= 0 || scene.SceneSize <= 0)
        return;
    // The limit is the side in grid units plus half a spacing. For size 549 with a feet grid: 1801
    // + 150 = 1951, giving lines at 0, 300, ..., 1800 ft in each direction.
    const int limit = (scene.GridInFeet ? Round(scene.SceneSize * kFeet) : scene.SceneSize) + scene.GridSpacing / 2;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < limit; i += scene.GridSpacing) {
            const double d = scene.GridInFeet ? i * 0.3048 : i;
            if (pass == 0)
                line(0.0, d, double(scene.SceneSize), d);
            else
                line(d, 0.0, d, double(scene.SceneSize));
        }
}

QFont LabelFont(int dpi, double aspect)
{
    QFont font("Arial");
    font.setStyleHint(QFont::SansSerif);
    // An 8-point size at dpi, scaled by aspect: dpi 96 and aspect 1 give (768 + 36) / 72, which
    // truncates to 11 pixels.
    font.setPixelSize(std::max(1, static_cast<int>((dpi * aspect * 8 + 36) / 72)));
    return font;
}
} // namespace

// For gpio 0,0,3,3,15,3,5 the markers fall at 2 and 6: index 5 repeats the marked 3. The only
// label is at 6, because index 2 follows 0 and index 5 follows 15.
CPhaseEvents FindPhaseEvents(const C3dScene& scene)
{
    CPhaseEvents events;
    int marked = 0;
    for (size_t i = 0; i < scene.Points.size(); ++i) {
        const int gpio = scene.Points[i].gpio, before = i > 0 ? scene.Points[i - 1].gpio : 0;
        if (gpio != marked && gpio != 15) {
            marked = gpio;
            events.Markers.push_back(i);
        }
        if (gpio != before && gpio != 15 && before != 0 && before != 15)
            events.Labels.push_back(i);
    }
    return events;
}

std::string GridLabelText(const C3dScene& scene)
{
    char text[64];
    // The yard count uses integer division: 300 ft gives 100 yd.
    if (scene.GridInFeet)
        std::snprintf(text, sizeof text, " Grid: %d ft / %d yd ", scene.GridSpacing, scene.GridSpacing / 3);
    else
        std::snprintf(text, sizeof text, " Grid: %d m ", scene.GridSpacing);
    return text;
}

void DrawGroundGrid(QPainter& painter, const C3dProjection& projection, const C3dScene& scene, int dpi)
{
    // The pen is one pixel wide per 100 dpi, and at least one.
    painter.setPen(QPen(Qt::black, std::max(1, dpi / 100)));
    ForEachGridLine(scene, [&](double x1, double y1, double x2, double y2) {
        painter.drawLine(projection.Project(x1, y1, 0), projection.Project(x2, y2, 0));
    });
}

void DrawGridLabel(QPainter& painter, const QRect& rect, const C3dScene& scene, int dpi, double aspect)
{
    const QFont font = LabelFont(dpi, aspect);
    const QFontMetrics metrics(font);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QString label = QString::fromStdString(GridLabelText(scene));
    // The label is right-aligned, inset dpi/20 from the right and dpi/40 from the bottom. Its
    // baseline is raised by the descent so descenders stay inside.
    const int right = rect.right() + 1 - dpi / 20, bottom = rect.bottom() + 1 - dpi / 40;
    painter.drawText(QPoint(right - metrics.horizontalAdvance(label), bottom - metrics.descent()), label);
}

bool DrawTrack(QPainter& painter, const C3dProjection& projection, const C3dScene& scene, const C3dViewState& state,
               int dpi, double aspect, const QRect& clip, const std::atomic<bool>* abandon)
{
    const auto& points = scene.Points;
    // An empty track counts as completely drawn.
    if (points.empty())
        return true;
    const int w = std::max(1, dpi / 100);
    const QPen black(Qt::black, w), grey(QColor(192, 192, 192), w), blue(QColor(0, 0, 255), 2 * w),
        red(QColor(255, 0, 0), 2 * w);
    const int rx = dpi / 24, ry = static_cast<int>(dpi * aspect / 24);
    auto marker = [&](QPoint at, const QPen& restore) {
        painter.setPen(black);
        painter.setBrush(Qt::black);
        painter.drawEllipse(at, rx, ry);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(restore);
    };
    const CPhaseEvents events = state.ShowFlightPhase ? FindPhaseEvents(scene) : CPhaseEvents();
    // Drop lines are at least a twenty-fifth of the side apart on the ground. The distance is
    // compared squared, in 64 bits.
    const int64_t dropSpacing = scene.SceneSize / 25;
    const double tickStep = scene.GridInFeet ? scene.GridSpacing * 0.3048 : scene.GridSpacing;

    // The shadow on the ground with the drop lines, and the markers there.
    painter.setPen(blue);
    // The shadow pass comes first. Both passes walk the same Markers list, and nextMarker is reset
    // before the second.
    QPoint last = projection.Project(points[0].x, points[0].y, 0);
    int dropX = points[0].x, dropY = points[0].y;
    size_t nextMarker = 0, nextLabel = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        if (Abandoned(abandon))
            return false;
        const auto& p = points[i];
        // A repeated position is not drawn again, but its markers still go at the last drawn
        // position.
        if (!p.repeat || i == 0) {
            const QPoint here = projection.Project(p.x, p.y, 0);
            // Shadow segments are skipped unless an end is inside clip; the airborne track below
            // is not clipped this way.
            if (i > 0 && (clip.contains(last) || clip.contains(here)))
                painter.drawLine(last, here);
            last = here;
            const int64_t ddx = p.x - dropX, ddy = p.y - dropY;
            if (i > 0 && ddx * ddx + ddy * ddy >= dropSpacing * dropSpacing) {
                dropX = p.x;
                dropY = p.y;
                painter.setPen(grey);
                // Ticks go every grid spacing up to the point's height: 300 ft is 91.44 m, so z
                // 200 gets ticks at 91.44 and 182.88. The tickStep test stops the loop when the
                // spacing is 0.
                for (double t = tickStep; tickStep > 0 && t < p.z; t += tickStep) {
                    const QPoint tick = projection.Project(p.x, p.y, t);
                    painter.drawLine(tick.x() - 2 * w, tick.y(), tick.x() + 3 * w, tick.y());
                }
                painter.drawLine(projection.Project(p.x, p.y, p.z), here);
                painter.setPen(blue);
            }
        }
        // Markers ascend, so one index walking with i finds each of them once.
        if (nextMarker < events.Markers.size() && events.Markers[nextMarker] == i) {
            ++nextMarker;
            marker(last, blue);
        }
    }

    // The track in the air, its markers and the altitude labels.
    painter.setPen(red);
    const QFont font = LabelFont(dpi, aspect);
    const QFontMetrics metrics(font);
    painter.setFont(font);
    last = projection.Project(points[0].x, points[0].y, points[0].z);
    nextMarker = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        if (Abandoned(abandon))
            return false;
        const auto& p = points[i];
        if (!p.repeat || i == 0) {
            const QPoint here = projection.Project(p.x, p.y, p.z);
            if (i > 0)
                painter.drawLine(last, here);
            last = here;
        }
        if (nextMarker < events.Markers.size() && events.Markers[nextMarker] == i) {
            ++nextMarker;
            marker(last, red);
        }
        if (nextLabel < events.Labels.size() && events.Labels[nextLabel] == i) {
            ++nextLabel;
            char text[48];
            // The height is converted by AltitudeFactor and rounded with Round.
            std::snprintf(text, sizeof text, "%d %s", Round(p.z * scene.AltitudeFactor), scene.AltitudeUnit.c_str());
            painter.setPen(Qt::black);
            // drawText takes a baseline, so the ascent is added to put the text's top at `at`,
            // right of and above the point.
            const QPoint at(last.x() + dpi / 12, last.y() - static_cast<int>(dpi * aspect / 13));
            painter.drawText(QPoint(at.x(), at.y() + metrics.ascent()), QString::fromLatin1(text));
            painter.setPen(red);
        }
    }
    return true;
}

namespace {
// A line into the 8-bit picture, pixel by pixel along the longer axis, clipped to it.
void BitmapLine(QImage& image, QPoint from, QPoint to, uint8_t index)
{
    const int64_t dx = int64_t(to.x()) - from.x(), dy = int64_t(to.y()) - from.y();
    const int64_t steps = std::max(std::abs(dx), std::abs(dy));
    // A line of a projection far behind the eye has no business in the picture.
    if (steps > 4 * int64_t(image.width() + image.height()) + 64) {
        return;
    }
    for (int64_t i = 0; i <= steps; ++i) {
        // Each step is one pixel along the longer axis. Pixels outside the picture are skipped one
        // by one, so a partly visible line still draws.
        const int64_t x = from.x() + (steps ? dx * i / steps : 0), y = from.y() + (steps ? dy * i / steps : 0);
        if (x >= 0 && y >= 0 && x < image.width() && y < image.height())
            image.scanLine(static_cast<int>(y))[x] = index;
    }
}
} // namespace

bool RenderMap(const CMapPicture& map, const CMapCalibration& calibration, const C3dScene& scene,
               const C3dViewState& state, int width, int height, double aspect, bool gridOnTop, CRenderedMap& out,
               const std::atomic<bool>* abandon, const QRect& area)
{
    if (map.Empty() || scene.SceneSize <= 0 || width <= 0 || height <= 0)
        return false;
    const QRect rect(0, 0, width, height);
    // The pan is left out here; callers add Dx and Dy when placing the picture.
    const C3dProjection projection(scene, state, rect, aspect, false);
    const int size = scene.SceneSize;
    const QPoint corners[4] = {projection.Project(0, 0, 0), projection.Project(size, 0, 0),
                               projection.Project(size, size, 0), projection.Project(0, size, 0)};
    int minX = corners[0].x(), maxX = minX, minY = corners[0].y(), maxY = minY;
    for (const QPoint& c : corners) {
        minX = std::min(minX, c.x());
        maxX = std::max(maxX, c.x());
        minY = std::min(minY, c.y());
        maxY = std::max(maxY, c.y());
    }
    // Never larger than a few times the drawing area: beyond it nothing is seen.
    const int64_t bw = int64_t(maxX) - minX + 1, bh = int64_t(maxY) - minY + 1;
    // The picture is the bounding box of the square's four projected corners, capped at 2^28
    // pixels.
    if (bw <= 0 || bh <= 0 || bw * bh > int64_t(1) << 28)
        return false;
    const QPoint position(minX, minY);
    // A new picture (or one in another place) is resampled whole, whatever the area.
    bool whole = out.Position != QPoint(minX, minY);
    if (out.Image.width() != bw || out.Image.height() != bh || out.Image.format() != QImage::Format_Indexed8) {
        out.Image = QImage(static_cast<int>(bw), static_cast<int>(bh), QImage::Format_Indexed8);
        if (out.Image.isNull())
            return false;
        whole = true;
    }
    out.Position = position;
    QList<QRgb> table;
    // The palette holds three bytes per colour, in blue, green, red order.
    for (int i = 0; i < map.ColourCount; ++i) {
        const uint8_t* c = map.Palette.data() + 3 * i;
        table.push_back(qRgb(c[2], c[1], c[0]));
    }
    out.Image.setColorTable(table);
    const int white = FindPaletteColour(map, 255, 255, 255, 0), black = FindPaletteColour(map, 0, 0, 0, 1);

    // The rows to resample, in picture coordinates.
    QRect rows(0, 0, static_cast<int>(bw), static_cast<int>(bh));
    // area is in screen coordinates; it is moved into picture coordinates and cut to the picture.
    if (!area.isEmpty() && !whole)
        rows = rows.intersected(area.translated(-position));
    // The resampled rows are cleared to white first, so pixels outside the square or the map stay
    // white.
    for (int y = rows.top(); y <= rows.bottom(); ++y)
        std::fill_n(out.Image.scanLine(y) + rows.left(), rows.width(), static_cast<uint8_t>(white));
    // The grid is drawn over the whole picture, not just the rows. Drawn before the map, it is
    // hidden wherever map pixels land.
    auto grid = [&]() {
        ForEachGridLine(scene, [&](double x1, double y1, double x2, double y2) {
            BitmapLine(out.Image, projection.Project(x1, y1, 0) - position, projection.Project(x2, y2, 0) - position,
                       static_cast<uint8_t>(black));
        });
    };
    if (!gridOnTop)
        grid();

    for (int y = rows.top(); y <= rows.bottom(); ++y) {
        if (Abandoned(abandon))
            return false;
        // Where this row crosses the square's edges.
        const int sy = y + position.y();
        // The row's span inside the projected square comes from where the row crosses the square's
        // four edges. A horizontal edge on the row contributes both of its ends.
        double lo = 1e18, hi = -1e18;
        for (int e = 0; e < 4; ++e) {
            const QPoint p = corners[e], q = corners[(e + 1) % 4];
            if ((sy < p.y() && sy < q.y()) || (sy > p.y() && sy > q.y()))
                continue;
            if (p.y() == q.y()) {
                lo = std::min<double>(lo, std::min(p.x(), q.x()));
                hi = std::max<double>(hi, std::max(p.x(), q.x()));
            } else {
                const double x = p.x() + double(q.x() - p.x()) * (sy - p.y()) / (q.y() - p.y());
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
        }
        // Only whole pixels inside the span are kept, cut to the columns being resampled.
        int left = static_cast<int>(std::ceil(lo)) - position.x(), right = static_cast<int>(std::floor(hi)) - position.x();
        left = std::max(left, rows.left());
        right = std::min(right, rows.right());
        if (left > right)
            continue;
        // The two ends on the ground, then in the picture. A screen row is a line of constant
        // depth, so the picture pixel moves linearly between them.
        double gx, gy;
        projection.Unproject(left + position.x(), sy, 0, gx, gy);
        const double c0 = calibration.Column(scene.Longitude(gx), scene.Latitude(gy)) + 0.5;
        const double r0 = calibration.Row(scene.Longitude(gx), scene.Latitude(gy)) + 0.5;
        projection.Unproject(right + position.x(), sy, 0, gx, gy);
        const double c1 = calibration.Column(scene.Longitude(gx), scene.Latitude(gy)) + 0.5;
        const double r1 = calibration.Row(scene.Longitude(gx), scene.Latitude(gy)) + 0.5;
        // A row whose ends map to non-finite or huge map positions is left white.
        if (!std::isfinite(c0) || !std::isfinite(r0) || !std::isfinite(c1) || !std::isfinite(r1) ||
            std::max({std::abs(c0), std::abs(r0), std::abs(c1), std::abs(r1)}) > 1e9)
            continue;
        // 32.32 fixed point steps along the span.
        const int n = right - left;
        const int64_t one = int64_t(1) << 32;
        int64_t col = static_cast<int64_t>(c0 * one), row = static_cast<int64_t>(r0 * one);
        const int64_t dc = n ? static_cast<int64_t>((c1 - c0) * one) / n : 0;
        const int64_t dr = n ? static_cast<int64_t>((r1 - r0) * one) / n : 0;
        uint8_t* line = out.Image.scanLine(y);
        const uint8_t* pixels = map.Pixels.data();
        for (int x = left; x <= right; ++x, col += dc, row += dr) {
            // Positions before the map's first row or column are skipped, as are those past its
            // width or height below.
            if (col < 0 || row < 0)
                continue;
            const int64_t pc = col >> 32, pr = row >> 32;
            if (pc < map.Width && pr < map.Height)
                line[x] = pixels[pr * map.Width + pc];
        }
    }
    if (gridOnTop)
        grid();
    // A pass abandoned during its last row or the top grid still reports false.
    return !Abandoned(abandon);
}

QImage Render3dImage(CTvexDoc& doc, C3dViewState& state, const CMapPicture* map, const CMapCalibration* calibration,
                     bool gridOnTop, int width, int height, int dpi)
{
    C3dScene scene;
    // PrepareScene moves the caller's eye to fit this scene. Its result is not needed, because the
    // map is rendered afresh here.
    PrepareScene(doc, state, scene);
    // The map first: a picture that cannot hold it (its rendering at this size and zoom is
    // beyond what can be had) is not made at all, rather than made without the map.
    CRenderedMap rendered;
    const bool withMap = map && calibration && !map->Empty() && scene.SceneSize > 0;
    if (withMap && !RenderMap(*map, *calibration, scene, state, width, height, 1.0, gridOnTop, rendered))
        return QImage();
    QImage image = NewWhitePicture(width, height, dpi, 1LL << 28);
    if (image.isNull())
        return image;
    QPainter painter(&image);
    const QRect rect(0, 0, width, height);
    const C3dProjection projection(scene, state, rect, 1.0);
    if (withMap)
        painter.drawImage(rendered.Position + QPoint(projection.Dx(), projection.Dy()), rendered.Image);
    else
        DrawGroundGrid(painter, projection, scene, dpi);
    // The track is drawn after the map so it lies on top. No abandon flag is given, so it always
    // draws in full.
    DrawTrack(painter, projection, scene, state, dpi, 1.0, rect);
    DrawGridLabel(painter, rect, scene, dpi, 1.0);
    return image;
}
