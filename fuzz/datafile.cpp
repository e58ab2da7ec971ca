// Reads arbitrary bytes as a data file, then uses what was read the way the views and the
// exports do (values of every channel, automatic ranges) and writes it back out and in again.

#include "record/Archive.h"
#include "record/Prompt.h"
#include "record/TvexDoc.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
class CSilentPrompt : public IPrompt {
public:
    PromptAnswer Message(std::string_view, std::string_view, PromptIcon, PromptButtons, int) override
    {
        return PromptAnswer::Ok;
    }
};

bool Load(CTvexDoc& doc, const uint8_t* data, size_t size)
{
    CArchive ar(data, size);
    try {
        doc.Serialize(ar);
        return true;
    } catch (const CArchiveException&) {
        return false;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CSilentPrompt prompt;
    CTvexDoc doc(prompt);
    // Stay inside libFuzzer's memory limit; the real limit is only larger.
    doc.SetMaxSampleBytes(64u << 20);
    Load(doc, data, size);

    const int points = std::min(doc.GetPointCount(), 4096);
    for (int p = 0; p < points; ++p) {
        for (int c = 0; c <= CHANNEL_VELOCITY; ++c) {
            if (c == CHANNEL_VELOCITY ? !doc.HasVelocity() : !doc.GetConfig().GetChannel(c))
                continue;
            if (std::isnan(doc.GetValue(p, c)))
                __builtin_trap();
        }
        doc.IsPointEmpty(p);
    }
    double a, b, c, d;
    doc.ComputeAutoScale(doc.GetUseFeet(), doc.GetRelativeAltitude(), doc.GetStartAltitude(), &a, &b, &c, &d);

    char* out = nullptr;
    size_t outSize = 0;
    std::FILE* f = open_memstream(&out, &outSize);
    if (f) {
        try {
            CArchive ar(f);
            doc.Serialize(ar);
        } catch (const CArchiveException&) {
        }
        std::fclose(f);
        CTvexDoc again(prompt);
        again.SetMaxSampleBytes(64u << 20);
        if (!Load(again, reinterpret_cast<const uint8_t*>(out), outSize))
            __builtin_trap(); // what we write we must be able to read
        std::free(out);
    }
    return 0;
}
