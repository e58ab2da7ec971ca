// Capacity and erase driven by whatever the unit might send: the input is a script of events
// (a timer tick, or a reply of up to 31 bytes), replayed into an erase or a capacity query.
// However the replies go, the operation must end once the unit falls silent: a bounded number
// of ticks after the script, the engine is idle, and it never asked for a sector outside the
// range the status reply named.

#include "gps/GpsMaintenance.h"
#include "record/Prompt.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace {
class CLink : public IGpsLink {
public:
    void SendGpsMessage(std::span<const uint8_t> payload) override
    {
        if (payload.size() == 2 && payload[0] == GPS_ID_ERASE_SECTOR)
            sectors.push_back(payload[1]);
    }
    void SendBoardCommand(std::string_view) override {}
    void PostGpsLog(int, uint32_t) override {}
    void Finish() override {}
    std::vector<uint8_t> sectors;
};

class CTimer : public IGpsTimer {
public:
    void StartTimer(unsigned) override {}
    void StopTimer() override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    CRecordingPrompt prompt;
    CTimer timer;
    CLink* link = nullptr;
    CGpsMaintenance engine(prompt, timer, [&link](IGpsMessageSink&) -> std::unique_ptr<IGpsLink> {
        auto l = std::make_unique<CLink>();
        link = l.get();
        return l;
    });
    const bool erase = data[0] & 1;
    if (!(erase ? engine.StartErase() : engine.StartCapacity()))
        __builtin_trap();
    std::optional<GpsLogStatus> status;
    for (size_t i = 1; i < size && engine.GetMode() != CGpsMaintenance::Idle;) {
        const uint8_t op = data[i++];
        if (op & 0x80) {
            engine.OnTimer();
            continue;
        }
        const size_t n = std::min<size_t>(op & 0x1F, size - i);
        const std::span<const uint8_t> reply(data + i, n);
        i += n;
        if (!status)
            status = ReadGpsLogStatus(reply);
        engine.OnGpsMessage(reply);
    }
    for (int tick = 0; tick < 8 && engine.GetMode() != CGpsMaintenance::Idle; ++tick)
        engine.OnTimer();
    if (engine.GetMode() != CGpsMaintenance::Idle)
        __builtin_trap();
    for (uint8_t sector : link->sectors)
        if (!status || sector < status->FirstSector || sector > status->LastSector)
            __builtin_trap();
    return 0;
}
