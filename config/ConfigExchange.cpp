#include "config/ConfigExchange.h"

#include "link/BoardPort.h"
#include "record/Executor.h"
#include "record/Prompt.h"

#include <algorithm>
#include <cstring>

namespace {
const char* const kQueries[CONFIG_LINE_COUNT] = {"c?\r\n",      "c ign?\r\n",  "c gps?\r\n",
                                                 "c xmit?\r\n", "c chan?\r\n", "c pyro?\r\n"};
// What a query may bring back when the configuration is read, and when a store is verified.
const size_t kAnswerBytes[CONFIG_LINE_COUNT] = {63, 103, 15, 23, 15, 239};
const size_t kReadBackBytes[CONFIG_LINE_COUNT] = {59, 59, 15, 23, 15, 239};
const char* const kInvalid[CONFIG_LINE_COUNT] = {
    "TVEX returned invalid configuration data",
    "TVEX returned invalid igniter configuration data.",
    "TVEX returned invalid GPS configuration data.",
    "TVEX returned invalid transmitter configuration data.",
    "TVEX returned invalid transmitter channel data.",
    "TVEX returned invalid igniter data.",
};
constexpr unsigned long kAnswerMs = 100;
// The board needs a moment to take a line before the next one.
constexpr unsigned long kLinePauseMs = 50;
constexpr unsigned long kStoreMs = 1000;
constexpr int kStoreEmptyReads = 15;
const char* const kTitle = "TVEX";
const char* const kMismatchTitle = "Configuration/model mismatch";

std::string ReadAnswer(CBoardPort& port, size_t bytes)
{
    std::string text(bytes, '\0');
    text.resize(port.Read(text.data(), bytes, kAnswerMs));
    return text;
}

void Warn(IPrompt& prompt, const char* text)
{
    prompt.Message(text, kTitle, PromptIcon::Exclamation);
}

bool AnyExpansionIgniter(const CBoardConfig& c)
{
    for (int k = 0; k < CBoardConfig::ExpansionIgniterCount; ++k)
        if (c.GetExpansionIgniter(k) != CBoardConfig::NotSet)
            return true;
    return false;
}

// "*MESSAGE: Storing ..." and then "*MESSAGE: Finished", which may come in the same read.
bool CommitStore(CBoardPort& port)
{
    static const char storing[] = "*MESSAGE: Storing";
    static const char finished[] = "*MESSAGE: Finished";
    const size_t storingLength = sizeof storing - 1, finishedLength = sizeof finished - 1;
    if (!port.Write("c!\r\n"))
        return false;
    char buffer[100];
    const size_t n = port.Read(buffer, 99, kStoreMs);
    if (n < storingLength || std::memcmp(buffer, storing, storingLength) != 0)
        return false;
    size_t have = 0;
    if (const void* star = std::memchr(buffer + 1, '*', n - 1)) {
        const size_t at = static_cast<size_t>(static_cast<const char*>(star) - buffer);
        have = std::min<size_t>(20, n - at);
        std::memmove(buffer, buffer + at, have);
    }
    for (int empty = 0; have < finishedLength && empty < kStoreEmptyReads;) {
        const size_t got = port.Read(buffer + have, 99 - have, kStoreMs);
        if (got == 0)
            ++empty;
        have += got;
    }
    return have >= finishedLength && std::memcmp(buffer, finished, finishedLength) == 0;
}
} // namespace

bool IsConfigLineSupported(int kind, int version)
{
    switch (kind) {
    case CONFIG_MAIN:
        return true;
    case CONFIG_IGN:
        return version >= 220 && version < 400;
    case CONFIG_GPS:
        return version >= 250;
    case CONFIG_XMIT:
        return version >= 310;
    case CONFIG_CHAN:
        return version >= 350;
    case CONFIG_PYRO:
        return version >= 400;
    default:
        return false;
    }
}

const char* ConfigQuery(int kind)
{
    return kind >= 0 && kind < CONFIG_LINE_COUNT ? kQueries[kind] : "";
}

std::string FormatConfigLine(const CBoardConfig& c, int kind)
{
    char line[256] = {};
    bool ok = false;
    switch (kind) {
    case CONFIG_MAIN:
        ok = c.FormatMain(line, sizeof line);
        break;
    case CONFIG_IGN:
        ok = c.FormatIgn(line, sizeof line);
        break;
    case CONFIG_GPS:
        ok = c.FormatGps(line, sizeof line);
        break;
    case CONFIG_XMIT:
        ok = c.FormatXmit(line, sizeof line);
        break;
    case CONFIG_CHAN:
        ok = c.FormatChan(line, sizeof line);
        break;
    case CONFIG_PYRO:
        ok = c.FormatPyro(line, sizeof line);
        break;
    default:
        break;
    }
    return ok ? std::string(line) : std::string();
}

bool ParseConfigLine(CBoardConfig& config, int kind, const char* line, bool all)
{
    switch (kind) {
    case CONFIG_MAIN:
        return config.ParseMain(line, all);
    case CONFIG_IGN:
        return config.ParseIgn(line);
    case CONFIG_GPS:
        return config.ParseGps(line);
    case CONFIG_XMIT:
        return config.ParseXmit(line);
    case CONFIG_CHAN:
        return config.ParseChan(line);
    case CONFIG_PYRO:
        return config.ParsePyro(line);
    default:
        return false;
    }
}

