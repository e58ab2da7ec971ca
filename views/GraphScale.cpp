// Scale arithmetic of the graph: nice steps, plot margins and the zoom and pan operations.

#include "views/GraphScale.h"

#include "record/TvexDoc.h"

#include <algorithm>
#include <cmath>

// When the rectangles do not overlap, the result is collapsed to an empty rectangle at the larger
// left and top rather than having negative width or height.
CRectL CRectL::Intersected(const CRectL& o) const
{
    CRectL r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
    return r;
}

// t is the data distance that spacing pixels cover. Example: pixels 400, range 100 and spacing 80
// give t = 20 and p = 10; 2p matches t exactly, so the step is 20 with 10 subdivisions, a minor
// tick of 2 and 0 decimals.
CNiceStep ComputeNiceStep(double pixels, double range, double spacing)
{
    CNiceStep result;
    const double t = pixels > 0 ? spacing * range / pixels : 0.0;
    double p = 0.0;
    // Anything that is not a positive finite target (an empty axis, a range that overflowed)
    // has no step; the callers then draw no ticks.
    // Targets near the top of the double range would overflow the decade search; no axis
    // of a real flight comes near them.
    if (t > 0 && t < 1e300) {
        // p is raised by decades until it reaches t, then lowered until it is below t, so it ends
        // as the largest power of ten under t.
        p = 1.0;
        if (t > 1)
            while (p < t)
                p *= 10;
        while (p >= t)
            p *= 0.1;
    }
    double s = p;
    // Since p < t, t - p is the distance from p. Each larger candidate (2p, 5p, 10p) is taken only
    // while it lies closer to t than the previous one.
    if (std::fabs(t - 2 * p) < t - p) {
        s = 2 * p;
        if (std::fabs(t - 5 * p) < std::fabs(t - 2 * p)) {
            s = 5 * p;
            if (std::fabs(t - 10 * p) < std::fabs(t - 5 * p))
                s = 10 * p;
        }
    }
    // A step at least 0.8 t wide is split into 10 ticks, and a narrower one into 5.
    result.subdivisions = s >= 0.8 * t ? 10 : 5;
    result.minor = s / result.subdivisions;
    if (s > 0) {
        // Examples: s = 0.2 gives trunc(1.689) = 1 decimal, s = 0.05 gives 2, and s = 20 gives a
        // negative value, which becomes 0.
        const double d = std::trunc(0.99 - std::log10(s));
        result.decimals = d > 0 ? static_cast<int>(std::min(d, 300.0)) : 0;
    }
    return result;
}

int DecimalsNeeded(double value, int maxDecimals)
{
    if (maxDecimals < 1 || !std::isfinite(value))
        return 0;
    const double e = std::pow(0.1, maxDecimals);
    const double a = std::fabs(value);
    // The 5e-9 tolerance makes values just under a whole number, such as 2.9999999999, count as
    // that whole number, so they need no decimals.
    double f = a - std::trunc(a + 5e-9);
    int n = 0;
    // Each pass moves one digit of the fraction left of the point and strips it. Example: 2.5 with
    // at most 3 decimals gives f = 0.5, then 5 - 5 = 0, so the result is 1.
    while (f >= e) {
        f *= 10;
        n += 1;
        f -= std::trunc(f + 5e-9);
        if (n >= maxDecimals)
            break;
    }
    return n;
}

int FamilyChannel(int family)
{
    // Any family number other than acceleration, altitude or ADC maps to the velocity channel.
    switch (family) {
    case FAMILY_ACC:
        return CHANNEL_ACC;
    case FAMILY_ALT:
        return CHANNEL_PRESSURE;
    case FAMILY_ADC:
        return CHANNEL_ADC0;
    default:
        return CHANNEL_VELOCITY;
    }
}

bool CShownFamilies::Has(int family) const
{
    switch (family) {
    case FAMILY_ACC:
        return acc;
    case FAMILY_ALT:
        return alt;
    case FAMILY_ADC:
        return adc;
    default:
        return vel;
    }
}

CShownFamilies ShownFamilies(const CTvexDoc& doc, const CGraphState& state)
{
    CShownFamilies s;
    const CBoardConfig& config = doc.GetConfig();
    // ADC counts as shown when at least one of the six ADC channels is both switched on and
    // enabled in the board configuration.
    for (int i = 0; i < 6; ++i)
        s.adc = s.adc || (state.showAdc[i] && config.GetChannel(i));
    s.acc = state.showAcceleration && config.GetChannel(CHANNEL_ACC);
    s.alt = state.showAltitude && config.GetChannel(CHANNEL_PRESSURE);
    s.vel = state.showVelocity && doc.HasVelocity();
    return s;
}

