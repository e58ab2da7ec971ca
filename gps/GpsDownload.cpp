/*
 * Reads the flight index straight from the board port, then drives a GPS link through a
 * request–reply cycle: every operation starts with a status request, and each matched reply sends
 * the next block request until the log range is read or every flight is listed. OnGpsMessage
 * passes matched replies to OnStatusReply, and that sets m_Base, m_Start and m_End; OnBlockReply
 * then either fills m_Buffer or hands listing to ListFromBlock. m_Mode, m_Current and
 * m_RequestAddress carry the state between replies. Finishing ends every path, and a finished
 * download goes through ConvertGpsLog into the record.
 */
#include "gps/GpsDownload.h"

#include "link/BoardPort.h"
#include "record/GpsRecords.h"
#include "record/Prompt.h"
#include "record/TvexDoc.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <new>

namespace {
// A block reply is 5 header bytes (the reply id, then the block's 32-bit big-endian address)
// followed by the block. OnStatusReply reads bytes 11 to 18 of the status reply, so a status reply
// needs 19 bytes.
constexpr size_t kBlock = 512;
constexpr size_t kBlockReply = 5 + kBlock;
constexpr size_t kStatusReply = 19;
// A listed record must lie whole in the block that lists it.
constexpr uint32_t kListWindow = kBlock - 18;

// Record lengths by type for the counting walk; 0 for an ESCAPE, whose length is in byte 1.
constexpr int kRecordLength[8] = {8, 0, 10, 4, 18, 6, 6, 2};
} // namespace

// Sends the command on the raw port, not through a link, and decodes the 32 entries as big-endian
// words.
bool ReadGpsIndex(CBoardPort& port, GpsFlightIndex& index)
{
    CWaitCursor wait(port.Prompt());
    uint8_t bytes[kGpsIndexEntries * 4];
    if (!port.Write("gps index\r\n"))
        return false;
    size_t got = 0;
    // A read may return only part of the index, so up to three reads of 1000 ms each collect it,
    // and the loop stops as soon as all 128 bytes are in.
    for (int read = 0; read < 3 && got < sizeof bytes; ++read)
        got += port.Read(bytes + got, sizeof bytes - got, 1000);
    if (got < sizeof bytes)
        return false;
    for (int i = 0; i < kGpsIndexEntries; ++i)
        index[static_cast<size_t>(i)] = GpsBe32(bytes + 4 * i);
    return true;
}

int CountGpsFlights(const GpsFlightIndex& index)
{
    // Counts every entry that is not empty, wherever it sits in the index.
    return static_cast<int>(std::count_if(index.begin(), index.end(), [](uint32_t e) { return e != kGpsEmptyEntry; }));
}

