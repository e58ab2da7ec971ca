#pragma once
// Subcommands of the `tvex` program register themselves here, one file per group, so that
// each can be added without touching the others.
//
// Exit status: 0 success, 1 the operation failed (the system's message on stderr), 2 usage.

#include "record/EngineStatus.h"

#include <initializer_list>
#include <string>
#include <vector>

struct CliCommand {
    const char* name;      // first word after `tvex`, e.g. "info" or "export"
    const char* usage;     // one or more lines for `tvex --help`
    int (*run)(const std::vector<std::string>& args);  // args after the name
};

class CliRegistry {
public:
    static std::vector<CliCommand>& Commands();
    struct Add {
        explicit Add(const CliCommand& command) { Commands().push_back(command); }
    };
};

int CliUsageError(const std::string& message);

// The exit status of an engine's operation: 0 for success, 1 for every other status (the
// engine has shown why). Usage errors never reach an engine.
inline int CliExitStatus(EngineStatus status)
{
    return status == EngineStatus::Success ? 0 : 1;
}

// A word after the command and what it runs ("get", "store", ...).
struct CliSubcommand {
    const char* name;
    int (*run)(std::vector<std::string>& args);  // args after the word
};
// Runs the subcommand that args[0] names with the rest of args; a usage error when there is
// none or it is unknown ("config needs get or store", "unknown config command 'x'").
int CliRunSubcommand(const char* command, const std::vector<std::string>& args,
                     std::initializer_list<CliSubcommand> subcommands);

// Helpers shared by the commands.
bool CliHasFlag(std::vector<std::string>& args, const std::string& flag);      // removes it when present
bool CliTakeOption(std::vector<std::string>& args, const std::string& option, std::string& value);
