#pragma once
// The GPS log download: reads the board's flight index, lists the flights, reads the unit's
// log flash in 512-byte blocks through the GPS link and turns the log into the record's GPS
// points. The dialog and the command-line tool drive the same engine.
//
// Threads: everything runs on the owner's thread (buttons, the link's messages, the timer);
// the link's worker is the only other thread and is finished before the log is converted.

#include "gps/GpsLink.h"
#include "gps/GpsRequest.h"
#include "record/EngineStatus.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

class CBoardPort;
class CTvexDoc;
class IPrompt;

// The texts of the download's messages.
inline constexpr const char* kGpsReplaceQuestion =
    "This file already contains GPS data. If you download new GPS data, the current GPS data will be lost.\r\n"
    "Continue with the GPS download?";
inline constexpr const char* kGpsNoFlights = "The GPS unit does not contain any flight entries.";
inline constexpr const char* kGpsNoData = "The gps unit contains no data";
inline constexpr const char* kGpsNoMemory = "Could not allocate memory for the gps data";
inline constexpr const char* kGpsAborted = "Operation aborted";

constexpr int kGpsIndexEntries = 32;
constexpr uint32_t kGpsEmptyEntry = 0xFFFFFFFFu;
using GpsFlightIndex = std::array<uint32_t, kGpsIndexEntries>;

// Writes "gps index" to the board (the link must not be running) and reads the 128-byte index
// with up to three reads of 1000 ms. False when fewer than 128 bytes came.
bool ReadGpsIndex(CBoardPort& port, GpsFlightIndex& index);
int CountGpsFlights(const GpsFlightIndex& index);

// Converts a downloaded log into the record's GPS points (dropping the points it held).
// buffer holds the log in its first `length` bytes and may go on beyond (the block's remaining
// bytes and spare zeros), so that a record that begins inside the log is read whole. False
// after "Could not allocate memory for the gps data" when the points cannot be reserved.
bool ConvertGpsLog(CTvexDoc& doc, std::span<const uint8_t> buffer, size_t length, IPrompt& prompt);

// What the dialog shows of the engine.
class IGpsDownloadView {
public:
    virtual ~IGpsDownloadView() = default;
    virtual void OnGpsListCleared() {}
    virtual void OnGpsListLine(const std::string& line) { (void)line; }
    virtual void OnGpsProgress(int percent) { (void)percent; }
    virtual void OnGpsStatusText(const std::string& text) { (void)text; }
    // An operation started (true: buttons off, Cancel on) or ended (false).
    virtual void OnGpsBusy(bool busy) { (void)busy; }
    // A download completed and its points are in the record: the dialog ends with OK.
    virtual void OnGpsDownloadDone() {}
    // A button refused while an operation runs.
    virtual void OnGpsBeep() {}
};

class CGpsDownload : public IGpsMessageSink {
public:
    enum Mode { Idle = 0, All = 1, One = 2, List = 3 };
    // Opens a link for the engine as its owner; null when the link did not start (it has said
    // why where it has a message).
    using LinkOpener = std::function<std::unique_ptr<IGpsLink>(IGpsMessageSink& owner)>;
    // A log larger than this is not a log but a broken status reply: it is refused with the
    // out-of-memory message instead of reserving gigabytes.
    static constexpr uint32_t kMaxLogBytes = 64u << 20;

    CGpsDownload(CTvexDoc& doc, CBoardPort& port, IPrompt& prompt, IGpsTimer& timer, LinkOpener openLink,
                 IGpsDownloadView* view = nullptr);
    ~CGpsDownload() override;
    CGpsDownload(const CGpsDownload&) = delete;
    CGpsDownload& operator=(const CGpsDownload&) = delete;

