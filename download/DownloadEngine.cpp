#include "download/DownloadEngine.h"

#include "config/ConfigLines.h"
#include "config/LineScan.h"

#include "config/CalibrationFile.h"
#include "link/BoardSession.h"
#include "record/Prompt.h"
#include "record/TvexDoc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>

namespace {
// Flash geometry until the board says otherwise.
constexpr int kDefaultPages = 4096;
constexpr int kDefaultPageSize = 256;
constexpr int kDefaultSpareSize = 8;
constexpr long long kDefaultFlashLength = 0x60000;
constexpr long long kUnreadableFlashLength = 0x100000;
// Beyond these a garbled answer would make requests of absurd size; such sizes are treated
// like the too-small ones.
constexpr int kMaxPages = 1 << 20;
constexpr int kMaxPageSize = 1 << 16;
constexpr int kMaxSpareSize = 1 << 12;
// A line that keeps streaming is not drained for ever.
constexpr unsigned long kMaxDrainMs = 2000;

int ClampInt(long long v)
{
    return static_cast<int>(std::clamp<long long>(v, -2000000000LL, 2000000000LL));
}

// True when the power of two test of the window growth holds for s / 10.
bool IsPowerOfTwo(int v)
{
    return v > 0 && (v & (v - 1)) == 0;
}
} // namespace

// What the worker and the owner's thread share during one transfer. Made anew by each start,
// after the previous worker has been joined.
struct CDownloadEngine::Shared {
    std::vector<uint8_t> Buffers[2];
    // Buffer i may be filled when its event is set (automatic reset, created set).
    CEvent Free[2]{CEvent(false, true), CEvent(false, true)};
    // The planned end (exclusive); the worker lowers it where the recording ends.
    std::atomic<int> End{0};

    // Worker parameters, fixed before the worker starts.
    CBoardPort* Port = nullptr;
    int Version = 0;
    int First = 0;
    int Rate = 0;
    int BytesPerPoint = 0;
    int PageSize = 0;
    int SpareSize = 0;
    int PagesPerRequest = 0;
    int Retries = 0;  // worker only
    // Why the last request failed: TimeOut when nothing came back, else Protocol. Worker only
    // until its end is posted.
    EngineStatus LastFailure = EngineStatus::TimeOut;
};

CDownloadEngine::CDownloadEngine(CTvexDoc& doc, CBoardPort& port, int version, IExecutor& executor,
                                 IDownloadObserver* observer)
    : m_Doc(doc), m_Port(port), m_Version(version), m_Observer(observer), m_Worker(executor)
{
}

CDownloadEngine::~CDownloadEngine()
{
    // The worker uses the buffers and the port: it ends before any of them goes, and what it
    // posted and has not run yet is dropped with the engine.
    m_Worker.RequestStop();
    m_Worker.Join();
    m_Worker.Disown();
}

void CDownloadEngine::Join()
{
    m_Worker.Join();
}

void CDownloadEngine::Stop()
{
    if (m_State == 1)
        m_Worker.RequestStop();
}

std::string CDownloadEngine::Query(const char* command, unsigned long timeout)
{
    m_Port.Write(command);
    char buffer[256];
    const size_t n = m_Port.Read(buffer, 255, timeout);
    buffer[n] = '\0';
    // The parsers read text: whatever follows a stray NUL is not part of it.
    return std::string(buffer);
}

