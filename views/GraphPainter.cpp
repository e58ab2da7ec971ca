// The graph's drawing: axes and labels, phase markers and curves, in that order.

#include "views/GraphPainter.h"

#include "record/TvexDoc.h"
#include "views/ImageWriter.h"

#include <QFont>
#include <QFontMetrics>
#include <QLine>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace {
// Truncation toward zero that cannot overflow: positions far outside any device (a huge zoom
// on a wild value) are held where they still lie off the device.
int Trunc(double v)
{
    // v == v is false only for NaN, which is placed at 0; the clamp to plus or minus 1e9 keeps the
    // cast inside int.
    if (!(v == v))
        return 0;
    return static_cast<int>(std::clamp(v, -1.0e9, 1.0e9));
}

QColor Rgb(uint32_t rgb)
{
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// A solid pen; width 0 or 1 is the thinnest line the device draws.
QPen SolidPen(uint32_t rgb, int width)
{
    QPen pen(Rgb(rgb));
    // Widths of 0 and 1 give a zero-width pen; wider pens get round caps and joins so that joined
    // segments meet without gaps.
    if (width <= 1) {
        pen.setWidth(0);
    } else {
        pen.setWidth(width);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
    }
    return pen;
}

// Lines that end one pixel short of their end point, as the axis layout counts them.
void VLine(QPainter& p, int x, int y1, int y2)
{
    if (y2 == y1)
        return;
    // For example, VLine(x, 10, 20) draws 10..19 and VLine(x, 20, 10) draws 20..11; equal ends
    // draw nothing.
    p.drawLine(x, y1, x, y2 > y1 ? y2 - 1 : y2 + 1);
}

void HLine(QPainter& p, int x1, int x2, int y)
{
    if (x2 == x1)
        return;
    p.drawLine(x1, y, x2 > x1 ? x2 - 1 : x2 + 1, y);
}

// Lines of one pen gathered and drawn together; flushed whenever the pen changes so that the
// drawing order is that of one line at a time.
class CLineBatch {
public:
    CLineBatch(QPainter& painter, const QPen* pens) : m_Painter(painter), m_Pens(pens) {}
    ~CLineBatch() { Flush(); }
    // pen indexes the pens array passed to the constructor. A change of pen flushes the gathered
    // lines first, so later lines still cover earlier ones. The array must outlive the batch,
    // since the destructor flushes with it.
    void Add(int pen, int x1, int y1, int x2, int y2)
    {
        if (pen != m_Pen) {
            Flush();
            m_Pen = pen;
        }
        m_Lines.push_back(QLine(x1, y1, x2, y2));
    }
    void Flush()
    {
        if (m_Lines.isEmpty())
            return;
        m_Painter.setPen(m_Pens[m_Pen]);
        m_Painter.drawLines(m_Lines);
        m_Lines.clear();
    }

private:
    QPainter& m_Painter;
    const QPen* m_Pens;
    int m_Pen = 0;
    QList<QLine> m_Lines;
};

QString Number(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

bool HasDigital(const CTvexDoc& doc)
{
    return doc.GetConfig().GetDigitalInputs() && doc.GetChannelSlot(SLOT_DIGITAL) >= 0;
}
// One family of the vertical axis (altitude, acceleration, velocity, ADC) as its labels need it.
struct AxisFamily {
    int family, channel;
    bool shown;
    double step, base;
    int decimals, mode;
    uint32_t colour;
};

// The distances of the labels from the axis: beside it, and the second and third columns.
struct LabelGaps {
    int x, y, second, third;
};

// A label's text: the value and its family's unit.
QString FamilyLabel(const AxisFamily& fam, double value, const QString& altitudeUnit)
{
    // Any family other than altitude, acceleration or velocity is labelled in volts.
    QString text = Number(value, fam.decimals);
    switch (fam.family) {
    case FAMILY_ALT: return text + QLatin1Char(' ') + altitudeUnit;
    case FAMILY_ACC: return text + QStringLiteral(" G");
    case FAMILY_VELOCITY: return text + QLatin1Char(' ') + altitudeUnit + QStringLiteral("/s");
    default: return text + QStringLiteral(" v");
    }
}

// The top left of a label w x h at grid line y, by the family's label mode: above or below
// the line beside the axis, centred in the second column, above or below in the third.
QPoint PlaceLabel(int mode, int x, int y, int w, int h, const LabelGaps& gaps)
{
    switch (mode) {
    case 0: return {x - gaps.x - w, y - gaps.y - h};
    case 1: return {x - gaps.x - w, y + gaps.y};
    case 2: return {x - gaps.second - w, y - h / 2};
    case 3: return {x - gaps.third - w, y - gaps.y - h};
    default: return {x - gaps.third - w, y + gaps.y};
    }
}
} // namespace

// Each channel doubles below 128 and becomes 255 otherwise; for example, 0x204080 gives 0x4080FF.
uint32_t LighterColour(uint32_t rgb)
{
    uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const uint32_t c = (rgb >> shift) & 0xFF;
        out |= (c < 128 ? 2 * c : 255u) << shift;
    }
    return out;
}

