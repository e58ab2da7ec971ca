/*
 * Simulates the board's side of the serial conversation. OnLine trims each line, refuses it when
 * too many replies are queued, and passes it to the bootloader or the application handler. The
 * handlers answer through Send and SendData, which queue replies on the line after a latency. The
 * store commands change m_Config, "c!" copies it into m_Committed, and a reset or boot reloads
 * m_Config from m_Committed. The flash image built in the constructor serves "d" below firmware
 * 400 and "dl" from 400 on. The accessors read state under the line's lock.
 */
#include "sim/VirtualBoard.h"
#include "sim/SimCrc16.h"

#include "config/BoardConfig.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr int64_t kMs = 1000000; // nanoseconds
// A data request larger than this is refused rather than answered: no transfer buffer of the
// host holds more, and a typo must not make the board stream for minutes.
constexpr long long kMaxReplyBytes = 1 << 20;
// A host asking faster than the line carries the replies away is told "*ERROR: busy" once the
// line is busy (CSimLine::kBusyBytes). The last request taken may add a whole reply; a little
// more room holds the refusals, and past it even those are dropped, as a full transmit buffer
// would.
constexpr size_t kMaxRefusedQueue = CSimLine::kBusyBytes + kMaxReplyBytes + 2 + (64u << 10);
// Point and second numbers beyond this are nonsense; refusing them keeps the arithmetic on
// them far from overflow.
constexpr long long kMaxPosition = 1LL << 40;

// Only spaces separate words, and a run of them counts as one; an empty or all-space line gives no
// words.
std::vector<std::string> SplitWords(const std::string& line)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        const size_t from = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        if (i > from)
            words.push_back(line.substr(from, i - from));
    }
    return words;
}