void CDownloadEngine::QueryFlashGeometry()
{
    IPrompt& prompt = m_Doc.Prompt();
    bool ok = false;
    for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
        int64_t v[3];
        const std::string reply = Query("flash info\r\n", 200);
        ok = ScanLine(reply.c_str(), "%d %d %d", v, 3) == 3;
        if (ok) {
            m_Pages = ClampInt(v[0]);
            m_PageSize = ClampInt(v[1]);
            m_SpareSize = ClampInt(v[2]);
        } else {
            m_Pages = kDefaultPages;
            m_PageSize = kDefaultPageSize;
            m_SpareSize = kDefaultSpareSize;
        }
    }
    if (!ok)
        prompt.Message("TVEX returned invalid flash info, downloaded data may be corrupted.", "Warning",
                       PromptIcon::Exclamation);

    const std::string reply = Query("flash length\r\n", 1000);
    const char* p = reply.c_str();
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    char* end = nullptr;
    errno = 0;
    const long long length = std::strtoll(p, &end, 16);
    if (end == p || errno == ERANGE) {
        prompt.Message("TVEX returned invalid flash length, downloaded data may be corrupted.", "Warning",
                       PromptIcon::Exclamation);
        m_FlashLength = kUnreadableFlashLength;
    } else {
        m_FlashLength = length;
    }

    const bool tooSmall = m_Pages < 1 || m_PageSize < 16 || m_SpareSize < 6 || m_FlashLength < 0;
    const bool tooLarge = m_Pages > kMaxPages || m_PageSize > kMaxPageSize || m_SpareSize > kMaxSpareSize;
    if (tooSmall || tooLarge) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "TVEX returned invalid flash sizes (%d, %d, %d, %lld), downloaded data may be corrupted.",
                      m_Pages, m_PageSize, m_SpareSize, m_FlashLength);
        prompt.Message(text, "Warning", PromptIcon::Exclamation);
        m_Pages = std::clamp(m_Pages, 1, kMaxPages);
        m_PageSize = std::clamp(m_PageSize, 16, kMaxPageSize);
        m_SpareSize = std::clamp(m_SpareSize, 6, kMaxSpareSize);
        m_FlashLength = std::max(m_FlashLength, 0LL);
    }
}

bool CDownloadEngine::QueryConfiguration()
{
    // The configuration lines are asked for as the configuration dialog's Get asks, with the
    // same gates; only the main line must parse, as it decides the layout of every second.
    const ConfigLineType& mainLine = ConfigLine(CONFIG_MAIN);
    const std::string main = Query(mainLine.Query, kConfigAnswerMs);
    if (!m_Doc.SetConfiguration(main.c_str()) || m_Doc.GetSampleRate() < 1 || m_Doc.GetWordsPerPoint() < 1) {
        // A board that sent nothing at all is not there; one that sent something else speaks
        // another protocol (a board in its bootloader).
        m_Status = main.empty() ? EngineStatus::NotFound : EngineStatus::Protocol;
        m_Doc.Prompt().Message(mainLine.InvalidText, "Comm error", PromptIcon::Exclamation);
        m_Doc.DeleteContents();
        m_Port.Close();
        return false;
    }
    m_Doc.SetFirmwareVersion(m_Version);
    for (int kind = CONFIG_MAIN + 1; kind < CONFIG_LINE_COUNT; ++kind) {
        const ConfigLineType& line = ConfigLine(kind);
        if (!line.Supported(m_Version))
            continue;
        line.Parse(m_Doc.Configuration(), Query(line.Query, kConfigAnswerMs).c_str(), true);
        m_Doc.SetModifiedFlag();
    }
    if (m_Version >= 400) {
        CalibrationValues cal;
        if (ParseCalibrationAnswer(Query("c cal?\r\n", 100).c_str(), cal))
            m_Doc.SetCalibration(cal.PressSensitivity, cal.PressOffset, cal.AccSensitivity, cal.StartAcc);
        const std::string specs = Query("c specs?\r\n", 100);
        const char* at = std::strstr(specs.c_str(), "c specs");
        int64_t v[3];
        if (at && ScanLine(at, "c specs %d %d %d", v, 3) == 3)
            m_Doc.SetBoardIdentity(ClampInt(v[0]), ClampInt(v[1]), ClampInt(v[2]));
    }
    return true;
}

void CDownloadEngine::Plan()
{
    const CBoardConfig& config = m_Doc.GetConfig();
    if (m_Version < 400) {
        m_First = -2;
        m_PlannedEnd = config.FlashCapacitySeconds(m_Version, static_cast<long>(m_FlashLength)) - 2;
        m_ExpectedEnd = m_PlannedEnd;
    } else {
        m_First = 1;
        const long long end = std::min<long long>(m_FlashLength / m_PageSize + 1, static_cast<long long>(m_Pages) - 1);
        m_PlannedEnd = static_cast<int>(end);
        const long long bytes = static_cast<long long>(m_PlannedEnd) * m_PageSize;
        m_ExpectedEnd = config.FlashCapacitySeconds(m_Version, static_cast<long>(bytes)) + m_Doc.GetStartSecond();
    }
}

