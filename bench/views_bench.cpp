// The graph's costs on an hour at 500 Hz with all nine words (1,800,000 points, the virtual
// board's synthetic flight with every ADC input): a full repaint at 1920 x 1080 with every
// curve shown, a pan by 10 pixels (scroll plus the uncovered band and the axis strips), the
// memory of the block tables, and GIF export of a 1600 x 1200 picture against ImageMagick's
// convert writing the same picture (one run each).
//   bench_views [repeats]
//   bench_views --write-flight OUT.tvx [seconds]   a synthetic flight as a data file

#include "record/Prompt.h"
#include "record/TvexDoc.h"
#include "sim/SimFlight.h"
#include "sim/SimTvxFlight.h"
#include "views/GraphPainter.h"
#include "views/ImageWriter.h"

#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
class CQuietPrompt : public IPrompt {
public:
    PromptAnswer Message(std::string_view text, std::string_view, PromptIcon, PromptButtons, int) override
    {
        std::fprintf(stderr, "message: %.*s\n", static_cast<int>(text.size()), text.data());
        return PromptAnswer::Ok;
    }
};

// seconds > 0: the flight is continued by its last second (resting on the ground) up to that
// many seconds.
void StoreFlight(CTvexDoc& doc, const CSimFlightParams& params, int seconds = 0)
{
    CSimFlight flight = SynthesizeFlight(params);
    const size_t perSecond = static_cast<size_t>(flight.SampleRate) * flight.WordsPerPoint();
    const std::vector<uint16_t> last(flight.Samples.end() - static_cast<long>(perSecond), flight.Samples.end());
    while (flight.Seconds() < seconds)
        flight.Samples.insert(flight.Samples.end(), last.begin(), last.end());
    StoreTvxFlight(doc, flight, params.Calibration);
}

double Ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Scrolls the plot's pixels by dx as the widget does, then repaints what that uncovered and
// the two axis strips, each rectangle with its own clip.
void PanRepaint(QImage& image, CGraphPainter& graph, CGraphState& state, const CRectL& client, const CRectL& plot, int dx)
{
    const int w = plot.Width(), h = plot.Height();
    const int before = static_cast<int>(w * state.panX * state.zoomX);
    state.PanBy(dx, 0, w, h);
    const int shift = static_cast<int>(w * state.panX * state.zoomX) - before;
    const CRectL area{plot.left + 1, plot.top, plot.right, plot.bottom - 1};
    for (int y = area.top; y < area.bottom; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        if (shift > 0)
            std::memmove(row + area.left + shift, row + area.left, sizeof(QRgb) * (area.Width() - shift));
        else if (shift < 0)
            std::memmove(row + area.left, row + area.left - shift, sizeof(QRgb) * (area.Width() + shift));
    }
    std::vector<CRectL> dirty;
    if (shift > 0)
        dirty.push_back({area.left, area.top, area.left + shift, area.bottom});
    else if (shift < 0)
        dirty.push_back({area.right + shift, area.top, area.right, area.bottom});
    dirty.push_back({client.left, plot.bottom, client.right, client.bottom}); // time labels
    dirty.push_back({client.left, client.top, plot.left + 1, plot.bottom});    // value labels
    QPainter p(&image);
    for (const CRectL& r : dirty) {
        p.setClipRect(QRect(r.left, r.top, r.Width(), r.Height()));
        p.fillRect(QRect(r.left, r.top, r.Width(), r.Height()), Qt::white);
        graph.DrawGraph(p, state, 96, 96, client, true, r);
    }
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    CQuietPrompt prompt;
    CTvexDoc doc(prompt);

    if (argc >= 3 && std::string(argv[1]) == "--write-flight") {
        CSimFlightParams params;
        params.Seed = 2;
        params.SampleRate = 100;
        params.ChannelMask = SIM_CH_ACC | SIM_CH_PRESS;
        params.Duration = argc >= 4 ? std::atof(argv[3]) : 0.0;
        StoreFlight(doc, params);
        return doc.OnSaveDocument(argv[2]) ? 0 : 1;
    }
    const int repeats = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 25;

    CSimFlightParams params;
    params.Seed = 11;
    params.SampleRate = 500;
    params.ChannelMask = 0xFF;
    StoreFlight(doc, params, 3600);
    std::printf("record: %d points, %d words a point, velocity %s\n", doc.GetPointCount(), doc.GetWordsPerPoint(),
                doc.HasVelocity() ? "yes" : "no");

    CGraphState state = DefaultGraphState(doc);
    for (bool& a : state.showAdc)
        a = true;
    const CRectL client{0, 0, 1920, 1080};
    QImage image(1920, 1080, QImage::Format_RGB32);
    CGraphPainter graph(doc);

    // The tables are built once per data change; the first repaint pays for them.
    auto t0 = std::chrono::steady_clock::now();
    {
        image.fill(Qt::white);
        QPainter p(&image);
        graph.DrawGraph(p, state, 96, 96, client, true, client);
    }
    const double first = Ms(std::chrono::steady_clock::now() - t0);
    const size_t sampleBytes = static_cast<size_t>(doc.GetPointCount()) * doc.GetWordsPerPoint() * 2;
    std::printf("first repaint (builds the tables): %.2f ms\n", first);
    std::printf("tables: %zu bytes = %.1f %% of the samples' %zu bytes\n", graph.Pyramid().MemoryBytes(),
                100.0 * graph.Pyramid().MemoryBytes() / sampleBytes, sampleBytes);

    std::vector<double> full;
    for (int r = 0; r < repeats; ++r) {
        t0 = std::chrono::steady_clock::now();
        image.fill(Qt::white);
        QPainter p(&image);
        graph.DrawGraph(p, state, 96, 96, client, true, client);
        p.end();
        full.push_back(Ms(std::chrono::steady_clock::now() - t0));
    }
    std::printf("full repaint 1920 x 1080, all curves: median %.2f ms (min %.2f, max %.2f, %d runs)\n", Median(full),
                *std::min_element(full.begin(), full.end()), *std::max_element(full.begin(), full.end()), repeats);

    // The same picture by a scan of every sample, for comparison.
    CGraphPainter scan(doc);
    scan.SetUsePyramid(false);
    QImage scanned(1920, 1080, QImage::Format_RGB32);
    t0 = std::chrono::steady_clock::now();
    {
        scanned.fill(Qt::white);
        QPainter p(&scanned);
        scan.DrawGraph(p, state, 96, 96, client, true, client);
    }
    std::printf("full repaint scanning every sample: %.2f ms; pictures %s\n", Ms(std::chrono::steady_clock::now() - t0),
                scanned == image ? "identical" : "DIFFER");

    // Panning, zoomed in 4 x so that there is room to move.
    state.ZoomInX();
    state.ZoomInX();
    const CRectL plot = GetPlotRect(ShownFamilies(doc, state), 96, 96, client);
    {
        image.fill(Qt::white);
        QPainter p(&image);
        graph.DrawGraph(p, state, 96, 96, client, true, client);
    }
    std::vector<double> pan;
    for (int r = 0; r < repeats; ++r) {
        t0 = std::chrono::steady_clock::now();
        PanRepaint(image, graph, state, client, plot, r % 2 ? 10 : -10);
        pan.push_back(Ms(std::chrono::steady_clock::now() - t0));
    }
    std::printf("pan by 10 pixels: median %.2f ms (min %.2f, max %.2f)\n", Median(pan),
                *std::min_element(pan.begin(), pan.end()), *std::max_element(pan.begin(), pan.end()));

    // GIF export of a 1600 x 1200 picture of the graph.
    state.ViewAll();
    const QImage picture = RenderGraphImage(doc, state, 1600, 1200, 192, &graph);
    const std::string dir = "/tmp/bench_views";
    std::system(("mkdir -p " + dir).c_str());
    t0 = std::chrono::steady_clock::now();
    const bool ok = WriteImageFile(picture, 192, 4, dir + "/graph.gif");
    const double ours = Ms(std::chrono::steady_clock::now() - t0);
    WriteImageFile(picture, 192, 4, dir + "/graph.bmp");
    t0 = std::chrono::steady_clock::now();
    const int status = std::system(("convert " + dir + "/graph.bmp " + dir + "/convert.gif").c_str());
    const double theirs = Ms(std::chrono::steady_clock::now() - t0);
    std::printf("GIF 1600 x 1200: WriteImageFile %.2f ms (%s), convert %.2f ms (status %d); ratio %.2f\n", ours,
                ok ? "ok" : "FAILED", theirs, status, ours / theirs);
    return 0;
}
