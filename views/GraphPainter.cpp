// The graph's drawing: axes and labels, phase markers and curves, in that order.

#include "views/GraphPainter.h"

#include "record/TvexDoc.h"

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
} // namespace

uint32_t LighterColour(uint32_t rgb)
{
    uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const uint32_t c = (rgb >> shift) & 0xFF;
        out |= (c < 128 ? 2 * c : 255u) << shift;
    }
    return out;
}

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
    m_Stats = Stats();
    if (!m_Doc.HasData() || dpiX <= 0 || dpiY <= 0)
        return;
    const CShownFamilies shown = ShownFamilies(m_Doc, state);
    const CRectL plot = GetPlotRect(shown, dpiX, dpiY, rect);
    const CRectL clipBox = screen ? clip : rect;
    const int W = plot.Width(), H = plot.Height();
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
    font.setPixelSize(std::max(1, (8 * dpiY + 36) / 72));
    if (!screen)
        font.setStyleStrategy(QFont::NoAntialias);
    painter.setFont(font);
    painter.setBackgroundMode(Qt::TransparentMode);
    DrawAxes(painter, f, clipBox);

    if (!f.curveClip.IsEmpty() && f.points > 0) {
        painter.setClipRect(QRect(plot.left, plot.top, W, H), Qt::IntersectClip);
        const CBoardConfig& config = m_Doc.GetConfig();
        m_Columns.clear();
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
    const CRectL& plot = f.plot;
    const int W = f.W, H = f.H;
    const CGraphState& s = f.s;
    const QFontMetrics fm = painter.fontMetrics();
    const int textHeight = fm.height();
    QPen gridPen = SolidPen(GRAPH_GRID, f.screen ? 0 : f.dpiX / 100);
    painter.setPen(gridPen);

    // ---- time axis ------------------------------------------------------------------------
    const double seconds = static_cast<double>(f.end) - f.start;
    const CNiceStep ts = ComputeNiceStep(W, seconds / s.zoomX, TenthsToPixels(160, f.dpiX));
    if (ts.minor > 0 && seconds > 0) {
        const double m = ts.minor;
        const int c = ts.subdivisions;
        const int d = std::min(ts.decimals, 4);
        const double k0 = std::trunc(f.start / m);
        const double base = k0 * m;
        const int phase = static_cast<int>(std::fmod(std::fmod(k0, c) + c, c));
        const double tickCount = std::trunc(seconds / m) + 1;
        const int xStart = std::max(plot.left, clip.left);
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
            if (x > plot.right || x - lastLabelWidth / 2 > clip.right)
                break;
        }
    }
    VLine(painter, plot.left, plot.top, plot.bottom);
    if (!f.screen) {
        gridPen = SolidPen(GRAPH_GRID, f.dpiY / 100);
        painter.setPen(gridPen);
    }
    HLine(painter, plot.left, plot.right, plot.bottom);

    // ---- vertical grid and family labels --------------------------------------------------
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
    const int rem = (c - phase) % c;

    struct Family {
        int family, channel;
        bool shown;
        double step, base;
        int decimals, mode;
        uint32_t colour;
    };
    const CShownFamilies& shown = f.shown;
    const int labelled = shown.Count();
    Family families[4] = {{FAMILY_ALT, CHANNEL_PRESSURE, shown.alt, 0, 0, 0, 0, GRAPH_ALTITUDE},
                          {FAMILY_ACC, CHANNEL_ACC, shown.acc, 0, 0, 0, 0, 0x000000},
                          {FAMILY_VELOCITY, CHANNEL_VELOCITY, shown.vel, 0, 0, 0, 0, GRAPH_VELOCITY},
                          {FAMILY_ADC, CHANNEL_ADC0, shown.adc, 0, 0, 0, 0, GRAPH_ADC}};
    for (Family& fam : families) {
        double minF = 0;
        const double rangeF = m_Doc.GetChannelRange(fam.channel, &minF, nullptr);
        // A family whose range is not positive has no labels (nothing sensible to print).
        if (!(rangeF > 0) || !std::isfinite(rangeF)) {
            fam.shown = false;
            continue;
        }
        fam.step = m * rangeF / rangeQ;
        fam.base = (base - minQ) * rangeF / rangeQ + minF;
        const double majorStep = c * fam.step;
        const double first = rem * fam.step + fam.base;
        switch (fam.family) {
        case FAMILY_ALT:
        case FAMILY_ACC:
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
    const double tickCount = std::trunc(rangeQ / m + 5e-7) + 1;
    const int y0 = std::min(plot.bottom, clip.bottom + g + h0);
    // The first tick at or below y0 (one more below, so that no label reaching into a
    // partly repainted strip is missed).
    double i0 = std::trunc(((plot.bottom - y0 - f.yOffset) / static_cast<double>(H) / s.zoomY * rangeQ + minQ - base) / m) - 2;
    i0 = std::max(i0, 0.0);
    const int gridLeft = plot.left - TenthsToPixels(labelled == 4 ? 200 : labelled == 3 ? 100 : 50, f.dpiX);
    const int minorLeft = plot.left - TenthsToPixels(15, f.dpiX);
    const QString unit = QString::fromLatin1(m_Doc.GetAltitudeUnit());
    const int gapX = TenthsToPixels(21, f.dpiX);
    const int gapY = g;
    const int gap2 = TenthsToPixels(106, f.dpiX);
    const int gap3 = TenthsToPixels(160, f.dpiX);
    const int stopTop = std::max(plot.top, clip.top - g - h0);
    for (double i = i0; i < tickCount; i += 1) {
        const int y = Trunc(plot.bottom - (i * m + base - minQ) * H * s.zoomY / rangeQ + 5e-7) - f.yOffset;
        if (y >= plot.top && y <= plot.bottom) {
            if (std::fmod(i + phase, c) == 0) {
                if (y >= clip.top && y < clip.bottom)
                    HLine(painter, std::max(gridLeft, clip.left), std::min(plot.right, clip.right), y);
                for (const Family& fam : families) {
                    if (!fam.shown)
                        continue;
                    const double v = fam.base + i * fam.step;
                    QString text = Number(v, fam.decimals);
                    switch (fam.family) {
                    case FAMILY_ALT:
                        text += QLatin1Char(' ') + unit;
                        break;
                    case FAMILY_ACC:
                        text += QStringLiteral(" G");
                        break;
                    case FAMILY_VELOCITY:
                        text += QLatin1Char(' ') + unit + QStringLiteral("/s");
                        break;
                    default:
                        text += QStringLiteral(" v");
                        break;
                    }
                    const int w = fm.horizontalAdvance(text);
                    const int h = textHeight;
                    const int x = plot.left;
                    int tx = 0, ty = 0;
                    switch (fam.mode) {
                    case 0:
                        tx = x - gapX - w;
                        ty = y - gapY - h;
                        break;
                    case 1:
                        tx = x - gapX - w;
                        ty = y + gapY;
                        break;
                    case 2:
                        tx = x - gap2 - w;
                        ty = y - h / 2;
                        break;
                    case 3:
                        tx = x - gap3 - w;
                        ty = y - gapY - h;
                        break;
                    default:
                        tx = x - gap3 - w;
                        ty = y + gapY;
                        break;
                    }
                    if (CRectL{tx, ty, tx + w, ty + h}.Intersects(clip)) {
                        painter.setPen(Rgb(fam.colour));
                        painter.drawText(tx, ty + fm.ascent(), text);
                    }
                }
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
    for (int c = 0; c < 9; ++c)
        m_ColumnIndex[c] = -1;
    const int N = f.points;
    const double W = f.W;
    if (N <= 0 || W <= 0 || count <= 0)
        return;
    const double spp = N / (W * f.s.zoomX);
    if (!(spp >= 1))
        return;
    const int xStart = std::max(f.plot.left, f.curveClip.left);
    const int xEnd = std::min(f.plot.right, f.curveClip.right);
    int i0 = Trunc((xStart - f.plot.left - f.xOffset - 1) * static_cast<double>(N) / f.s.zoomX / W) - 1;
    i0 = std::max(i0, 0);
    if (i0 >= N)
        return;
    const int originX = f.plot.left + f.xOffset;
    const bool digital = HasDigital(m_Doc);
    for (int k = 0; k < count; ++k)
        m_ColumnIndex[channels[k]] = k;
    // The same walk as the column method of DrawCurve.
    int x = Trunc(i0 * W * f.s.zoomX / N);
    double a = x * spp + 0.999999;
    int i = i0;
    while (i < N && originX + x <= xEnd) {
        a += spp;
        const int j = static_cast<int>(std::min<double>(std::trunc(a), N));
        Column column;
        column.end = j;
        m_Pyramid.ExtremesOf(m_Doc, channels, count, i, j, column.lo, column.hi);
        column.filler = digital && m_Pyramid.AllFiller(m_Doc, i, j);
        m_Columns.push_back(column);
        if (j < N)
            x += 1;
        i = j;
    }
}

void CGraphPainter::DrawCurve(QPainter& painter, const Frame& f, int channel, uint32_t main, uint32_t second)
{
    double min = 0;
    const double range = m_Doc.GetChannelRange(channel, &min, nullptr);
    const int N = f.points;
    if (!(range > 0) || !std::isfinite(range) || N <= 0 || f.W <= 0)
        return;
    const CGraphState& s = f.s;
    const double W = f.W;
    const double scaleY = f.H * s.zoomY / range;
    auto py = [&](double v) { return Trunc((v - min) * scaleY); };
    const int width = f.screen ? 1 : f.dpiY / 51;
    const QPen pens[2] = {SolidPen(main, width), SolidPen(second, width)};
    const bool digital = HasDigital(m_Doc);
    const int originX = f.plot.left + f.xOffset;
    const int originY = f.plot.bottom - f.yOffset;
    auto filler = [&](int i) { return digital && (m_Doc.GetRawWord(i, SLOT_DIGITAL) & 0x8000) != 0; };

    const int xStart = std::max(f.plot.left, f.curveClip.left);
    const int xEnd = std::min(f.plot.right, f.curveClip.right);
    int i0 = Trunc((xStart - f.plot.left - f.xOffset - 1) * static_cast<double>(N) / s.zoomX / W) - 1;
    i0 = std::max(i0, 0);
    if (i0 >= N)
        return;
    const double spp = N / (W * s.zoomX);
    CLineBatch lines(painter, pens);

    if (spp >= 1) {
        ++m_Stats.columnCurves;
        int x = Trunc(i0 * W * s.zoomX / N);
        double a = x * spp + 0.999999;
        int low = py(m_Doc.GetValue(i0, channel));
        int high = low;
        int i = i0;
        bool drawnLast = false;
        bool columnFiller = digital;
        const int tableIndex = m_UsePyramid ? m_ColumnIndex[channel] : -1;
        size_t column = 0;
        while (i < N && originX + x <= xEnd) {
            a += spp;
            const int j = static_cast<int>(std::min<double>(std::trunc(a), N));
            if (j > i) {
                double lo, hi;
                if (m_UsePyramid) {
                    // The extreme words of the column, from the frame's column table when it
                    // has this column, else from the block tables.
                    uint16_t wlo = 0, whi = 0;
                    if (tableIndex >= 0 && column < m_Columns.size() && m_Columns[column].end == j) {
                        const Column& c = m_Columns[column];
                        wlo = c.lo[tableIndex];
                        whi = c.hi[tableIndex];
                        columnFiller = columnFiller && c.filler;
                    } else {
                        m_Pyramid.Extremes(m_Doc, channel, i, j, &wlo, &whi);
                        columnFiller = columnFiller && m_Pyramid.AllFiller(m_Doc, i, j);
                    }
                    const double va = m_Doc.GetValueOfWord(channel, wlo);
                    const double vb = m_Doc.GetValueOfWord(channel, whi);
                    lo = std::min(va, vb);
                    hi = std::max(va, vb);
                } else {
                    m_Doc.FindExtremes(i, j, channel, &lo, &hi);
                    for (int k = i; k < j && columnFiller; ++k)
                        columnFiller = filler(k);
                }
                low = std::min(low, py(lo));
                high = std::max(high, py(hi));
            }
            ++column;
            drawnLast = false;
            if (j < N) {
                const int y1 = py(m_Doc.GetValue(j - 1, channel));
                const int y2 = py(m_Doc.GetValue(j, channel));
                const int mid = static_cast<int>((static_cast<long long>(y1) + y2) / 2);
                low = std::min(low, mid);
                high = std::max(high, mid);
                lines.Add(columnFiller ? 1 : 0, originX + x, originY - low, originX + x, originY - high);
                drawnLast = true;
                x += 1;
                if (y2 >= y1) {
                    low = mid;
                    high = y2;
                } else {
                    low = y2;
                    high = mid;
                }
                columnFiller = digital;
            }
            i = j;
        }
        if (!drawnLast)
            lines.Add(columnFiller ? 1 : 0, originX + x, originY - low, originX + x, originY - high);
        return;
    }

    ++m_Stats.lineCurves;
    auto valueY = [&](int i) {
        if (digital && m_Doc.GetRawWord(i, SLOT_DIGITAL) == 0xFFFF)
            return 0;
        return py(m_Doc.GetValue(i, channel));
    };
    struct Point {
        int x, y;
    };
    Point prev{Trunc(i0 * W * s.zoomX / N), py(m_Doc.GetValue(i0, channel))};
    Point segStart = prev, segEnd = prev;
    bool segFlag = filler(i0);
    auto draw = [&] {
        lines.Add(segFlag ? 1 : 0, originX + segStart.x, originY - segStart.y, originX + segEnd.x, originY - segEnd.y);
    };
    int lastX = prev.x;
    for (int i = i0 + 1; i < N && originX + lastX <= xEnd; ++i) {
        const Point pt{Trunc(i * W * s.zoomX / N), valueY(i)};
        const bool flag = filler(i);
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
    draw();
}

std::vector<int> CGraphPainter::FindPhaseChanges(const CTvexDoc& doc)
{
    std::vector<int> changes;
    const int n = doc.GetPointCount();
    if (n < 2 || !HasDigital(doc))
        return changes;
    auto phase = [&](int i) { return (doc.GetRawWord(i, SLOT_DIGITAL) >> 4) & 0xF; };
    // Ranges still to search, the lower half first.
    std::vector<std::pair<int, int>> stack{{0, n - 1}};
    while (!stack.empty()) {
        auto [lo, hi] = stack.back();
        stack.pop_back();
        if (phase(lo) == phase(hi))
            continue;
        if (hi - lo == 1) {
            changes.push_back(hi);
            continue;
        }
        const int mid = lo + (hi - lo) / 2;
        if (phase(mid) != phase(hi))
            stack.push_back({mid, hi});
        stack.push_back({lo, mid});
    }
    return changes;
}

void CGraphPainter::DrawPhaseMarkers(QPainter& painter, const Frame& f)
{
    const CGraphState& s = f.s;
    const int width = f.screen ? 3 : f.dpiX * 10 / 254;
    CRectL box;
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
        m_Stats.markers.push_back(hi);
        const int x = f.plot.left + f.xOffset + Trunc(f.W * static_cast<double>(hi) * s.zoomX / N);
        if (x >= box.left && x < box.right)
            VLine(painter, x, box.top, box.bottom);
    }
}

QImage RenderGraphImage(CTvexDoc& doc, const CGraphState& state, int w, int h, int dpi, CGraphPainter* painter)
{
    // Beyond a gigabyte of pixels the allocation is refused here rather than left to the system
    // (which may promise the memory and kill the program once it is touched).
    constexpr long long kMaxPixels = 1LL << 28;
    if (w <= 0 || h <= 0 || dpi <= 0 || static_cast<long long>(w) * h > kMaxPixels)
        return QImage();
    QImage image(w, h, QImage::Format_RGB32);
    if (image.isNull())
        return image;
    image.fill(Qt::white);
    const int dpm = static_cast<int>(dpi * 10000LL / 254);
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    CGraphPainter local(doc);
    CGraphPainter& graph = painter ? *painter : local;
    QPainter p(&image);
    const CRectL rect{0, 0, w, h};
    graph.DrawGraph(p, state, dpi, dpi, rect, false, rect);
    p.end();
    return image;
}

CGraphState DefaultGraphState(const CTvexDoc& doc)
{
    CGraphState state;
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
