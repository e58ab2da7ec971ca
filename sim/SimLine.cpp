/*
 * Carries bytes between a host side and the one device attached at a time, like a serial line with
 * timing and faults. Input hands host bytes to the device under m_Lock. The device answers through
 * Send, which queues bytes with their delivery time, and Output releases those that are due,
 * adding garbage if asked. Every public entry first runs Service, which carries out a scheduled
 * unplug or replug and calls the device's OnTime. Device switches requested inside callbacks are
 * applied afterwards by ApplySwitch. Listener events are collected under the lock and delivered by
 * FlushEvents once it is released.
 */
#include "sim/SimLine.h"

#include <algorithm>
#include <chrono>

namespace {
constexpr int64_t kMs = 1000000; // nanoseconds
// The line runs for hours under the workbench: only the newest items are kept for tests.
constexpr size_t kKeptItems = 1 << 16;
} // namespace

// ---- a device that reads lines ---------------------------------------------------------------

size_t CSimLineDevice::OnInput(CSimLine& line, const uint8_t* data, size_t length, int64_t now)
{
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = data[i];
        // CR or LF ends a line. CR LF yields one line, since the second ending finds an empty
        // buffer. Other control bytes and bytes from 0x7F up are ignored.
        if (b == '\r' || b == '\n') {
            // Empty lines and lines that outgrew kMaxLine are dropped whole, never cut short.
            const bool whole = !m_Line.empty() && !m_Overflow;
            const std::string text = whole ? m_Line : std::string();
            m_Line.clear();
            m_Overflow = false;
            if (whole) {
                // The return value tells Input how many bytes this device used; the rest go to the
                // device switched to.
                OnLine(line, text, now);
                // A line that handed the line to another device ends this one's input.
                if (line.Switching())
                    return i + 1;
            }
        } else if (b >= 0x20 && b < 0x7F) {
            if (m_Line.size() < kMaxLine)
                m_Line.push_back(static_cast<char>(b));
            else
                m_Overflow = true;
        }
    }
    return length;
}

void CSimLineDevice::OnPlug(CSimLine&, bool, int64_t)
{
    // A plug change or an attach discards the partial line, so it never joins bytes from before.
    m_Line.clear();
    m_Overflow = false;
}

void CSimLineDevice::OnAttach(CSimLine&, bool, int64_t)
{
    m_Line.clear();
    m_Overflow = false;
}

// ---- the line ------------------------------------------------------------------------------

CSimLine::CSimLine(const CSimLineOptions& options, Clock clock)
    : m_Options(options),
      m_Clock(std::move(clock)),
      m_Baud(options.Baud > 0 ? options.Baud : 57600),
      m_FaultRandom(options.FaultSeed),
      m_GarbageRandom(options.FaultSeed ^ 0x5DEECE66Dull)
{
    if (!m_Clock) {
        // The default clock is steady_clock in nanoseconds, the unit every time here uses.
        m_Clock = [] {
            return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                            std::chrono::steady_clock::now().time_since_epoch())
                                            .count());
        };
    }
    // Garbage is timed from construction, not from time zero.
    m_GarbageNext = Now();
}

int64_t CSimLine::ByteNs() const
{
    if (!m_Options.Pacing || m_Baud <= 0)
        return 0;
    // A byte takes ten bit times; at 57600 baud that is 1e10 / 57600 = 173611 ns. Without pacing
    // it is zero, so bytes are due at once.
    return 10LL * 1000000000LL / m_Baud;
}

void CSimLine::Attach(ISimDevice* device)
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // Attach goes through the same pending switch devices use, so the old device is detached
        // first.
        m_SwitchTo = device;
        m_SwitchPending = true;
        ApplySwitch(Now());
    }
    m_OutputReady.notify_all();
    FlushEvents();
}

ISimDevice* CSimLine::Device() const
{
    // Called by devices inside their callbacks too, where the lock is already held: a plain
    // read of a pointer only this object's locked code writes.
    return m_Device;
}

