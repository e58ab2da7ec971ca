#pragma once
// Reading the configuration from a board and storing it there, over a port that is already
// open and identified. The firmware version decides which lines exist on the board; the same
// gates hold for reading and for storing. Every message goes through the prompt.

#include "config/BoardConfig.h"
#include "config/ConfigLines.h"
#include "record/EngineStatus.h"

#include <string>

class CBoardPort;
class IPrompt;

struct ConfigAnswers {
    bool Asked[CONFIG_LINE_COUNT] = {};
    std::string Text[CONFIG_LINE_COUNT];  // the bytes that came back, as they came
};

// Sends the queries the firmware allows, one after the other, and keeps each answer (whatever
// arrived within 100 ms).
ConfigAnswers QueryConfiguration(CBoardPort& port, int version);
// Parses the answers in line order into config. The first line that does not parse is
// reported ("TVEX returned invalid ...") and ends the parsing (an invalid main line leaves the
// configuration cleared); when all parse, "Retrieved configuration from TVEX" is shown unless
// quiet. Success when all parsed; TimeOut when the failing line got no answer at all, else
// Protocol.
EngineResult ParseConfigAnswers(const ConfigAnswers& answers, CBoardConfig& config, IPrompt& prompt, bool quiet = false);

// The model the configuration is set for against the board that answered (0 Kappa/Sigma,
// 1 Zeta): a Kappa or Sigma cannot take a Zeta configuration; a Zeta with a Kappa/Sigma
// configuration goes on only when the user says Yes. False closes the port.
bool CheckBoardModel(CBoardPort& port, int version, int model, IPrompt& prompt);

// Sends the lines the firmware takes (warning once for each setting it cannot take), reads
// them back byte for byte, commits them with "c!" and resets the board. Sets the board
// parameter to 12 and, from firmware 4.0, the digital inputs on, in config itself. Shows
// "Configuration data stored" or "Error while storing configuration data". Success; Io when a
// line could not be sent (or the port is gone); Protocol when the board did not hold, commit or
// confirm what was sent.
EngineResult StoreConfiguration(CBoardPort& port, int version, CBoardConfig& config, IPrompt& prompt);