// Makes two passes: a counting walk sizes the point store, then a decoding walk fills it.
bool ConvertGpsLog(CTvexDoc& doc, std::span<const uint8_t> buffer, size_t length, IPrompt& prompt)
{
    length = std::min(length, buffer.size());
    int fixes = 0;
    for (size_t offset = 0; offset < length;) {
        const uint8_t b0 = buffer[offset];
        // The top three bits give the type, 0 to 7, so the length table always has an entry for
        // it.
        const int type = b0 >> 5;
        size_t step = static_cast<size_t>(kRecordLength[type]);
        if (type == static_cast<int>(GpsRecordType::ESCAPE))
            step = offset + 1 < buffer.size() && buffer[offset + 1] != 0 ? 2u * buffer[offset + 1] : 2u;
        if (type == 0 || type == 2 || type == 4 || type == 6)
            ++fixes;
        offset += step;
    }
    // The count only sizes the allocation, and 10 spare points are added to it.
    if (!doc.AllocateGpsPoints(10 + fixes)) {
        prompt.Message(kGpsNoMemory, "Out of memory", PromptIcon::Stop);
        return false;
    }
    doc.SetGpsTimeZoneBias(GetLocalOffset());
    doc.SetGpsHasSpeed(true);

    GpsPoint point;
    // A Time of GPS_EPOCH_1970 marks that no point is pending.
    point.Time = GPS_EPOCH_1970;
    uint32_t previousFix = GPS_EPOCH_1970, previousGpio = GPS_EPOCH_1970;
    int index = 0;
    int fixType = 0, flag = 0, speed = 0, week = 0, second = 0, gpioWeek = 0, gpioSecond = 0;
    int x = 0, y = 0, z = 0, gpio = 0;
    // The time is computed in 64 bits and then truncated to 32. For example, week 1, second 10
    // gives GPS_WEEK_SECONDS + 10 + GPS_EPOCH_1970.
    auto timeOf = [](int w, int s) {
        return static_cast<uint32_t>(static_cast<int64_t>(w) * GPS_WEEK_SECONDS + s + GPS_EPOCH_1970);
    };
    for (size_t offset = 0; offset < length;) {
        const int n = DecodeGpsRecord(buffer.data() + offset, buffer.size() - offset, fixType, flag, speed, week,
                                      second, gpioWeek, gpioSecond, x, y, z, gpio);
        if (n == GPS_RECORD_TRUNCATED)
            break; // runs past everything downloaded: nothing more can be read
        // An undecodable record is skipped two bytes at a time until decoding succeeds again.
        if (n == 0) {
            offset += 2;
            continue;
        }
        offset += static_cast<size_t>(n);
        const uint32_t fixTime = timeOf(week, second);
        const uint32_t gpioTime = timeOf(gpioWeek, gpioSecond);
        // A new fix time stores the pending point, if it has another time, before the fix fills
        // it. A GPIO change that arrives at the same time merges into that same point.
        if (fixTime != previousFix) {
            if (point.Time != GPS_EPOCH_1970 && point.Time != fixTime) {
                doc.SetGpsPoint(index++, point);
                // A stored point's successor starts with FixType 0, so a point that only a GPIO
                // change creates keeps FixType 0.
                point.FixType = 0;
            }
            int height = 0;
            EcefToGeodetic(x, y, z, point.Latitude, point.Longitude, height);
            point.Altitude = height;
            point.FixType = fixType;
            point.Speed = speed;
            point.Time = fixTime;
        }
        if (gpioTime != previousGpio) {
            if (point.Time != GPS_EPOCH_1970 && point.Time != gpioTime) {
                doc.SetGpsPoint(index++, point);
                point.FixType = 0;
            }
            point.Gpio = gpio;
            point.Time = gpioTime;
        }
        previousFix = fixTime;
        previousGpio = gpioTime;
    }
    // The last pending point is stored at index without advancing it.
    if (point.Time != GPS_EPOCH_1970)
        doc.SetGpsPoint(index, point);
    return true;
}

CGpsDownload::CGpsDownload(CTvexDoc& doc, CBoardPort& port, IPrompt& prompt, IGpsTimer& timer, LinkOpener openLink,
                           IGpsDownloadView* view)
    : m_Doc(doc), m_Port(port), m_Prompt(prompt), m_Timer(timer), m_OpenLink(std::move(openLink)), m_View(view),
      m_Request(timer)
{
}

// The view is cleared first so that Finishing reports nothing to it.
CGpsDownload::~CGpsDownload()
{
    m_View = nullptr;
    Finishing();
}

void CGpsDownload::Status(const std::string& text)
{
    if (m_View)
        m_View->OnGpsStatusText(text);
}

void CGpsDownload::Progress(int percent)
{
    if (m_View)
        m_View->OnGpsProgress(std::clamp(percent, 0, 100));
}

// A closed port returns without changing the status. Otherwise the index is read here and read
// again by GetIndex.
void CGpsDownload::Open()
{
    m_Index.fill(0);
    Progress(0);
    if (!m_Port.IsOpen())
        return;
    m_IndexRead = ReadGpsIndex(m_Port, m_Index);
    if (!m_IndexRead) {
        m_Status = EngineStatus::TimeOut;
        return;
    }
    // Only a single flight sitting in entry 0 is downloaded at once; any other index is listed.
    if (m_Index[0] != kGpsEmptyEntry && CountGpsFlights(m_Index) == 1) {
        StartOperation(One, 0);
        return;
    }
    GetIndex();
}

