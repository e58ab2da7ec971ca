#pragma once
// Maintenance of the GPS unit's log flash: how many minutes of logging still fit (capacity),
// and the erase (the sectors the unit names in its status reply one at a time, then the
// board's flight index, then the unit's reset). The configuration dialog's "GPS" page and the
// command-line tool drive the same engine; progress and results are plain text (the page's
// log), the protocol details go to the link's log, boxes through IPrompt.
//
// Threads: everything runs on the owner's thread (buttons, the link's messages, the timer);
// the link's worker is the only other thread.

#include "gps/GpsLink.h"
#include "gps/GpsRequest.h"
#include "record/EngineStatus.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class CBoardPort;
class IPrompt;

// Texts of the operations.
inline constexpr const char* kGpsCapacityText =
    "The GPS unit has enough free flash memory to hold at least %d minutes of logging data.";
inline constexpr const char* kGpsEraseComplete = "Gps erase operation complete.";
inline constexpr const char* kGpsEraseInterrupted =
    "The GPS erase operation has been interrupted!\nFor proper operation of the GPS unit, the erase operation "
    "needs to be completed!\nPlease restart the erase operation.";

// The unit's log status as capacity and erase read it.
struct GpsLogStatus {
    int FirstSector = 0;
    int LastSector = 0;
    uint32_t FlashEnd = 0;  // A: end of the log flash area
    uint32_t LogBase = 0;   // B: flash address of the first log byte
    uint32_t Used = 0;      // U: log bytes written
};
// Reads a status reply (id 0x7C, at least 19 bytes); nothing when it is shorter.
std::optional<GpsLogStatus> ReadGpsLogStatus(std::span<const uint8_t> payload);
// Whole minutes of logging (1440 bytes a minute) that fit into the free log flash; nothing when
// the reply's addresses contradict each other (the log would end beyond the flash's end).
std::optional<uint32_t> GpsFreeMinutes(const GpsLogStatus& status);

// What the page shows of the engine.
class IGpsMaintenanceView {
public:
    virtual ~IGpsMaintenanceView() = default;
    // The page's log text changed (the whole text; show it and scroll to its end).
    virtual void OnGpsLogText(const std::string& text) { (void)text; }
    // An operation started (true: Capacity and Erase off, Cancel on) or ended (false).
    virtual void OnGpsBusy(bool busy) { (void)busy; }
};

struct GpsMaintenancePeriods {
    unsigned ReplyMs = 5000;  // a request unanswered this long is sent again
    unsigned StepMs = 1000;   // the unacknowledged index erase and reset each get this long
};

class CGpsMaintenance : public IGpsMessageSink {
public:
    enum Mode { Idle = 0, Capacity = 1, Erase = 2 };
    // Opens a link with the engine as its owner; null when it did not start (it said why).
    using LinkOpener = std::function<std::unique_ptr<IGpsLink>(IGpsMessageSink& owner)>;
    using Periods = GpsMaintenancePeriods;

    CGpsMaintenance(IPrompt& prompt, IGpsTimer& timer, LinkOpener openLink, IGpsMaintenanceView* view = nullptr,
                    Periods periods = {});
    ~CGpsMaintenance() override;
    CGpsMaintenance(const CGpsMaintenance&) = delete;
    CGpsMaintenance& operator=(const CGpsMaintenance&) = delete;

    // "&Capacity" and "&Erase": finish what runs, open the link, ask for the status. False
    // when the link did not open (nothing else changes).
    bool StartCapacity() { return Start(Capacity); }
    bool StartErase() { return Start(Erase); }
    // "&Cancel": ends the operation with "Operation aborted".
    void Cancel();
    // The page goes away: an erase that runs is interrupted with the "Warning" box.
    void Close();
    // The client's timer ticked.
    void OnTimer();
    void OnGpsMessage(std::span<const uint8_t> payload) override;

    int GetMode() const { return m_Mode; }
    const std::string& LogText() const { return m_Text; }
    EngineStatus Status() const { return m_Status; }
    // The capacity's answer once it came.
    std::optional<uint32_t> FreeMinutes() const { return m_FreeMinutes; }

private:
    bool Start(int mode);
    void Finish();
    void Fail(EngineStatus status, const std::string& text, const char* title);
    void Show();
    void Append(const std::string& text);
    void SendStatusRequest();
    void SendEraseSector();
    void OnStatus(const GpsLogStatus& status);
    void OnSectorErased();
    // After the last sector (or when there is none): the board's flight index, then the reset.
    void EraseIndexTable();

    IPrompt& m_Prompt;
    IGpsTimer& m_Timer;
    LinkOpener m_OpenLink;
    IGpsMaintenanceView* m_View;
    const Periods m_Periods;

    std::unique_ptr<IGpsLink> m_Link;
    // Links finished while one of their messages was being handled; destroyed later.
    std::vector<std::unique_ptr<IGpsLink>> m_Retired;
    CGpsRequest m_Request;
    int m_Mode = Idle;
    int m_First = 0, m_Last = 0, m_Current = 0;
    std::string m_Text;
    std::optional<uint32_t> m_FreeMinutes;
    EngineStatus m_Status = EngineStatus::Success;
};

// The 25-byte reset the erase ends with: initialise the data source, 12 channels, no reset
// configuration bits.
std::vector<uint8_t> GpsResetMessage();

// Runs an operation to its end on the calling thread (the command-line tool and tests): a link
// on port, its posts pumped here, the polled timer ticked. stop, when it turns true, cancels.
struct GpsMaintenanceRun {
    EngineStatus status = EngineStatus::Success;
    bool refused = false;                 // the link did not open (it said why)
    std::string text;                     // the page's log text at the end
    std::optional<uint32_t> freeMinutes;  // capacity only
};
GpsMaintenanceRun RunGpsMaintenance(CBoardPort& port, int version, IPrompt& prompt, int mode,
                                    GpsLinkTiming timing = {}, const std::atomic<bool>* stop = nullptr,
                                    std::function<void(const std::string&)> onText = {});
