// The satellite view's costs per second of the GPS unit's output: decoding the tracker and
// navigation messages into the model, the `tvex gps sky` text and JSON lines, and painting
// the sky plot at the view's size and at 1000 x 1000. An hour of the virtual unit's sky
// (3600 pairs of messages) is made first, outside the timing.
//   bench_gpssky [repeats]

#include "gps/GpsSkyOutput.h"
#include "gps/SkyPlot.h"
#include "sim/SimGpsSky.h"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

template <typename F>
double Best(int repeats, F&& f)
{
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        const auto t0 = Clock::now();
        f();
        best = std::min(best, Micros(Clock::now() - t0));
    }
    return best;
}
}  // namespace

int main(int argc, char** argv)
{
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QGuiApplication app(argc, argv);

    CSimGpsSky sky({.seed = 11});
    std::vector<std::vector<uint8_t>> messages;
    for (int s = 0; s < 3600; ++s)
        for (auto& m : sky.NextSecond())
            messages.push_back(std::move(m));

    size_t sink = 0;
    const double model = Best(repeats, [&] {
        CSatelliteModel m;
        for (const auto& p : messages)
            sink += m.OnGpsMessage(p).channels;
    });
    const double text = Best(repeats, [&] {
        CGpsSkyPrinter printer(false);
        for (const auto& p : messages)
            sink += printer.OnGpsMessage(p).size();
    });
    const double json = Best(repeats, [&] {
        CGpsSkyPrinter printer(true);
        for (const auto& p : messages)
            sink += printer.OnGpsMessage(p).size();
    });

    CSatelliteModel m;
    for (const auto& p : messages)
        m.OnGpsMessage(p);
    CSkyPlot plot;
    for (int c = 0; c < GPS_TRACKER_CHANNELS; ++c)
        plot.SetTrackerChannel(c, m.Channel(c).satellite, m.Channel(c).azimuth, m.Channel(c).elevation, m.Channel(c).signal);
    const double small = Best(repeats * 20, [&] {
        sink += static_cast<size_t>(RenderSkyPlotImage(plot, SKY_PLOT_PICTURE_WIDTH, SKY_PLOT_PICTURE_HEIGHT, 96).width());
    });
    const double large = Best(repeats * 20, [&] { sink += static_cast<size_t>(RenderSkyPlotImage(plot, 1000, 1000, 96).width()); });

    std::printf("messages: %zu (3600 s)\n", messages.size());
    std::printf("model, per second of output:        %8.2f us\n", model / 3600);
    std::printf("text output, per second of output:  %8.2f us\n", text / 3600);
    std::printf("JSON output, per second of output:  %8.2f us\n", json / 3600);
    std::printf("sky plot %dx%d:                   %8.1f us\n", SKY_PLOT_PICTURE_WIDTH, SKY_PLOT_PICTURE_HEIGHT, small);
    std::printf("sky plot 1000x1000:                 %8.1f us\n", large);
    std::fprintf(stderr, "(%zu)\n", sink);
    return 0;
}
