#include "firmware/SwitchOnWait.h"

#include <algorithm>
#include <memory>

bool CSwitchOnWait::Contains(const std::string& collected, const std::string& signature)
{
    if (signature.empty())
        return false;
    std::string text = collected;
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text.find(signature) != std::string::npos;
}

bool CSwitchOnWait::Start(CBoardPort& port, const SwitchOnParams& params, std::function<void(EngineStatus)> done)
{
    if (!port.Reopen() || !port.IsOpen())
        return false;
    m_Worker.Start([this, &port, params, done = std::move(done)] {
        const EngineStatus status = Body(port, params);
        port.Close();
        m_Worker.Post([done, status] { done(status); });
    });
    return true;
}

EngineStatus CSwitchOnWait::Body(CBoardPort& port, const SwitchOnParams& params)
{
    const unsigned long start = TickCount();
    const auto timedOut = [&] {
        return params.TimeOut.count() > 0 &&
               TickCount() - start >= static_cast<unsigned long>(params.TimeOut.count());
    };
    // The reset goes in two writes: the application takes "r" and "eset" as one command, and a
    // bootloader that is already listening does not mistake "reset" for a start command.
    if (params.AppRunning) {
        port.Write("r");
        SleepMs(50);
        port.Write("eset\r\n");
    }
    if (params.BootRunning) {
        port.Write("v");
        SleepMs(50);
        port.Write("\r\n");
    }
    std::string collected;
    bool found = false;
    while (!found && collected.size() < kReadLimit) {
        if (m_Worker.StopRequested())
            return EngineStatus::Cancelled;
        if (timedOut())
            return EngineStatus::TimeOut;
        char buffer[100] = {};
        const size_t n = port.Read(buffer, sizeof buffer, 100);
        if (n == 0)
            continue;
        collected.append(buffer, n);
        found = Contains(collected, params.Signature);
        if (m_OnCollected)
            m_Worker.Post([handler = m_OnCollected, count = collected.size()] { handler(count); });
    }
    if (!found) {
        // The target talks but not as the bootloader: nothing more is read, and the user (or
        // the time-out) decides when to give up.
        for (;;) {
            const long left = params.TimeOut.count() > 0
                                  ? params.TimeOut.count() - static_cast<long>(TickCount() - start)
                                  : 1000;
            if (params.TimeOut.count() > 0 && left <= 0)
                return EngineStatus::TimeOut;
            if (m_Worker.WaitForStop(std::chrono::milliseconds(std::clamp<long>(left, 1, 1000))))
                return EngineStatus::Cancelled;
        }
    }
    // Seen: the bootloader's window is open now, so the rate change and the start command
    // follow at once, whatever else happens.
    if (params.BootBaud > 0) {
        if (!port.Write("baud " + std::to_string(params.BootBaud) + "\r"))
            return EngineStatus::Io;
        SleepMs(50);
        if (!port.SetBaud(params.BootBaud))
            return EngineStatus::Io;
    }
    if (!port.Write(params.StartCommand))
        return EngineStatus::Io;
    return EngineStatus::Success;
}
