#pragma once
// Creating and opening ports from the user's port settings or from a command's --port text.
// These only open the line: nothing is said to the device, so any user of a port (the board
// session, a firmware bootloader, the overlay board, a GPS unit) starts from here. Every
// function returns the port whether or not it opened; callers test IsOpen. Messages go through
// prompt, which must outlive the port.

#include "link/BoardPort.h"

#include <memory>
#include <string>

constexpr int kBoardBaudUsb = 19200;
constexpr int kBoardBaudCom = 57600;
constexpr int kReceiverBaud = 4800;

// The board port named "TVEX" on the board setting: USB at 19200 baud or a COM port at 57600.
// callback and context go to Open (the release hook).
std::unique_ptr<CBoardPort> CreateBoardPort(IPrompt& prompt, ReleaseCallback callback = nullptr, void* context = nullptr);
// A port named deviceName on portNumber (USB when negative), at 19200 (USB) or 57600 baud,
// without a release callback.
std::unique_ptr<CBoardPort> CreatePort(IPrompt& prompt, int portNumber, const std::string& deviceName);
// The receiver port named "T-VEX receiver" on the receiver setting, opened at 4800 baud on the
// stored channel.
std::unique_ptr<CBoardPort> CreateReceiverPort(IPrompt& prompt);

// Reads a port as a user writes it: "usb", "COM<n>" (with or without ":") or a device path,
// which is bound to a COM number (in the settings when persist, else for this run). Returns the
// PortNumber, or 0 with error set when the text is none of these.
int PortNumberFromText(const std::string& text, bool persist, std::string& error);

// The `--port PORT` of the command-line tool: PORT is "usb" (the USB bridge; the driver is
// loaded when needed), "COM<n>" (a number of EnumerateComPorts or a binding "Com/COM<n>" in the
// settings) or a device path ("/dev/ttyUSB0", the virtual board's "/dev/pts/N"), which is bound
// to a COM number for this run. The port is opened as the board port: USB at 19200 baud,
// serial at 57600, without a release callback. Never null: a malformed PORT is reported through
// prompt ("Comm error") and the port comes back closed; callers test IsOpen.
std::unique_ptr<CBoardPort> CreatePortFromArgument(const std::string& argument, IPrompt& prompt);
// The same, for callers that tell a malformed PORT (a usage error) from a failed open: null
// with usageError set, and nothing shown, when PORT is none of the three forms. deviceName
// names the port in its messages (an expansion board's own name rather than the board's).
std::unique_ptr<CBoardPort> CreatePortFromArgument(const std::string& argument, IPrompt& prompt, std::string& usageError,
                                                  const std::string& deviceName = "TVEX");