// Values worked out once per DrawGraph call and shared by the axis, marker and curve steps; s
// refers to the caller's state and is valid only during that call.
struct CGraphPainter::Frame {
    const CGraphState& s;
    int dpiX, dpiY;
    bool screen;
    CRectL plot;
    int W, H;
    int xOffset, yOffset;
    CRectL curveClip;
    CShownFamilies shown;
    int start, end;
    int points;
};

void CGraphPainter::DrawGraph(QPainter& painter, const CGraphState& state, int dpiX, int dpiY, const CRectL& rect,
                              bool screen, const CRectL& clip)
{
    // The stats are reset on every call, so they describe the latest drawing only. Without data or
    // with a non-positive dpi nothing is drawn.
    m_Stats = Stats();
    if (!m_Doc.HasData() || dpiX <= 0 || dpiY <= 0)
        return;
    const CShownFamilies shown = ShownFamilies(m_Doc, state);
    const CRectL plot = GetPlotRect(shown, dpiX, dpiY, rect);
    // On screen only the clip area is repainted; a picture draws the whole rect.
    const CRectL clipBox = screen ? clip : rect;
    const int W = plot.Width(), H = plot.Height();
    // The pan offsets are in device units. For example, W = 800, panX = 0.25 and zoomX = 2 give an
    // xOffset of 400.
    Frame f{state,
            dpiX,
            dpiY,
            screen,
            plot,
            W,
            H,
            Trunc(W * state.panX * state.zoomX),
            Trunc(H * state.panY * state.zoomY),
            plot.Intersected(clipBox),
            shown,
            m_Doc.GetStartSecond(),
            m_Doc.GetEndSecond(),
            m_Doc.GetPointCount()};

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Normal);
    // 8 points at dpiY, rounded to the nearest pixel: 96 dpi gives 804 / 72 = 11 px and 300 dpi
    // gives 33 px.
    font.setPixelSize(std::max(1, (8 * dpiY + 36) / 72));
    if (!screen)
        font.setStyleStrategy(QFont::NoAntialias);
    painter.setFont(font);
    painter.setBackgroundMode(Qt::TransparentMode);
    DrawAxes(painter, f, clipBox);

    // Curves are drawn only when the repainted strip meets the plot and there are points; the
    // extra clip keeps curves out of the axis labels.
    if (!f.curveClip.IsEmpty() && f.points > 0) {
        painter.setClipRect(QRect(plot.left, plot.top, W, H), Qt::IntersectClip);
        const CBoardConfig& config = m_Doc.GetConfig();
        m_Columns.clear();
        // One column table holds every shown channel (at most nine: acceleration, pressure,
        // velocity and six ADCs), so the samples are scanned once for all the curves.
        if (m_UsePyramid) {
            m_Pyramid.Update(m_Doc);
            int channels[9], count = 0;
            if (config.GetChannel(CHANNEL_ACC) && state.showAcceleration)
                channels[count++] = CHANNEL_ACC;
            if (config.GetChannel(CHANNEL_PRESSURE) && state.showAltitude)
                channels[count++] = CHANNEL_PRESSURE;
            if (m_Doc.HasVelocity() && state.showVelocity)
                channels[count++] = CHANNEL_VELOCITY;
            for (int i = 0; i < 6; ++i)
                if (config.GetChannel(i) && state.showAdc[i])
                    channels[count++] = i;
            BuildColumns(f, channels, count);
        }
        // Markers go first and then the curves in a fixed order, so curves lie over the markers
        // and later ADCs over earlier curves.
        if (HasDigital(m_Doc) && state.showFlightPhase)
            DrawPhaseMarkers(painter, f);
        if (config.GetChannel(CHANNEL_ACC) && state.showAcceleration)
            DrawCurve(painter, f, CHANNEL_ACC, 0x000000, GRAPH_GRID);
        if (config.GetChannel(CHANNEL_PRESSURE) && state.showAltitude)
            DrawCurve(painter, f, CHANNEL_PRESSURE, GRAPH_ALTITUDE, GRAPH_ALTITUDE_FILLER);
        if (m_Doc.HasVelocity() && state.showVelocity)
            DrawCurve(painter, f, CHANNEL_VELOCITY, GRAPH_VELOCITY, GRAPH_VELOCITY);
        for (int i = 0; i < 6; ++i)
            if (config.GetChannel(i) && state.showAdc[i])
                DrawCurve(painter, f, i, state.adcColor[i] & 0xFFFFFF, LighterColour(state.adcColor[i] & 0xFFFFFF));
    }
    painter.restore();
}

