// The Data page on an hour at 500 Hz (1,800,000 points; time, acceleration, altitude, digital
// inputs and two ADC channels): the time of a Page Down with its repaint at 800 x 600, and of
// the line formatting alone. Only the visible lines are made, so the cost follows the window's
// height, not the record's length.
//   bench_textviews [repeats]

#include "record/Prompt.h"
#include "record/TvexDoc.h"
#include "views/DataTxtView.h"
#include "views/TxtLines.h"

#include <QApplication>
#include <QKeyEvent>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void Report(const char* what, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    std::printf("%-40s median %.3f ms  p95 %.3f ms  max %.3f ms  (%zu runs)\n", what, times[times.size() / 2],
                times[times.size() * 95 / 100], times.back(), times.size());
}
} // namespace

int main(int argc, char** argv)
{
    const int repeats = argc > 1 ? std::max(10, std::atoi(argv[1])) : 500;
    QApplication app(argc, argv);
    CConsolePrompt prompt(false);
    CTvexDoc doc(prompt);
    doc.OnNewDocument();
    doc.SetUseFeet(false);
    // ADC0, ADC3, acceleration, pressure and the digital inputs, 500 points a second.
    doc.SetConfiguration("c 500 201 12 100 65535 65535 1 0 0 0 0");
    const int seconds = 3600;
    doc.ResetTimeRange(0);
    doc.ExtendTo(seconds);
    const int words = doc.GetWordsPerPoint();
    std::vector<uint16_t> second(static_cast<size_t>(500) * words);
    for (int s = 0; s < seconds; ++s) {
        for (int i = 0; i < 500; ++i)
            for (int w = 0; w < words; ++w)
                second[static_cast<size_t>(i) * words + w] = static_cast<uint16_t>(300 + (s * 7 + i + w * 13) % 400);
        doc.StoreSeconds(s, second.data(), false, false);
    }
    std::printf("points: %d, words per point: %d\n", doc.GetPointCount(), words);

    CDataTxtView view(doc);
    view.resize(800, 600);
    view.show();
    QCoreApplication::processEvents();
    view.UpdateScrollSizes();
    std::printf("lines per scroll step: %d, lines in the window: %d\n", view.LinesPerStep(), view.VisibleLines());

    std::vector<double> pageDown;
    for (int r = 0; r < repeats; ++r) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        const auto start = Clock::now();
        QCoreApplication::sendEvent(&view, &key);
        view.viewport()->repaint();
        pageDown.push_back(Ms(Clock::now() - start));
    }
    std::printf("top line after the runs: %d\n", view.TopLine());
    Report("Page Down with repaint", pageDown);

    std::vector<double> format;
    std::string text;
    const int lines = view.VisibleLines() + 1;
    for (int r = 0; r < repeats; ++r) {
        const int first = (r * 7919) % (doc.GetPointCount() - lines);
        const auto start = Clock::now();
        for (int i = 0; i < lines; ++i)
            FormatDataLine(doc, first + i, text);
        format.push_back(Ms(Clock::now() - start));
    }
    Report("formatting one window of lines", format);
    return 0;
}
