// Raw and interpreted text export of an hour at 500 Hz with all nine words (1,800,000 points),
// against a plain snprintf writer of the same formats in the same run; the outputs must match
// byte for byte.
//   bench_export [repeats]

#include "record/Prompt.h"
#include "record/TextExport.h"
#include "record/TvexDoc.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// PlainExport assumes this many points per second when it steps the time and the point index.
constexpr int kRate = 500;
// With the range starting at -2, Fill stores seconds -2 through 3597, and 3600 × 500 gives the
// 1,800,000 points.
constexpr int kSeconds = 3600;

void Fill(CTvexDoc& doc)
{
    doc.SetConfiguration("c 500 255 12 100 3 5 1 1 1 1 1");
    doc.ResetTimeRange(-2);
    doc.ExtendTo(kSeconds - 2);
    std::vector<uint16_t> second(static_cast<size_t>(kRate) * 9);
    uint32_t seed = 99;
    int level[8] = {100, 200, 300, 400, 500, 600, 512, 800};
    for (int s = -2; s < kSeconds - 2; ++s) {
        for (int i = 0; i < kRate; ++i) {
            for (int w = 0; w < 8; ++w) {
                seed = seed * 1664525u + 1013904223u;
                // seed >> 30 is 0 to 3, so each step moves a level by -1, 0, +1 or +2, held within
                // 0..1023.
                level[w] = std::clamp(level[w] + static_cast<int>(seed >> 30) - 1, 0, 1023);
                second[static_cast<size_t>(i) * 9 + w] = static_cast<uint16_t>(level[w]);
            }
            // The ninth word changes every 300 s: s / 300 truncates toward zero, so s = -2 to 299
            // give 0 and s = 300 gives 1 << 4 = 16.
            second[static_cast<size_t>(i) * 9 + 8] = static_cast<uint16_t>((s / 300) << 4);
        }
        doc.StoreSeconds(s, second.data(), false, false);
    }
    doc.SetFirmwareVersion(415);
}

// The formats one snprintf at a time, as a straightforward writer would do it.
void PlainExport(CTvexDoc& doc, bool raw, std::FILE* out)
{
    const CBoardConfig& c = doc.GetConfig();
    char line[256];
    int point = 0;
    for (int s = doc.GetStartSecond(); s < doc.GetEndSecond(); ++s) {
        // t is summed by adding 1/kRate rather than computed per point, and the library's output
        // must equal the %7.3f rounding of that sum.
        double t = s;
        // point runs on across all seconds, so the first stored second's points start at index 0
        // whatever its second number.
        for (int i = 0; i < kRate; ++i, ++point) {
            int n = std::snprintf(line, sizeof line, "%7.3f", t);
            if (raw) {
                n += std::snprintf(line + n, sizeof line - n, " %4d", doc.GetRawWord(point, CHANNEL_ACC));
                n += std::snprintf(line + n, sizeof line - n, " %4d", doc.GetRawWord(point, CHANNEL_PRESSURE));
            } else {
                n += std::snprintf(line + n, sizeof line - n, " %8.1f", doc.GetValue(point, CHANNEL_ACC));
                // Pressure is rounded half up by adding 0.5 and truncating, then printed as an
                // integer in nine columns.
                n += std::snprintf(line + n, sizeof line - n, " %9d",
                                   static_cast<int>(doc.GetValue(point, CHANNEL_PRESSURE) + 0.5));
            }
            // The digital word is printed in four hex digits in both formats.
            n += std::snprintf(line + n, sizeof line - n, " %04X", doc.GetRawWord(point, SLOT_DIGITAL));
            // Words 0 to 5 follow, as integers in raw mode or with three decimals when
            // interpreted.
            for (int a = 0; a < 6; ++a)
                n += raw ? std::snprintf(line + n, sizeof line - n, " %4d", doc.GetRawWord(point, a))
                         : std::snprintf(line + n, sizeof line - n, " %9.3f", doc.GetValue(point, a));
            // Lines end in CR LF, the same ending main searches for after the title.
            n += std::snprintf(line + n, sizeof line - n, "\r\n");
            std::fwrite(line, 1, static_cast<size_t>(n), out);
            t += 1.0 / kRate;
        }
    }
    (void)c;
}