void CGraphPainter::DrawAxes(QPainter& painter, const Frame& f, const CRectL& clip)
{
    // On screen the grid uses the thinnest pen. In a picture it is dpi / 100 wide, for example 3
    // at 300 dpi; vertical lines follow dpiX and horizontal ones dpiY.
    QPen gridPen = SolidPen(GRAPH_GRID, f.screen ? 0 : f.dpiX / 100);
    painter.setPen(gridPen);
    DrawTimeAxis(painter, f, clip, gridPen);
    VLine(painter, f.plot.left, f.plot.top, f.plot.bottom);
    if (!f.screen) {
        gridPen = SolidPen(GRAPH_GRID, f.dpiY / 100);
        painter.setPen(gridPen);
    }
    HLine(painter, f.plot.left, f.plot.right, f.plot.bottom);
    DrawVerticalAxis(painter, f, clip, gridPen);
}

void CGraphPainter::DrawTimeAxis(QPainter& painter, const Frame& f, const CRectL& clip, const QPen& gridPen)
{
    const CRectL& plot = f.plot;
    const int W = f.W;
    const CGraphState& s = f.s;
    const QFontMetrics fm = painter.fontMetrics();
    const int textHeight = fm.height();
    const double seconds = static_cast<double>(f.end) - f.start;
    // The step is chosen from the plot width and the seconds visible at this zoom.
    const CNiceStep ts = ComputeNiceStep(W, seconds / s.zoomX, TenthsToPixels(160, f.dpiX));
    if (ts.minor > 0 && seconds > 0) {
        const double m = ts.minor;
        const int c = ts.subdivisions;
        const int d = std::min(ts.decimals, 4);
        // k0 is the index of the first minor tick, truncated toward zero. phase is k0 mod c made
        // non-negative, so a tick is major when (i + phase) is a multiple of c, that is at
        // multiples of c * m in absolute time. For example, m = 0.5, c = 5 and start -3.2 give k0
        // = -6, base -3.0 and phase 4, so the major at i = 1 falls at -2.5.
        const double k0 = std::trunc(f.start / m);
        const double base = k0 * m;
        const int phase = static_cast<int>(std::fmod(std::fmod(k0, c) + c, c));
        const double tickCount = std::trunc(seconds / m) + 1;
        const int xStart = std::max(plot.left, clip.left);
        // The first tick comes from mapping the leftmost repainted pixel back to time. One tick is
        // taken off so that a label centred just left of the strip is still drawn, and the result
        // is clamped at 0.
        double i0 = std::trunc((((xStart - f.xOffset - plot.left) / static_cast<double>(W) / s.zoomX) * seconds +
                                f.start - base) / m) - 1;
        i0 = std::max(i0, 0.0);
        const int majorBottom = plot.bottom + TenthsToPixels(25, f.dpiY);
        const int minorBottom = plot.bottom + TenthsToPixels(15, f.dpiY);
        const int labelTop = plot.bottom + TenthsToPixels(31, f.dpiY);
        int lastLabelWidth = 0;
        for (double i = i0; i < tickCount; i += 1) {
            const double t = base + i * m;
            const int x = plot.left + f.xOffset + Trunc((t - f.start) / seconds * W * s.zoomX);
            // Major ticks get a grid line from the plot top to below the axis with a centred time
            // label; minor ticks get only a short mark below the axis.
            if (x >= plot.left && x <= plot.right) {
                const bool major = std::fmod(i + phase, c) == 0;
                if (major) {
                    if (x >= clip.left && x < clip.right)
                        VLine(painter, x, std::max(plot.top, clip.top), std::min(majorBottom, clip.bottom));
                    const QString text = Number(t, d);
                    lastLabelWidth = fm.horizontalAdvance(text);
                    const CRectL box{x - lastLabelWidth / 2, labelTop, x - lastLabelWidth / 2 + lastLabelWidth,
                                     labelTop + textHeight};
                    if (box.Intersects(clip)) {
                        painter.setPen(Qt::black);
                        painter.drawText(box.left, box.top + fm.ascent(), text);
                        painter.setPen(gridPen);
                    }
                } else if (x >= clip.left && x < clip.right) {
                    VLine(painter, x, plot.bottom, minorBottom);
                }
            }
            // The walk stops past the plot's right edge, or once half a label lies beyond the
            // strip.
            if (x > plot.right || x - lastLabelWidth / 2 > clip.right)
                break;
        }
    }
}

