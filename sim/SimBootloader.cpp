/*
 * Simulates a target's program loader on a simulated line. OnInput paces incoming bytes one byte
 * time apart and drops those that arrive before the announcement. OnByte then assembles the bytes
 * into command lines, Intel HEX records or length-prefixed blocks, depending on the state, and
 * passes them to OnCommandLine, OnRecord or OnBlock. Those handlers program m_Memory and schedule
 * answers on the line clock. Restart reopens the listening window and resets the pacing; the
 * constructor and PowerCycle hold the line's lock around it.
 */
#include "sim/SimBootloader.h"

#include "sim/SimCrc16.h"
#include "sim/SimLine.h"

#include <algorithm>
#include <cstdlib>

namespace {
// The line clock counts nanoseconds, so this is one millisecond in line time.
constexpr int64_t kMs = 1000000;
// A block whose bytes stop for this long is dropped: the host has given up on it.
constexpr int64_t kBlockGapNs = 500 * kMs;
constexpr uint8_t kAck = 0x11;
constexpr uint8_t kRefuse = 0x15;

// Reads one hex digit in either case; anything else gives -1, which makes OnRecord reject the
// record.
int Hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
} // namespace

CSimBootloader::CSimBootloader(CSimLine& line, const CSimBootloaderOptions& options, ISimDevice* application)
    : m_Line(line), m_Options(options), m_Application(application)
{
    // Only a target that powers up into the loader announces itself here; any other target starts
    // in Application with its old program valid.
    if (m_Options.StartInBootloader) {
        auto lock = m_Line.Lock();
        Restart(m_Line.Now());
    }
}

void CSimBootloader::PowerCycle()
{
    auto lock = m_Line.Lock();
    Restart(m_Line.Now());
}

std::map<uint32_t, uint8_t> CSimBootloader::Memory() const
{
    auto lock = m_Line.Lock();
    return m_Memory;
}

bool CSimBootloader::InBootloader() const
{
    auto lock = m_Line.Lock();
    return m_State != State::Application;
}

bool CSimBootloader::UploadFinished() const
{
    auto lock = m_Line.Lock();
    return m_Finished;
}

void CSimBootloader::Restart(int64_t now)
{
    m_State = State::Window;
    // With RestartMs 50 and WindowMs 1000, a restart at t announces at t+50 ms and closes the
    // window at t+1050 ms; input is not seen before t+50 ms because m_RxFreeAt starts there.
    m_ReadyAt = now + static_cast<int64_t>(m_Options.RestartMs) * kMs;
    m_WindowEnd = m_ReadyAt + static_cast<int64_t>(m_Options.WindowMs) * kMs;
    m_RxFreeAt = m_ReadyAt;
    m_Text.clear();
    m_Block.clear();
    // A restarted target talks at its own rate again, whatever the loader was switched to.
    if (m_RateChanged) {
        m_RateChanged = false;
        m_Line.ChangeBaud(m_Line.Options().Baud, now);
    }
    if (!m_Options.NeverAnnounce)
        m_Line.Send("*VERSION: " + m_Options.Signature + " 1.2\r\n", m_ReadyAt);
}

bool CSimBootloader::Silent()
{
    return m_Options.SilentAfter >= 0 && m_Records >= m_Options.SilentAfter;
}

void CSimBootloader::Answer(const std::string& text, int64_t at)
{
    if (!Silent())
        m_Line.Send(text, at);
}

size_t CSimBootloader::OnInput(CSimLine& line, const uint8_t* data, size_t length, int64_t now)
{
    (void)line;
    // The window is only closed when input arrives after its end, and only if a valid program
    // exists; otherwise the loader stays in Window.
    if (m_State == State::Window && m_AppValid && now >= m_WindowEnd)
        m_State = State::Application;  // nobody asked for an upload in time
    const int64_t byteNs = m_Line.ByteNs();
    // If ByteNs were 1 ms and three bytes came at 10 ms on a free line, they would land at 11, 12
    // and 13 ms, and m_RxFreeAt would become 13 ms.
    int64_t at = std::max(now, m_RxFreeAt);
    for (size_t i = 0; i < length; ++i) {
        at += byteNs;
        if (at < m_ReadyAt)
            continue;  // the target is still starting up
        OnByte(data[i], at);
        m_LastByteAt = at;
    }
    m_RxFreeAt = at;
    return length;
}

