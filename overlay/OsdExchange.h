#pragma once
// The overlay (OSD) board's configuration: a short text of placement lines that the board
// keeps. The workbench reads and writes the text as it is; the placement numbers and "%" field
// codes are the board's own and are never interpreted here.
//
// The board is reached on the expansions port at 57600 baud, with the serial cable plugged into
// the overlay board itself. Every function here runs on the caller's thread and blocks for
// the exchange (a few hundred milliseconds per line); the dialog runs them on a worker.

#include "record/EngineStatus.h"

#include <string>
#include <vector>

class CBoardPort;
class IPrompt;

constexpr int kOsdBaud = 57600;
constexpr const char* kOsdDeviceName = "T-VEX OSD";

// The ready-made configurations in list order; the list ends with "Custom".
struct OsdPreset {
    const char* Name;
    const char* Text;
};
const std::vector<OsdPreset>& OsdPresets();

// The longest line the board takes (its line buffer holds 79 characters and the end).
constexpr size_t kOsdMaxLineLength = 79;
// Reading stops after this many lines: a board that keeps answering must not keep the command
// running. Far more than the board's screen can place.
constexpr int kOsdMaxReadLines = 64;

// Why text cannot be stored as it is, or "" when it can: a line longer than the board takes
// (which the board would cut) or a character it cannot take (anything but printable ASCII,
// carriage return and line feed). Checked before the board is touched.
std::string CheckOsdText(const std::string& text);

// Opens port (when closed) on portNumber at 57600 baud and asks the board for its version.
// True when an overlay board answered; otherwise error says why ("Please select a com port
// first" for the USB bridge, the cable message when the TVEX board answered, "No OSD board
// detected."), and the port is closed again (left as it was for the USB bridge). version, when
// given, receives the board's version (major * 100 + minor * 10 + patch).
bool ConnectOsd(CBoardPort& port, int portNumber, std::string& error, int* version = nullptr);

// "Get config.": connects, reads the stored lines and closes the port. text receives the lines,
// each ended by the carriage return and line feed the board sends. Messages through prompt:
// the connection error ("Comm error"), a board that never stops sending lines.
EngineResult OsdGetConfig(CBoardPort& port, int portNumber, IPrompt& prompt, std::string& text);

// "Store config.": checks text (CheckOsdText; refused with its reason before anything is
// sent), connects, sends every non-empty line and "store", and closes the port. A board that
// does not take the configuration command gets nothing else; a board that refuses a line gets no
// further lines, then "store" (so it leaves configuration mode as it expects), and the user is
// told that the configuration on the board is incomplete. Success is silent.
EngineResult OsdStoreConfig(CBoardPort& port, int portNumber, IPrompt& prompt, const std::string& text);
