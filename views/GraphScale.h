#pragma once
// The coordinate model of the graph: plot rectangle, nice label steps, and the zoom and pan
// state with every operation that changes it. Plain arithmetic, shared by the screen view,
// printing and picture export, so that all three show the same layout.

#include <cstdint>
#include <vector>

class CTvexDoc;

// A rectangle with exclusive right and bottom edges, as the drawing arithmetic counts them.
struct CRectL {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Intersects(const CRectL& o) const
    {
        return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
    CRectL Intersected(const CRectL& o) const;
    bool operator==(const CRectL&) const = default;
};

// The 24 frames of the zoom animation: from the dragged band out to the client area when
// zooming in, from the client area in to the band when zooming out.
std::vector<CRectL> ZoomAnimationFrames(const CRectL& band, const CRectL& client, bool zoomIn);

// Physical lengths are tenths of a millimetre; pixels = tenths x dpi / 254, truncated.
inline int TenthsToPixels(int tenths, int dpi)
{
    return static_cast<int>(static_cast<long long>(tenths) * dpi / 254);
}

struct CNiceStep {
    double minor = 0.0;   // distance between ticks
    int subdivisions = 5; // ticks per labelled step (5 or 10)
    int decimals = 0;     // decimals that the labelled step needs
};

// pixels: axis length; range: visible data range; spacing: target pixels between labels.
CNiceStep ComputeNiceStep(double pixels, double range, double spacing);
// Decimal places needed to print value, at most maxDecimals.
int DecimalsNeeded(double value, int maxDecimals);

// The four label families; the numbers are the values of yScaleFamily.
enum : int { FAMILY_ACC = 0, FAMILY_ALT = 1, FAMILY_ADC = 2, FAMILY_VELOCITY = 3 };

// Reference channel of the vertical grid for a family.
int FamilyChannel(int family);

struct CGraphState;

// Which label families have a curve that is both shown and recorded.
struct CShownFamilies {
    bool adc = false, acc = false, alt = false, vel = false;
    int Count() const { return int(adc) + int(acc) + int(alt) + int(vel); }
    bool Has(int family) const;
};
CShownFamilies ShownFamilies(const CTvexDoc& doc, const CGraphState& state);

// Shrinks a client or page rectangle to the plot rectangle.
CRectL GetPlotRect(const CShownFamilies& shown, int dpiX, int dpiY, const CRectL& rect);

// Label mode (0..4) of a family's value labels for the shown families.
int LabelMode(int family, const CShownFamilies& shown);

// Scale, pan and curve visibility of one graph view.
struct CGraphState {
    double zoomX = 1.0, zoomY = 1.0;
    double panX = 0.0, panY = 0.0;
    int yScaleFamily = FAMILY_VELOCITY;
    int wheelDelta = 0;

    bool showAdc[6] = {true, true, true, true, true, true};
    bool showAcceleration = true;
    bool showAltitude = true;
    bool showFlightPhase = true;
    bool showVelocity = true;
    uint32_t adcColor[6] = {0x800080, 0x800080, 0x800080, 0x800080, 0x800080, 0x800080}; // 0xRRGGBB

    static constexpr double kZoomInLimit = 5000.0;
    static constexpr double kMinZoom = 0.2;
    static constexpr double kMaxZoom = 10000.0;

    int ReferenceChannel() const { return FamilyChannel(yScaleFamily); }

    // Each returns true when the state changed.
    bool ZoomInX();
    bool ZoomInY();
    bool ZoomIn();
    bool ZoomOutX();
    bool ZoomOutY();
    bool ZoomOut();
    bool ViewAll();
    // Moves the picture dx pixels right and dy pixels down on a plot of w x h pixels.
    void PanBy(int dx, int dy, int w, int h);
    // Keeps the data under (x, y) in place while zooming by 2 or 0.5.
    void ZoomAtPoint(int x, int y, bool zoomIn, const CRectL& plot);
    // A dragged rectangle (normalised, client pixels): zoom into it or squeeze the view into it.
    void ZoomRegion(const CRectL& rect, bool zoomIn, const CRectL& plot);
    // Accumulates wheel movement; zooms about (x, y) once a whole notch (120) has gathered.
    bool WheelZoom(int delta, int x, int y, const CRectL& plot);
    // Keeps the seconds-per-pixel scale when the window's end moves.
    void ChangeEnd(int startSecond, int oldEnd, int newEnd);

    // The y-scale follow rule after a curve of `family` was switched on or off; `shown` is the
    // state after the switch.
    void FollowSwitch(int family, bool switchedOn, const CShownFamilies& shown);
    // Initial values of zoom, pan and yScaleFamily.
    void ResetScale();

private:
    void ApplyPointZoom(double factor, double x, double y, const CRectL& plot);
};