void CGraphPainter::DrawVerticalAxis(QPainter& painter, const Frame& f, const CRectL& clip, const QPen& gridPen)
{
    const CRectL& plot = f.plot;
    const int H = f.H;
    const CGraphState& s = f.s;
    const QFontMetrics fm = painter.fontMetrics();
    const int textHeight = fm.height();
    // The reference channel's range places the grid lines. Every other family maps the same tick
    // positions into its own range, so one grid carries the labels of all the families.
    const int q = s.ReferenceChannel();
    double minQ = 0;
    const double rangeQ = m_Doc.GetChannelRange(q, &minQ, nullptr);
    if (!(rangeQ > 0) || !std::isfinite(rangeQ))
        return;
    const CNiceStep vs = ComputeNiceStep(H, rangeQ / s.zoomY, TenthsToPixels(160, f.dpiY));
    const double m = vs.minor;
    if (!(m > 0))
        return;
    const int c = vs.subdivisions;
    const double k0 = std::trunc(minQ / m);
    const double base = k0 * m;
    const int phase = static_cast<int>(std::fmod(std::fmod(k0, c) + c, c));
    // rem is the number of minor steps from base to the first major tick; first is that tick's
    // value, used to choose decimals.
    const int rem = (c - phase) % c;

    const CShownFamilies& shown = f.shown;
    const int labelled = shown.Count();
    AxisFamily families[4] = {{FAMILY_ALT, CHANNEL_PRESSURE, shown.alt, 0, 0, 0, 0, GRAPH_ALTITUDE},
                          {FAMILY_ACC, CHANNEL_ACC, shown.acc, 0, 0, 0, 0, 0x000000},
                          {FAMILY_VELOCITY, CHANNEL_VELOCITY, shown.vel, 0, 0, 0, 0, GRAPH_VELOCITY},
                          {FAMILY_ADC, CHANNEL_ADC0, shown.adc, 0, 0, 0, 0, GRAPH_ADC}};
    for (AxisFamily& fam : families) {
        double minF = 0;
        const double rangeF = m_Doc.GetChannelRange(fam.channel, &minF, nullptr);
        // A family whose range is not positive has no labels (nothing sensible to print).
        if (!(rangeF > 0) || !std::isfinite(rangeF)) {
            fam.shown = false;
            continue;
        }
        // A linear map from the reference range onto the family's range. For example, rangeQ 100
        // with m = 10 and rangeF 20 G give a step of 2 G per minor tick.
        fam.step = m * rangeF / rangeQ;
        fam.base = (base - minQ) * rangeF / rangeQ + minF;
        const double majorStep = c * fam.step;
        const double first = rem * fam.step + fam.base;
        switch (fam.family) {
        case FAMILY_ALT:
        case FAMILY_ACC:
            // The larger of the decimals that the major step and the first major value need.
            fam.decimals = std::max(DecimalsNeeded(majorStep, 4), DecimalsNeeded(first, 4));
            break;
        case FAMILY_VELOCITY:
            fam.decimals = DecimalsNeeded(majorStep, 3);
            break;
        default:
            fam.decimals = std::max(DecimalsNeeded(majorStep, 5), DecimalsNeeded(first, 3));
            break;
        }
        fam.mode = LabelMode(fam.family, shown);
    }

    const int g = TenthsToPixels(6, f.dpiY);
    const int h0 = textHeight; // the height of "0" in the label font
    // The 5e-7 keeps a tick lost to rounding: rangeQ / m = 9.9999999 still counts 11 ticks.
    const double tickCount = std::trunc(rangeQ / m + 5e-7) + 1;
    // y0 is the lowest grid line whose label, at a gap plus a text height above it, can still
    // reach the strip.
    const int y0 = std::min(plot.bottom, clip.bottom + g + h0);
    // The first tick at or below y0 (one more below, so that no label reaching into a
    // partly repainted strip is missed).
    double i0 = std::trunc(((plot.bottom - y0 - f.yOffset) / static_cast<double>(H) / s.zoomY * rangeQ + minQ - base) / m) - 2;
    i0 = std::max(i0, 0.0);
    // Grid lines run left into the label columns, further when more families are labelled.
    const int gridLeft = plot.left - TenthsToPixels(labelled == 4 ? 200 : labelled == 3 ? 100 : 50, f.dpiX);
    const int minorLeft = plot.left - TenthsToPixels(15, f.dpiX);
    const QString unit = QString::fromLatin1(m_Doc.GetAltitudeUnit());
    const LabelGaps gaps{TenthsToPixels(21, f.dpiX), g, TenthsToPixels(106, f.dpiX), TenthsToPixels(160, f.dpiX)};
    // The walk ends once a grid line lies more than a gap and a label height above the strip.
    const int stopTop = std::max(plot.top, clip.top - g - h0);
    for (double i = i0; i < tickCount; i += 1) {
        // Values grow upward from the plot bottom; yOffset moves the whole grid with the vertical
        // pan.
        const int y = Trunc(plot.bottom - (i * m + base - minQ) * H * s.zoomY / rangeQ + 5e-7) - f.yOffset;
        if (y >= plot.top && y <= plot.bottom) {
            // Each major line is labelled once for each labelled family, in that family's colour.
            // Minor lines get only a short mark left of the axis.
            if (std::fmod(i + phase, c) == 0) {
                if (y >= clip.top && y < clip.bottom)
                    HLine(painter, std::max(gridLeft, clip.left), std::min(plot.right, clip.right), y);
                for (const AxisFamily& fam : families) {
                    if (!fam.shown)
                        continue;
                    const QString text = FamilyLabel(fam, fam.base + i * fam.step, unit);
                    const int w = fm.horizontalAdvance(text);
                    const QPoint at = PlaceLabel(fam.mode, plot.left, y, w, textHeight, gaps);
                    if (CRectL{at.x(), at.y(), at.x() + w, at.y() + textHeight}.Intersects(clip)) {
                        painter.setPen(Rgb(fam.colour));
                        painter.drawText(at.x(), at.y() + fm.ascent(), text);
                    }
                }
                // The grid pen comes back after the label colours.
                painter.setPen(gridPen);
            } else if (y >= clip.top && y < clip.bottom) {
                HLine(painter, minorLeft, plot.left, y);
            }
        }
        if (y < stopTop)
            break;
    }
}