void CSimLine::SwitchTo(ISimDevice* device)
{
    // Only recorded here: devices call this inside their callbacks, and ApplySwitch makes the
    // switch after the callback returns.
    m_SwitchTo = device;
    m_SwitchPending = true;
}

void CSimLine::ApplySwitch(int64_t now)
{
    // A device attached in its turn may switch again at once (a bootloader that starts the
    // application without waiting).
    for (int guard = 0; m_SwitchPending && guard < 16; ++guard) {
        // A switch still pending after 16 in a row is dropped, so two devices handing over to each
        // other cannot loop forever.
        m_SwitchPending = false;
        ISimDevice* next = m_SwitchTo;
        if (next == m_Device)
            continue;
        // The old device hears false before the new one hears true.
        if (m_Device)
            m_Device->OnAttach(*this, false, now);
        m_Device = next;
        if (m_Device)
            m_Device->OnAttach(*this, true, now);
    }
    m_SwitchPending = false;
}

void CSimLine::Input(const uint8_t* data, size_t length)
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        const int64_t now = Now();
        // Service runs first, so an unplug due by now takes effect before the bytes, which are
        // then lost.
        Service(now);
        size_t taken = 0;
        // Bytes pass to another device only when the last one switched; otherwise whatever it left
        // unused is dropped.
        while (m_Plugged && m_Device && taken < length) {
            const size_t used = m_Device->OnInput(*this, data + taken, length - taken, now);
            // min keeps a device that claims more than it got from moving past the input.
            taken += std::min(used, length - taken);
            const bool switched = m_SwitchPending;
            ApplySwitch(now);
            if (!switched)
                break;
        }
    }
    m_OutputReady.notify_all();
    FlushEvents();
}

void CSimLine::Send(const uint8_t* bytes, size_t length, int64_t at, bool data)
{
    // Called with the lock held, from device callbacks; while unplugged, everything sent is lost.
    if (!m_Plugged)
        return;
    const int64_t byteNs = ByteNs();
    // Bytes follow whatever is already queued. At 57600 baud, three bytes sent at 0 on an idle
    // line are due at 173611, 347222 and 520833 ns.
    int64_t t = std::max(at, m_LineFreeAt);
    const bool faulty = data || !m_Options.FaultsOnDataOnly;
    for (size_t i = 0; i < length; ++i) {
        uint8_t b = bytes[i];
        // The stall happens once, when StallAfterBytes bytes have been queued, and delays that
        // byte and all after it.
        if (!m_StallDone && m_Options.StallMs > 0 && m_BytesQueued >= m_Options.StallAfterBytes) {
            m_StallDone = true;
            t += static_cast<int64_t>(m_Options.StallMs) * kMs;
        }
        // The unplug is timed at this byte, and Service carries it out when the clock reaches that
        // time.
        if (!m_UnplugDone && m_Options.UnplugAfterBytes >= 0 && m_BytesQueued >= m_Options.UnplugAfterBytes) {
            m_UnplugDone = true;
            m_UnplugAt = t;
        }
        // Dropped bytes count toward the thresholds but take no line time.
        ++m_BytesQueued;
        if (faulty) {
            if (m_FaultRandom.Chance(m_Options.DropProbability))
                continue;
            if (m_FaultRandom.Chance(m_Options.CorruptProbability))
                b = static_cast<uint8_t>(b ^ (1u + m_FaultRandom.Next() % 255u));
        }
        t += byteNs;
        m_Out.push_back({t, b});
    }
    m_LineFreeAt = std::max(m_LineFreeAt, t);
}

void CSimLine::ChangeBaud(int baud, int64_t now)
{
    if (baud <= 0 || baud == m_Baud)
        return;
    const int64_t oldByteNs = ByteNs();
    m_Baud = baud;
    const int64_t newByteNs = ByteNs();
    // Bytes still in the transmitter leave at the new rate; deliberate pauses between them (a
    // restart, an EEPROM write, a stall) stay as long as they were.
    int64_t prevOld = now, prevNew = now;
    for (QueuedByte& q : m_Out) {
        if (q.at <= now)
            continue;
        // Any gap beyond one old byte time is a pause and is kept. From 57600 to 115200 baud,
        // bytes due at now + 173611 and now + 347222 become now + 86805 and now + 173610.
        const int64_t pause = std::max<int64_t>(0, q.at - prevOld - oldByteNs);
        prevOld = q.at;
        q.at = prevNew + pause + newByteNs;
        prevNew = q.at;
    }
    // An idle line stays idle; a busy one is free after its last rescheduled byte.
    if (m_LineFreeAt > now)
        m_LineFreeAt = prevNew;
}

