#pragma once
// The wait for a target's bootloader: a bootloader listens only for a short moment after the
// target is powered up or reset, so the reader watches the port until the bootloader announces
// itself and then, still inside that moment, switches the line rate and sends the start
// command. Toolkit-free: the dialog and the command-line tool drive the same wait.
//
// The reader runs on a CWorker and owns the port from Start until it has posted its result;
// the port is closed again whatever the outcome. Every read is added to one collection and the
// whole collection is searched each time, so a signature that arrives split over two reads is
// still found. Seeing the signature always leads to the start command, also when the read that
// holds it fills the collection to its limit.

#include "link/BoardPort.h"
#include "record/EngineStatus.h"
#include "record/Worker.h"

#include <chrono>
#include <functional>
#include <string>

struct SwitchOnParams {
    std::string Signature;      // the bootloader's, at most 31 characters
    std::string StartCommand;   // sent once the signature was seen, at most 31 characters
    bool AppRunning = false;    // the target's application is known to answer: reset it
    bool BootRunning = false;   // the bootloader is known to be listening: ask it to announce
    int BootBaud = 0;           // the bootloader's line rate, 0 to keep the port's
    // How long to wait for the signature; zero waits until Cancel.
    std::chrono::milliseconds TimeOut{0};
};

class CSwitchOnWait {
public:
    // The collection holds this many bytes; reading stops at kReadLimit (the last read may
    // take it up to 1023).
    static constexpr size_t kBufferSize = 1024;
    static constexpr size_t kReadLimit = 923;

    // The results run on the owner's thread through executor.
    explicit CSwitchOnWait(IExecutor& executor) : m_Worker(executor) {}

    // Opens port again (Reopen) and starts the reader. Returns false, without starting
    // anything, when the port does not open; the caller ends as if cancelled. Otherwise done
    // is called once on the owner's thread: Success (the signature was seen and the start
    // command sent), Cancelled, TimeOut (nothing recognised within params.TimeOut) or Io (a
    // write failed). The port is closed by then. port must outlive the run.
    bool Start(CBoardPort& port, const SwitchOnParams& params, std::function<void(EngineStatus)> done);
    // The user gave up; done follows with Cancelled unless the signature was already seen.
    void Cancel() { m_Worker.RequestStop(); }
    // Called on the owner's thread with the count of bytes collected so far, after each read
    // that brought something.
    void SetCollectedHandler(std::function<void(size_t)> handler) { m_OnCollected = std::move(handler); }
    bool Running() const { return m_Worker.Running(); }
    // Waits for the reader to end (its done call may still be queued).
    void Join() { m_Worker.Join(); }

    // Pure: whether signature occurs in the collected bytes, NUL bytes read as blanks.
    static bool Contains(const std::string& collected, const std::string& signature);

private:
    EngineStatus Body(CBoardPort& port, const SwitchOnParams& params);

    CWorker m_Worker;
    std::function<void(size_t)> m_OnCollected;
};