void CGraphPainter::BuildColumns(const Frame& f, const int* channels, int count)
{
    // -1 marks channels without a table column; ColumnExtremes then uses the block tables.
    for (int c = 0; c < 9; ++c)
        m_ColumnIndex[c] = -1;
    const int N = f.points;
    const double W = f.W;
    if (N <= 0 || W <= 0 || count <= 0)
        return;
    // The table is built only with a sample or more per pixel column, the case in which
    // DrawEnvelope is chosen.
    const double spp = N / (W * f.s.zoomX);
    if (!(spp >= 1))
        return;
    const int xStart = std::max(f.plot.left, f.curveClip.left);
    const int xEnd = std::min(f.plot.right, f.curveClip.right);
    // This uses the same first sample as DrawCurve: the sample at or left of the first repainted
    // column, and one more.
    int i0 = Trunc((xStart - f.plot.left - f.xOffset - 1) * static_cast<double>(N) / f.s.zoomX / W) - 1;
    i0 = std::max(i0, 0);
    if (i0 >= N)
        return;
    const int originX = f.plot.left + f.xOffset;
    const bool digital = HasDigital(m_Doc);
    for (int k = 0; k < count; ++k)
        m_ColumnIndex[channels[k]] = k;
    // The same walk as DrawEnvelope.
    int x = Trunc(i0 * W * f.s.zoomX / N);
    // a holds the running column boundary, and each column ends at trunc(a). For example, spp 2.5
    // from x = 0 gives ends 3, 5 and 8.
    double a = x * spp + 0.999999;
    int i = i0;
    while (i < N && originX + x <= xEnd) {
        a += spp;
        // The last column is cut off at N.
        const int j = static_cast<int>(std::min<double>(std::trunc(a), N));
        Column column;
        column.end = j;
        m_Pyramid.ExtremesOf(m_Doc, channels, count, i, j, column.lo, column.hi);
        column.filler = digital && m_Pyramid.AllFiller(m_Doc, i, j);
        m_Columns.push_back(column);
        // x moves on only while samples remain, as in DrawEnvelope, so table entry k matches the
        // k-th column that DrawEnvelope visits.
        if (j < N)
            x += 1;
        i = j;
    }
}