bool CGpsDownload::ReadIndex()
{
    m_IndexRead = m_Port.IsOpen() && ReadGpsIndex(m_Port, m_Index);
    if (!m_IndexRead)
        m_Status = EngineStatus::TimeOut;
    return m_IndexRead;
}

void CGpsDownload::GetIndex()
{
    // A request made while busy is refused with a beep.
    if (m_Mode != Idle) {
        if (m_View)
            m_View->OnGpsBeep();
        return;
    }
    m_Lines.clear();
    if (m_View)
        m_View->OnGpsListCleared();
    m_IndexRead = m_Port.IsOpen() && ReadGpsIndex(m_Port, m_Index);
    Progress(0);
    if (!m_IndexRead) {
        m_Status = EngineStatus::TimeOut;
        return;
    }
    if (m_Index[0] == kGpsEmptyEntry) {
        m_Status = EngineStatus::NotFound;
        m_Prompt.Message(kGpsNoFlights, "GPS", PromptIcon::Exclamation);
        return;
    }
    m_Start = 0;
    // In List mode m_End holds the flight count, which serves as the progress denominator, not as
    // an address.
    m_End = static_cast<uint64_t>(CountGpsFlights(m_Index));
    m_Mode = List;
    m_Status = EngineStatus::Success;
    if (!StartLink())
        return;
    for (int i = 0; i < kGpsIndexEntries; ++i)
        m_Link->PostGpsLog(100 + i, m_Index[static_cast<size_t>(i)]);
    // The status reply supplies m_Base, and OnStatusReply then asks for the block of entry 0,
    // which is known to be non-empty here.
    SendStatusRequest();
    Status("0/" + std::to_string(m_End));
}

void CGpsDownload::Download(int selectedLine)
{
    if (m_Mode != Idle) {
        if (m_View)
            m_View->OnGpsBeep();
        return;
    }
    if (m_Lines.empty()) {
        m_Prompt.Message("First get the indexes!", "Information incomplete", PromptIcon::Exclamation);
        return;
    }
    if (selectedLine < 0) {
        m_Prompt.Message("First select an index!", "Information incomplete", PromptIcon::Exclamation);
        return;
    }
    // The chosen line number is used as the index entry, because lines are listed from entry 0 in
    // order.
    StartOperation(One, selectedLine);
}

void CGpsDownload::DownloadAll()
{
    if (m_Mode != Idle) {
        if (m_View)
            m_View->OnGpsBeep();
        return;
    }
    StartOperation(All, -1);
}

void CGpsDownload::DownloadFlight(int index)
{
    // Refused silently, and no list is required first.
    if (m_Mode != Idle)
        return;
    StartOperation(One, index);
}

void CGpsDownload::Cancel()
{
    // Reports the abort even when no operation ran.
    Finishing();
    m_Status = EngineStatus::Cancelled;
    m_Prompt.Message(kGpsAborted, "GPS", PromptIcon::Exclamation);
}

void CGpsDownload::StartOperation(int mode, int selected)
{
    m_Selected = selected;
    m_Mode = mode;
    m_Status = EngineStatus::Success;
    if (StartLink())
        SendStatusRequest();
}

// Any outstanding request is stopped first. A missing opener counts as a link that failed to
// start.
bool CGpsDownload::StartLink()
{
    m_Request.Stop();
    m_Link = m_OpenLink ? m_OpenLink(*this) : nullptr;
    if (!m_Link) {
        m_Status = EngineStatus::Io;
        Finishing();
        return false;
    }
    if (m_View)
        m_View->OnGpsBusy(true);
    return true;
}

void CGpsDownload::Finishing()
{
    m_Request.Stop();
    // The link is kept in m_Retired rather than destroyed here.
    if (m_Link) {
        m_Link->Finish();
        // This may run inside the link's own delivery of a message: destroy it later.
        m_Retired.push_back(std::move(m_Link));
    }
    const bool wasBusy = m_Mode != Idle;
    m_Mode = Idle;
    if (m_View) {
        // Busy is cleared only when an operation ran, but the status text and the progress are
        // reset every time.
        if (wasBusy)
            m_View->OnGpsBusy(false);
        m_View->OnGpsStatusText("");
        m_View->OnGpsProgress(0);
    }
}

