/*
 * Implements the release hook and the two timed reads that every transport shares. The hook is one
 * global callback and context pair, called and cleared as a unit. Read and ReadUntil rely only on
 * ReadRaw and TickCount, so their timing holds only as long as ReadRaw waits out its time-out
 * rather than returning at once on a dead device.
 */
#include "link/BoardPort.h"

#include "record/Executor.h"
#include "record/Prompt.h"

#include <algorithm>

namespace {
ReleaseHook g_ReleaseHook;
} // namespace

ReleaseHook GetReleaseHook()
{
    return g_ReleaseHook;
}

void SetReleaseHook(ReleaseCallback callback, void* context)
{
    g_ReleaseHook = {callback, context};
}

void CallReleaseHook()
{
    // The hook is copied and cleared before the call, so a hook that the callback itself sets is
    // not erased afterwards.
    ReleaseHook hook = g_ReleaseHook;
    g_ReleaseHook = {};
    if (hook.callback)
        hook.callback(hook.context);
}

CBoardPort::CBoardPort(std::string deviceName, IPrompt& prompt)
    : m_DeviceName(std::move(deviceName)), m_Prompt(prompt)
{
    if (m_DeviceName.size() > 39)
        m_DeviceName.resize(39);
}

CBoardPort::~CBoardPort() = default;

bool CBoardPort::Reopen()
{
    if (!m_ReceiverMode)
        return Open(m_PortNumber, m_Baud, nullptr, nullptr);
    return OpenReceiver(m_PortNumber, m_Baud, m_ReceiverChannel);
}

void CBoardPort::ShowCommError(const std::string& text)
{
    m_Prompt.Message(text, "Comm error", PromptIcon::Exclamation);
}

size_t CBoardPort::Read(void* buffer, size_t n, unsigned long t)
{
    if (n == 0)
        return 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    const unsigned long start = TickCount();
    size_t got = 0;
    // Asking for as many bytes as milliseconds remain makes the raw read end near the
    // deadline when nothing comes.
    while (got == 0) {
        unsigned long elapsed = TickCount() - start;
        if (elapsed >= t)
            break;
        // ReadRaw's time-out is about one ms per requested byte plus 10, so asking for the
        // remaining ms minus 10 ends the raw read near the deadline. For example, t = 100 and n =
        // 200 give a request of 90, and the raw read times out after about 100 ms. The lower clamp
        // of 1 keeps asking when fewer than 11 ms remain.
        long request = static_cast<long>(t - elapsed) - 10;
        request = std::clamp<long>(request, 1, static_cast<long>(n));
        got = ReadRaw(bytes, static_cast<size_t>(request));
    }
    if (got == 0)
        return 0;
    // Then small steps, so that a short burst is collected within a few ms of its end.
    while (got < n && t > 15 && TickCount() - start < t - 15) {
        size_t k = ReadRaw(bytes + got, std::min<size_t>(5, n - got));
        got += k;
        if (k == 0)
            break;
    }
    return got;
}

size_t CBoardPort::ReadUntil(void* buffer, size_t n, uint8_t terminator, unsigned long t)
{
    auto* bytes = static_cast<uint8_t*>(buffer);
    const unsigned long start = TickCount();
    size_t count = 0;
    // An unsigned difference of ticks stays right across a wrap of the counter. A raw read that
    // brings nothing waits its own time-out, so the loop does not spin.
    while (count < n && TickCount() - start < t) {
        uint8_t byte;
        if (ReadRaw(&byte, 1) == 1) {
            bytes[count++] = byte;
            if (byte == terminator)
                break;
        }
    }
    return count;
}