// One curve of one repaint: where its samples land on the device and where its lines go.
struct CGraphPainter::Curve {
    int channel;
    int points;          // measuring points in the window
    int first;           // the first point that may reach the repainted strip
    int originX, originY;
    int xEnd;            // the right edge of the repainted strip
    double min, scaleY;  // value to device units
    double W, zoomX;     // the plot's width in device units and the horizontal zoom
    double pointsPerPixel;
    bool digital;        // the record has a digital-inputs word (filler points can be told)
    CLineBatch& lines;

    int Y(double v) const { return Trunc((v - min) * scaleY); }
    // For example, N = 1000, W = 500 and zoomX 1 place point 250 at x 125.
    int X(int point) const { return Trunc(point * W * zoomX / points); }
    // A point the board filled in for a gap (drawn in the lighter pen).
    bool Filler(const CTvexDoc& doc, int i) const
    {
        return digital && (doc.GetRawWord(i, SLOT_DIGITAL) & 0x8000) != 0;
    }
};

void CGraphPainter::DrawCurve(QPainter& painter, const Frame& f, int channel, uint32_t main, uint32_t second)
{
    double min = 0;
    const double range = m_Doc.GetChannelRange(channel, &min, nullptr);
    const int N = f.points;
    if (!(range > 0) || !std::isfinite(range) || N <= 0 || f.W <= 0)
        return;
    const CGraphState& s = f.s;
    const double W = f.W;
    // Picture curves are dpiY / 51 wide, for example 5 at 300 dpi; on screen the pen is the
    // thinnest.
    const int width = f.screen ? 1 : f.dpiY / 51;
    const QPen pens[2] = {SolidPen(main, width), SolidPen(second, width)};

    const int xStart = std::max(f.plot.left, f.curveClip.left);
    int i0 = Trunc((xStart - f.plot.left - f.xOffset - 1) * static_cast<double>(N) / s.zoomX / W) - 1;
    i0 = std::max(i0, 0);
    if (i0 >= N)
        return;
    // The batch is declared after pens, so it is destroyed and flushed first, while pens still
    // exists.
    CLineBatch lines(painter, pens);
    const Curve curve{channel,
                      N,
                      i0,
                      f.plot.left + f.xOffset,
                      f.plot.bottom - f.yOffset,
                      std::min(f.plot.right, f.curveClip.right),
                      min,
                      f.H * s.zoomY / range,
                      W,
                      s.zoomX,
                      N / (W * s.zoomX),
                      HasDigital(m_Doc),
                      lines};
    // With a sample or more for every pixel column, one vertical span per column shows all
    // that the pixels can; with fewer, a line through the samples.
    if (curve.pointsPerPixel >= 1)
        DrawEnvelope(curve);
    else
        DrawTrace(curve);
}

void CGraphPainter::ColumnExtremes(const Curve& c, size_t column, int i, int j, double* lo, double* hi, bool* filler)
{
    // Without the pyramid the samples are scanned directly. The filler flag stays true only if
    // every sample in the column is filler, and the scan stops at the first one that is not.
    if (!m_UsePyramid) {
        m_Doc.FindExtremes(i, j, c.channel, lo, hi);
        for (int k = i; k < j && *filler; ++k)
            *filler = c.Filler(m_Doc, k);
        return;
    }
    // The extreme words of the column, from the frame's column table when it has this
    // column, else from the block tables.
    const int tableIndex = m_ColumnIndex[c.channel];
    uint16_t wlo = 0, whi = 0;
    // A table entry is used only when the channel has a column, the column exists and its end
    // equals j; otherwise the block tables answer.
    if (tableIndex >= 0 && column < m_Columns.size() && m_Columns[column].end == j) {
        const Column& col = m_Columns[column];
        wlo = col.lo[tableIndex];
        whi = col.hi[tableIndex];
        *filler = *filler && col.filler;
    } else {
        m_Pyramid.Extremes(m_Doc, c.channel, i, j, &wlo, &whi);
        *filler = *filler && m_Pyramid.AllFiller(m_Doc, i, j);
    }
    // The words are turned into values before min and max are taken, since the word order need not
    // follow the value order.
    const double va = m_Doc.GetValueOfWord(c.channel, wlo);
    const double vb = m_Doc.GetValueOfWord(c.channel, whi);
    *lo = std::min(va, vb);
    *hi = std::max(va, vb);
}