// A whole word as a decimal integer, optionally signed.
bool ParseInteger(const std::string& word, long long& value)
{
    if (word.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    // Base 10. errno catches values beyond long long, and the end check rejects trailing text, so
    // "12x" fails while a leading sign is accepted.
    value = std::strtoll(word.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

// Reads count integers from words[first..]; exactly that many must be there.
bool ParseNumbers(const std::vector<std::string>& words, size_t first, long long* out, size_t count)
{
    // Any other word count fails, so extra numbers are refused as well as missing ones.
    if (words.size() != first + count)
        return false;
    for (size_t i = 0; i < count; ++i)
        if (!ParseInteger(words[first + i], out[i]))
            return false;
    return true;
}

std::string JoinNumbers(const char* head, const long long* values, size_t count)
{
    // For example "c cal 1 2 3 4\r\n": one space before each value.
    std::string line = head;
    for (size_t i = 0; i < count; ++i)
        line += " " + std::to_string(values[i]);
    return line + "\r\n";
}

} // namespace

// ---- configuration lines -----------------------------------------------------------------

std::string CSimBoardConfig::MainLine(bool keyword) const
{
    // With the keyword the line starts "c tvex" and then the eleven numbers; without it, "c" and
    // the numbers.
    return JoinNumbers(keyword ? "c tvex" : "c", Main, 11);
}
std::string CSimBoardConfig::IgnLine() const { return JoinNumbers("c ign", Ign, 8); }
std::string CSimBoardConfig::GpsLine() const { return JoinNumbers("c gps", &Gps, 1); }
std::string CSimBoardConfig::XmitLine() const { return JoinNumbers("c xmit", Xmit, 3); }
std::string CSimBoardConfig::ChanLine() const { return JoinNumbers("c chan", &Chan, 1); }
std::string CSimBoardConfig::PyroLine() const { return JoinNumbers("c pyro", Pyro, 20); }
std::string CSimBoardConfig::CalLine() const { return JoinNumbers("c cal", Cal, 4); }

CSimBoardConfig CSimBoardConfig::ForFlight(const CSimFlight& flight, const CSimCalibration& cal, double mainMetres)
{
    // Uses the flight's rate, channel mask and digital inputs, the main at the pressure count for
    // mainMetres, 65535 for every expansion igniter, GPS and transmitter off, and the given
    // calibration.
    CSimBoardConfig c;
    c.Main[0] = flight.SampleRate;
    c.Main[1] = flight.ChannelMask & 0xFF;
    c.Main[2] = 12;
    c.Main[3] = SimMainPressureCount(mainMetres, cal);
    c.Main[4] = 0;
    c.Main[5] = 0;
    c.Main[6] = flight.DigitalInputs ? 1 : 0;
    c.Main[7] = 0;                    // no break-wire
    c.Main[8] = 1;                    // g-switch
    c.Main[9] = CBoardConfig::EncodeFlags(true, true);  // smart drogue and main
    c.Main[10] = CBoardConfig::EncodeFlags(false, false);
    for (long long& v : c.Ign)
        v = 65535;
    c.Gps = 0;
    c.Xmit[0] = 0;
    c.Xmit[1] = 10;
    c.Xmit[2] = 0;
    c.Chan = 0;
    c.Cal[0] = cal.PressSensitivity;
    c.Cal[1] = cal.PressOffset;
    c.Cal[2] = cal.AccSensitivity;
    c.Cal[3] = cal.StartAcc;
    return c;
}

// ---- names and versions --------------------------------------------------------------------

const char* CVirtualBoard::ModelName(SimModel model)
{
    switch (model) {
    case SimModel::Kappa:
        return "Kappa";
    case SimModel::Sigma:
        return "Sigma";
    case SimModel::Zeta:
        break;
    }
    // Reached for Zeta and for any value outside the enum.
    return "Zeta";
}

const char* CVirtualBoard::BootloaderName(SimBootloader kind)
{
    switch (kind) {
    case SimBootloader::Bootloader:
        return "Bootloader";
    case SimBootloader::BL:
        return "BL";
    case SimBootloader::TVEXboot:
        break;
    }
    return "TVEXboot";
}

// Three digits read as major, minor and patch: 415 gives "4.15", 350 gives "3.5" (a zero patch is
// left out) and 211 gives "2.11". A negative value prints as "0.0".
std::string CVirtualBoard::FormatVersion(int version)
{
    version = std::max(version, 0);
    const int major = version / 100;
    const int minor = version / 10 % 10;
    const int patch = version % 10;
    std::string text = std::to_string(major) + "." + std::to_string(minor);
    if (patch != 0)
        text += std::to_string(patch);
    return text;
}

int CVirtualBoard::ParseVersion(const std::string& text)
{
    // The inverse of FormatVersion: "4.15" gives 415, "3.5" gives 350 and "4" gives 400. "4.",
    // "4.156", a major above 99 and any trailing text all give 0.
    size_t i = 0;
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
        return 0;
    int major = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        major = major * 10 + (text[i] - '0');
        if (major > 99)
            return 0;
        ++i;
    }
    int version = major * 100;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            version += (text[i++] - '0') * 10;
        else
            return 0;
        if (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            version += text[i++] - '0';
    }
    return i == text.size() ? version : 0;
}

std::string CVirtualBoard::VersionLine() const
{
    return std::string("*VERSION: T-VEX ") + ModelName(m_Options.Model) + " " + FormatVersion(m_Options.FirmwareVersion);
}

CSimBoardOptions SimDefaultOptions(SimModel model)
{
    CSimBoardOptions o;
    o.Model = model;
    switch (model) {
    case SimModel::Kappa:
        o.FirmwareVersion = 211;
        o.Baud = 57600;
        o.Bootloader = SimBootloader::Bootloader;
        break;
    case SimModel::Sigma:
        o.FirmwareVersion = 350;
        o.Baud = 57600;
        o.Bootloader = SimBootloader::BL;
        break;
    case SimModel::Zeta:
        o.FirmwareVersion = 415;
        o.Baud = 19200;
        o.Bootloader = SimBootloader::TVEXboot;
        break;
    }
    return o;
}

// ---- the board -----------------------------------------------------------------------------

CSimLineOptions SimLineOptionsOf(const CSimBoardOptions& options)
{
    CSimLineOptions line;
    line.Pacing = options.Pacing;
    line.Baud = options.Baud;
    line.FaultSeed = options.FaultSeed;
    line.CorruptProbability = options.CorruptProbability;
    line.DropProbability = options.DropProbability;
    line.FaultsOnDataOnly = options.FaultsOnDataOnly;
    line.StallMs = options.StallMs;
    line.StallAfterBytes = options.StallAfterBytes;
    line.Garbage = options.Garbage;
    line.UnplugAfterBytes = options.UnplugAfterBytes;
    line.UnplugForMs = options.UnplugForMs;
    return line;
}

CVirtualBoard::CVirtualBoard(const CSimBoardOptions& options, CSimFlight flight, Clock clock)
    : m_Options(options),
      m_Flight(std::move(flight)),
      m_Line(SimLineOptionsOf(options), std::move(clock)),
      m_Bootloader(options.StartInBootloader || options.StuckInBootloader)
{
    // Firmware from 4.00 keeps page-organised flash with spare bytes. Older firmware keeps an
    // image of points, with a fixed default size when FlashBytes is not positive.
    if (m_Options.FirmwareVersion >= 400) {
        m_Flash = BuildPageFlash(m_Flight, m_Options.Pages, m_Options.PageSize, m_Options.SpareSize,
                                 m_Options.RecordingId, m_Options.StalePages);
    } else {
        m_Flash = BuildSecondFlash(m_Flight, m_Options.FlashBytes > 0 ? m_Options.FlashBytes : 393216);
    }
    m_Config = m_Options.HaveInitialConfig ? m_Options.InitialConfig
                                           : CSimBoardConfig::ForFlight(m_Flight, m_Options.Calibration);
    // Both start out equal, so a reset before any "c!" restores the starting configuration.
    m_Committed = m_Config;
    // Attached last, after the flash and both configurations are set up.
    m_Line.Attach(this);
}

void CVirtualBoard::OnLine(CSimLine& line, const std::string& rawLine, int64_t now)
{
    (void)line; // always m_Line: the board sits behind no other line
    // Blanks around a command mean nothing to the board's parser.
    size_t b = rawLine.find_first_not_of(' ');
    size_t e = rawLine.find_last_not_of(' ');
    if (b == std::string::npos)
        return;
    // Only spaces are trimmed. Once b is found, e is found too, so the length e - b + 1 is at
    // least 1.
    const std::string command = rawLine.substr(b, e - b + 1);
    // Recorded before the busy check, so refused commands also appear in ReceivedLines.
    m_Line.Record(DeviceName(), command);
    // With more than kBusyBytes queued the command is refused; past kMaxRefusedQueue not even the
    // refusal is queued.
    if (m_Line.QueuedBytes() > CSimLine::kBusyBytes) {
        if (m_Line.QueuedBytes() < kMaxRefusedQueue)
            Error("*ERROR: busy", now);
        return;
    }
    const std::vector<std::string> words = SplitWords(command);
    if (m_Bootloader)
        HandleBootloader(command, words, now);
    else
        HandleApplication(command, words, now);
}

void CVirtualBoard::HandleBootloader(const std::string& line, const std::vector<std::string>& words, int64_t now)
{
    (void)words;
    if (line == "v") {
        Send(std::string("*VERSION: ") + BootloaderName(m_Options.Bootloader) + " 1.2\r\n", now);
    } else if (line == "boot") {
        if (m_Options.StuckInBootloader)
            return; // no valid application: the bootloader stays silent and waits
        // Leaving the bootloader reloads the last committed configuration, and *READY comes after
        // the restart time instead of the usual latency.
        m_Bootloader = false;
        m_Config = m_Committed;
        Send("*READY\r\n", now, static_cast<int64_t>(m_Options.RestartMs) * kMs);
    }
    // The bootloader ignores everything else; the firmware upload speaks to it separately.
}

void CVirtualBoard::HandleApplication(const std::string& line, const std::vector<std::string>& words, int64_t now)
{
    const int version = m_Options.FirmwareVersion;
    // When a GPS unit exists and the firmware is 2.50 or later, "gps" commands go to it first. A
    // command it declines matches none of the checks below and gets the unknown-command error.
    if (m_Gps && version >= 250 && !words.empty() && words[0] == "gps" && m_Gps->OnBoardCommand(m_Line, line, now))
        return;
    if (line == "v") {
        Send((m_Options.VersionReply.empty() ? VersionLine() : m_Options.VersionReply) + "\r\n", now);
    } else if (line == "boot") {
        Send("*READY\r\n", now); // the application is already running
    } else if (line == "reset") {
        // The board restarts into its bootloader, which announces itself and waits for "boot";
        // the configuration in RAM falls back to what was last stored.
        Send("*MESSAGE: Reset\r\n", now);
        // The announcement waits for the restart time, but m_Bootloader switches now, so commands
        // sent in the meantime already go to the bootloader.
        Send(std::string("*VERSION: ") + BootloaderName(m_Options.Bootloader) + " 1.2\r\n", now,
             static_cast<int64_t>(m_Options.RestartMs) * kMs);
        m_Bootloader = true;
        m_Config = m_Committed;
    } else if (line == "c?" || line == "c!") {
        // The forms without a space are split by hand, so "c?" behaves like "c ?".
        HandleConfig({"c", line.substr(1)}, now);
    } else if (!words.empty() && words[0] == "c") {
        HandleConfig(words, now);
    } else if (words.size() == 2 && words[0] == "flash" && words[1] == "info" && version >= 400) {
        if (!m_Options.FlashInfoReply.empty())
            Send(m_Options.FlashInfoReply + "\r\n", now);
        else
            Send(std::to_string(m_Flash.Pages) + " " + std::to_string(m_Flash.PageSize) + " " +
                     std::to_string(m_Flash.SpareSize) + "\r\n",
                 now);
    } else if (words.size() == 2 && words[0] == "flash" && words[1] == "length" && version >= 400) {
        if (!m_Options.FlashLengthReply.empty()) {
            Send(m_Options.FlashLengthReply + "\r\n", now);
        } else {
            // The write position; pages of an older recording behind the flight count as
            // written, which is how the host meets them.
            long long length = m_Flash.RecordedLength;
            // For example, 0x1000 recorded plus two stale pages of 2048 bytes gives 0x2000; the
            // answer never exceeds the whole chip.
            if (m_Options.StalePages > 0)
                length = std::min<long long>(length + static_cast<long long>(m_Options.StalePages) * m_Flash.PageSize,
                                             static_cast<long long>(m_Flash.Pages) * m_Flash.PageSize);
            char text[32];
            // Upper-case hex with a 0x prefix, for example "0x2000\r\n".
            std::snprintf(text, sizeof text, "0x%llX\r\n", length);
            Send(text, now);
        }
    } else if (!words.empty() && words[0] == "d" && version < 400) {
        HandleSecondDownload(words, now);
    } else if (!words.empty() && words[0] == "dl" && version >= 400) {
        HandlePageDownload(words, now);
    } else if (!words.empty() && words[0] == "baud") {
        HandleBaud(words, now);
    } else {
        Error("*ERROR: unknown command", now);
    }
}

void CVirtualBoard::HandleConfig(const std::vector<std::string>& words, int64_t now)
{
    const int version = m_Options.FirmwareVersion;
    // The features depend on the firmware: expansion igniters from 2.20 up to but not including
    // 4.00, GPS from 2.50, transmitter from 3.10, channel from 3.50, and pyro, calibration and
    // specs from 4.00.
    const bool ign = version >= 220 && version < 400;
    const bool gps = version >= 250, xmit = version >= 310, chan = version >= 350, pyro = version >= 400;
    const bool cal = version >= 400;
    const std::string key = words.size() >= 2 ? words[1] : std::string();

    // A lone "c" is no command. Two words are a query or "c!"; three or more are a store.
    if (words.size() == 1) {
        Error("*ERROR: unknown command", now);
        return;
    }
    if (words.size() == 2) {
        CSimBoardConfig shown = m_Config;
        // Only the shown copy is changed; m_Config keeps what was stored.
        if (m_Options.BadReadback)
            shown.Main[2] += 1; // a board that keeps its own idea of the third number
        if (key == "?")
            Send(shown.MainLine(m_Options.ConfigKeyword), now);
        else if (key == "!")
            Commit(now);
        else if (key == "ign?" && ign)
            Send(shown.IgnLine(), now);
        else if (key == "gps?" && gps)
            Send(shown.GpsLine(), now);
        else if (key == "xmit?" && xmit)
            Send(shown.XmitLine(), now);
        else if (key == "chan?" && chan)
            Send(shown.ChanLine(), now);
        else if (key == "pyro?" && pyro)
            Send(shown.PyroLine(), now);
        else if (key == "cal?" && cal)
            Send(shown.CalLine(), now);
        else if (key == "specs?" && cal)
            Send("c specs " + std::to_string(m_Options.HardwareMajor) + " " + std::to_string(m_Options.HardwareMinor) +
                     " " + std::to_string(m_Options.SerialNumber) + "\r\n",
                 now);
        else
            Error("*ERROR: unknown command", now);
        return;
    }

    // Store commands change the configuration in RAM silently; "c!" writes it to EEPROM. A
    // reply here would land in the host's read-back of the next query.
    bool ok = false;
    // Twenty slots hold the largest store, the pyro line.
    long long v[20];
    if (key == "tvex") {
        ok = ParseNumbers(words, 2, v, 11);
        if (ok)
            std::copy(v, v + 11, m_Config.Main);
    } else if (ParseInteger(key, v[0])) {
        ok = ParseNumbers(words, 1, v, 11);
        if (ok)
            std::copy(v, v + 11, m_Config.Main);
    } else if (key == "ign" && ign) {
        ok = ParseNumbers(words, 2, v, 8);
        if (ok)
            std::copy(v, v + 8, m_Config.Ign);
    } else if (key == "gps" && gps) {
        // GPS takes only 0 or 1; any other value is a bad parameter.
        ok = ParseNumbers(words, 2, v, 1) && (v[0] == 0 || v[0] == 1);
        if (ok)
            m_Config.Gps = v[0];
    } else if (key == "xmit" && xmit) {
        ok = ParseNumbers(words, 2, v, 3);
        if (ok)
            std::copy(v, v + 3, m_Config.Xmit);
    } else if (key == "chan" && chan) {
        ok = ParseNumbers(words, 2, v, 1);
        if (ok)
            m_Config.Chan = v[0];
    } else if (key == "pyro" && pyro) {
        ok = ParseNumbers(words, 2, v, 20);
        if (ok)
            std::copy(v, v + 20, m_Config.Pyro);
    } else if (key == "cal" && cal) {
        ok = ParseNumbers(words, 2, v, 4);
        if (ok) {
            std::copy(v, v + 4, m_Config.Cal);
            // Calibration is written straight to EEPROM: "c cal" has no "c!" of its own.
            std::copy(v, v + 4, m_Committed.Cal);
        }
    } else {
        Error("*ERROR: unknown command", now);
        return;
    }
    // A failed parse changes nothing, because values are copied only when every number parsed.
    if (!ok)
        Error("*ERROR: bad parameters", now);
}

void CVirtualBoard::Commit(int64_t now)
{
    // The store faults answer without committing: Silent sends nothing, NoStoring sends only
    // "Busy", and NoFinished sends the first message but never "Finished". m_Commits counts only
    // real commits.
    switch (m_Options.StoreFault) {
    case SimStoreFault::Silent:
        return;
    case SimStoreFault::NoStoring:
        Send("*MESSAGE: Busy\r\n", now);
        return;
    case SimStoreFault::NoFinished:
        Send("*MESSAGE: Storing configuration\r\n", now);
        return;
    case SimStoreFault::None:
        break;
    }
    m_Committed = m_Config;
    ++m_Commits;
    Send("*MESSAGE: Storing configuration\r\n", now);
    // Delayed by StoreDelayMs, which takes the place of the reply latency.
    Send("*MESSAGE: Finished\r\n", now, static_cast<int64_t>(m_Options.StoreDelayMs) * kMs);
}

void CVirtualBoard::HandleSecondDownload(const std::vector<std::string>& words, int64_t now)
{
    const int version = m_Options.FirmwareVersion;
    const long long rate = m_Flight.SampleRate;
    const long long bytesPerPoint = m_Flash.BytesPerPoint;
    long long first = 0, count = 0;
    // Firmware 2.11 and older takes "d second" and sends that whole second; later firmware takes
    // "d point count". Both count from second 0, and StartSecond shifts them into the flash: with
    // StartSecond -2 at 100 points a second, second 0 or point 0 is flash point 200.
    if (version <= 211) {
        // Whole seconds, checked by a plain byte sum.
        long long second = 0;
        if (words.size() != 2 || !ParseInteger(words[1], second) || second < -kMaxPosition || second > kMaxPosition) {
            Error("*ERROR: bad parameters", now);
            return;
        }
        first = (second - m_Flight.StartSecond) * rate;
        count = rate;
    } else {
        long long point = 0;
        if (words.size() != 3 || !ParseInteger(words[1], point) || !ParseInteger(words[2], count) || count < 1 ||
            count > kMaxReplyBytes || point < -kMaxPosition || point > kMaxPosition) {
            Error("*ERROR: bad parameters", now);
            return;
        }
        first = point - static_cast<long long>(m_Flight.StartSecond) * rate;
    }
    // For 2.11 and older this also bounds the bytes of one second. A zero rate or a zero point
    // size gives length 0, which is refused.
    const long long length = count * bytesPerPoint;
    if (length <= 0 || length > kMaxReplyBytes) {
        Error("*ERROR: bad parameters", now);
        return;
    }
    // Points outside the flash image read as 0xFF; the two extra bytes hold the check.
    std::vector<uint8_t> reply(static_cast<size_t>(length) + 2, 0xFF);
    const long long from = first * bytesPerPoint;
    for (long long i = 0; i < length; ++i) {
        const long long at = from + i;
        if (at >= 0 && at < static_cast<long long>(m_Flash.Bytes.size()))
            reply[static_cast<size_t>(i)] = m_Flash.Bytes[static_cast<size_t>(at)];
    }
    uint16_t check = 0;
    if (version <= 211) {
        // A plain sum of the data bytes, kept to its low 16 bits; later firmware uses CRC-16/USB.
        // Either goes out high byte first.
        unsigned sum = 0;
        for (long long i = 0; i < length; ++i)
            sum += reply[static_cast<size_t>(i)];
        check = static_cast<uint16_t>(sum & 0xFFFF);
    } else {
        check = SimCrc16Usb(reply.data(), static_cast<size_t>(length));
    }
    reply[static_cast<size_t>(length)] = static_cast<uint8_t>(check >> 8);
    reply[static_cast<size_t>(length) + 1] = static_cast<uint8_t>(check);
    SendData(reply, now);
}

void CVirtualBoard::HandlePageDownload(const std::vector<std::string>& words, int64_t now)
{
    long long address = 0, count = 0;
    if (words.size() != 3 || !ParseInteger(words[1], address) || !ParseInteger(words[2], count) || address < 0 ||
        count < 1 || count > kMaxReplyBytes) {
        Error("*ERROR: bad parameters", now);
        return;
    }
    // Raw flash, spare bytes included; past the end of the chip it reads as erased.
    std::vector<uint8_t> reply(static_cast<size_t>(count), 0xFF);
    const long long size = static_cast<long long>(m_Flash.Bytes.size());
    // An address at or past the end of the chip gives all erased bytes. A request that runs over
    // the end is copied up to the end and padded with 0xFF.
    if (address < size) {
        const long long n = std::min(count, size - address);
        std::memcpy(reply.data(), m_Flash.Bytes.data() + address, static_cast<size_t>(n));
    }
    SendData(reply, now);
}

void CVirtualBoard::HandleBaud(const std::vector<std::string>& words, int64_t now)
{
    long long rate = 0;
    if (words.size() != 2 || !ParseInteger(words[1], rate) || rate < 300 || rate > 3000000) {
        Error("*ERROR: bad parameters", now);
        return;
    }
    // No answer: the host switches its own side after a short pause and would not read one.
    m_Line.ChangeBaud(static_cast<int>(rate), now);
}

void CVirtualBoard::Error(const char* text, int64_t now)
{
    Send(std::string(text) + "\r\n", now);
}

void CVirtualBoard::Send(const std::string& text, int64_t now, int64_t delayNs)
{
    // A negative delay means the configured reply latency. An explicit delay, such as the restart
    // or store time, replaces the latency rather than adding to it.
    if (delayNs < 0)
        delayNs = static_cast<int64_t>(m_Options.ReplyLatencyMs) * kMs;
    m_Line.Send(reinterpret_cast<const uint8_t*>(text.data()), text.size(), now + delayNs);
}

void CVirtualBoard::SendData(const std::vector<uint8_t>& data, int64_t now)
{
    // Binary replies always wait for the reply latency.
    m_Line.Send(data.data(), data.size(), now + static_cast<int64_t>(m_Options.ReplyLatencyMs) * kMs, true);
}

void CVirtualBoard::SetLineListener(std::function<void(const std::string&)> listener)
{
    if (!listener) {
        m_Line.SetReceiveListener({});
        return;
    }
    // Only items received under this board's device name reach the listener; an empty listener
    // clears the line's listener.
    m_Line.SetReceiveListener([this, listener = std::move(listener)](const CSimReceived& item) {
        if (item.Device == DeviceName())
            listener(item.Data);
    });
}

std::vector<std::string> CVirtualBoard::ReceivedLines() const
{
    std::vector<std::string> lines;
    // Filtered by device name, as in SetLineListener, so entries under other names are left out.
    for (const CSimReceived& item : m_Line.Received())
        if (item.Device == DeviceName())
            lines.push_back(item.Data);
    return lines;
}

void CVirtualBoard::ClearReceivedLines()
{
    m_Line.ClearReceived();
}

CSimBoardConfig CVirtualBoard::Configuration() const
{
    // Copied under the line's lock, as the accessors below are, because commands change these
    // fields from the line's callbacks.
    const auto lock = m_Line.Lock();
    return m_Config;
}

CSimBoardConfig CVirtualBoard::CommittedConfiguration() const
{
    const auto lock = m_Line.Lock();
    return m_Committed;
}

int CVirtualBoard::CommitCount() const
{
    const auto lock = m_Line.Lock();
    return m_Commits;
}

bool CVirtualBoard::InBootloader() const
{
    const auto lock = m_Line.Lock();
    return m_Bootloader;
}

// ---- the GPS unit's own schedule ------------------------------------------------------------

void CVirtualBoard::OnTime(CSimLine& line, int64_t now)
{
    // The board has no timed work of its own; only an attached GPS unit is woken.
    if (m_Gps)
        m_Gps->OnTime(line, now);
}

int64_t CVirtualBoard::NextWakeNs() const
{
    // -1 without a GPS unit: there is nothing to wake for.
    return m_Gps ? m_Gps->NextWakeNs() : -1;
}
