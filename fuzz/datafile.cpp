// Reads arbitrary bytes as a data file, then uses what was read the way the views and the
// exports do (values of every channel, automatic ranges). A file that loaded is written back
// out and must load again; one that did not is never saved by the program, so it is not
// written here either (writing compresses the whole recorded window, the costliest step).
// Like the workbench's window, which opens every file into the same record, the target keeps
// its two records from one input to the next: loading must clear whatever the previous file
// left, and setting up a fresh 768 KiB sample store for every input would cost more than the
// parsing. Both are emptied after each input, as closing a file does, so that every input
// starts from the same state and gives back the memory it took (libFuzzer takes memory an
// input keeps for a leak).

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

// Writes the record out and reads it into again: what we write we must be able to read.
void RoundTrip(CTvexDoc& doc, CTvexDoc& again)
{
    char* out = nullptr;
    size_t outSize = 0;
    std::FILE* f = open_memstream(&out, &outSize);
    if (!f)
        return;
    try {
        CArchive ar(f);
        doc.Serialize(ar);
    } catch (const CArchiveException&) {
    }
    std::fclose(f);
    if (!Load(again, reinterpret_cast<const uint8_t*>(out), outSize))
        __builtin_trap();
    std::free(out);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CSilentPrompt prompt;
    static CTvexDoc doc(prompt);
    static CTvexDoc again(prompt);
    // A store of 4 MiB (five times the first one) is as far as any input needs to go to reach
    // every path of the reader, the failed enlargement included; the real limit is only larger.
    // Each input's cost follows its window, which a few bytes can stretch to the limit.
    doc.SetMaxSampleBytes(4u << 20);
    again.SetMaxSampleBytes(4u << 20);
    const bool loaded = Load(doc, data, size);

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

    if (loaded)
        RoundTrip(doc, again);
    doc.DeleteContents();
    again.DeleteContents();
    return 0;
}