void CSimLine::Record(const std::string& device, const std::string& data)
{
    if (m_Received.size() >= kKeptItems)
        m_Received.erase(m_Received.begin(), m_Received.begin() + kKeptItems / 2);
    m_Received.push_back({device, data});
    // Items are copied for the listener only when one is set; FlushEvents delivers them.
    if (m_ReceiveListener)
        m_PendingItems.push_back(m_Received.back());
}

void CSimLine::Service(int64_t now)
{
    if (m_UnplugAt >= 0 && now >= m_UnplugAt) {
        const int64_t at = m_UnplugAt;
        m_UnplugAt = -1;
        DoUnplug(now);
        if (m_Options.UnplugForMs >= 0)
            m_ReplugAt = at + static_cast<int64_t>(m_Options.UnplugForMs) * kMs;
    }
    if (m_ReplugAt >= 0 && now >= m_ReplugAt) {
        m_ReplugAt = -1;
        DoReplug(now);
    }
    if (m_Device) {
        // The device's OnTime may send or request a switch, which is applied at once.
        m_Device->OnTime(*this, now);
        ApplySwitch(now);
    }
}

void CSimLine::DoUnplug(int64_t now)
{
    if (!m_Plugged)
        return;
    m_Plugged = false;
    // Bytes not yet delivered are lost with the plug.
    m_Out.clear();
    if (m_Device)
        m_Device->OnPlug(*this, false, now);
    m_PendingPlugEvents.push_back(false);
}

void CSimLine::DoReplug(int64_t now)
{
    if (m_Plugged)
        return;
    m_Plugged = true;
    // Sending and garbage restart from now, so no backlog from the unplugged time is due at once.
    m_LineFreeAt = now;
    m_GarbageNext = now;
    if (m_Device)
        m_Device->OnPlug(*this, true, now);
    m_PendingPlugEvents.push_back(true);
}

size_t CSimLine::Output(uint8_t* buffer, size_t max)
{
    size_t n = 0;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        const int64_t now = Now();
        Service(now);
        if (m_Plugged) {
            // Only bytes due by now leave, in queue order, up to max.
            while (n < max && !m_Out.empty() && m_Out.front().at <= now) {
                buffer[n++] = m_Out.front().byte;
                m_Out.pop_front();
            }
            // Garbage follows the real bytes in the same call.
            if (m_Options.Garbage) {
                const int64_t byteNs = ByteNs();
                if (byteNs == 0) {
                    // Without pacing, garbage fills whatever room is left.
                    while (n < max)
                        buffer[n++] = static_cast<uint8_t>(m_GarbageRandom.Next());
                } else {
                    // A receiver that nobody reads overflows: keep at most a few kilobytes back.
                    m_GarbageNext = std::max(m_GarbageNext, now - 4096 * byteNs);
                    // One garbage byte for each byte time since m_GarbageNext.
                    while (n < max && m_GarbageNext + byteNs <= now) {
                        buffer[n++] = static_cast<uint8_t>(m_GarbageRandom.Next());
                        m_GarbageNext += byteNs;
                    }
                }
            }
        }
    }
    FlushEvents();
    return n;
}

std::string CSimLine::OutputText(size_t max)
{
    std::string text(max, '\0');
    // The string is made max long, then cut to the bytes Output gave.
    text.resize(Output(reinterpret_cast<uint8_t*>(text.data()), max));
    return text;
}