void CGraphPainter::DrawEnvelope(const Curve& c)
{
    ++m_Stats.columnCurves;
    const int N = c.points;
    const double spp = c.pointsPerPixel;
    int x = c.X(c.first);
    // low and high start at the first sample. Each column widens them by its extremes and then by
    // the midpoint to the next column's first sample.
    double a = x * spp + 0.999999;
    int low = c.Y(m_Doc.GetValue(c.first, c.channel));
    int high = low;
    int i = c.first;
    bool drawnLast = false;
    bool columnFiller = c.digital;
    size_t column = 0;
    while (i < N && c.originX + x <= c.xEnd) {
        a += spp;
        const int j = static_cast<int>(std::min<double>(std::trunc(a), N));
        if (j > i) {
            double lo, hi;
            ColumnExtremes(c, column, i, j, &lo, &hi, &columnFiller);
            low = std::min(low, c.Y(lo));
            high = std::max(high, c.Y(hi));
        }
        ++column;
        drawnLast = false;
        if (j < N) {
            // The span reaches halfway to the next column's first sample, so that columns join.
            const int y1 = c.Y(m_Doc.GetValue(j - 1, c.channel));
            const int y2 = c.Y(m_Doc.GetValue(j, c.channel));
            const int mid = static_cast<int>((static_cast<long long>(y1) + y2) / 2);
            low = std::min(low, mid);
            high = std::max(high, mid);
            // The lighter pen is used only when every sample of the column is filler.
            c.lines.Add(columnFiller ? 1 : 0, c.originX + x, c.originY - low, c.originX + x, c.originY - high);
            drawnLast = true;
            x += 1;
            // The next column starts from the midpoint to y2; for example, y1 10 and y2 20 give a
            // span ending at 15 and a next span starting at 15..20.
            if (y2 >= y1) {
                low = mid;
                high = y2;
            } else {
                low = y2;
                high = mid;
            }
            columnFiller = c.digital;
        }
        i = j;
    }
    // The final column (j == N) is drawn here, and so is a lone span when the loop never ran.
    if (!drawnLast)
        c.lines.Add(columnFiller ? 1 : 0, c.originX + x, c.originY - low, c.originX + x, c.originY - high);
}

void CGraphPainter::DrawTrace(const Curve& c)
{
    ++m_Stats.lineCurves;
    auto valueY = [&](int i) {
        // A digital word of 0xFFFF puts the sample at height 0.
        if (c.digital && m_Doc.GetRawWord(i, SLOT_DIGITAL) == 0xFFFF)
            return 0;
        return c.Y(m_Doc.GetValue(i, c.channel));
    };
    struct Point {
        int x, y;
    };
    // Runs of equal height are joined into one line; a line ends where the height or the
    // filler state changes.
    Point prev{c.X(c.first), c.Y(m_Doc.GetValue(c.first, c.channel))};
    Point segStart = prev, segEnd = prev;
    bool segFlag = c.Filler(m_Doc, c.first);
    auto draw = [&] {
        c.lines.Add(segFlag ? 1 : 0, c.originX + segStart.x, c.originY - segStart.y, c.originX + segEnd.x,
                    c.originY - segEnd.y);
    };
    int lastX = prev.x;
    // The walk goes one point past the strip's right edge, so the line reaches that edge.
    for (int i = c.first + 1; i < c.points && c.originX + lastX <= c.xEnd; ++i) {
        const Point pt{c.X(i), valueY(i)};
        const bool flag = c.Filler(m_Doc, i);
        // A change of height or of filler state closes the current segment, unless it is a single
        // point, and starts a new one from the previous point. A sloped segment is closed even at
        // equal height. A flat segment just grows to the right.
        if (pt.y != segEnd.y || flag != segFlag) {
            if (segStart.x != segEnd.x || segStart.y != segEnd.y)
                draw();
            segStart = prev;
            segEnd = pt;
            segFlag = flag;
        } else if (segStart.y != segEnd.y) {
            draw();
            segStart = prev;
            segEnd = pt;
            segFlag = flag;
        } else {
            segEnd.x = pt.x;
        }
        prev = pt;
        lastX = pt.x;
    }
    // The open segment is always drawn, even when it is a single point.
    draw();
}

