/*
 * Carries out the board conversation on top of the port's timed reads. Lines come from ReadUntil
 * up to '\n', bursts are drained with Read, and every decision rests on prefixes of the
 * "*VERSION:" and "*READY" answers. Identify repeats a cycle of wake, version query and boot until
 * the application answers or a check fails, and it closes the port at each failure. OpenBoard and
 * OpenBoardFromArgument create a port and identify it once.
 */
#include "link/BoardSession.h"

#include "record/Prompt.h"

#include <algorithm>
#include <cstring>

namespace {
bool StartsWith(const std::string& text, const char* prefix)
{
    // Equal to zero only when text begins with all of prefix; a text shorter than the prefix
    // compares unequal.
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Reads one line as the board's text protocol has it: up to max bytes, terminated, with the
// bytes up to the first NUL as text.
std::string ReadLine(CBoardPort& port, size_t max, unsigned long timeout, size_t* count = nullptr)
{
    // The extra byte keeps the buffer terminated even when max bytes arrive.
    std::string buffer(max + 1, '\0');
    size_t k = port.ReadUntil(buffer.data(), max, '\n', timeout);
    if (count)
        *count = k;
    buffer.resize(k);
    // Going through c_str drops everything from the first NUL byte received, so a line carrying a
    // NUL comes back cut there.
    return std::string(buffer.c_str());
}

// Reads while something arrives, at most `times` reads; returns how many reads brought data.
int Drain(CBoardPort& port, size_t n, unsigned long timeout, int times)
{
    char buffer[128];
    int reads = 0;
    // Ends at the first read that brings nothing within timeout. A sender that never pauses
    // therefore uses up all `times` reads, which is what Identify tests for.
    while (reads < times && port.Read(buffer, std::min(n, sizeof buffer), timeout) > 0)
        ++reads;
    return reads;
}
} // namespace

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
        // Once major reaches 1000000, further digits are passed over. At most 9999999 × 100 plus
        // 99 stays below the int limit. For example, "10.3.4" gives 1000 + 30 + 4 = 1034.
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

bool CBoardSession::BootHandshake()
{
    m_Port.Write("boot\r\n");
    size_t count = 0;
    std::string line = ReadLine(m_Port, 100, 3000, &count);
    bool ready = line.find("*READY") != std::string::npos;
    for (int lines = 0; !ready && count > 0 && lines < 100; ++lines) {
        line = ReadLine(m_Port, 100, 1000, &count);
        ready = line.find("*READY") != std::string::npos;
    }
    return ready;
}

bool CBoardSession::Identify(int* version, bool quiet)
{
    if (version)
        *version = 0;
    std::string error;
    {
        CWaitCursor wait(m_Port.Prompt());
        const std::string notFound = "No TVEX found on " + m_Port.PortName();
        if (!m_Port.IsOpen())
            error = "Internal error: port not opened";
        for (int bootPasses = 0; error.empty();) {
            static const uint8_t wake[] = {0x00, 0xFF, 0xFF, '\r', '\n', 'v', '\r', '\n'};
            // These bytes are sent at the start of every pass, including after each boot, before
            // the board is tested for streaming.
            m_Port.Write(wake, sizeof wake);
            // A GPS unit or a receiver on this port streams without pause: that is no board.
            if (Drain(m_Port, 50, 150, 20) == 20) {
                m_Port.Close();
                error = notFound;
                break;
            }
            std::string line;
            bool answered = false;
            for (int attempt = 0; attempt < 3 && !answered; ++attempt) {
                // Leftovers are drained before each query so that the line read is the answer to
                // this "v". There are up to three tries of 500 ms each.
                Drain(m_Port, 50, 50, 10);
                m_Port.Write("v\r\n");
                line = ReadLine(m_Port, 49, 500);
                while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
                    line.pop_back();
                answered = !line.empty() && line.find("*VERSION:") != std::string::npos;
            }
            // Anything before the first '*' is dropped, so noise ahead of the answer does not stop
            // the prefix tests.
            size_t star = line.find('*');
            if (!answered || star == std::string::npos) {
                m_Port.Close();
                error = notFound;
                break;
            }
            std::string answer = line.substr(star);
            if (StartsWith(answer, "*VERSION: Bootloader") || StartsWith(answer, "*VERSION: BL")
                || StartsWith(answer, "*VERSION: TVEXboot")) {
                // bootPasses goes from 0 to 3, so the board is booted at most three times; a
                // fourth bootloader answer gives up.
                if (bootPasses == kMaxBootPasses) {
                    m_Port.Close();
                    error = notFound;
                    break;
                }
                ++bootPasses;
                BootHandshake();
                // Goes back to waking and querying, this time expecting the application.
                continue;
            }
            if (!StartsWith(answer, "*VERSION: T-VEX")) {
                m_Port.Close();
                error = notFound;
                break;
            }
            if (version)
                *version = ParseFirmwareVersion(answer.c_str() + std::strlen("*VERSION: T-VEX"));
            break;
        }
    }
    // The message comes after the block, once the wait cursor object is gone.
    if (!error.empty() && !quiet)
        m_Port.Prompt().Message(error, "Comm error", PromptIcon::Exclamation);
    // Every failure closed the port, so an open port here means the application answered.
    return m_Port.IsOpen();
}

int CBoardSession::QueryVersion()
{
    m_Port.Write("v\r\n");
    char buffer[40];
    // At most 39 bytes are read, which leaves room for the terminator at buffer[k].
    size_t k = m_Port.Read(buffer, 39, 100);
    buffer[k] = '\0';
    if (std::strncmp(buffer, "*VERSION: ", 10) != 0)
        return 0;
    return ParseFirmwareVersion(buffer + 10);
}

bool CBoardSession::Reset()
{
    if (!m_Port.IsOpen())
        return false;
    m_Port.Write("\r\n");
    Drain(m_Port, 50, 100, 100);
    m_Port.Write("reset\r\n");
    char buffer[64];
    // A first read of fewer than 8 bytes gets one more read of up to 1 s, so that the board's
    // restart output is taken in before the next line end.
    if (m_Port.Read(buffer, 50, 1000) < 8)
        m_Port.Read(buffer, 50, 1000);
    m_Port.Write("\r\n");
    Drain(m_Port, 50, 40, 100);
    return BootHandshake();
}

std::unique_ptr<CBoardPort> OpenBoard(IPrompt& prompt, int* version)
{
    if (version)
        *version = 0;
    std::unique_ptr<CBoardPort> port = CreateBoardPort(prompt);
    // The port comes back even when Identify failed and closed it; callers test IsOpen.
    if (port->IsOpen())
        CBoardSession(*port).Identify(version, false);
    return port;
}

std::unique_ptr<CBoardPort> OpenBoardFromArgument(const std::string& argument, IPrompt& prompt, int* version,
                                                  std::string& usageError)
{
    if (version)
        *version = 0;
    std::unique_ptr<CBoardPort> port = CreatePortFromArgument(argument, prompt, usageError);
    if (port && port->IsOpen())
        CBoardSession(*port).Identify(version, false);
    return port;
}
