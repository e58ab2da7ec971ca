// Feeds arbitrary bytes to a telemetry reception, in pieces whose sizes the first byte
// chooses, then ends it. The window must hold every stored point, the counters must agree,
// the track must fit its store, and the record must still be readable.

#include "record/Prompt.h"
#include "record/TvexDoc.h"
#include "telemetry/TelemetryReception.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t piece = 1 + data[0] % 64;
    ++data;
    --size;
    // One record for every input, started afresh after each: a new record would fill and
    // fault in its whole sample store per input, which is most of an input's cost.
    static CRecordingPrompt prompt;
    static CTvexDoc& doc = *[] {
        static CTvexDoc d(prompt);
        // A time index of a few bytes may stretch the window to a day. The first store holds
        // over an hour of downlink; a limit a little above it still lets the window grow and
        // fail to grow, at a fraction of a day's cost; the real limit is only larger.
        d.SetMaxSampleBytes(1u << 20);
        d.OnNewDocument();
        return &d;
    }();
    CTelemetryReception rx(doc, {[] { return 1700000000LL; }, [](long long) { return 0; }});
    rx.Start();
    rx.EnableSounds(true);
    for (size_t i = 0; i < size; i += piece)
        rx.Feed(data + i, size - i < piece ? size - i : piece);
    if (rx.BadCount() > rx.PacketCount() || rx.LastTimeIndex() > CTelemetryReception::kMaxTimeIndex)
        __builtin_trap();
    rx.Finish();
    if (rx.LastStoredPoint() >= doc.GetPointCount() && rx.LastTimeIndex() > 0)
        __builtin_trap();
    if (doc.GetGpsCount() > doc.GetGpsCapacity())
        __builtin_trap();
    const int points = doc.GetPointCount();
    for (int p = 0; p < points; p += 7)
        for (int c = 0; c < 8; ++c)
            (void)doc.GetValue(p, c);
    rx.FinishRecord(0);
    // Give back what the input took (a grown store, the track, the messages), as closing the
    // record does: libFuzzer takes memory an input keeps for a leak and runs it again to look.
    doc.OnNewDocument();
    prompt.Clear();
    return 0;
}