void CGpsDownload::Fail(EngineStatus status, const char* text, const char* title, bool stopIcon)
{
    Finishing();
    m_Status = status;
    m_Prompt.Message(text, title, stopIcon ? PromptIcon::Stop : PromptIcon::Exclamation);
}

void CGpsDownload::SendStatusRequest()
{
    const uint8_t request[1] = {GPS_ID_STATUS_REQUEST};
    m_Request.Send(*m_Link, request, GPS_ID_STATUS_REPLY);
}

void CGpsDownload::SendBlockRequest(uint32_t address)
{
    uint8_t request[5] = {GPS_ID_READ_BLOCK};
    // The address is kept so that OnGpsMessage can match the reply that echoes it.
    GpsPutBe32(request + 1, address);
    m_RequestAddress = address;
    m_Request.Send(*m_Link, request, GPS_ID_BLOCK_REPLY);
}

void CGpsDownload::OnTimer()
{
    // Ticks are ignored when there is no link or no request is outstanding. A false result from
    // the request's timer means it has given up.
    if (!m_Link || m_Request.Expected() <= 0)
        return;
    Status("retry...");
    if (!m_Request.OnTimer(*m_Link))
        Fail(EngineStatus::TimeOut, kGpsCommunicationFailed, "GPS error", true);
}

void CGpsDownload::OnGpsMessage(std::span<const uint8_t> payload)
{
    // Messages that arrive after Finishing are dropped.
    if (!m_Link || m_Mode == Idle)
        return;
    std::function<bool(std::span<const uint8_t>)> belongs;
    if (m_Request.Expected() == GPS_ID_BLOCK_REPLY) {
        belongs = [this](std::span<const uint8_t> p) {
            // Requiring the full 517 bytes lets OnBlockReply copy a whole block without any
            // further checks.
            if (p.size() >= 5 && GpsBe32(p.data() + 1) == m_RequestAddress && p.size() >= kBlockReply)
                return true;
            // Another address (a late duplicate, a unit that misread the request): logged, and
            // the request stays outstanding so that its timer repeats it.
            m_Link->PostGpsLog(8, p.size() >= 5 ? GpsBe32(p.data() + 1) : 0);
            return false;
        };
    } else if (m_Request.Expected() == GPS_ID_STATUS_REPLY) {
        belongs = [](std::span<const uint8_t> p) { return p.size() >= kStatusReply; };
    }
    if (m_Request.Match(*m_Link, payload, belongs) != CGpsRequest::Reply::Expected)
        return;
    // The reply's first byte tells the two kinds apart.
    if (payload[0] == GPS_ID_STATUS_REPLY)
        OnStatusReply(payload);
    else
        OnBlockReply(payload);
}