bool CDownloadEngine::Start()
{
    if (m_State == 1)
        return false;
    Join();
    m_Pages = kDefaultPages;
    m_PageSize = kDefaultPageSize;
    m_SpareSize = kDefaultSpareSize;
    m_FlashLength = kDefaultFlashLength;
    m_Retries = 0;
    // Nothing of an earlier, failed start counts as received.
    m_StoredEnd = m_Doc.GetStartSecond();
    {
        CWaitCursor wait(m_Doc.Prompt());
        // The worker closes the port when a transfer ends; a second start from the dialog
        // (after an error or a stop) opens it again instead of querying a closed port.
        if (!m_Port.IsOpen() && m_Port.PortNumber() != PORT_NONE)
            m_Port.Reopen();
        int v = 0;
        if (m_Port.IsOpen())
            v = CBoardSession(m_Port).QueryVersion();
        if (v >= 400)
            QueryFlashGeometry();
        if (!QueryConfiguration())
            return false;
    }
    m_Port.Close();

    m_Doc.ResetTimeRange(-2);
    m_Doc.ClearSamples();
    m_StoredEnd = m_Doc.GetStartSecond();
    Plan();

    m_Rate = m_Doc.GetSampleRate();
    m_Layout.Words = m_Doc.GetWordsPerPoint();
    m_Layout.Digital = m_Doc.GetConfig().GetDigitalInputs();
    m_SecondWords.assign(static_cast<size_t>(m_Rate) * static_cast<size_t>(m_Layout.Words), 0xFFFF);
    m_Unpacker = std::make_unique<CPageUnpacker>(m_Rate, m_Layout, -2);

    // The previous worker (if any) has been joined above; its unrun posts go with its run.
    m_Shared = std::make_unique<Shared>();
    Shared& s = *m_Shared;
    s.Port = &m_Port;
    s.Version = m_Version;
    s.First = m_First;
    s.End = m_PlannedEnd;
    s.Rate = m_Rate;
    s.BytesPerPoint = m_Layout.SecondBytesPerPoint();
    s.PageSize = m_PageSize;
    s.SpareSize = m_SpareSize;
    const int pageBytes = m_PageSize + m_SpareSize;
    // A page larger than a buffer still goes one page per request.
    s.PagesPerRequest = std::max(1, kBufferBytes / pageBytes);
    m_PagesPerRequest = s.PagesPerRequest;
    const size_t bufferBytes = std::max<size_t>(
        {static_cast<size_t>(kBufferBytes), static_cast<size_t>(m_Rate) * static_cast<size_t>(s.BytesPerPoint) + 2,
         static_cast<size_t>(pageBytes)});
    s.Buffers[0].assign(bufferBytes, 0);
    s.Buffers[1].assign(bufferBytes, 0);

    if (m_Observer)
        m_Observer->OnDownloadStarted(std::max(0, m_PlannedEnd - m_First));
    m_State = 1;
    m_Status = EngineStatus::Success;
    m_Worker.Start([this] { Worker(); });
    return true;
}

// ---- worker ---------------------------------------------------------------------------------

