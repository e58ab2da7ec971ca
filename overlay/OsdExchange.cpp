#include "overlay/OsdExchange.h"

#include "link/BoardPort.h"
#include "link/BoardSession.h"
#include "record/Prompt.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr const char* kCommError = "Comm error";

void Sleep(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The board answers every command with one line. The first byte may take a while on a busy
// line or machine, so the wait for it is generous; the answer ends at its line feed, or when
// no further byte comes within gapMs, or at max bytes.
std::string ReadAnswer(CBoardPort& port, size_t max, unsigned long firstMs, unsigned long gapMs = 100)
{
    std::string answer;
    char buffer[128];
    while (answer.size() < max) {
        const size_t want = std::min(sizeof buffer, max - answer.size());
        const size_t got = port.Read(buffer, want, answer.empty() ? firstMs : gapMs);
        if (got == 0)
            break;
        answer.append(buffer, got);
        if (answer.find('\n') != std::string::npos)
            break;
    }
    return answer;
}

bool BeginsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// A line end left over from an earlier command may come before the answer itself.
std::string SkipLineEnds(const std::string& text)
{
    const size_t first = text.find_first_not_of("\r\n");
    return first == std::string::npos ? std::string() : text.substr(first);
}

// The text's lines without their ends; blank lines are dropped. Carriage return and line feed
// both end a line, so a file written with line feeds only stores the same lines.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t i = 0;
    while (i < text.size()) {
        const size_t end = text.find_first_of("\r\n", i);
        const size_t stop = end == std::string::npos ? text.size() : end;
        if (stop > i)
            lines.push_back(text.substr(i, stop - i));
        i = stop + 1;
    }
    return lines;
}

// What the board printed, shown in a message: printable and short.
std::string Printable(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\r' || c == '\n')
            continue;
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
        if (out.size() >= 40)
            break;
    }
    return out;
}

} // namespace

const std::vector<OsdPreset>& OsdPresets()
{
    static const std::vector<OsdPreset> presets = {
        {"Time / Alt", "20 200 TVEX\r\n-14 9 %31ts %5aft\r\n"},
        {"Time / Alt + GPS", "20 200 TVEX\r\n-19 9 %31ts %5aft\r\n-14 9 %36o %26l\r\n"},
        {"Time / Alt / Speed / Acc", "20 200 TVEX\r\n-14 9 %31ts %5aft %3sMPH %21gG\r\n"},
        {"Time / Alt / Speed / Acc + GPS", "20 200 TVEX\r\n-19 9 %31ts %5aft %3sMPH %21gG\r\n-14 9 %36o %26l\r\n"},
        {"Time / Alt / Speed / Acc + max Alt / Speed / Acc",
         "20 200 TVEX\r\n-19 9 %31ts %5aft %3sMPH %21gG\r\n-14 9   Max: %5Aft %3SMPH %21GG\r\n"},
        {"Time / Alt / Speed / Acc + max Alt / Speed / Acc + GPS",
         "20 200 TVEX\r\n-24 9 %31ts %5aft %3sMPH %21gG\r\n-19 9   Max: %5Aft %3SMPH %21GG\r\n-14 9 %36o %26l\r\n"},
        {"GPS", "20 200 TVEX\r\n-14 9 %36o %26l\r\n"},
    };
    return presets;
}

std::string CheckOsdText(const std::string& text)
{
    const std::vector<std::string> lines = SplitLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string number = std::to_string(i + 1);
        if (lines[i].size() > kOsdMaxLineLength)
            return "Line " + number + " of the configuration is longer than " + std::to_string(kOsdMaxLineLength) +
                   " characters; the OSD board cannot take it.";
        for (char c : lines[i])
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
                return "Line " + number + " of the configuration holds a character the OSD board cannot take.";
    }
    return {};
}