double Seconds(const std::chrono::steady_clock::time_point& t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}
} // namespace

int main(int argc, char** argv)
{
    // Three repeats by default; a value below 1 or a non-numeric argument gives 1.
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    CConsolePrompt prompt(false);
    CTvexDoc doc(prompt);
    doc.OnNewDocument();
    Fill(doc);
    std::printf("%d points, 9 words each\n", doc.GetPointCount());

    for (bool raw : {true, false}) {
        std::vector<double> ours, plain;
        // Once into memory to compare the bytes...
        char* a = nullptr;
        size_t aSize = 0;
        // open_memstream grows its own buffer; a and aSize are read only after fclose.
        std::FILE* fa = open_memstream(&a, &aSize);
        WriteTextExport(doc, raw, fa);
        std::fclose(fa);
        char* b = nullptr;
        size_t bSize = 0;
        std::FILE* fb = open_memstream(&b, &bSize);
        PlainExport(doc, raw, fb);
        std::fclose(fb);
        // Our file starts with the summary and header; the data lines must be identical.
        const std::string title = raw ? "*** Raw data ***\r\n\r\n" : "*** Interpreted data ***\r\n\r\n";
        const char* data = std::strstr(a, title.c_str());
        // Skips the header line that follows the title, so lines + 2 is the first data line.
        const char* lines = data ? std::strstr(data + title.size(), "\r\n") : nullptr;
        // Comparing sizes first keeps memcmp inside both buffers; a missing title leaves same
        // false.
        const bool same = lines && static_cast<size_t>(a + aSize - (lines + 2)) == bSize &&
                          std::memcmp(lines + 2, b, bSize) == 0;
        // bytes is the library's whole output, summary and header included, and serves every MB/s
        // figure, the plain writer's too.
        const size_t bytes = aSize;
        std::free(a);
        std::free(b);
        // ...then timed into /dev/null, so that neither side pays for a growing memory file.
        for (int r = 0; r < repeats; ++r) {
            std::FILE* sink = std::fopen("/dev/null", "wb");
            auto t0 = std::chrono::steady_clock::now();
            WriteTextExport(doc, raw, sink);
            ours.push_back(Seconds(t0));
            std::fclose(sink);
            sink = std::fopen("/dev/null", "wb");
            t0 = std::chrono::steady_clock::now();
            PlainExport(doc, raw, sink);
            // The flush puts the plain writer's buffered bytes inside its measured time.
            std::fflush(sink);
            plain.push_back(Seconds(t0));
            std::fclose(sink);
        }
        // And the whole command into a real file (page cache; the disk's own speed is not ours).
        std::vector<double> file;
        const std::string path = "/tmp/tvex-bench-export.txt";
        for (int r = 0; r < repeats; ++r) {
            auto t0 = std::chrono::steady_clock::now();
            // This times the whole command, including creating and closing the file.
            ExportText(doc, raw, path, prompt);
            file.push_back(Seconds(t0));
        }
        std::remove(path.c_str());
        std::sort(file.begin(), file.end());
        // The median is the middle of the sorted times; with an even count it is the upper of the
        // two middle values.
        std::printf("%-11s into a file: %7.1f ms = %6.1f MB/s\n", raw ? "raw" : "interpreted", file[file.size() / 2] * 1e3,
                    bytes / file[file.size() / 2] / 1e6);
        std::sort(ours.begin(), ours.end());
        std::sort(plain.begin(), plain.end());
        const double o = ours[ours.size() / 2], p = plain[plain.size() / 2];
        // ratio is the snprintf time over ours, so a value above 1 means the library's writer is
        // faster.
        std::printf("%-11s %6.1f MB  ours %7.1f ms = %6.1f MB/s   snprintf %7.1f ms = %6.1f MB/s   ratio %.1fx   %s\n",
                    raw ? "raw" : "interpreted", bytes / 1e6, o * 1e3, bytes / o / 1e6, p * 1e3, bytes / p / 1e6, p / o,
                    same ? "identical" : "DIFFERENT");
        // A mismatch in the raw pass ends the program before the interpreted pass runs.
        if (!same)
            return 1;
    }
    return 0;
}