void CDownloadEngine::Worker()
{
    Shared& s = *m_Shared;
    CBoardPort& port = *s.Port;
    port.Reopen();
    port.Close();
    port.Reopen();
    // A board that is gone (unplugged) ends the transfer at once, not after 25 failed requests.
    const bool opened = port.IsOpen();
    const bool fast = opened && s.Version >= 400 && port.SupportsBaud(kFastBaud);
    if (fast) {
        port.Write("baud 1000000\r");
        SleepMs(50);
        port.SetBaud(kFastBaud);
    }
    bool error = !opened;
    if (!opened)
        s.LastFailure = EngineStatus::Io;
    const int reached = !opened ? s.First : s.Version < 400 ? TransferSeconds(error) : TransferPages(error);
    // Stopping is never an error, whatever the last request did.
    if (m_Worker.StopRequested())
        error = false;
    if (fast) {
        port.Write("baud 19200\r");
        SleepMs(50);
        port.SetBaud(19200);
    }
    port.Close();
    const EngineStatus failure = s.LastFailure;
    m_Worker.Post([this, reached, error, failure] { OnEnd(reached, error, failure); });
}

bool CDownloadEngine::WaitBuffer(int buffer)
{
    Shared& s = *m_Shared;
    for (;;) {
        if (m_Worker.StopRequested())
            return false;
        if (s.Free[buffer].Wait(std::chrono::milliseconds(20)))
            return true;
    }
}

bool CDownloadEngine::Failure(int block, int& blockRetries, unsigned long drainMs, bool nothingArrived)
{
    Shared& s = *m_Shared;
    CBoardPort& port = *s.Port;
    const int total = ++s.Retries;
    ++blockRetries;
    s.LastFailure = nothingArrived ? EngineStatus::TimeOut : EngineStatus::Protocol;
    m_Worker.Post([this, block, total] { OnRetry(block, total); });
    if (total >= kMaxRetries)
        return false;
    if (blockRetries % 3 == 0) {
        port.Close();
        if (!port.Reopen()) {
            s.LastFailure = EngineStatus::Io;
            return false; // the port has said why; no further requests into a closed port
        }
    }
    // Whatever is still on its way belongs to the failed answer.
    const unsigned long start = TickCount();
    uint8_t scrap[16];
    while (port.Read(scrap, sizeof scrap, drainMs) > 0 && TickCount() - start < kMaxDrainMs) {
    }
    return true;
}

int CDownloadEngine::TransferSeconds(bool& error)
{
    Shared& s = *m_Shared;
    CBoardPort& port = *s.Port;
    const int rate = s.Rate;
    const int bytesPerPoint = s.BytesPerPoint;
    const bool wholeSeconds = s.Version <= 211;
    const size_t secondBytes = static_cast<size_t>(rate) * static_cast<size_t>(bytesPerPoint);
    int b = s.First;
    int buffer = 0;
    while (b < s.End && !error) {
        if (m_Worker.StopRequested() || !WaitBuffer(buffer))
            break;
        uint8_t* data = s.Buffers[buffer].data();
        std::fill(data, data + secondBytes + 2, 0);
        int got = 0;
        int blockRetries = 0;
        while (got < rate && !m_Worker.StopRequested()) {
            char command[64];
            int count = rate;
            if (wholeSeconds) {
                std::snprintf(command, sizeof command, "d %d\r\n", b);
            } else {
                count = std::min(std::max(1024 / bytesPerPoint, 1), rate - got);
                std::snprintf(command, sizeof command, "d %lld %d\r\n",
                              static_cast<long long>(b) * rate + got, count);
            }
            port.Write(command);
            uint8_t* reply = data + static_cast<size_t>(got) * bytesPerPoint;
            const size_t length = static_cast<size_t>(count) * bytesPerPoint;
            const size_t total = length + 2;
            size_t have = 0;
            while (have < total) {
                size_t want = total - have;
                if (wholeSeconds)
                    want = std::min<size_t>(want, 1024);
                const size_t k = port.Read(reply + have, want, static_cast<unsigned long>(want) + 100);
                if (k == 0)
                    break;
                have += k;
            }
            bool good = have == total;
            if (good) {
                const uint16_t check = wholeSeconds ? ByteSum16(reply, length) : Crc16Usb(reply, length);
                good = check == ((reply[length] << 8) | reply[length + 1]);
            }
            if (good)
                got += count;
            else if (!Failure(b, blockRetries, 66, have == 0))
                error = true;
            if (error)
                break;
        }
        if (error || got < rate)
            break;
        // Erased flash: the recording ended within this second.
        if (IsErasedFlash(data, secondBytes))
            s.End = b + 1;
        m_Worker.Post([this, b, buffer] { OnSecond(b, buffer); });
        ++b;
        buffer ^= 1;
    }
    return b;
}

