/*
 * Drives the capacity and erase operations on the GPS unit's log flash as a state machine fed by
 * the start calls, OnGpsMessage and OnTimer. Both operations begin with a status request tracked
 * by m_Request. Capacity ends on its reply; erase walks the named sectors one request at a time,
 * then sends the board's erase command and the unit's reset. Those two are unanswered, so each is
 * moved on by one tick of the step timer. Finish alone stops the request and timer, retires the
 * link and tells the view the operation ended.
 */
#include "gps/GpsMaintenance.h"

#include "link/BoardPort.h"
#include "record/Executor.h"
#include "record/Prompt.h"

#include <chrono>
#include <cstdio>

namespace {
// A status reply needs the id, two sector bytes and three 4-byte big-endian fields, the last of
// which ends at offset 15 + 4 = 19.
constexpr size_t kStatusReply = 19;
constexpr uint32_t kLogBytesPerMinute = 1440;

// The value goes out as int to match the %d in the callers' formats; results longer than the
// 160-byte buffer are truncated by snprintf.
std::string Format(const char* format, long long value)
{
    char text[160];
    std::snprintf(text, sizeof text, format, static_cast<int>(value));
    return text;
}
} // namespace

std::optional<GpsLogStatus> ReadGpsLogStatus(std::span<const uint8_t> payload)
{
    if (payload.size() < kStatusReply || payload[0] != GPS_ID_STATUS_REPLY)
        return std::nullopt;
    GpsLogStatus status;
    status.FirstSector = payload[1];
    status.LastSector = payload[2];
    status.FlashEnd = GpsBe32(payload.data() + 7);
    status.LogBase = GpsBe32(payload.data() + 11);
    status.Used = GpsBe32(payload.data() + 15);
    return status;
}

std::optional<uint32_t> GpsFreeMinutes(const GpsLogStatus& status)
{
    // Computed unsigned, a log that ends beyond the flash would give millions of minutes of
    // room in a full unit; such a reply is not believed.
    if (status.LogBase > status.FlashEnd || status.Used > status.FlashEnd - status.LogBase)
        return std::nullopt;
    // Example: FlashEnd 0x100000, LogBase 0x10000 and Used 0x20000 leave 851968 bytes, which is
    // 591 whole minutes (851968 / 1440 = 591.6).
    return (status.FlashEnd - status.LogBase - status.Used) / kLogBytesPerMinute;
}

std::vector<uint8_t> GpsResetMessage()
{
    // Every byte not set below stays zero.
    std::vector<uint8_t> message(25, 0);
    message[0] = GPS_ID_INITIALIZE;
    message[23] = 12;
    message[24] = 0;
    return message;
}

CGpsMaintenance::CGpsMaintenance(IPrompt& prompt, IGpsTimer& timer, LinkOpener openLink, IGpsMaintenanceView* view,
                                 Periods periods)
    : m_Prompt(prompt), m_Timer(timer), m_OpenLink(std::move(openLink)), m_View(view), m_Periods(periods),
      m_Request(timer, periods.ReplyMs)
{
}

CGpsMaintenance::~CGpsMaintenance()
{
    m_View = nullptr;
    Finish();
}

bool CGpsMaintenance::Start(int mode)
{
    // Anything still running, or a link left over, is ended first, so only one operation and one
    // link exist at a time.
    if (m_Link || m_Mode != Idle)
        Finish();
    m_Status = EngineStatus::Success;
    m_FreeMinutes.reset();
    // The opener receives the engine as the sink for the link's messages.
    m_Link = m_OpenLink ? m_OpenLink(*this) : nullptr;
    if (!m_Link) {
        // m_Mode is still Idle here, so the view never hears OnGpsBusy for a start that failed.
        m_Status = EngineStatus::Io;
        return false;
    }
    m_Mode = mode;
    if (m_View)
        m_View->OnGpsBusy(true);
    SendStatusRequest();
    return true;
}

void CGpsMaintenance::Cancel()
{
    Finish();
    // The status and the box follow even when nothing was running.
    m_Status = EngineStatus::Cancelled;
    m_Prompt.Message("Operation aborted", "GPS", PromptIcon::Exclamation);
}

void CGpsMaintenance::Close()
{
    // This is read before Finish, because Finish clears both the link and the mode.
    const bool erasing = m_Link && m_Mode == Erase;
    Finish();
    if (erasing) {
        m_Status = EngineStatus::Cancelled;
        m_Prompt.Message(kGpsEraseInterrupted, "Warning", PromptIcon::Exclamation);
    }
}

void CGpsMaintenance::Finish()
{
    // Stopping the request's timing and the client timer first keeps a late tick from resending or
    // failing an operation that has ended.
    m_Request.Stop();
    m_Timer.StopTimer();
    if (m_Link) {
        m_Link->Finish();
        // This may run inside the link's own delivery of a message: destroy it later.
        m_Retired.push_back(std::move(m_Link));
    }
    const bool wasBusy = m_Mode != Idle;
    m_Mode = Idle;
    if (wasBusy && m_View)
        m_View->OnGpsBusy(false);
}