bool ConnectOsd(CBoardPort& port, int portNumber, std::string& error, int* version)
{
    error.clear();
    if (version)
        *version = 0;
    if (portNumber < 0) {
        error = "Please select a com port first";
        return port.IsOpen();
    }
    if (!port.IsOpen())
        port.Open(portNumber, kOsdBaud);
    if (!port.IsOpen())
        return false;

    // Out of whatever the board was doing, then whatever it still had to say.
    const uint8_t escape = 0x1B;
    port.Write(&escape, 1);
    Sleep(20);
    port.Write("\r");
    char drain[80];
    for (int i = 0; i < 10 && port.Read(drain, sizeof drain, 50) > 0; ++i) {
    }
    port.Write("v");
    Sleep(50);
    port.Write("\r");
    const std::string answer = SkipLineEnds(ReadAnswer(port, 69, 1000));

    if (BeginsWith(answer, "*VERSION: T-VEX")) {
        port.Close();
        error = "Please remove the serial cable from the TVEX board, and connect it directly to the OSD board.";
    } else if (!BeginsWith(answer, "*VERSION: OSD-tvex")) {
        port.Close();
        error = "No OSD board detected.";
    } else if (version) {
        *version = ParseFirmwareVersion(answer.c_str() + std::strlen("*VERSION: OSD-tvex"));
    }
    return port.IsOpen();
}

namespace {

// Connects and shows why not; the status says what to make of a failure.
EngineResult Connect(CBoardPort& port, int portNumber, IPrompt& prompt)
{
    std::string error;
    prompt.BeginWait();
    const bool open = ConnectOsd(port, portNumber, error);
    prompt.EndWait();
    if (!error.empty())
        prompt.Message(error, kCommError, PromptIcon::Exclamation);
    if (open)
        return EngineStatus::Success;
    return error.empty() ? EngineStatus::Io : EngineStatus::NotFound;
}

} // namespace

EngineResult OsdGetConfig(CBoardPort& port, int portNumber, IPrompt& prompt, std::string& text)
{
    text.clear();
    if (EngineResult connected = Connect(port, portNumber, prompt); !connected)
        return connected;
    port.Write("conf 0?\r");
    ReadAnswer(port, 80, 200);
    // Each "line?" is answered with one stored line and its line end (up to 81 bytes), the
    // first answer of two bytes or less (the bare line end) ends the list.
    EngineStatus status = EngineStatus::Success;
    for (int n = 0;; ++n) {
        if (n == kOsdMaxReadLines) {
            prompt.Message("The OSD board sent more than " + std::to_string(kOsdMaxReadLines) +
                               " lines; reading stopped there.",
                           kCommError, PromptIcon::Exclamation);
            status = EngineStatus::Partial;
            break;
        }
        port.Write("line?\r");
        const std::string answer = ReadAnswer(port, 256, 500);
        if (answer.size() <= 2)
            break;
        text += answer;
    }
    port.Close();
    return status;
}

EngineResult OsdStoreConfig(CBoardPort& port, int portNumber, IPrompt& prompt, const std::string& text)
{
    if (const std::string reason = CheckOsdText(text); !reason.empty()) {
        prompt.Message(reason, "Configure OSD board", PromptIcon::Exclamation);
        return EngineStatus::Protocol;
    }
    if (EngineResult connected = Connect(port, portNumber, prompt); !connected)
        return connected;
    port.Write("conf 0\r");
    if (!BeginsWith(SkipLineEnds(ReadAnswer(port, 80, 500)), "*READY")) {
        port.Close();
        prompt.Message("The OSD board did not take the configuration command; nothing was stored.", kCommError,
                       PromptIcon::Exclamation);
        return EngineStatus::Protocol;
    }
    const std::vector<std::string> lines = SplitLines(text);
    size_t refused = lines.size();
    std::string refusal;
    for (size_t i = 0; i < lines.size(); ++i) {
        port.Write("line " + lines[i] + "\r");
        const std::string answer = SkipLineEnds(ReadAnswer(port, 80, 500));
        if (!BeginsWith(answer, "*READY")) {
            refused = i;
            refusal = answer;
            break;
        }
    }
    port.Write("store\r");
    ReadAnswer(port, 80, 500);
    port.Close();
    if (refused == lines.size())
        return EngineStatus::Success;
    prompt.Message("The OSD board did not take line " + std::to_string(refused + 1) + " (" +
                       (refusal.empty() ? std::string("no answer") : "\"" + Printable(refusal) + "\"") +
                       "); the lines after it were not sent.\nThe configuration on the board is incomplete.",
                   kCommError, PromptIcon::Exclamation);
    return EngineStatus::Partial;
}