int64_t CSimLine::NextDelayLocked(int64_t now) const
{
    // -1 means nothing is scheduled; 0 means something is due now.
    int64_t delay = -1;
    const auto earliest = [&delay](int64_t d) { delay = delay < 0 ? d : std::min(delay, d); };
    if (m_Plugged && !m_Out.empty())
        earliest(std::max<int64_t>(0, m_Out.front().at - now));
    if (m_Plugged && m_Options.Garbage)
        earliest(std::max<int64_t>(0, m_GarbageNext + ByteNs() - now));
    if (m_Device) {
        const int64_t wake = m_Device->NextWakeNs();
        if (wake >= 0)
            earliest(std::max<int64_t>(0, wake - now));
    }
    // A pending unplug or replug is something a waiting transport has to wake up for, too.
    if (delay < 0 && (m_UnplugAt >= 0 || m_ReplugAt >= 0))
        delay = std::max<int64_t>(0, (m_UnplugAt >= 0 ? m_UnplugAt : m_ReplugAt) - now);
    return delay;
}

bool CSimLine::ReadyLocked(int64_t now) const
{
    if (!m_Plugged)
        return false;
    if (!m_Out.empty() && m_Out.front().at <= now)
        return true;
    // Matches what Output would give: a queued byte that is due, or a garbage byte whose time has
    // come.
    return m_Options.Garbage && m_GarbageNext + ByteNs() <= now;
}

int64_t CSimLine::NextOutputDelayNs()
{
    int64_t delay;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        const int64_t now = Now();
        Service(now);
        delay = NextDelayLocked(now);
    }
    FlushEvents();
    return delay;
}

bool CSimLine::WaitOutput(int ms)
{
    // A negative timeout checks once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    for (;;) {
        int64_t delay;
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            const int64_t now = Now();
            Service(now);
            if (ReadyLocked(now))
                return true;
            delay = NextDelayLocked(now);
        }
        FlushEvents();
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds(0))
            return false;
        std::unique_lock<std::mutex> lock(m_Lock);
        auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(left);
        if (delay >= 0)
            wait = std::min(wait, std::chrono::nanoseconds(delay + 1000));
        m_OutputReady.wait_for(lock, wait);
    }
}

void CSimLine::SetBaud(int baud)
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        ChangeBaud(baud, Now());
    }
    // Waiters wake to recompute their delays, since byte times changed.
    m_OutputReady.notify_all();
}

int CSimLine::Baud() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Baud;
}

void CSimLine::Unplug()
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // A manual unplug cancels any pending automatic replug.
        m_ReplugAt = -1;
        DoUnplug(Now());
    }
    FlushEvents();
}

void CSimLine::Replug()
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // Cancels a scheduled replug; DoReplug does nothing if the line is already plugged.
        m_ReplugAt = -1;
        DoReplug(Now());
    }
    m_OutputReady.notify_all();
    FlushEvents();
}

void CSimLine::DropOutput()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Out.clear();
    // The line is free from now, so the next Send is not held behind the dropped bytes.
    m_LineFreeAt = Now();
}

bool CSimLine::IsPlugged() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Plugged;
}

void CSimLine::SetPlugListener(std::function<void(bool)> listener)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_PlugListener = std::move(listener);
}

void CSimLine::SetReceiveListener(std::function<void(const CSimReceived&)> listener)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_ReceiveListener = std::move(listener);
}

void CSimLine::FlushEvents()
{
    std::vector<CSimReceived> items;
    std::vector<bool> plugs;
    std::function<void(bool)> plugListener;
    std::function<void(const CSimReceived&)> receiveListener;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // Events are taken and listeners copied under the lock, then called without it, so a
        // listener may call back into the line. Received items are delivered before plug events.
        items.swap(m_PendingItems);
        plugs.swap(m_PendingPlugEvents);
        plugListener = m_PlugListener;
        receiveListener = m_ReceiveListener;
    }
    if (receiveListener)
        for (const CSimReceived& item : items)
            receiveListener(item);
    if (plugListener)
        for (bool plugged : plugs)
            plugListener(plugged);
}

std::vector<CSimReceived> CSimLine::Received() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // Returns a copy made under the lock.
    return m_Received;
}

void CSimLine::ClearReceived()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Received.clear();
}