void CGpsMaintenance::Fail(EngineStatus status, const std::string& text, const char* title)
{
    // Finish runs before the box, so the view has already left its busy state while the message
    // shows.
    Finish();
    m_Status = status;
    m_Prompt.Message(text, title, PromptIcon::Stop);
}

void CGpsMaintenance::Show()
{
    if (m_View)
        m_View->OnGpsLogText(m_Text);
}

void CGpsMaintenance::Append(const std::string& text)
{
    m_Text += text;
}

void CGpsMaintenance::SendStatusRequest()
{
    const uint8_t request[1] = {GPS_ID_STATUS_REQUEST};
    // m_Request remembers the expected reply id, and both OnGpsMessage and OnTimer branch on it.
    m_Request.Send(*m_Link, request, GPS_ID_STATUS_REPLY);
}

void CGpsMaintenance::SendEraseSector()
{
    // Only the low byte of the sector number is sent, and the reply check in OnGpsMessage compares
    // that same low byte.
    const uint8_t request[2] = {GPS_ID_ERASE_SECTOR, static_cast<uint8_t>(m_Current & 0xFF)};
    m_Request.Send(*m_Link, request, GPS_ID_ERASE_REPLY);
}

void CGpsMaintenance::OnGpsMessage(std::span<const uint8_t> payload)
{
    // Messages that arrive after Finish are ignored, including those from a link that is retired
    // but not yet destroyed.
    if (!m_Link || m_Mode == Idle)
        return;
    std::function<bool(std::span<const uint8_t>)> belongs;
    if (m_Request.Expected() == GPS_ID_STATUS_REPLY) {
        // A reply too short to hold the log's addresses stays unanswered: its request repeats.
        belongs = [](std::span<const uint8_t> p) { return p.size() >= kStatusReply; };
    } else if (m_Request.Expected() == GPS_ID_ERASE_REPLY) {
        // The reply for another sector (a late duplicate, a misread request) is not this
        // sector's: the request stays outstanding, so its timer repeats it and, if the unit
        // never names this sector, ends the erase instead of leaving it waiting for ever.
        belongs = [this](std::span<const uint8_t> p) {
            if (p.size() >= 2 && p[1] == static_cast<uint8_t>(m_Current & 0xFF))
                return true;
            // A mismatched reply goes to the link's log with code 8 and the sector byte received,
            // or 0 when the reply had none.
            m_Link->PostGpsLog(8, p.size() >= 2 ? p[1] : 0);
            return false;
        };
    }
    // Only a reply that Match reports as Expected goes on from here.
    if (m_Request.Match(*m_Link, payload, belongs) != CGpsRequest::Reply::Expected)
        return;
    if (payload[0] == GPS_ID_STATUS_REPLY) {
        const std::optional<GpsLogStatus> status = ReadGpsLogStatus(payload);
        if (!status)
            return;
        if (m_Mode == Capacity) {
            // Finish comes before the result, so the link is retired and the view idle when the
            // text or the error box appears.
            Finish();
            m_FreeMinutes = GpsFreeMinutes(*status);
            if (!m_FreeMinutes) {
                char text[240];
                std::snprintf(text, sizeof text,
                              "The GPS unit reported a log of %u bytes at address 0x%08X that does not fit below the "
                              "end of its log flash at 0x%08X.\nThe free capacity is unknown.",
                              status->Used, status->LogBase, status->FlashEnd);
                Fail(EngineStatus::Protocol, text, "GPS error");
                return;
            }
            // The capacity text replaces the page's log rather than adding to it.
            m_Text = Format(kGpsCapacityText, *m_FreeMinutes);
            Show();
            return;
        }
        if (m_Mode == Erase)
            OnStatus(*status);
        return;
    }
    if (payload[0] == GPS_ID_ERASE_REPLY && m_Mode == Erase)
        OnSectorErased();
}

void CGpsMaintenance::OnStatus(const GpsLogStatus& status)
{
    m_First = status.FirstSector;
    m_Last = status.LastSector;
    m_Current = m_First;
    // A last sector before the first names no sectors at all: erasing the first one anyway
    // would wipe a sector the unit did not ask for. The board's index and the unit's reset
    // still follow, so that the unit starts a new log.
    if (m_Last < m_First) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "The GPS unit named no flash sectors to erase (first sector %d, last sector %d); no sector "
                      "has been erased.\r\n\r\n",
                      m_First, m_Last);
        m_Text = text;
        EraseIndexTable();
        return;
    }
    // Example: first sector 3 and last 5 give "Erasing 3 flash sectors", and the first step is
    // numbered 1.
    m_Text = Format("Erasing %d flash sectors:\r\n\r\n", m_Last - m_First + 1);
    Append(Format("Erasing sector %d... ", m_Current - m_First + 1));
    Show();
    SendEraseSector();
}

