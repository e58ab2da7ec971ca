/*
 * Holds the `tvex` entry point and the helpers every command shares. Each command file registers
 * itself through a static CliRegistry::Add object before main runs. main chooses a GUI or a core
 * Qt application from the first words, fixes the numeric locale, finds the command by name in the
 * registry and hands it the words after the name. Commands pull their options out of a copy of
 * those words with CliTakeOption and CliHasFlag before counting what is left, and use
 * CliRunSubcommand to dispatch a second word.
 */
#include "cli/Command.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>

std::vector<CliCommand>& CliRegistry::Commands()
{
    // A function-local static is built on its first call, so registrations made by other files'
    // static initialisers find it ready whatever order those files are initialised in.
    static std::vector<CliCommand> commands;
    return commands;
}

int CliUsageError(const std::string& message)
{
    std::fprintf(stderr, "tvex: %s\nTry 'tvex --help'.\n", message.c_str());
    // Every usage error ends the program with status 2, apart from the status 1 an operation
    // returns when it fails.
    return 2;
}

bool CliHasFlag(std::vector<std::string>& args, const std::string& flag)
{
    auto it = std::find(args.begin(), args.end(), flag);
    if (it == args.end())
        return false;
    args.erase(it);
    return true;
}

// Takes the first "--opt value" or "--opt=value" and removes it from args: {"a", "--dpi", "300",
// "b"} gives "300" and leaves {"a", "b"}. An option that ends the list with no value after it is
// not taken and stays among the arguments, where the caller's count check then refuses it.
bool CliTakeOption(std::vector<std::string>& args, const std::string& option, std::string& value)
{
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == option && i + 1 < args.size()) {
            value = args[i + 1];
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
            return true;
        }
        // rfind from position 0 only matches at the start, so this is a prefix test.
        if (args[i].rfind(option + "=", 0) == 0) {
            value = args[i].substr(option.size() + 1);
            args.erase(args.begin() + static_cast<long>(i));
            return true;
        }
    }
    return false;
}

int CliRunSubcommand(const char* command, const std::vector<std::string>& args,
                     std::initializer_list<CliSubcommand> subcommands)
{
    if (args.empty()) {
        std::string names;
        size_t i = 0;
        for (const CliSubcommand& s : subcommands)
            names += (i++ == 0 ? "" : i == subcommands.size() ? " or " : ", ") + std::string(s.name);
        return CliUsageError(std::string(command) + " needs " + names);
    }
    std::vector<std::string> rest(args.begin() + 1, args.end());
    for (const CliSubcommand& s : subcommands)
        if (args[0] == s.name)
            return s.run(rest);
    return CliUsageError("unknown " + std::string(command) + " command '" + args[0] + "'");
}

static void PrintHelp()
{
    std::printf("Usage: tvex COMMAND [ARGUMENTS]\n\nCommands:\n");
    // A copy, so sorting for the help text leaves the registry in registration order.
    auto commands = CliRegistry::Commands();
    std::sort(commands.begin(), commands.end(),
              [](const CliCommand& a, const CliCommand& b) { return std::strcmp(a.name, b.name) < 0; });
    for (const CliCommand& c : commands)
        std::printf("%s\n", c.usage);
    std::printf("\nExit status: 0 success, 1 the operation failed, 2 usage error.\n"
                "Questions are answered No unless --yes is given.\n");
}

int main(int argc, char** argv)
{
    // Settings, time zones and the locale come from QtCore; no window is ever opened. Drawing
    // (tvex picture, the sky plot) needs fonts, and so a GUI application on the offscreen platform.
    std::unique_ptr<QCoreApplication> app;
    // The command has to be known before the application exists, because only a QGuiApplication
    // has the font database that drawing needs.
    const bool drawing = argc >= 2 && (std::strcmp(argv[1], "picture") == 0 || std::strcmp(argv[1], "picture3d") == 0 ||
                                       (std::strcmp(argv[1], "gps") == 0 && argc >= 3 && std::strcmp(argv[2], "sky") == 0));
    if (drawing) {
        // A platform already chosen in the environment is kept; only an empty one becomes
        // offscreen.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setOrganizationName("Velmor");
    QCoreApplication::setApplicationName("TVEX");
    // Qt takes the user's locale; numbers in files, exports and board lines keep their '.'.
    std::setlocale(LC_NUMERIC, "C");

    if (argc < 2)
        return CliUsageError("no command given");
    std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintHelp();
        return 0;
    }
    // Commands receive only the words after their own name.
    std::vector<std::string> args(argv + 2, argv + argc);
    for (const CliCommand& c : CliRegistry::Commands())
        if (name == c.name)
            return c.run(args);
    return CliUsageError("unknown command '" + name + "'");
}
