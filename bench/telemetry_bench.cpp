// Telemetry reception costs. (1) A one-hour downlink (36,000 packets from an hour-long flight
// at ten points a second, GPS packets included) parsed and stored unpaced: time against the
// hour it stands for, and the process's resident memory as the reception goes on (flat once
// the window has made its last doubling step). (2) The live view: with the hour received and
// the graph shown at 1920 x 1080, the time from one packet's bytes to the repainted graph
// (parse, store, hint, partial repaint), median and 99th percentile over 2000 packets.
//   QT_QPA_PLATFORM=offscreen bench_telemetry

#include "record/Prompt.h"
#include "record/TvexDoc.h"
#include "telemetry/TelemetryEncoder.h"
#include "telemetry/TelemetryReception.h"
#include "views/TvexView.h"

#include <QApplication>
#include <QEvent>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

class CQuietPrompt : public IPrompt {
public:
    PromptAnswer Message(std::string_view text, std::string_view, PromptIcon, PromptButtons, int) override
    {
        std::fprintf(stderr, "message: %.*s\n", static_cast<int>(text.size()), text.data());
        return PromptAnswer::Ok;
    }
};

// Counts the view's paint events, to tell the packets that repainted from the ones that did not.
class CPaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

double Median(std::vector<double>& v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long ResidentKiB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// An hour-long flight at 10 points a second with every channel, the inputs and a track.
void MakeHour(CTvexDoc& doc)
{
    doc.SetConfiguration("c 10 255 12 100 65535 65535 1 0 0 0 0");
    doc.ResetTimeRange(-2);
    doc.ExtendTo(3600);
    std::vector<uint16_t> second(90);
    for (int s = -2; s < 3600; ++s) {
        for (int i = 0; i < 10; ++i)
            for (int w = 0; w < 9; ++w)
                second[i * 9 + w] = static_cast<uint16_t>(w == 8 ? (s > 0 ? 0x20 : 0x10) : ((s * 10 + i) * (w + 1)) & 0x3FF);
        doc.StoreSeconds(s, second.data(), false, false);
    }
    doc.AllocateGpsPoints(3602);
    for (int i = 0; i < 3602; ++i) {
        GpsPoint p;
        p.Latitude = 47 + i * 1e-5;
        p.Longitude = 8;
        p.Altitude = 400 + i % 700;
        p.Time = 1700000000u + static_cast<uint32_t>(i);
        p.FixType = 3;
        p.Gpio = i < 2 ? 0 : 2;
        doc.SetGpsPoint(i, p);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    CQuietPrompt prompt;
    std::vector<uint8_t> stream;
    {
        CTvexDoc source(prompt);
        source.OnNewDocument();
        MakeHour(source);
        stream = TelemetryStreamFromChunks(EncodeTelemetry(source));
    }
    // Frame boundaries, to feed the live part packet by packet.
    std::vector<size_t> frames;
    for (size_t i = 0; i + 1 < stream.size(); ++i)
        if (stream[i] == 0xFF && stream[i + 1] == 0x00)
            frames.push_back(i);
    std::printf("stream: %zu bytes, %zu packets (preamble 80)\n", stream.size(), frames.size());

    // (1) Unpaced, without views, in 480-byte pieces (a second of the radio's bytes).
    {
        CTvexDoc doc(prompt);
        doc.OnNewDocument();
        CTelemetryReception rx(doc);
        rx.Start();
        const long before = ResidentKiB();
        const auto t0 = std::chrono::steady_clock::now();
        std::vector<long> rss;
        const size_t step = stream.size() / 10;
        size_t nextMark = step;
        for (size_t i = 0; i < stream.size(); i += 480) {
            rx.Feed(stream.data() + i, std::min<size_t>(480, stream.size() - i));
            if (i >= nextMark) {
                rss.push_back(ResidentKiB());
                nextMark += step;
            }
        }
        rx.Finish();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("parse+store one hour: %.3f s = %.0f x real time; %lld good packets, window %d..%d s\n", seconds,
                    3600.0 / seconds, rx.GoodPackets(), doc.GetStartSecond(), doc.GetEndSecond());
        std::printf("resident KiB before %ld, at each tenth of the stream:", before);
        for (long r : rss)
            std::printf(" %ld", r);
        std::printf("\n");
    }

    // (2) The live view.
    {
        CTvexDoc doc(prompt);
        doc.OnNewDocument();
        CTvexView view(doc, prompt);
        view.resize(1920, 1080);
        view.show();
        view.OnInitialUpdate();
        doc.AddView(&view);
        CTelemetryReception rx(doc);
        rx.Start();
        const size_t liveFrom = frames[frames.size() - 2000];
        rx.Feed(stream.data(), liveFrom);
        app.processEvents();
        std::printf("points shown before the live packets: %d\n", doc.GetPointCount());
        CPaintCounter counter;
        view.installEventFilter(&counter);
        std::vector<double> ms, painted, quiet;
        for (size_t f = frames.size() - 2000; f < frames.size(); ++f) {
            const size_t end = f + 1 < frames.size() ? frames[f + 1] : stream.size();
            const int paintsBefore = counter.paints;
            const auto t0 = std::chrono::steady_clock::now();
            rx.Feed(stream.data() + frames[f], end - frames[f]);
            app.processEvents();
            const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            ms.push_back(took);
            (counter.paints != paintsBefore ? painted : quiet).push_back(took);
        }
        std::sort(ms.begin(), ms.end());
        std::printf("live update per packet: median %.3f ms, p99 %.3f ms, max %.3f ms\n", ms[ms.size() / 2],
                    ms[ms.size() * 99 / 100], ms.back());
        const size_t paintedCount = painted.size(), quietCount = quiet.size();
        std::printf("  %zu packets repainted the graph (median %.3f ms), %zu did not (median %.3f ms)\n",
                    paintedCount, Median(painted), quietCount, Median(quiet));
        doc.RemoveView(&view);
    }
    return 0;
}