std::vector<int> CGraphPainter::FindPhaseChanges(const CTvexDoc& doc)
{
    std::vector<int> changes;
    const int n = doc.GetPointCount();
    if (n < 2 || !HasDigital(doc))
        return changes;
    // The flight phase is in bits 4..7 of the digital word.
    auto phase = [&](int i) { return (doc.GetRawWord(i, SLOT_DIGITAL) >> 4) & 0xF; };
    // Ranges still to search, the lower half first.
    std::vector<std::pair<int, int>> stack{{0, n - 1}};
    while (!stack.empty()) {
        auto [lo, hi] = stack.back();
        stack.pop_back();
        // A range whose end points share a phase is not searched further.
        if (phase(lo) == phase(hi))
            continue;
        if (hi - lo == 1) {
            changes.push_back(hi);
            continue;
        }
        const int mid = lo + (hi - lo) / 2;
        // The lower half is pushed last and so is popped first, which keeps the changes in
        // ascending order. For example, phases 0,0,0,1,1,1,1,1 give the change at 3.
        if (phase(mid) != phase(hi))
            stack.push_back({mid, hi});
        stack.push_back({lo, mid});
    }
    return changes;
}

void CGraphPainter::DrawPhaseMarkers(QPainter& painter, const Frame& f)
{
    const CGraphState& s = f.s;
    // In a picture the marker is dpiX * 10 / 254 wide, about a millimetre, for example 11 at 300
    // dpi.
    const int width = f.screen ? 3 : f.dpiX * 10 / 254;
    CRectL box;
    // The box covers the whole zoomed curve area within the repainted strip. It is widened by half
    // a pen so that markers at the edges are drawn in full.
    box.left = f.plot.left + Trunc(f.W * s.panX * s.zoomX + 0.5);
    box.right = box.left + Trunc(f.W * s.zoomX + 0.5);
    box.bottom = f.plot.bottom - Trunc(f.H * s.panY * s.zoomY + 0.5);
    box.top = box.bottom - Trunc(f.H * s.zoomY + 0.5);
    box = box.Intersected(f.curveClip);
    box.left -= (width + 1) / 2;
    box.right += (width + 1) / 2;
    if (box.bottom <= box.top)
        return;
    QPen pen = SolidPen(GRAPH_MARKER, width);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    const int N = f.points;
    for (int hi : FindPhaseChanges(m_Doc)) {
        // Every change is recorded in the stats, whether or not its marker falls in the box.
        m_Stats.markers.push_back(hi);
        const int x = f.plot.left + f.xOffset + Trunc(f.W * static_cast<double>(hi) * s.zoomX / N);
        if (x >= box.left && x < box.right)
            VLine(painter, x, box.top, box.bottom);
    }
}

QImage RenderGraphImage(CTvexDoc& doc, const CGraphState& state, int w, int h, int dpi, CGraphPainter* painter)
{
    // Beyond a gigabyte of pixels the picture is refused.
    QImage image = NewWhitePicture(w, h, dpi, 1LL << 28);
    if (image.isNull())
        return image;
    // A painter passed by the caller lets it read the stats afterwards; otherwise a local one
    // draws.
    CGraphPainter local(doc);
    CGraphPainter& graph = painter ? *painter : local;
    QPainter p(&image);
    const CRectL rect{0, 0, w, h};
    // A picture uses one dpi for both axes, is not a screen, and is drawn whole.
    graph.DrawGraph(p, state, dpi, dpi, rect, false, rect);
    p.end();
    return image;
}

CGraphState DefaultGraphState(const CTvexDoc& doc)
{
    CGraphState state;
    // Every ADC starts hidden. The scale family falls back in turn from velocity to acceleration,
    // altitude and ADC.
    for (bool& shown : state.showAdc)
        shown = false;
    const CBoardConfig& config = doc.GetConfig();
    if (doc.HasVelocity())
        state.yScaleFamily = FAMILY_VELOCITY;
    else if (config.GetChannel(CHANNEL_ACC))
        state.yScaleFamily = FAMILY_ACC;
    else if (config.GetChannel(CHANNEL_PRESSURE))
        state.yScaleFamily = FAMILY_ALT;
    else
        state.yScaleFamily = FAMILY_ADC;
    return state;
}