void CGpsDownload::OnStatusReply(std::span<const uint8_t> payload)
{
    // The index entries are offsets from this base; bytes 15 to 18 give the log's used length.
    m_Base = GpsBe32(payload.data() + 11);
    if (m_Mode == List) {
        m_Link->PostGpsLog(7, 0);
        // In List mode m_Current counts index entries, not addresses.
        m_Current = 0;
        SendBlockRequest(m_Base + m_Index[0]);
        return;
    }
    // The end is summed in 64 bits, so a range past 4 GiB is caught at the check below.
    m_End = uint64_t{m_Base} + GpsBe32(payload.data() + 15);
    if (m_Mode == One) {
        // -1 maps to entry 0. For selected = 31 the next entry is entry 0, which is normally
        // smaller, so the flight runs to the log's end.
        const int i = std::max(m_Selected, 0) % kGpsIndexEntries;
        const int n = (i + 1) % kGpsIndexEntries;
        const uint32_t entry = m_Index[static_cast<size_t>(i)];
        const uint32_t next = m_Index[static_cast<size_t>(n)];
        m_Start = uint64_t{m_Base} + entry;
        // For the last flight, or one followed by an empty entry, the range runs to the log's end.
        if (next != kGpsEmptyEntry && next > entry)
            m_End = uint64_t{m_Base} + next;
    } else {
        m_Start = m_Base;
    }
    m_Current = m_Start;
    m_Buffer.clear();
    m_Buffer.shrink_to_fit();
    if (m_Start >= m_End) {
        Fail(EngineStatus::NotFound, kGpsNoData, "GPS", false);
        return;
    }
    // The range is rounded up to whole blocks, plus 32 spare zeros for a record that starts near
    // the end. For example, 1000 bytes gives 2 × 512 + 32 = 1056.
    const uint64_t bytes = ((m_End - m_Start + kBlock - 1) / kBlock) * kBlock + 32;
    // The unit addresses its flash with 32 bits: a range beyond that, or larger than any log,
    // comes from a broken status reply.
    bool reserved = bytes <= kMaxLogBytes && m_End <= 0xFFFFFFFFull;
    if (reserved) {
        try {
            // A failed allocation is turned into the same refusal as an oversized range.
            m_Buffer.assign(static_cast<size_t>(bytes), 0);
        } catch (const std::bad_alloc&) {
            reserved = false;
        }
    }
    if (!reserved) {
        Fail(EngineStatus::Protocol, kGpsNoMemory, "Out of memory", true);
        return;
    }
    m_Link->PostGpsLog(11, static_cast<uint32_t>(m_Start));
    m_Link->PostGpsLog(12, static_cast<uint32_t>(m_End));
    // The first block starts at m_Start, which need not be a multiple of 512.
    SendBlockRequest(static_cast<uint32_t>(m_Current));
}

void CGpsDownload::OnBlockReply(std::span<const uint8_t> payload)
{
    const uint32_t a = GpsBe32(payload.data() + 1);
    if (m_Mode == List) {
        ListFromBlock(payload, a);
        return;
    }
    m_Link->PostGpsLog(9, a);
    // The address was matched against m_RequestAddress, and that address steps from m_Start in
    // 512s, so a - m_Start is a whole number of blocks inside the rounded buffer.
    std::copy(payload.begin() + 5, payload.begin() + kBlockReply, m_Buffer.begin() + static_cast<std::ptrdiff_t>(a - m_Start));
    // For a 1000-byte range the first block gives 51 % and the second gives 102 %, which Progress
    // clamps to 100.
    Progress(static_cast<int>(100 * (a + kBlock - m_Start) / (m_End - m_Start)));
    m_Current += kBlock;
    if (m_Current < m_End) {
        Status(std::to_string(m_Current - m_Start) + "/" + std::to_string(m_End - m_Start));
        SendBlockRequest(static_cast<uint32_t>(m_Current));
        return;
    }
    Status("processing data");
    // The length is the exact range, not the rounded one. Finishing stops the link before the log
    // is converted.
    const size_t length = static_cast<size_t>(m_End - m_Start);
    Finishing();
    std::vector<uint8_t> log;
    // The swap leaves m_Buffer empty, so the engine no longer holds the log.
    log.swap(m_Buffer);
    // On failure ConvertGpsLog has already shown its message.
    if (!ConvertGpsLog(m_Doc, log, length, m_Prompt)) {
        m_Status = EngineStatus::Protocol;
        return;
    }
    m_Status = EngineStatus::Success;
    m_Completed = true;
    Status("");
    if (m_View)
        m_View->OnGpsDownloadDone();
}

