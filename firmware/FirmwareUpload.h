#pragma once
// Uploading a firmware file to the TVEX board or an expansion board through its bootloader.
// Toolkit-free: the "Upload TVEX executable" dialog and `tvex firmware` run the same three
// steps:
//
//   1. PrepareFirmwareUpload reads and checks the whole file (nothing reaches a target from a
//      faulty file), decides from it which target and kind of upload it is, opens the port,
//      finds out whether the target's application or its bootloader is answering and shows
//      the messages of that step (target mismatch, cable, ...).
//   2. CSwitchOnWait (SwitchOnWait.h) with the plan's parameters.
//   3. CFirmwareUpload sends the file on a worker thread and reports progress and the result.
//
// Every message box goes through IPrompt; the status values tell the front ends how it ended.

#include "firmware/FirmwareFile.h"
#include "firmware/SwitchOnWait.h"
#include "link/BoardPort.h"
#include "record/EngineStatus.h"
#include "record/Worker.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class IPrompt;

enum class FirmwareKind { Line, Block };

// Where the target's port comes from: the user's settings in the workbench, --port in tvex.
struct FirmwarePortSource {
    // The PortNumber of the port the target is on: the board's (tvexBoard) or the expansions'.
    std::function<int(bool tvexBoard)> Number;
    // Opens that port named boardName (the port shows its own message when it cannot).
    std::function<std::unique_ptr<CBoardPort>(bool tvexBoard, const std::string& boardName)> Open;
};

struct FirmwarePlan {
    FirmwareKind Kind = FirmwareKind::Line;
    std::string FileName;     // the file's name and extension, for the title "Upload " + name
    CLineFile Lines;          // a line file's records
    CBlockFile Blocks;        // a block file's header and data
    std::unique_ptr<CBoardPort> Port;  // closed; the switch-on wait opens it again
    SwitchOnParams Wait;      // everything but the time-out
};

// The texts the front ends show.
namespace FirmwareText {
inline constexpr const char* kSuccess =
    "Upload Complete.\r\n\r\nPlease check the configuration settings; they may have been changed as a result of "
    "the upload process.";
inline constexpr const char* kSwitchOn =
    "Switch the TVEX board on now. If it is already switched on, first switch it off and then switch it on "
    "again.\n\nIf this window does not dissappear after the TVEX is switched on, check the connection and verify "
    "you selected the right port.";
// After a failed line upload the target is left in its bootloader: starting its half-written
// program would be worse than waiting for the user.
inline constexpr const char* kRetry =
    "The target was left in its bootloader. Start the upload again to retry; do not use the board until an "
    "upload has completed.";
} // namespace FirmwareText

// "Upload failed." and, when lastMessage holds a "*", "\nLast message from TVEX: " with the
// text from that "*" to the end of its line.
std::string FirmwareFailureText(const std::string& lastMessage);

// Step 1. Returns Success with plan filled (its port closed), or the status of why it stopped
// after showing the message: NotFound (file unreadable or faulty, target mismatch, cable on the
// wrong board), Cancelled (the user said Cancel to the cable question), Io (the port did not
// open). A faulty file is refused before any port is opened.
EngineResult PrepareFirmwareUpload(const std::string& path, const FirmwarePortSource& ports, IPrompt& prompt,
                                   FirmwarePlan& plan);

// Pure: the block file's probe answer read. Application when "*VERSION:", optional blanks and
// the application signature appear; else bootloader when its signature appears; else
// WrongBoard when an expansion board's upload met the TVEX board's application.
enum class ProbeVerdict { Unknown, Application, Bootloader, WrongBoard };
ProbeVerdict JudgeProbeAnswer(const std::string& answer, const CBlockFile& file);

// Step 3.
class CFirmwareUpload {
public:
    struct Result {
        EngineStatus Status = EngineStatus::Success;
        // Messages the worker met on its way (title "Error"), to show before the result.
        std::vector<std::string> Errors;
        std::string LastMessage;  // the target's last message, for FirmwareFailureText
    };

    static constexpr int kLineAttempts = 5;
    static constexpr int kTotalRetries = 25;
    static constexpr int kBlockRefusals = 4;

    explicit CFirmwareUpload(IExecutor& executor) : m_Worker(executor) {}

    // Progress 0..100 reaches handler on the owner's thread (merged when it comes fast).
    void SetProgressHandler(std::function<void(int)> handler) { m_Worker.SetProgressHandler(std::move(handler)); }
    // Runs the upload of plan (which must outlive it) on the worker; done is called once on
    // the owner's thread. The port is closed by then. A line upload ends successfully only on
    // "Programming finished" and then restarts the board; a failed one leaves the target in
    // its bootloader. A block upload succeeds when every block was acknowledged.
    void Start(FirmwarePlan& plan, std::function<void(const Result&)> done);
    // A line upload stops before its next line (and ends as a failure).
    void Stop() { m_Worker.RequestStop(); }
    bool Running() const { return m_Worker.Running(); }
    void Join() { m_Worker.Join(); }

private:
    Result LineBody(CBoardPort& port, const CLineFile& file);
    Result BlockBody(CBoardPort& port, const CBlockFile& file);

    CWorker m_Worker;
};