void CSimBootloader::OnByte(uint8_t byte, int64_t at)
{
    if (m_State == State::BlockUpload) {
        // A gap of more than 500 ms inside a block discards the partial block; the arriving byte
        // then starts a new one.
        if (!m_Block.empty() && at - m_LastByteAt > kBlockGapNs)
            m_Block.clear();
        m_Block.push_back(static_cast<char>(byte));
        if (m_Block.size() >= 2) {
            // The first two bytes give the big-endian length L, so 0x00 0x0A followed by ten more
            // bytes completes a block of 12 bytes.
            const size_t length = static_cast<size_t>(static_cast<uint8_t>(m_Block[0])) << 8 |
                                  static_cast<uint8_t>(m_Block[1]);
            if (m_Block.size() == length + 2)
                OnBlock(at);
        }
        return;
    }
    if (byte == '\r' || byte == '\n') {
        const std::string text = m_Text;
        m_Text.clear();
        if (text.empty()) {
            // A bare carriage return is the line loader's start command.
            if (byte == '\r' && m_State == State::Window && m_Options.Kind == SimUploadKind::Line) {
                m_Line.Record(DeviceName(), "start");
                m_State = State::LineUpload;
                m_Line.Send("\r\n#", at + kMs);
            }
            return;
        }
        if (m_State == State::LineUpload && text[0] == ':')
            OnRecord(text, at);
        else
            OnCommandLine(text, at);
        return;
    }
    if (byte < 0x20 || byte > 0x7E)
        return;  // line noise, the wake-up escape among it
    // Text beyond 255 characters is dropped, but the line is still handled at its end.
    if (m_Text.size() < 255)
        m_Text.push_back(static_cast<char>(byte));
    // "DL" is taken as soon as its second character arrives, without a line end, and it
    // invalidates the old program at once.
    if (m_State == State::Window && m_Options.Kind == SimUploadKind::Block && m_Text == "DL") {
        m_Text.clear();
        m_Line.Record(DeviceName(), "start");
        m_State = State::BlockUpload;
        m_AppValid = false;
        m_Block.clear();
    }
}

void CSimBootloader::OnCommandLine(const std::string& text, int64_t at)
{
    // In the application only "reset" belongs to the loader; other lines go on to the board with
    // their CR restored, or to the loader's own small application.
    if (m_State == State::Application) {
        if (text == "reset") {
            m_Line.Record(DeviceName(), text);
            m_Line.Send("*MESSAGE: Reset\r\n", at + kMs);
            Restart(at);
        } else if (m_Application) {
            const std::string line = text + "\r";
            m_Application->OnInput(m_Line, reinterpret_cast<const uint8_t*>(line.data()), line.size(), at);
        } else {
            m_Line.Record(DeviceName(), text);
            if (text == "v" && !m_Options.AppVersionLine.empty())
                m_Line.Send(m_Options.AppVersionLine + "\r\n", at + kMs);
        }
        return;
    }
    m_Line.Record(DeviceName(), text);
    if (text == "v") {
        if (!m_Options.NeverAnnounce)
            Answer("*VERSION: " + m_Options.Signature + " 1.2\r\n", at + kMs);
    } else if (text == "boot") {
        if (m_AppValid) {
            m_State = State::Application;
            Answer("*READY\r\n", at + static_cast<int64_t>(m_Options.RestartMs) * kMs);
        }
    } else if (text == "reset") {
        Restart(at);
    } else if (m_State == State::Window && text.rfind("baud ", 0) == 0) {
        const int baud = std::atoi(text.c_str() + 5);
        if (baud > 0) {
            m_Line.ChangeBaud(baud, at);
            m_RateChanged = true;
        }
    } else if (m_State == State::LineUpload) {
        Answer("*ERROR: not a record\r\n#", at + kMs);
    }
}