    // The dialog's opening: reads the index; a single flight is downloaded at once, otherwise
    // the flights are listed.
    void Open();
    // Reads the index only (no list): for the command-line tool's --flight. False when fewer
    // than 128 bytes came.
    bool ReadIndex();
    // "&Get index", "&Download" (the list line chosen, -1 none), "Download &all", "&Cancel".
    void GetIndex();
    void Download(int selectedLine);
    void DownloadAll();
    void Cancel();
    // The dialog closes: ends any operation quietly.
    void Close() { Finishing(); }
    // Downloads flight i of the index (0-based) without a list, as the command-line tool asks.
    void DownloadFlight(int index);
    // The client's timer ticked.
    void OnTimer();
    void OnGpsMessage(std::span<const uint8_t> payload) override;

    int GetMode() const { return m_Mode; }
    bool IndexRead() const { return m_IndexRead; }
    const GpsFlightIndex& Index() const { return m_Index; }
    const std::vector<std::string>& Lines() const { return m_Lines; }
    // True once a download has put its points into the record.
    bool Completed() const { return m_Completed; }
    // How the last operation ended.
    EngineStatus Status() const { return m_Status; }

private:
    void StartOperation(int mode, int selected);
    bool StartLink();
    void Finishing();
    void SendStatusRequest();
    void SendBlockRequest(uint32_t address);
    void OnStatusReply(std::span<const uint8_t> payload);
    void OnBlockReply(std::span<const uint8_t> payload);
    void ListFromBlock(std::span<const uint8_t> payload, uint32_t address);
    void Fail(EngineStatus status, const char* text, const char* title, bool stopIcon);
    void Status(const std::string& text);
    void Progress(int percent);

    CTvexDoc& m_Doc;
    CBoardPort& m_Port;
    IPrompt& m_Prompt;
    IGpsTimer& m_Timer;
    LinkOpener m_OpenLink;
    IGpsDownloadView* m_View;

    std::unique_ptr<IGpsLink> m_Link;
    // Links finished while one of their messages was being handled; destroyed later.
    std::vector<std::unique_ptr<IGpsLink>> m_Retired;
    CGpsRequest m_Request;
    int m_Mode = Idle;
    bool m_IndexRead = false;
    GpsFlightIndex m_Index{};
    std::vector<std::string> m_Lines;
    int m_Selected = -1;
    uint32_t m_Base = 0;
    uint64_t m_Start = 0, m_End = 0, m_Current = 0;
    uint32_t m_RequestAddress = 0;
    std::vector<uint8_t> m_Buffer;
    bool m_Completed = false;
    EngineStatus m_Status = EngineStatus::Success;
};

// Runs the engine's current operation to its end on the calling thread: pumps the executor the
// link posts through and ticks the timer. stop, when it turns true, cancels as "&Cancel" does.
void RunGpsOperation(CGpsDownload& engine, CQueueExecutor& executor, CPolledGpsTimer& timer,
                     const std::atomic<bool>* stop = nullptr);

// A whole GPS download on the calling thread, as the command-line tool and the hand-over after
// a flight download run it: the engine with a link on port (the record's replace question is
// the caller's), its posts pumped here.
struct GpsDownloadRequest {
    enum Kind {
        AsDialog,  // what the dialog does on opening: one flight downloads at once, else a list
        Flight,    // flight Number (0-based) of the index
        All,       // the whole log
        List,      // only the list of flights
    } kind = AsDialog;
    int number = 0;
};
struct GpsDownloadRun {
    EngineStatus status = EngineStatus::Success;
    bool completed = false;            // the points are in the record
    bool indexRead = false;
    bool refused = false;              // the board's firmware cannot reach the unit (said so)
    int flights = 0;                   // non-empty index entries
    std::vector<std::string> lines;    // the flights listed, as the dialog lists them
};
GpsDownloadRun RunGpsDownload(CTvexDoc& doc, CBoardPort& port, int version, IPrompt& prompt,
                              const GpsDownloadRequest& request, GpsLinkTiming timing = {},
                              const std::atomic<bool>* stop = nullptr);