ConfigAnswers QueryConfiguration(CBoardPort& port, int version)
{
    ConfigAnswers answers;
    for (int kind = 0; kind < CONFIG_LINE_COUNT; ++kind) {
        if (!IsConfigLineSupported(kind, version))
            continue;
        answers.Asked[kind] = true;
        port.Write(kQueries[kind]);
        answers.Text[kind] = ReadAnswer(port, kAnswerBytes[kind]);
    }
    return answers;
}

EngineResult ParseConfigAnswers(const ConfigAnswers& answers, CBoardConfig& config, IPrompt& prompt, bool quiet)
{
    for (int kind = 0; kind < CONFIG_LINE_COUNT; ++kind) {
        if (!answers.Asked[kind])
            continue;
        // The answer is raw bytes; a NUL among them ends the line as it would for the board's
        // own string handling.
        const char* line = answers.Text[kind].c_str();
        const bool ok = ParseConfigLine(config, kind, line, true);
        if (!ok) {
            prompt.Message(kInvalid[kind], kTitle, PromptIcon::Exclamation);
            if (kind == CONFIG_MAIN)
                config.Clear(true);
            // Nothing at all came back: the board did not answer, rather than answer wrongly.
            return answers.Text[kind].empty() ? EngineStatus::TimeOut : EngineStatus::Protocol;
        }
    }
    if (!quiet)
        prompt.Message("Retrieved configuration from TVEX", kTitle, PromptIcon::Information);
    return EngineStatus::Success;
}

bool CheckBoardModel(CBoardPort& port, int version, int model, IPrompt& prompt)
{
    if (version < 400 && model == 1) {
        prompt.Message("Found an T-VEX Kappa or Sigma while the configuration is set for an T-VEX Zeta",
                       kMismatchTitle, PromptIcon::Exclamation, PromptButtons::Ok);
        port.Close();
        return false;
    }
    if (version >= 400 && model == 0) {
        const PromptAnswer answer =
            prompt.Message("Found an T-VEX Zeta while the configuration is set for an T-VEX Sigma.\nContinue with "
                           "storing the configiation?",
                           kMismatchTitle, PromptIcon::Question, PromptButtons::YesNoCancel);
        if (answer != PromptAnswer::Yes) {
            port.Close();
            return false;
        }
    }
    return port.IsOpen();
}

EngineResult StoreConfiguration(CBoardPort& port, int version, CBoardConfig& config, IPrompt& prompt)
{
    bool ok = true;
    bool writeFailed = false;
    {
        CWaitCursor wait(prompt);
        config.SetBoardParameter(12);
        // The Zeta always logs its digital inputs: they carry the flight phase.
        if (version >= 400)
            config.SetDigitalInputs(true);

        std::string sent[CONFIG_LINE_COUNT];
        auto send = [&](int kind) {
            sent[kind] = FormatConfigLine(config, kind);
            if (!port.Write(sent[kind]))
                ok = false, writeFailed = true;
            SleepMs(kLinePauseMs);
        };
        send(CONFIG_MAIN);
        // Each line the firmware knows is sent (the same gates as the read-back below); a
        // setting the firmware cannot take is warned about.
        if (version < 400) {
            if (IsConfigLineSupported(CONFIG_IGN, version))
                send(CONFIG_IGN);
            else if (AnyExpansionIgniter(config))
                Warn(prompt, "The current TVEX firmware does not support the extra igniter settings.\r\nPlease "
                             "upgrade to version 2.2 or later.");
        }
        if (IsConfigLineSupported(CONFIG_GPS, version))
            send(CONFIG_GPS);
        else if (config.GetGpsEnabled())
            Warn(prompt, "The current TVEX firmware does not support the GPS settings.\r\nPlease upgrade to version "
                         "3.0 or later.");
        if (IsConfigLineSupported(CONFIG_XMIT, version))
            send(CONFIG_XMIT);
        else if (config.GetXmitEnabled())
            Warn(prompt, "The current TVEX firmware does not support the transmitter settings.\r\nPlease upgrade to "
                         "version 3.1 or later.");
        if (IsConfigLineSupported(CONFIG_CHAN, version))
            send(CONFIG_CHAN);
        else if (version >= 310 && config.GetXmitEnabled() && config.GetXmitChannel() != 0)
            Warn(prompt, "The current TVEX firmware does not support the transmitter channel selection.\r\nPlease "
                         "upgrade to version 3.5 or later.");
        if (IsConfigLineSupported(CONFIG_PYRO, version))
            send(CONFIG_PYRO);
        else if (config.GetIgniter(0).Mode != 0 || config.GetIgniter(1).Mode != 0)
            Warn(prompt, "The current TVEX firmware does not support the igniter 3/4 configuration.\r\nPlease "
                         "upgrade to version 4.0 or later.");

        // What the board holds now must be what was sent, byte for byte, before it is committed.
        for (int kind = 0; ok && kind < CONFIG_LINE_COUNT; ++kind) {
            if (!IsConfigLineSupported(kind, version))
                continue;
            if (!port.Write(kQueries[kind]) || ReadAnswer(port, kReadBackBytes[kind]) != sent[kind])
                ok = false;
        }
        ok = ok && CommitStore(port);
        if (ok)
            port.Reset();
    }
    if (ok)
        prompt.Message("Configuration data stored", kTitle, PromptIcon::Information);
    else
        prompt.Message("Error while storing configuration data", kTitle, PromptIcon::Exclamation);
    if (ok)
        return EngineStatus::Success;
    return writeFailed || !port.IsOpen() ? EngineStatus::Io : EngineStatus::Protocol;
}