void CSimBootloader::OnRecord(const std::string& text, int64_t at)
{
    m_Line.Record(DeviceName(), text);
    if (Silent())
        return;
    std::string bytes;
    // A record needs ':' and an even number of at least 10 hex digits, and its bytes must sum to 0
    // mod 256 and number the data count plus 5. For ":00000001FF" the bytes 00 00 00 01 FF sum to
    // 0x100, and 5 = 0+5, so it is sound.
    bool sound = (text.size() - 1) % 2 == 0 && text.size() >= 11;
    for (size_t i = 1; sound && i + 1 < text.size(); i += 2) {
        const int hi = Hex(text[i]), lo = Hex(text[i + 1]);
        sound = hi >= 0 && lo >= 0;
        bytes.push_back(static_cast<char>(hi * 16 + lo));
    }
    uint8_t sum = 0;
    for (char c : bytes)
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    sound = sound && sum == 0 && bytes.size() == static_cast<uint8_t>(bytes[0]) + 5u;
    const int64_t answerAt = at + static_cast<int64_t>(m_Options.LineAnswerMs) * kMs;
    if (!sound) {
        Answer("*ERROR: checksum\r\n#", answerAt);
        return;
    }
    // m_Records does not advance on an injected error, so the host's resends of that record hit
    // the same index until ErrorTimes is used up.
    if (m_Records == m_Options.ErrorLine && m_Errors < m_Options.ErrorTimes) {
        ++m_Errors;
        Answer(m_Options.ErrorText + "\r\n#", answerAt);
        return;
    }
    ++m_Records;
    // The old program is gone from the first record on.
    m_AppValid = false;
    m_Finished = false;
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    // The target address is m_Base plus the 16-bit offset; a type 4 record with data 00 01 sets
    // the base to 0x10000.
    const uint32_t offset = static_cast<uint32_t>(b[1]) << 8 | b[2];
    switch (b[3]) {
    case 0:
        for (size_t i = 0; i < b[0]; ++i)
            m_Memory[m_Base + offset + static_cast<uint32_t>(i)] = b[4 + i];
        break;
    case 1:
        Answer("\r\n#", answerAt);
        // The end record returns before the ordinary prompt; its second answer follows FinishMs
        // later.
        Answer("*MESSAGE: Programming finished\r\n#", answerAt + static_cast<int64_t>(m_Options.FinishMs) * kMs);
        m_Finished = true;
        m_AppValid = true;
        return;
    case 2:
        m_Base = (static_cast<uint32_t>(b[4]) << 8 | b[5]) << 4;
        break;
    case 4:
        m_Base = (static_cast<uint32_t>(b[4]) << 8 | b[5]) << 16;
        break;
    default:
        break;
    }
    // Address records count too, so every 16th record of any type gets the longer prompt.
    Answer(m_Records % 16 == 0 ? "*MESSAGE: Programming flash\r\n#" : "\r\n#", answerAt);
}

void CSimBootloader::OnBlock(int64_t at)
{
    const std::string block = m_Block;
    m_Block.clear();
    m_Line.Record(DeviceName(), "block " + std::to_string(block.size()) + " bytes");
    if (Silent())
        return;
    const int64_t answerAt = at + static_cast<int64_t>(m_Options.BlockAnswerMs) * kMs;
    const uint8_t refuse = kRefuse;
    const auto* b = reinterpret_cast<const uint8_t*>(block.data());
    // length excludes the two length bytes; 6 is the minimum, 4 address bytes and 2 CRC bytes. The
    // CRC covers everything between those two fields.
    const size_t length = block.size() - 2;
    bool sound = length >= 6;
    if (sound) {
        const uint16_t crc = SimCrc16Usb(b + 2, length - 2);
        sound = b[block.size() - 2] == (crc & 0xFF) && b[block.size() - 1] == (crc >> 8);
    }
    // Only sound blocks use up RefuseTimes; a corrupt block is refused without counting.
    if (!sound || (m_Records == m_Options.RefuseBlock && m_Refused < m_Options.RefuseTimes)) {
        if (sound)
            ++m_Refused;
        m_Line.Send(&refuse, 1, answerAt);
        return;
    }
    const uint32_t address = static_cast<uint32_t>(b[2]) << 24 | static_cast<uint32_t>(b[3]) << 16 |
                             static_cast<uint32_t>(b[4]) << 8 | b[5];
    // Data bytes are those after the address and before the CRC, length-6 of them.
    for (size_t i = 0; i + 6 < length; ++i)
        m_Memory[address + static_cast<uint32_t>(i)] = b[6 + i];
    ++m_Records;
    // Any accepted block makes the program valid, whereas the line kind waits for the end record.
    m_AppValid = true;
    const uint8_t ack = kAck;
    m_Line.Send(&ack, 1, answerAt);
}
