#pragma once
// Draws a flight record as a graph through QPainter: the time axis, the shared vertical grid
// with its family labels, the flight phase markers and the curves. The same code paints the
// screen, a printer page and an exported picture; lengths are physical (tenths of a
// millimetre at the device's resolution).

#include "views/GraphScale.h"
#include "views/MinMaxPyramid.h"

#include <QImage>

#include <vector>

class CTvexDoc;
class QPainter;
class QPen;

class CGraphPainter {
public:
    explicit CGraphPainter(CTvexDoc& doc) : m_Doc(doc) {}

    // The record's samples changed as a whole, or from a point on (live reception).
    void DataChanged() { m_Pyramid.Invalidate(); }
    void DataChangedFrom(int point) { m_Pyramid.InvalidateFrom(point); }

    // Draws the graph into rect. clip is the part that needs painting (the whole rect when
    // printing or exporting); screen selects one-pixel pens and antialiased text.
    void DrawGraph(QPainter& painter, const CGraphState& state, int dpiX, int dpiY, const CRectL& rect, bool screen,
                   const CRectL& clip);

    // Points where bits 4..7 of the digital-inputs word change, found by bisection.
    static std::vector<int> FindPhaseChanges(const CTvexDoc& doc);

    // What the last DrawGraph did (for tests and benchmarks).
    struct Stats {
        int columnCurves = 0;  // curves reduced to one vertical line per pixel column
        int lineCurves = 0;    // curves drawn as a line through the samples
        std::vector<int> markers;
    };
    const Stats& LastStats() const { return m_Stats; }
    // Off: every column scans its samples with FindExtremes (the reference the tables must match).
    void SetUsePyramid(bool use) { m_UsePyramid = use; }
    const CMinMaxPyramid& Pyramid() const { return m_Pyramid; }

private:
    struct Frame;
    void DrawAxes(QPainter& painter, const Frame& f, const CRectL& clip);
    void DrawTimeAxis(QPainter& painter, const Frame& f, const CRectL& clip, const QPen& gridPen);
    void DrawVerticalAxis(QPainter& painter, const Frame& f, const CRectL& clip, const QPen& gridPen);
    void DrawCurve(QPainter& painter, const Frame& f, int channel, uint32_t main, uint32_t second);
    struct Curve;
    void DrawEnvelope(const Curve& c);
    void DrawTrace(const Curve& c);
    // The lowest and highest value of points i to j - 1 (pixel column `column`); filler stays
    // true only while every point is a filler point.
    void ColumnExtremes(const Curve& c, size_t column, int i, int j, double* lo, double* hi, bool* filler);
    void DrawPhaseMarkers(QPainter& painter, const Frame& f);

    // The columns of one repaint with the raw extremes of every drawn channel, gathered in one
    // pass (the column boundaries do not depend on the curve).
    struct Column {
        int end;
        bool filler;
        uint16_t lo[9], hi[9];
    };
    void BuildColumns(const Frame& f, const int* channels, int count);

    CTvexDoc& m_Doc;
    CMinMaxPyramid m_Pyramid;
    std::vector<Column> m_Columns;
    int m_ColumnIndex[9] = {};
    bool m_UsePyramid = true;
    Stats m_Stats;
};

// Colours of the graph (0xRRGGBB).
enum : uint32_t {
    GRAPH_GRID = 0xBFBFBF,
    GRAPH_ALTITUDE = 0x0000FF,
    GRAPH_ALTITUDE_FILLER = 0x00FFFF,
    GRAPH_VELOCITY = 0x008000,
    GRAPH_ADC = 0x800080,
    GRAPH_MARKER = 0xFF0000,
};
// Each component c becomes 2c below 128 and 255 otherwise.
uint32_t LighterColour(uint32_t rgb);

// The graph drawn off-screen on white at w x h pixels and dpi dots per inch, as printed
// (physical pen widths, text without antialiasing so that it keeps the graph's colours).
QImage RenderGraphImage(CTvexDoc& doc, const CGraphState& state, int w, int h, int dpi, CGraphPainter* painter = nullptr);

// The curves and grid a fresh view shows for a record (ADC curves hidden, the grid after the
// first shown family of velocity, acceleration, altitude, ADC).
CGraphState DefaultGraphState(const CTvexDoc& doc);