int CDownloadEngine::TransferPages(bool& error)
{
    Shared& s = *m_Shared;
    CBoardPort& port = *s.Port;
    const long long pageBytes = static_cast<long long>(s.PageSize) + s.SpareSize;
    uint16_t recordingId = 0;
    int p = s.First;
    int buffer = 0;
    while (p < s.End && !error) {
        if (m_Worker.StopRequested() || !WaitBuffer(buffer))
            break;
        uint8_t* data = s.Buffers[buffer].data();
        int n = std::min(s.PagesPerRequest, s.End - p);
        int blockRetries = 0;
        bool done = false;
        while (!done && !error && !m_Worker.StopRequested()) {
            char command[80];
            std::snprintf(command, sizeof command, "dl %lld %lld\r\n", p * pageBytes, n * pageBytes);
            port.Write(command);
            const size_t total = static_cast<size_t>(n * pageBytes);
            size_t have = 0;
            while (have < total) {
                const size_t remaining = total - have;
                const size_t k = port.Read(data + have, remaining, static_cast<unsigned long>(remaining / 100 + 100));
                if (k == 0)
                    break;
                have += k;
            }
            if (p == 1 && have >= static_cast<size_t>(pageBytes))
                recordingId = PageRecordingId(data, s.PageSize);
            const CPageAnswerCheck check = CheckPageAnswer(data, have, n, s.PageSize, s.SpareSize, recordingId);
            if (check.Bad) {
                if (!Failure(p, blockRetries, 50, have == 0))
                    error = true;
                continue;
            }
            done = true;
            if (check.EndPage >= 0) {
                // The page before the end may be only partly written: it is left out too.
                n = check.EndPage - 1;
                // Never below what an earlier answer already delivered: when this request's
                // first page ends the recording, the pages before it all stand.
                s.End = p + std::max(check.EndPage - 1, 0);
            }
        }
        if (!done || n < 0)
            break;
        m_Worker.Post([this, p, n, buffer] { OnPages(p, n, buffer); });
        p += n;
        buffer ^= 1;
    }
    return p;
}

// ---- owner's thread -------------------------------------------------------------------------

void CDownloadEngine::GrowWindow(int second)
{
    int target = 0;
    if (second == 0)
        target = 10;
    else if (second >= 10 && second % 10 == 0 && IsPowerOfTwo(second / 10))
        target = std::min(2 * second, m_ExpectedEnd);
    if (target > m_Doc.GetEndSecond())
        m_Doc.ExtendTo(target);
}

void CDownloadEngine::StoreSecond(int second, const uint16_t* words, bool notify, bool redrawAll)
{
    // The window normally runs ahead of the data; a board holding more than its flash length
    // promised must not lose the seconds beyond the expected end.
    if (second + 1 > m_Doc.GetEndSecond())
        m_Doc.ExtendTo(second + 1);
    m_Doc.StoreSeconds(second, words, notify, redrawAll);
    m_StoredEnd = std::max(m_StoredEnd, second + 1);
}

void CDownloadEngine::OnSecond(int second, int buffer)
{
    Shared& s = *m_Shared;
    UnpackSecondPoints(s.Buffers[buffer].data(), m_Rate, m_Layout, m_SecondWords.data());
    s.Free[buffer].Set();
    GrowWindow(second);
    StoreSecond(second, m_SecondWords.data(), true, false);
    if (m_Observer)
        m_Observer->OnDownloadProgress(second - m_First);
}