CRectL GetPlotRect(const CShownFamilies& shown, int dpiX, int dpiY, const CRectL& rect)
{
    CRectL r = rect;
    const int count = shown.Count();
    // The margin is in tenths of a millimetre. At 96 dpi, four families give 336 x 96 / 254 = 126
    // pixels.
    const int margin = count == 4 ? 336 : count == 3 ? 271 : 176;
    r.left += TenthsToPixels(margin, dpiX);
    r.right -= TenthsToPixels(30, dpiX);
    r.top += TenthsToPixels(40, dpiY);
    r.bottom -= TenthsToPixels(81, dpiY);
    // Keeps the plot at least one pixel wide and high, so the zoom arithmetic never divides by
    // zero.
    if (r.right <= r.left)
        r.right = r.left + 1;
    if (r.bottom <= r.top)
        r.bottom = r.top + 1;
    return r;
}

int LabelMode(int family, const CShownFamilies& shown)
{
    const int count = shown.Count();
    // Altitude always uses mode 0 and acceleration always uses mode 1. Velocity and ADC take 0 or
    // 1 when the families before them are hidden, and otherwise a mode that depends on how many
    // families are shown.
    switch (family) {
    case FAMILY_ALT:
        return 0;
    case FAMILY_ACC:
        return 1;
    case FAMILY_VELOCITY:
        if (!shown.alt)
            return 0;
        if (!shown.acc)
            return 1;
        return count == 3 ? 2 : 3;
    default:
        if (!shown.alt && !shown.vel)
            return 0;
        if (!shown.acc && !(shown.alt && shown.vel))
            return 1;
        return count == 3 ? 2 : 4;
    }
}

std::vector<CRectL> ZoomAnimationFrames(const CRectL& band, const CRectL& client, bool zoomIn)
{
    std::vector<CRectL> frames;
    for (int step = 1; step <= 24; ++step) {
        // Frame k lies k/24 of the way from the band to the client area, with truncating integer
        // division. When zooming in, the last frame is exactly the client area.
        const int k = zoomIn ? step : 25 - step;
        frames.push_back(CRectL{band.left + (client.left - band.left) * k / 24, band.top + (client.top - band.top) * k / 24,
                                band.right + (client.right - band.right) * k / 24,
                                band.bottom + (client.bottom - band.bottom) * k / 24});
    }
    return frames;
}

namespace {
double Clamp(double v, double lo, double hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}
} // namespace

bool CGraphState::ZoomInX()
{
    // The negated comparison also refuses a NaN zoom.
    if (!(zoomX < kZoomInLimit))
        return false;
    // Moving the pan by a quarter of the old visible width keeps the centre fixed while the zoom
    // doubles. From zoom 1 and pan 0, the result is zoom 2 and pan -0.25.
    panX -= 0.25 / zoomX;
    if (panX < -1)
        panX = -1;
    zoomX *= 2;
    return true;
}

bool CGraphState::ZoomInY()
{
    if (!(zoomY < kZoomInLimit))
        return false;
    panY -= 0.25 / zoomY;
    if (panY < -1)
        panY = -1;
    zoomY *= 2;
    return true;
}

bool CGraphState::ZoomIn()
{
    // Both axes are always tried, because both results are stored before they are combined.
    const bool x = ZoomInX();
    const bool y = ZoomInY();
    return x || y;
}

bool CGraphState::ZoomOutX()
{
    if (!(zoomX > 1))
        return false;
    // This is the inverse of ZoomInX: from zoom 2 and pan -0.25, it restores zoom 1 and pan 0.
    panX += 0.5 / zoomX;
    if (panX > 1 / zoomX)
        panX = 1 / zoomX;
    zoomX *= 0.5;
    return true;
}

bool CGraphState::ZoomOutY()
{
    if (!(zoomY > 1))
        return false;
    panY += 0.5 / zoomY;
    if (panY > 1)
        panY = 1;
    zoomY *= 0.5;
    return true;
}

bool CGraphState::ZoomOut()
{
    const bool x = ZoomOutX();
    const bool y = ZoomOutY();
    return x || y;
}

bool CGraphState::ViewAll()
{
    const bool changed = zoomX != 1.0 || zoomY != 1.0 || panX != 0.0 || panY != 0.0;
    zoomX = zoomY = 1.0;
    panX = panY = 0.0;
    return changed;
}

void CGraphState::PanBy(int dx, int dy, int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    // Pan is counted in fractions of the visible width. Screen y grows downward, so dy is
    // subtracted.
    panX = Clamp(panX + dx / static_cast<double>(w) / zoomX, -1.0, 1.0 / zoomX);
    panY = Clamp(panY - dy / static_cast<double>(h) / zoomY, -1.0, 1.0 / zoomY);
}

