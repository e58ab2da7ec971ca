#pragma once
// The flight download: the start sequence that reads the board's flash geometry, configuration,
// calibration and identity into the record, then a worker thread that owns the port and reads
// the flash in seconds (firmware before 4.0) or pages (4.0 and later), checks every answer,
// retries, and hands each finished block to the owner's thread, which unpacks and stores it.
//
// Threads: Start, Stop and every observer call run on the owner's thread (the one that pumps
// the executor); the worker only moves bytes and posts. The record is touched only by the
// owner's thread. The port belongs to the caller; the engine closes it after the queries and
// the worker reopens it, and closes it again when the transfer ends.

#include "download/FlashUnpack.h"
#include "record/EngineStatus.h"
#include "record/Executor.h"
#include "record/Worker.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class CBoardPort;
class CTvexDoc;

// What the dialog (or the command-line tool) shows of a running transfer.
class IDownloadObserver {
public:
    virtual ~IDownloadObserver() = default;
    virtual void OnDownloadStarted(int range) { (void)range; }
    virtual void OnDownloadProgress(int position) { (void)position; }
    // A request failed and is repeated; retries counts every failure of this transfer.
    virtual void OnDownloadRetry(int block, int retries) { (void)block; (void)retries; }
    // The transfer is over and its message (if any) has been shown. error: it failed. Either
    // way the record holds what arrived and the download can be finished.
    virtual void OnDownloadEnded(bool error) { (void)error; }
};

class CDownloadEngine {
public:
    static constexpr int kBufferBytes = 17000;
    static constexpr int kMaxRetries = 25;
    static constexpr int kFastBaud = 1000000;

    // version is the firmware version the command identified the board with.
    CDownloadEngine(CTvexDoc& doc, CBoardPort& port, int version, IExecutor& executor,
                    IDownloadObserver* observer = nullptr);
    // Stops a running transfer and waits for its worker.
    ~CDownloadEngine();
    CDownloadEngine(const CDownloadEngine&) = delete;
    CDownloadEngine& operator=(const CDownloadEngine&) = delete;

    // The start sequence and the start of the worker. False when no transfer started (the
    // configuration could not be read, or a transfer is running); the reason has been shown.
    bool Start();
    // Asks the worker to end at its next request or buffer wait; the end arrives as usual.
    void Stop();
    bool IsTransferring() const { return m_State == 1; }
    // Waits for the worker after the end was handled (the destructor does it too).
    void Join();

    // The plan and the outcome, for the caller and for tests.
    int FirstBlock() const { return m_First; }
    int PlannedEnd() const { return m_PlannedEnd; }
    int Result() const { return m_Result; }
    // One past the last second stored by this transfer (the start second when none).
    int EndOfStoredSeconds() const { return m_StoredEnd; }
    int Retries() const { return m_Retries; }
    // How the last start or transfer ended: Success (all of the planned flash, or the recording
    // ended), Cancelled (stopped), NotFound or Protocol (no transfer: nothing or nonsense
    // answered the configuration query), Io (the port could not be opened or reopened),
    // TimeOut or Protocol (the retry limit: the last request got nothing or a bad answer).
    EngineStatus Status() const { return m_Status; }
    int Pages() const { return m_Pages; }
    int PageSize() const { return m_PageSize; }
    int SpareSize() const { return m_SpareSize; }
    long long FlashLength() const { return m_FlashLength; }

private:
    struct Shared;

    void QueryFlashGeometry();
    bool QueryConfiguration();
    std::string Query(const char* command, unsigned long timeout);
    void Plan();

    // Owner's thread: what the worker posts.
    void OnSecond(int second, int buffer);
    void OnPages(int firstPage, int pages, int buffer);
    void OnRetry(int block, int retries);
    void OnEnd(int reached, bool error, EngineStatus failure);
    void GrowWindow(int second);
    void StoreSecond(int second, const uint16_t* words, bool notify, bool redrawAll);

    // Worker.
    void Worker();
    // Both return the block reached (the next one to fetch); error tells how they ended.
    int TransferSeconds(bool& error);
    int TransferPages(bool& error);
    // Waits until buffer may be filled; false when the stop event came first.
    bool WaitBuffer(int buffer);
    // Counts a failure; false when the transfer has to end (the retry limit).
    bool Failure(int block, int& blockRetries, unsigned long drainMs, bool nothingArrived);

    CTvexDoc& m_Doc;
    CBoardPort& m_Port;
    const int m_Version;
    IDownloadObserver* m_Observer;

    int m_State = 0;
    EngineStatus m_Status = EngineStatus::Success;
    int m_Pages = 4096, m_PageSize = 256, m_SpareSize = 8;
    long long m_FlashLength = 0x60000;
    int m_First = 0;
    int m_PlannedEnd = 0;
    int m_Result = 0;
    int m_StoredEnd = 0;
    int m_Retries = 0;
    int m_ExpectedEnd = 0;  // the last second the window may grow to
    int m_Rate = 0;
    CPointLayout m_Layout;
    int m_PagesPerRequest = 0;
    std::vector<uint16_t> m_SecondWords;
    std::unique_ptr<CPageUnpacker> m_Unpacker;

    std::unique_ptr<Shared> m_Shared;
    // Owns the transfer thread; its posts run only while this engine wants them.
    CWorker m_Worker;
};

// Seconds since 1970-01-01 00:00 of the local wall clock (no time-zone correction), the time
// base of a record's download time.
long long LocalWallClockNow();

// The command's side after the transfer: the window ends after the last second that arrived,
// then the record is stamped, trimmed, scaled and told (CTvexDoc::FinishDownload). False when
// nothing arrived; the record is then empty.
bool FinishDownloadedRecord(CTvexDoc& doc, const CDownloadEngine& engine);

enum class DownloadOutcome {
    Finished,  // the record holds the flight (also after a stop: what arrived)
    Failed,      // no transfer, or it ended with an error before anything arrived; the message
                 // has been shown and the record is empty
    NoData,      // the transfer ended but nothing arrived; the record is empty
    Incomplete,  // the transfer ended with an error; the message has been shown and the record
                 // holds the seconds that arrived before it
};
// A whole download on the calling thread, as the command-line tool runs it: the start
// sequence, the transfer with the engine's posts pumped here, then FinishDownloadedRecord
// (after an error too).
// When stopRequested is given and turns true, the transfer is stopped as by the stop button.
DownloadOutcome RunDownload(CTvexDoc& doc, CBoardPort& port, int version, IDownloadObserver* observer = nullptr,
                            const std::atomic<bool>* stopRequested = nullptr);
