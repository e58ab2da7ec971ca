#pragma once
// The 3D GPS scene: the track of the flight record over a square of ground seen obliquely
// from above, with its shadow, drop lines with height ticks, flight-phase markers and
// altitude labels, a ground grid with its spacing label and, optionally, a calibrated map
// picture draped over the ground square. Everything here draws through QPainter or into a
// QImage, so the screen, the printer and exported pictures share it, and it runs headless.
//
// Ground coordinates: x east, y north, z up, metres; the ground square is [0, SceneSize]
// in x and y.

#include "map3d/MapCalibration.h"
#include "map3d/MapImage.h"

#include <QImage>
#include <QPoint>
#include <QRect>

#include <atomic>
#include <string>
#include <vector>

class CTvexDoc;
class QPainter;

// How the scene is looked at; changed by the view's gestures, commands and keys.
struct C3dViewState {
    int EyeDistance = 500; // D
    int EyeHeight = 333;   // H
    double EyeCos = 0.0;   // D / sqrt(D^2 + H^2)
    double Rotation = 0.0; // radians in [0, 2 pi)
    double RotSin = 0.0, RotCos = 1.0;
    double Zoom = 1.0; // 0.1 .. 5.0
    double PanX = 0.0, PanY = -0.025;
    bool ShowFlightPhase = true;

    C3dViewState() { RecomputeEyeCos(); }
    void RecomputeEyeCos();
    // "View All": the eye at two thirds of its distance up, no turn, no zoom, no pan.
    void ViewAll();
    // Adds radians to the rotation, kept within [0, 2 pi).
    void Turn(double radians);
};

constexpr double kMinZoom = 0.1, kMaxZoom = 5.0;

// The track prepared for drawing: ground positions of the GPS points and the square.
struct C3dScene {
    struct Point {
        int x = 0, y = 0, z = 0; // ground position and height above ground, metres
        int gpio = 0;
        bool repeat = false; // same altitude, latitude and longitude as the point before
    };
    std::vector<Point> Points;
    double MinLatitude = 0.0, MinLongitude = 0.0;
    double MetresPerDegLat = 0.0, MetresPerDegLon = 0.0;
    int SceneSize = 0;
    int OffsetX = 0, OffsetY = 0;
    int GridSpacing = 50;
    bool GridInFeet = true;
    int TrackGroundAltitude = 0;
    double AltitudeFactor = 1.0;
    std::string AltitudeUnit = "m";

    double Longitude(double x) const { return (x - OffsetX) / MetresPerDegLon + MinLongitude; }
    double Latitude(double y) const { return (y - OffsetY) / MetresPerDegLat + MinLatitude; }
};

// Builds the scene from the record's GPS points and moves the eye with the size of the
// square (it keeps its angle). True when the map must be rendered again (the eye or the
// ground scale changed).
bool PrepareScene(CTvexDoc& doc, C3dViewState& state, C3dScene& scene);

// The perspective projection for one drawing rectangle.
class C3dProjection {
public:
    // offsets: include the pan offsets (false when rendering the map, which is placed later).
    C3dProjection(const C3dScene& scene, const C3dViewState& state, const QRect& rect, double aspect, bool offsets = true);
    QPoint Project(double x, double y, double z) const;
    // The ground point (x, y) at height z seen at screen point (sx, sy).
    void Unproject(double sx, double sy, double z, double& x, double& y) const;

    double Scale() const { return s; }
    int Dx() const { return dx; }
    int Dy() const { return dy; }
    // The pan offsets for a rectangle of this width.
    static int PanDx(const C3dViewState& state, int width);
    static int PanDy(const C3dViewState& state, int width);

private:
    const C3dScene& Scene;
    const C3dViewState& State;
    int left, bottom, dx, dy, h;
    double s, a;
};

// Where the flight phase changes: markers at each point whose phase differs from the last
// marked one (starting from 0) and is not 15; labels where it differs from the point before
// and that point's phase was neither 0 nor 15. Point indices in order.
struct CPhaseEvents {
    std::vector<size_t> Markers, Labels;
};
CPhaseEvents FindPhaseEvents(const C3dScene& scene);
// " Grid: 100 m " or " Grid: 300 ft / 100 yd ".
std::string GridLabelText(const C3dScene& scene);

void DrawGroundGrid(QPainter& painter, const C3dProjection& projection, const C3dScene& scene, int dpi);
void DrawGridLabel(QPainter& painter, const QRect& rect, const C3dScene& scene, int dpi, double aspect);
// The track, its shadow, drop lines and phase markers and labels. Stops at once when
// abandon (if given) becomes true; returns false then.
bool DrawTrack(QPainter& painter, const C3dProjection& projection, const C3dScene& scene, const C3dViewState& state,
               int dpi, double aspect, const QRect& clip, const std::atomic<bool>* abandon = nullptr);

// The map resampled in perspective onto the ground square: an 8-bit picture with the map's
// palette, and where its top left corner goes on the screen (before the pan offsets).
struct CRenderedMap {
    QImage Image;
    QPoint Position;
};
// Renders for a drawing area of width x height. area (in screen coordinates without pan
// offsets; empty: everything) limits the rows and columns resampled. False when abandoned
// or when no picture could be had.
bool RenderMap(const CMapPicture& map, const CMapCalibration& calibration, const C3dScene& scene,
               const C3dViewState& state, int width, int height, double aspect, bool gridOnTop, CRenderedMap& out,
               const std::atomic<bool>* abandon = nullptr, const QRect& area = QRect());

// The scene as exported: white, then the map (or the grid), the track and the grid label,
// at the given resolution. A null image when it cannot be allocated, or when the map is asked
// for and its rendering cannot be had (never a picture without it).
QImage Render3dImage(CTvexDoc& doc, C3dViewState& state, const CMapPicture* map, const CMapCalibration* calibration,
                     bool gridOnTop, int width, int height, int dpi);
