// Saves and loads a record holding 16 MiB of samples and compares the time with zlib's own
// compress and uncompress of the same bytes, which is the floor of any data file writer.
// Each operation also runs once in a child process to report its peak memory.
//   bench_datafile [repeats]

#include "record/Prompt.h"
#include "record/TvexDoc.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kRate = 500;
constexpr int kSeconds = 1864; // 500 points x 9 words x 2 bytes x 1864 s = 16,776,000 bytes

// A flight-like signal: slow random walks with a little noise, as a real recording compresses.
void Fill(CTvexDoc& doc)
{
    doc.SetConfiguration("c 500 255 12 100 65535 65535 1 0 1 1 0");
    doc.ResetTimeRange(0);
    doc.ExtendTo(kSeconds);
    std::vector<uint16_t> second(static_cast<size_t>(kRate) * 9);
    uint32_t seed = 12345;
    int level[9] = {100, 200, 300, 400, 500, 600, 512, 800, 0};
    for (int s = 0; s < kSeconds; ++s) {
        for (int i = 0; i < kRate; ++i) {
            for (int w = 0; w < 9; ++w) {
                seed = seed * 1664525u + 1013904223u;
                if (w < 8) {
                    level[w] = std::clamp(level[w] + static_cast<int>(seed >> 30) - 1, 0, 1023);
                    second[static_cast<size_t>(i) * 9 + w] = static_cast<uint16_t>(level[w] ^ ((seed >> 12) & 1));
                } else {
                    second[static_cast<size_t>(i) * 9 + w] = static_cast<uint16_t>((s / 100) << 4);
                }
            }
        }
        doc.StoreSeconds(s, second.data(), false, false);
    }
}

double Seconds(const std::function<void()>& f)
{
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The high-water mark of this process's own memory (VmHWM), in MiB. getrusage would also count
// the parent's memory that a forked child held before it started this program.
double OwnPeakMiB()
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    char line[256];
    double kb = 0;
    while (f && std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %lf kB", &kb) == 1)
            break;
    if (f)
        std::fclose(f);
    return kb / 1024.0;
}

// Runs this program again with args (a fresh process) and returns the peak it reports.
double PeakMiB(const std::string& args)
{
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return 0;
    std::FILE* child = popen((std::string(self) + " " + args).c_str(), "r");
    double mib = 0;
    if (child) {
        if (std::fscanf(child, "%lf", &mib) != 1)
            mib = 0;
        pclose(child);
    }
    return mib;
}
} // namespace

int main(int argc, char** argv)
{
    // Child modes for the memory figures.
    if (argc >= 2 && std::string(argv[1]) == "--noop") {
        std::printf("%.1f\n", OwnPeakMiB());
        return 0;
    }
    if (argc >= 3 && std::string(argv[1]) == "--load") {
        CConsolePrompt prompt(false);
        CTvexDoc doc(prompt);
        const bool ok = doc.OnOpenDocument(argv[2]) == CTvexDoc::LoadResult::Ok;
        std::printf("%.1f\n", OwnPeakMiB());
        return ok ? 0 : 1;
    }
    if (argc >= 4 && std::string(argv[1]) == "--load-save") {
        CConsolePrompt prompt(false);
        CTvexDoc doc(prompt);
        const bool ok = doc.OnOpenDocument(argv[2]) == CTvexDoc::LoadResult::Ok && doc.OnSaveDocument(argv[3]);
        std::printf("%.1f\n", OwnPeakMiB());
        return ok ? 0 : 1;
    }
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    CConsolePrompt prompt(false);
    CTvexDoc doc(prompt);
    doc.OnNewDocument();
    Fill(doc);
    const size_t bytes = static_cast<size_t>(kRate) * 9 * 2 * kSeconds;
    const auto* raw = reinterpret_cast<const Bytef*>(doc.GetSamples());
    char dir[] = "/tmp/tvex-bench-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    const std::string path = std::string(dir) + "/flight.tvx";

    std::vector<Bytef> zipped(compressBound(bytes)), back(bytes);
    uLongf zippedSize = 0;
    std::vector<double> zc, zu, save, load;
    for (int r = 0; r < repeats; ++r) {
        zc.push_back(Seconds([&] {
            zippedSize = zipped.size();
            compress(zipped.data(), &zippedSize, raw, bytes);
        }));
        zu.push_back(Seconds([&] {
            uLongf n = back.size();
            uncompress(back.data(), &n, zipped.data(), zippedSize);
        }));
        save.push_back(Seconds([&] { doc.OnSaveDocument(path); }));
        load.push_back(Seconds([&] {
            CTvexDoc in(prompt);
            in.OnOpenDocument(path);
        }));
    }
    const double basePeak = PeakMiB("--noop");
    const double loadPeak = PeakMiB("--load " + path);
    const double savePeak = PeakMiB("--load-save " + path + " " + path + ".2");
    unlink((path + ".2").c_str());

    std::printf("samples: %zu bytes, compressed %lu bytes (zlib default level)\n", bytes,
                static_cast<unsigned long>(zippedSize));
    std::printf("median of %d runs:\n", repeats);
    std::printf("  zlib compress    %8.1f ms    save %8.1f ms    overhead %+5.1f %%\n", Median(zc) * 1e3,
                Median(save) * 1e3, (Median(save) / Median(zc) - 1) * 100);
    std::printf("  zlib uncompress  %8.1f ms    load %8.1f ms    overhead %+5.1f %%\n", Median(zu) * 1e3,
                Median(load) * 1e3, (Median(load) / Median(zu) - 1) * 100);
    std::printf("peak resident memory of a fresh process (program and libraries alone: %.1f MiB):\n", basePeak);
    std::printf("  load %.1f MiB (+%.1f), load then save %.1f MiB (+%.1f); the samples are %.1f MiB\n", loadPeak,
                loadPeak - basePeak, savePeak, savePeak - basePeak, bytes / 1048576.0);
    unlink(path.c_str());
    rmdir(dir);
    return 0;
}