void CDownloadEngine::OnPages(int firstPage, int pages, int buffer)
{
    Shared& s = *m_Shared;
    const int end = s.End;
    const int usable = std::clamp(std::min(pages, end - firstPage), 0, pages);
    m_Unpacker->Feed(s.Buffers[buffer].data(), usable, m_PageSize, m_SpareSize,
                     [this](int second, const uint16_t* words) {
                         StoreSecond(second, words, false, second % 32 == 0);
                         GrowWindow(second + 1);
                     });
    const bool last = firstPage + m_PagesPerRequest >= end;
    if (last) {
        m_Unpacker->Flush([this](int second, const uint16_t* words) { StoreSecond(second, words, false, false); });
        m_Doc.UpdateAllViews(nullptr);
    }
    if (m_Observer)
        m_Observer->OnDownloadProgress((last ? end : firstPage + m_PagesPerRequest) - m_First);
    s.Free[buffer].Set();
}

void CDownloadEngine::OnRetry(int block, int retries)
{
    m_Retries = retries;
    if (m_Observer)
        m_Observer->OnDownloadRetry(block, retries);
}

void CDownloadEngine::OnEnd(int reached, bool error, EngineStatus failure)
{
    Join();
    m_Result = reached;
    const int end = m_Shared->End;
    if (m_Version >= 400) {
        // A recording that ended on the first page of a request, a stop or a failure leaves
        // the last second half assembled. Its points came in checked pages: they are kept
        // like the end of any other recording.
        if (m_Unpacker->Flush([this](int second, const uint16_t* words) { StoreSecond(second, words, false, false); }))
            m_Doc.UpdateAllViews(nullptr);
    }
    if (!error) {
        if (reached < end) {
            // Stopped by the user. In the page protocol the block reached counts pages, not
            // seconds: the window ends after the last second stored.
            m_Doc.ExtendTo(m_Version < 400 ? reached : m_StoredEnd);
            m_Doc.Prompt().Message("Download aborted", "Download", PromptIcon::Exclamation);
            m_Status = EngineStatus::Cancelled;
        } else {
            m_Status = EngineStatus::Success;
        }
    } else {
        m_Doc.Prompt().Message("Error during download!", "Download", PromptIcon::Exclamation);
        m_Status = failure;
    }
    m_State = 0;
    if (m_Observer) {
        m_Observer->OnDownloadProgress(0);
        m_Observer->OnDownloadEnded(error);
    }
}

long long LocalWallClockNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    return static_cast<long long>(now) + local.tm_gmtoff;
}

bool FinishDownloadedRecord(CTvexDoc& doc, const CDownloadEngine& engine)
{
    if (engine.EndOfStoredSeconds() > doc.GetStartSecond())
        doc.ExtendTo(engine.EndOfStoredSeconds());
    else
        doc.ExtendTo(doc.GetStartSecond());
    return doc.FinishDownload(LocalWallClockNow());
}

DownloadOutcome RunDownload(CTvexDoc& doc, CBoardPort& port, int version, IDownloadObserver* observer,
                            const std::atomic<bool>* stopRequested)
{
    struct CEndWatch : IDownloadObserver {
        IDownloadObserver* next = nullptr;
        bool ended = false;
        bool error = false;
        void OnDownloadStarted(int range) override { if (next) next->OnDownloadStarted(range); }
        void OnDownloadProgress(int position) override { if (next) next->OnDownloadProgress(position); }
        void OnDownloadRetry(int block, int retries) override { if (next) next->OnDownloadRetry(block, retries); }
        void OnDownloadEnded(bool e) override
        {
            ended = true;
            error = e;
            if (next)
                next->OnDownloadEnded(e);
        }
    } watch;
    watch.next = observer;
    CQueueExecutor executor;
    CDownloadEngine engine(doc, port, version, executor, &watch);
    if (!engine.Start())
        return DownloadOutcome::Failed;
    bool stopped = false;
    while (!watch.ended) {
        executor.WaitAndPump(std::chrono::milliseconds(50));
        if (!stopped && stopRequested && stopRequested->load()) {
            stopped = true;
            engine.Stop();
        }
    }
    // A failed transfer still keeps what arrived before the failure, as the dialog's does.
    const bool kept = FinishDownloadedRecord(doc, engine);
    if (watch.error)
        return kept ? DownloadOutcome::Incomplete : DownloadOutcome::Failed;
    return kept ? DownloadOutcome::Finished : DownloadOutcome::NoData;
}
