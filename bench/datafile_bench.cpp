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
#include <sys/wait.h>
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

// Runs f in a child and returns the child's peak resident set in MiB.
double PeakMiB(const std::function<void()>& f)
{
    pid_t pid = fork();
    if (pid == 0) {
        f();
        _exit(0);
    }
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    return ru.ru_maxrss / 1024.0;
}
} // namespace

int main(int argc, char** argv)
{
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    CQuietPrompt prompt;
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
    const double savePeak = PeakMiB([&] { doc.OnSaveDocument(path); });
    const double loadPeak = PeakMiB([&] {
        CTvexDoc in(prompt);
        in.OnOpenDocument(path);
    });
    const double basePeak = PeakMiB([] {});

    std::printf("samples: %zu bytes, compressed %lu bytes (zlib default level)\n", bytes,
                static_cast<unsigned long>(zippedSize));
    std::printf("median of %d runs:\n", repeats);
    std::printf("  zlib compress    %8.1f ms    save %8.1f ms    overhead %+5.1f %%\n", Median(zc) * 1e3,
                Median(save) * 1e3, (Median(save) / Median(zc) - 1) * 100);
    std::printf("  zlib uncompress  %8.1f ms    load %8.1f ms    overhead %+5.1f %%\n", Median(zu) * 1e3,
                Median(load) * 1e3, (Median(load) / Median(zu) - 1) * 100);
    std::printf("peak resident memory (child processes, parent image %.1f MiB already counted):\n", basePeak);
    std::printf("  save %.1f MiB, load %.1f MiB\n", savePeak, loadPeak);
    unlink(path.c_str());
    rmdir(dir);
    return 0;
}
