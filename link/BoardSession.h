#pragma once
// Talking to the board over a port: waking it, telling its application from its bootloader,
// booting it out of the bootloader, reading its firmware version and restarting it. The port
// below only moves bytes (PortFactory.h opens one without saying anything to the device); a
// session lasts one command and holds no state of its own beyond the port it talks over.

#include "link/BoardPort.h"
#include "link/PortFactory.h"

#include <memory>
#include <string>

class CBoardSession {
public:
    // port must outlive the session; messages go through port.Prompt().
    explicit CBoardSession(CBoardPort& port) : m_Port(port) {}

    // Wakes the board, drains what it sends, asks for its version and boots it out of its
    // bootloader when needed. True when the board's application answered; otherwise the port
    // is closed and, unless quiet, "No TVEX found on <port>" is shown. version (may be null)
    // receives major*100 + minor*10 + patch, 0 when the line carries no number.
    bool Identify(int* version, bool quiet = false);
    // Restarts the board's application; true when it reported ready.
    bool Reset();
    // Asks "v" once; the version of whatever answers (application or bootloader), 0 otherwise.
    int QueryVersion();

    CBoardPort& Port() const { return m_Port; }

    // How many times Identify boots a board out of its bootloader before it gives up: a board
    // whose application never starts would otherwise keep the command waiting for ever.
    static constexpr int kMaxBootPasses = 3;

private:
    // Sends "boot" and waits for "*READY"; shared by Identify and Reset.
    bool BootHandshake();

    CBoardPort& m_Port;
};

// Reads a firmware version from text: skip to the first digit, all digits are the major
// number, then one minor digit after a ".", an optional further ".", one patch digit.
// "2.21" gives 221, "4.02" 402, "3.1" 310, no digit at all 0.
int ParseFirmwareVersion(const char* text);

// CreateBoardPort, then Identify when it opened; version (may be null) receives the firmware.
std::unique_ptr<CBoardPort> OpenBoard(IPrompt& prompt, int* version);
// CreatePortFromArgument, then Identify as OpenBoard does; version (may be null) receives the
// firmware version.
std::unique_ptr<CBoardPort> OpenBoardFromArgument(const std::string& argument, IPrompt& prompt, int* version,
                                                  std::string& usageError);
