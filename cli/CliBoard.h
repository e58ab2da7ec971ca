#pragma once
// Opening the board, or any device, named by a command's --port PORT.

#include "link/BoardPort.h"
#include "record/Prompt.h"

#include <memory>
#include <string>
#include <vector>

// Opens PORT (a device path, COM<n> or usb) at the board's rate without saying anything to
// the device: for commands whose device is no board application (a bootloader, an expansion
// board). deviceName names it in messages. Returns 0 with port open; 1 when it did not open
// (the reason is already on stderr); 2 when PORT is none of the three forms (usage error
// printed).
int CliOpenPort(const std::string& portText, IPrompt& prompt, std::unique_ptr<CBoardPort>& port,
                const std::string& deviceName = "TVEX");

// Opens and identifies the board on PORT. Returns 0 with port open and version set; 1 when no
// board answered (the reason is already on stderr); 2 when PORT is none of the three forms
// (usage error printed).
int CliOpenBoard(const std::string& portText, IPrompt& prompt, std::unique_ptr<CBoardPort>& port, int& version);

// For the commands whose only argument is "--port PORT": takes it from args (usage error 2,
// naming command, when it is missing or anything else is left) and opens the board as above.
int CliOpenBoardFromArguments(std::vector<std::string>& args, const std::string& command, IPrompt& prompt,
                              std::unique_ptr<CBoardPort>& port, int& version);
