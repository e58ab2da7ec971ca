#include "config/ConfigExchange.h"

#include "link/BoardSession.h"
#include "record/Executor.h"
#include "record/Prompt.h"

#include <algorithm>
#include <cstring>

namespace {
// The board needs a moment to take a line before the next one.
constexpr unsigned long kLinePauseMs = 50;
constexpr unsigned long kStoreMs = 1000;
constexpr int kStoreEmptyReads = 15;
const char* const kTitle = "TVEX";
const char* const kMismatchTitle = "Configuration/model mismatch";

std::string ReadAnswer(CBoardPort& port, size_t bytes)
{
    std::string text(bytes, '\0');
    text.resize(port.Read(text.data(), bytes, kConfigAnswerMs));
    return text;
}

void Warn(IPrompt& prompt, const char* text)
{
    prompt.Message(text, kTitle, PromptIcon::Exclamation);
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

ConfigAnswers QueryConfiguration(CBoardPort& port, int version)
{
    ConfigAnswers answers;
    for (int kind = 0; kind < CONFIG_LINE_COUNT; ++kind) {
        const ConfigLineType& type = ConfigLine(kind);
        if (!type.Supported(version))
            continue;
        answers.Asked[kind] = true;
        port.Write(type.Query);
        answers.Text[kind] = ReadAnswer(port, type.AnswerBytes);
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
        const ConfigLineType& type = ConfigLine(kind);
        if (!type.Parse(config, line, true)) {
            prompt.Message(type.InvalidText, kTitle, PromptIcon::Exclamation);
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
        // Each line the firmware knows is sent (the same gates as the read-back below); a
        // setting the firmware cannot take is warned about.
        for (int kind = 0; kind < CONFIG_LINE_COUNT; ++kind) {
            const ConfigLineType& type = ConfigLine(kind);
            if (type.Supported(version))
                send(kind);
            else if (type.SettingUsed && type.SettingUsed(config, version))
                Warn(prompt, type.UpgradeText);
        }

        // What the board holds now must be what was sent, byte for byte, before it is committed.
        for (int kind = 0; ok && kind < CONFIG_LINE_COUNT; ++kind) {
            const ConfigLineType& type = ConfigLine(kind);
            if (!type.Supported(version))
                continue;
            if (!port.Write(type.Query) || ReadAnswer(port, type.ReadBackBytes) != sent[kind])
                ok = false;
        }
        ok = ok && CommitStore(port);
        if (ok)
            CBoardSession(port).Reset();
    }
    if (ok)
        prompt.Message("Configuration data stored", kTitle, PromptIcon::Information);
    else
        prompt.Message("Error while storing configuration data", kTitle, PromptIcon::Exclamation);
    if (ok)
        return EngineStatus::Success;
    return writeFailed || !port.IsOpen() ? EngineStatus::Io : EngineStatus::Protocol;
}