void CGpsDownload::ListFromBlock(std::span<const uint8_t> payload, uint32_t a)
{
    auto entry = [this](uint64_t i) { return m_Index[static_cast<size_t>(i)]; };
    while (m_Current < kGpsIndexEntries && entry(m_Current) != kGpsEmptyEntry) {
        // The unit's addresses are 32 bits wide, and so is every sum here: an entry that takes
        // the address past 4 GiB wraps as its request did, so its reply is the block asked for
        // (computed wider, the reply would never match and the request would repeat for ever).
        const uint32_t offset = m_Base + entry(m_Current) - a;
        // The window is 494 bytes, so an 18-byte record always fits within the 512-byte block.
        if (offset >= kListWindow)
            break;
        const size_t at = 5 + static_cast<size_t>(offset);
        char text[40];
        if (!FormatGpsRecordTime(payload.data() + at, payload.size() - at, text, sizeof text, false, 0))
            std::snprintf(text, sizeof text, "-- ERROR");
        char line[64];
        // Lines are numbered from 1, e.g. entry 2 gives " 3 - …".
        std::snprintf(line, sizeof line, "%2d - %s", static_cast<int>(m_Current + 1), text);
        m_Lines.push_back(line);
        if (m_View)
            m_View->OnGpsListLine(line);
        Progress(static_cast<int>((m_Current + 1) * 100 / std::max<uint64_t>(m_End, 1)));
        ++m_Current;
        Status(std::to_string(m_Current) + "/" + std::to_string(m_End));
    }
    // Listing stops at the first empty entry or after all 32 entries.
    if (m_Current >= kGpsIndexEntries || entry(m_Current) == kGpsEmptyEntry) {
        Finishing();
        return;
    }
    m_Link->PostGpsLog(7, static_cast<uint32_t>(m_Current));
    SendBlockRequest(m_Base + entry(m_Current));
}

void RunGpsOperation(CGpsDownload& engine, CQueueExecutor& executor, CPolledGpsTimer& timer,
                     const std::atomic<bool>* stop)
{
    // Each pass pumps the link's posts for up to 20 ms and then ticks the timer when it is due.
    while (engine.GetMode() != CGpsDownload::Idle) {
        if (stop && stop->load()) {
            engine.Cancel();
            break;
        }
        executor.WaitAndPump(std::chrono::milliseconds(20));
        if (timer.Due())
            engine.OnTimer();
    }
    // Runs whatever was posted during the last step.
    executor.Pump();
}

GpsDownloadRun RunGpsDownload(CTvexDoc& doc, CBoardPort& port, int version, IPrompt& prompt,
                              const GpsDownloadRequest& request, GpsLinkTiming timing, const std::atomic<bool>* stop)
{
    CQueueExecutor executor;
    CPolledGpsTimer timer;
    auto open = [&](IGpsMessageSink& owner) -> std::unique_ptr<IGpsLink> {
        auto link = std::make_unique<CGpsLink>(port, version, executor, prompt, &owner, timing);
        if (!link->Start())
            return nullptr;
        return link;
    };
    GpsDownloadRun run;
    // Without a dialog to look at, a board too old for the unit is named before its index is
    // asked for (which such a board does not know): the link refuses it with its own message.
    if (version < CGpsLink::kMinimumVersion) {
        // The link's Start is used only to show its refusal message; no engine is built for it.
        CGpsLink(port, version, executor, prompt, nullptr, timing).Start();
        run.status = EngineStatus::NotFound;
        run.refused = true;
        return run;
    }
    // The engine is declared after executor and timer, so it is destroyed before them.
    CGpsDownload engine(doc, port, prompt, timer, open);
    switch (request.kind) {
    case GpsDownloadRequest::AsDialog: engine.Open(); break;
    case GpsDownloadRequest::List: engine.GetIndex(); break;
    case GpsDownloadRequest::All: engine.DownloadAll(); break;
    case GpsDownloadRequest::Flight:
        // If the index cannot be read the engine stays Idle, and RunGpsOperation returns at once.
        if (!engine.ReadIndex())
            break;
        // A number outside 0 to 31, or one that names an empty entry, is refused before any link
        // opens.
        if (request.number < 0 || request.number >= kGpsIndexEntries ||
            engine.Index()[static_cast<size_t>(request.number)] == kGpsEmptyEntry) {
            prompt.Message("The GPS unit holds no flight " + std::to_string(request.number + 1) + ".", "GPS",
                           PromptIcon::Exclamation);
            run.indexRead = true;
            run.flights = CountGpsFlights(engine.Index());
            run.status = EngineStatus::NotFound;
            return run;
        }
        engine.DownloadFlight(request.number);
        break;
    }
    RunGpsOperation(engine, executor, timer, stop);
    run.status = engine.Status();
    run.completed = engine.Completed();
    run.indexRead = engine.IndexRead();
    run.flights = run.indexRead ? CountGpsFlights(engine.Index()) : 0;
    run.lines = engine.Lines();
    return run;
}