void CGraphState::ApplyPointZoom(double factor, double x, double y, const CRectL& plot)
{
    const double w = plot.Width(), h = plot.Height();
    if (w <= 0 || h <= 0)
        return;
    // fx and fy are the data fractions under the point. The new pan is solved so that the same
    // fractions land under the same pixel at the new zoom.
    const double fx = (x - plot.left) / zoomX / w - panX;
    const double fy = (plot.bottom - y) / zoomY / h - panY;
    zoomX = Clamp(zoomX * factor, kMinZoom, kMaxZoom);
    zoomY = Clamp(zoomY * factor, kMinZoom, kMaxZoom);
    panX = Clamp(-(fx - (x - plot.left) / w / zoomX), -1.0, 1.0 / zoomX);
    panY = Clamp(-(fy - (plot.bottom - y) / h / zoomY), -1.0, 1.0 / zoomY);
}

void CGraphState::ZoomAtPoint(int x, int y, bool zoomIn, const CRectL& plot)
{
    ApplyPointZoom(zoomIn ? 2.0 : 0.5, x, y, plot);
}

void CGraphState::ZoomRegion(const CRectL& rect, bool zoomIn, const CRectL& plot)
{
    const double w = plot.Width(), h = plot.Height();
    const double rw = rect.Width(), rh = rect.Height();
    if (w <= 0 || h <= 0 || rw <= 0 || rh <= 0)
        return;
    // The zoom grows by plot size over rectangle size, so a 100-pixel band on a 400-pixel plot
    // multiplies zoomX by 4. The rectangle's left and bottom edges then become the plot's.
    if (zoomIn) {
        const double fx = (rect.left - plot.left) / zoomX / w - panX;
        const double fy = (plot.bottom - rect.bottom) / zoomY / h - panY;
        zoomX *= w / rw;
        zoomY *= h / rh;
        panX = -fx;
        panY = -fy;
    } else {
        zoomX *= rw / w;
        zoomY *= rh / h;
        panX += (rect.left - plot.left) / (w * zoomX);
        panY += (plot.bottom - rect.bottom) / (h * zoomY);
    }
    zoomX = Clamp(zoomX, kMinZoom, kMaxZoom);
    zoomY = Clamp(zoomY, kMinZoom, kMaxZoom);
    panX = Clamp(panX, -1.0, 1.0 / zoomX);
    panY = Clamp(panY, -1.0, 1.0 / zoomY);
}

bool CGraphState::WheelZoom(int delta, int x, int y, const CRectL& plot)
{
    // Held in a wide type: a flood of wheel events must not overflow the sum.
    long long sum = static_cast<long long>(wheelDelta) + delta;
    sum = std::clamp<long long>(sum, -1200000, 1200000);
    if (sum > -120 && sum < 120) {
        wheelDelta = static_cast<int>(sum);
        return false;
    }
    const long long notches = (sum < 0 ? -sum : sum) / 120;
    wheelDelta = static_cast<int>(sum % 120);
    const double factor = 1.0 + 0.2 * static_cast<double>(notches);
    // The zoom centre is clamped into the plot, so a wheel event outside it zooms about the
    // nearest edge point.
    const double px = Clamp(x, plot.left, plot.right);
    const double py = Clamp(y, plot.top, plot.bottom);
    ApplyPointZoom(sum < 0 ? factor : 1.0 / factor, px, py, plot);
    return true;
}

void CGraphState::ChangeEnd(int startSecond, int oldEnd, int newEnd)
{
    const double oldSpan = static_cast<double>(oldEnd) - startSecond;
    const double newSpan = static_cast<double>(newEnd) - startSecond;
    if (oldSpan <= 0 || newSpan <= 0)
        return;
    // Example: start 0 with the end moved from 100 to 200 doubles zoomX and halves panX.
    zoomX = zoomX * newSpan / oldSpan;
    panX = panX * oldSpan / newSpan;
}

void CGraphState::FollowSwitch(int family, bool switchedOn, const CShownFamilies& shown)
{
    // A family that is switched on takes the y scale only when no other family is shown.
    if (switchedOn) {
        bool othersShown = false;
        for (int f = 0; f < 4; ++f)
            if (f != family && shown.Has(f))
                othersShown = true;
        if (!othersShown)
            yScaleFamily = family;
        return;
    }
    if (family != yScaleFamily || shown.Has(family))
        return;
    // When the scale family is switched off, the scale passes to the first shown family in this
    // order. If none is shown, it stays unchanged.
    for (int f : {FAMILY_ACC, FAMILY_ALT, FAMILY_VELOCITY, FAMILY_ADC})
        if (shown.Has(f)) {
            yScaleFamily = f;
            return;
        }
}

// Visibility flags, colours and the pending wheelDelta are left unchanged.
void CGraphState::ResetScale()
{
    zoomX = zoomY = 1.0;
    panX = panY = 0.0;
    yScaleFamily = FAMILY_VELOCITY;
}
