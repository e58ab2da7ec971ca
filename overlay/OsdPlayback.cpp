#include "overlay/OsdPlayback.h"

#include "link/BoardPort.h"
#include "overlay/OsdExchange.h"
#include "record/Prompt.h"
#include "record/TvexDoc.h"
#include "telemetry/TelemetryPacket.h"

#include <chrono>
#include <cstring>
#include <thread>

using Clock = std::chrono::steady_clock;

COsdPlayback::COsdPlayback(CTvexDoc& doc)
    : m_Doc(doc), m_Rate(doc.GetSampleRate()), m_StartSecond(doc.GetStartSecond())
{
    const long long seconds = static_cast<long long>(doc.GetEndSecond()) - doc.GetStartSecond();
    // The packets count tenths of a second, whatever the sample rate: a record at fewer than ten
    // points a second repeats its points rather than dividing by zero.
    m_Tenths = m_Rate > 0 && doc.GetWordsPerPoint() > 0 && seconds > 0 ? seconds * 10 : 0;
    m_Total = m_Tenths > 0 ? static_cast<int>(m_Tenths + 10) : 0;
    m_Gps = std::make_unique<CTelemetryGpsCursor>(doc);
}

COsdPlayback::~COsdPlayback() = default;

bool COsdPlayback::Next(std::vector<uint8_t>& frame)
{
    frame.clear();
    if (m_Sent >= m_Total)
        return false;
    const bool pad = m_PadPass;
    const long long tenth = m_Tenth;
    // The point this tenth of a second starts at.
    const long long point = tenth * m_Rate / 10;
    uint16_t counter = 0;
    // Counter 0 on the pad and up to a quarter of a second after launch, then tenths since
    // launch.
    if (!pad && point >= static_cast<long long>(m_Rate / 4) - static_cast<long long>(m_Rate) * m_StartSecond)
        counter = static_cast<uint16_t>(tenth + 10LL * m_StartSecond);
    const GpsPoint* gps = nullptr;
    if (m_Gps->HasTrack() && tenth % 5 == 3) {
        if (!pad)
            m_Gps->AdvanceTo(static_cast<int>(tenth / 10 + m_StartSecond));
        gps = m_Gps->Current();
    }
    uint8_t packet[kTelemetryMaxPacket];
    const size_t length = BuildTelemetryDataPacket(m_Doc, static_cast<int>(point), counter, gps, packet);
    if (length > 0)
        AppendTelemetryFrame(frame, packet, length);

    ++m_Sent;
    ++m_Tenth;
    // After the pad pass the record starts again from its first point.
    if (pad && m_Tenth >= 10) {
        m_Tenth = 0;
        m_PadPass = false;
    }
    return true;
}

bool ProbeOsdBoard(CBoardPort& port)
{
    port.Write("\x1b\r\nv\r\n");
    std::string answer;
    char buffer[1024];
    answer.append(buffer, port.Read(buffer, 1023, 1000));
    auto readEnd = Clock::now();
    while (Clock::now() - readEnd < std::chrono::milliseconds(1000) && answer.size() < 913 &&
           answer.find("*VERSION") == std::string::npos) {
        const size_t got = port.Read(buffer, 100, 100);
        answer.append(buffer, got);
        if (got > 0)
            readEnd = Clock::now();
    }
    answer.append(buffer, port.Read(buffer, 10, 10));
    return answer.find("*VERSION: OSD") != std::string::npos;
}

namespace {

// Sleeps until deadline, or less when a stop is asked for.
void SleepUntil(Clock::time_point deadline, const std::atomic<bool>& stop)
{
    while (!stop && Clock::now() < deadline)
        std::this_thread::sleep_until(std::min(deadline, Clock::now() + std::chrono::milliseconds(20)));
}

} // namespace

EngineResult PlayOsdFlight(CBoardPort& port, int portNumber, COsdPlayback& playback, const std::atomic<bool>& stop,
                           const std::function<void(int)>& progress, IPrompt& prompt, bool paced)
{
    if (!port.IsOpen() && !port.Open(portNumber, kOsdBaud))
        return EngineStatus::Io;

    // Wake the board and let it get ready for the downlink; it is played to even when it never
    // says so.
    port.Write("\x1breset\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    port.Write("X");
    std::string answer;
    const auto waitStart = Clock::now();
    char buffer[16];
    while (!stop && answer.find("READY") == std::string::npos && answer.size() < 1008 &&
           Clock::now() - waitStart < std::chrono::milliseconds(5000))
        answer.append(buffer, port.Read(buffer, 10, 10));

    EngineStatus status = EngineStatus::Success;
    std::vector<uint8_t> frame;
    auto deadline = Clock::now();
    while (!stop && playback.Next(frame)) {
        deadline += std::chrono::milliseconds(100);
        if (paced)
            SleepUntil(deadline, stop);
        bool written = true;
        for (size_t i = 0; i < frame.size() && written; ++i)
            written = port.Write(&frame[i], 1);
        if (!written) {
            prompt.Message("The connection to the OSD board was lost after " + std::to_string(playback.Sent() - 1) +
                               " of " + std::to_string(playback.PacketCount()) + " packets; the playback stopped.",
                           "Comm error", PromptIcon::Exclamation);
            status = EngineStatus::Io;
            break;
        }
        if (progress)
            progress(playback.Sent());
    }
    if (status == EngineStatus::Success && stop && playback.Sent() < playback.PacketCount())
        status = EngineStatus::Cancelled;
    port.Close();
    return status;
}
