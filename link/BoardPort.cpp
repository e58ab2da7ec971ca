#include "link/BoardPort.h"

#include "record/Executor.h"
#include "record/Prompt.h"

#include <algorithm>
#include <cstring>

namespace {
ReleaseHook g_ReleaseHook;

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Reads one line as the board's text protocol has it: up to max bytes, terminated, with the
// bytes up to the first NUL as text.
std::string ReadLine(CBoardPort& port, size_t max, unsigned long timeout, size_t* count = nullptr)
{
    std::string buffer(max + 1, '\0');
    size_t k = port.ReadUntil(buffer.data(), max, '\n', timeout);
    if (count)
        *count = k;
    buffer.resize(k);
    return std::string(buffer.c_str());
}

// Reads while something arrives, at most `times` reads; returns how many reads brought data.
int Drain(CBoardPort& port, size_t n, unsigned long timeout, int times)
{
    char buffer[128];
    int reads = 0;
    while (reads < times && port.Read(buffer, std::min(n, sizeof buffer), timeout) > 0)
        ++reads;
    return reads;
}
} // namespace

ReleaseHook GetReleaseHook()
{
    return g_ReleaseHook;
}

void SetReleaseHook(ReleaseCallback callback, void* context)
{
    g_ReleaseHook = {callback, context};
}

void CallReleaseHook()
{
    ReleaseHook hook = g_ReleaseHook;
    g_ReleaseHook = {};
    if (hook.callback)
        hook.callback(hook.context);
}

int ParseFirmwareVersion(const char* text)
{
    const char* p = text;
    while (*p && !(*p >= '0' && *p <= '9'))
        ++p;
    if (!*p)
        return 0;
    // A garbled line may carry any number of digits; the major number stops growing at seven
    // digits, so that major * 100 plus minor and patch stays far inside an int.
    int major = 0;
    while (*p >= '0' && *p <= '9') {
        if (major < 1000000)
            major = major * 10 + (*p - '0');
        ++p;
    }
    int version = major * 100;
    if (p[0] == '.' && p[1] >= '0' && p[1] <= '9') {
        version += (p[1] - '0') * 10;
        p += 2;
    }
    if (*p == '.')
        ++p;
    if (*p >= '0' && *p <= '9')
        version += *p - '0';
    return version;
}

CBoardPort::CBoardPort(std::string deviceName, IPrompt& prompt)
    : m_DeviceName(std::move(deviceName)), m_Prompt(prompt)
{
    if (m_DeviceName.size() > 39)
        m_DeviceName.resize(39);
}

CBoardPort::~CBoardPort() = default;

bool CBoardPort::Reopen()
{
    if (!m_ReceiverMode)
        return Open(m_PortNumber, m_Baud, nullptr, nullptr);
    return OpenReceiver(m_PortNumber, m_Baud, m_ReceiverChannel);
}

void CBoardPort::ShowCommError(const std::string& text)
{
    m_Prompt.Message(text, "Comm error", PromptIcon::Exclamation);
}

size_t CBoardPort::Read(void* buffer, size_t n, unsigned long t)
{
    if (n == 0)
        return 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    const unsigned long start = TickCount();
    size_t got = 0;
    // Asking for as many bytes as milliseconds remain makes the raw read end near the
    // deadline when nothing comes.
    while (got == 0) {
        unsigned long elapsed = TickCount() - start;
        if (elapsed >= t)
            break;
        long request = static_cast<long>(t - elapsed) - 10;
        request = std::clamp<long>(request, 1, static_cast<long>(n));
        got = ReadRaw(bytes, static_cast<size_t>(request));
    }
    if (got == 0)
        return 0;
    // Then small steps, so that a short burst is collected within a few ms of its end.
    while (got < n && t > 15 && TickCount() - start < t - 15) {
        size_t k = ReadRaw(bytes + got, std::min<size_t>(5, n - got));
        got += k;
        if (k == 0)
            break;
    }
    return got;
}

size_t CBoardPort::ReadUntil(void* buffer, size_t n, uint8_t terminator, unsigned long t)
{
    auto* bytes = static_cast<uint8_t*>(buffer);
    const unsigned long start = TickCount();
    size_t count = 0;
    while (count < n && TickCount() - start < t) {
        uint8_t byte;
        if (ReadRaw(&byte, 1) == 1) {
            bytes[count++] = byte;
            if (byte == terminator)
                break;
        }
    }
    return count;
}

bool CBoardPort::BootHandshake()
{
    Write("boot\r\n");
    size_t count = 0;
    std::string line = ReadLine(*this, 100, 3000, &count);
    bool ready = line.find("*READY") != std::string::npos;
    for (int lines = 0; !ready && count > 0 && lines < 100; ++lines) {
        line = ReadLine(*this, 100, 1000, &count);
        ready = line.find("*READY") != std::string::npos;
    }
    return ready;
}

bool CBoardPort::Identify(int* version, bool quiet)
{
    if (version)
        *version = 0;
    std::string error;
    {
        CWaitCursor wait(m_Prompt);
        const std::string notFound = "No TVEX found on " + m_PortName;
        if (!IsOpen())
            error = "Internal error: port not opened";
        for (int bootPasses = 0; error.empty();) {
            static const uint8_t wake[] = {0x00, 0xFF, 0xFF, '\r', '\n', 'v', '\r', '\n'};
            Write(wake, sizeof wake);
            // A GPS unit or a receiver on this port streams without pause: that is no board.
            if (Drain(*this, 50, 150, 20) == 20) {
                Close();
                error = notFound;
                break;
            }
            std::string line;
            bool answered = false;
            for (int attempt = 0; attempt < 3 && !answered; ++attempt) {
                Drain(*this, 50, 50, 10);
                Write("v\r\n");
                line = ReadLine(*this, 49, 500);
                while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
                    line.pop_back();
                answered = !line.empty() && line.find("*VERSION:") != std::string::npos;
            }
            size_t star = line.find('*');
            if (!answered || star == std::string::npos) {
                Close();
                error = notFound;
                break;
            }
            std::string answer = line.substr(star);
            if (StartsWith(answer, "*VERSION: Bootloader") || StartsWith(answer, "*VERSION: BL")
                || StartsWith(answer, "*VERSION: TVEXboot")) {
                if (bootPasses == kMaxBootPasses) {
                    Close();
                    error = notFound;
                    break;
                }
                ++bootPasses;
                BootHandshake();
                continue;
            }
            if (!StartsWith(answer, "*VERSION: T-VEX")) {
                Close();
                error = notFound;
                break;
            }
            if (version)
                *version = ParseFirmwareVersion(answer.c_str() + std::strlen("*VERSION: T-VEX"));
            break;
        }
    }
    if (!error.empty() && !quiet)
        ShowCommError(error);
    return IsOpen();
}

int CBoardPort::QueryVersion()
{
    Write("v\r\n");
    char buffer[40];
    size_t k = Read(buffer, 39, 100);
    buffer[k] = '\0';
    if (std::strncmp(buffer, "*VERSION: ", 10) != 0)
        return 0;
    return ParseFirmwareVersion(buffer + 10);
}

bool CBoardPort::Reset()
{
    if (!IsOpen())
        return false;
    Write("\r\n");
    Drain(*this, 50, 100, 100);
    Write("reset\r\n");
    char buffer[64];
    if (Read(buffer, 50, 1000) < 8)
        Read(buffer, 50, 1000);
    Write("\r\n");
    Drain(*this, 50, 40, 100);
    return BootHandshake();
}