void CGpsMaintenance::EraseIndexTable()
{
    Append("Erasing index table... ");
    Show();
    // m_Current = m_Last + 1 marks the index erase as pending. OnTimer's next tick sends the reset
    // and moves to m_Last + 2, and the tick after that completes the erase.
    m_Current = m_Last + 1;
    m_Link->SendBoardCommand("gps erase\r\n");
    // No reply to the board command is checked, so the step timer alone moves the erase on.
    m_Timer.StartTimer(m_Periods.StepMs);
}

void CGpsMaintenance::OnSectorErased()
{
    Append("done\r\n");
    // Using >= means a current sector already past the last one still leaves the loop.
    if (m_Current >= m_Last) {
        EraseIndexTable();
        return;
    }
    ++m_Current;
    Append(Format("Erasing sector %d... ", m_Current - m_First + 1));
    Show();
    SendEraseSector();
}

void CGpsMaintenance::OnTimer()
{
    if (!m_Link || m_Mode == Idle)
        return;
    // Status replies are retried or failed in either mode; only the erase has later steps.
    if (m_Request.Expected() == GPS_ID_STATUS_REPLY) {
        // A false return from the request's timer ends the operation as a time-out.
        if (!m_Request.OnTimer(*m_Link))
            Fail(EngineStatus::TimeOut, kGpsCommunicationFailed, "GPS error");
        return;
    }
    if (m_Mode != Erase)
        return;
    if (m_Request.Expected() == GPS_ID_ERASE_REPLY) {
        if (!m_Request.OnTimer(*m_Link)) {
            Fail(EngineStatus::TimeOut, kGpsCommunicationFailed, "GPS error");
            return;
        }
        // Otherwise the page's log notes the repeated request.
        Append("retry... ");
        Show();
        return;
    }
    // No reply to the board's erase command is awaited, so the first step tick after it moves on
    // to the reset.
    if (m_Current == m_Last + 1) {
        Append("done\r\nResetting GPS unit... ");
        Show();
        ++m_Current;
        m_Link->SendGpsMessage(GpsResetMessage());
        return;
    }
    // The reset is unanswered too; the next tick ends the erase as a success.
    if (m_Current == m_Last + 2) {
        // Finish runs first so that the m_Status set below is kept and the busy view clears before
        // the box.
        Finish();
        m_Status = EngineStatus::Success;
        Append("done\r\n\r\nGps erase operation complete.\r\n");
        Show();
        m_Prompt.Message(kGpsEraseComplete, "GPS", PromptIcon::Information);
    }
}

namespace {
// Passes the engine's log text on to a callback; OnGpsBusy keeps the interface's empty default.
class CTextRelay : public IGpsMaintenanceView {
public:
    explicit CTextRelay(std::function<void(const std::string&)> onText) : m_OnText(std::move(onText)) {}
    void OnGpsLogText(const std::string& text) override
    {
        if (m_OnText)
            m_OnText(text);
    }

private:
    std::function<void(const std::string&)> m_OnText;
};
} // namespace

GpsMaintenanceRun RunGpsMaintenance(CBoardPort& port, int version, IPrompt& prompt, int mode, GpsLinkTiming timing,
                                    const std::atomic<bool>* stop, std::function<void(const std::string&)> onText)
{
    CQueueExecutor executor;
    CPolledGpsTimer timer;
    GpsMaintenanceRun run;
    // The opener captures the local port, executor and timing by reference, and the engine that
    // calls it lives in this same scope.
    auto open = [&](IGpsMessageSink& owner) -> std::unique_ptr<IGpsLink> {
        auto link = std::make_unique<CGpsLink>(port, version, executor, prompt, &owner, timing);
        if (!link->Start())
            return nullptr;
        return link;
    };
    CTextRelay relay(std::move(onText));
    CGpsMaintenance engine(prompt, timer, open, &relay);
    const bool started = mode == CGpsMaintenance::Erase ? engine.StartErase() : engine.StartCapacity();
    if (!started) {
        // A link that did not open is reported as NotFound with refused set.
        run.status = EngineStatus::NotFound;
        run.refused = true;
        return run;
    }
    // Each pass pumps the link's posts for up to 20 ms, then ticks the engine if the polled timer
    // is due, so both reach the engine on this thread.
    while (engine.GetMode() != CGpsMaintenance::Idle) {
        if (stop && stop->load()) {
            // An erase broken off leaves a partly erased log: say so as the page does.
            if (engine.GetMode() == CGpsMaintenance::Erase)
                engine.Close();
            else
                engine.Cancel();
            break;
        }
        executor.WaitAndPump(std::chrono::milliseconds(20));
        if (timer.Due())
            engine.OnTimer();
    }
    // A last pump drains posts queued while the operation ended, before the executor and the
    // engine go out of scope.
    executor.Pump();
    run.status = engine.Status();
    run.text = engine.LogText();
    run.freeMinutes = engine.FreeMinutes();
    return run;
}
