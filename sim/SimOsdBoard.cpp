/*
 * The board's on-screen display unit as a device behind the line. OnInput routes each byte by
 * mode: a text command parser, or a downlink decoder for framed packets. Commands are recorded and
 * answered through Answer, one line ending in CRLF; "conf 0" opens an edit buffer that "line"
 * commands fill and "store" copies over the stored configuration, which "conf 0?" and "line?" read
 * back line by line. Downlink packets start after 0xFF 0x00, are stuffed with 0x55 after a data
 * 0xFF, and end at a length set by their type byte. Unplugging drops partial input but keeps the
 * configuration and mode.
 */
#include "sim/SimOsdBoard.h"

#include "sim/SimCrc16.h"
#include "sim/SimLine.h"

namespace {

// Splits at each CR or LF and drops empty spans, so "a\r\nb" gives "a" and "b": the span between
// CR and LF is empty.
std::vector<std::string> SplitConfig(const std::string& text)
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

constexpr uint8_t kEscape = 0x1B;

} // namespace

CSimOsdBoard::CSimOsdBoard(const CSimOsdOptions& options) : m_Options(options), m_Stored(SplitConfig(options.Config))
{
}

// Whole packet length, type byte and two CRC bytes included; 0 marks an unknown type, which
// OnDownlinkByte counts as a bad frame.
size_t CSimOsdBoard::PacketLength(uint8_t type)
{
    switch (type) {
    case 1: return 16;
    case 2: return 29;
    case 3: return 16;
    default: return 0;
    }
}

std::string CSimOsdBoard::StoredConfig() const
{
    std::string text;
    for (const std::string& l : m_Stored)
        text += l + "\r\n";
    return text;
}

void CSimOsdBoard::Answer(CSimLine& line, const std::string& text, int64_t now)
{
    line.Send(text + "\r\n", now);
}

size_t CSimOsdBoard::OnInput(CSimLine& line, const uint8_t* data, size_t length, int64_t now)
{
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = data[i];
        if (m_Mode == Mode::Downlink) {
            OnDownlinkByte(line, b, now);
            continue;
        }
        // Until started, only 'X' (downlink, answered READY) and escape (command mode) matter;
        // every other byte is ignored.
        if (m_Mode == Mode::WaitStart) {
            if (b == 'X') {
                m_Mode = Mode::Downlink;
                m_AfterFF = false;
                m_InPacket = false;
                Answer(line, "READY", now);
            } else if (b == kEscape) {
                m_Mode = Mode::Command;
            }
            continue;
        }
        // Escape discards the partly typed line, so a host can send it to start a command cleanly.
        if (b == kEscape) {
            m_Text.clear();
            m_TextOverflow = false;
        } else if (b == '\r' || b == '\n') {
            if (!m_TextOverflow && !m_Text.empty())
                OnCommand(line, m_Text, now);
            m_Text.clear();
            m_TextOverflow = false;
        } else if (b >= 0x20 && b < 0x7F) {
            // The board's command buffer: a longer line is noise as a whole.
            if (m_Text.size() >= 255)
                m_TextOverflow = true;
            else
                m_Text += static_cast<char>(b);
        }
    }
    return length;
}

void CSimOsdBoard::OnPlug(CSimLine&, bool plugged, int64_t)
{
    if (!plugged) {
        m_Text.clear();
        m_TextOverflow = false;
        m_InPacket = false;
        m_AfterFF = false;
    }
}

void CSimOsdBoard::OnCommand(CSimLine& line, const std::string& text, int64_t now)
{
    line.Record(DeviceName(), text);
    if (text == "v") {
        Answer(line, "*VERSION: OSD-tvex " + m_Options.Version, now);
    } else if (text == "conf 0?") {
        m_ReadCursor = 0;
        Answer(line, "*CONF 0", now);
    } else if (text == "line?") {
        // With Endless set, every "line?" gets the same line and the read cursor never moves, so a
        // reader never sees the empty end line.
        if (m_Options.Endless)
            Answer(line, "-14 9 %36o %26l", now);
        else if (m_ReadCursor < m_Stored.size())
            Answer(line, m_Stored[m_ReadCursor++], now);
        else
            Answer(line, "", now);
    } else if (text == "conf 0") {
        m_Editing.clear();
        m_InConf = true;
        Answer(line, "*READY", now);
    } else if (text.rfind("line ", 0) == 0) {
        const std::string placed = text.substr(5);
        // A refused line leaves the edit buffer as it was; each check is only reached when the
        // ones before it pass.
        if (!m_InConf)
            Answer(line, "*ERROR: no conf", now);
        else if (m_Options.RefuseLines || static_cast<int>(m_Editing.size()) >= m_Options.MaxLines)
            Answer(line, "*ERROR: configuration full", now);
        else if (placed.size() > m_Options.MaxLineLength)
            Answer(line, "*ERROR: line too long", now);
        else {
            m_Editing.push_back(placed);
            Answer(line, "*READY", now);
        }
    } else if (text == "store") {
        if (m_InConf) {
            // m_ReadCursor is left as it was, so a read begun earlier continues into the new
            // lines, or answers empty when they are fewer.
            m_Stored = m_Editing;
            m_InConf = false;
            Answer(line, "*STORED", now);
        } else {
            Answer(line, "*ERROR: no conf", now);
        }
    } else if (text == "reset") {
        m_InConf = false;
        m_Mode = Mode::WaitStart;
        Answer(line, "OSD-tvex " + m_Options.Version + " restarted", now);
    } else {
        Answer(line, "*ERROR: unknown command", now);
    }
}

void CSimOsdBoard::OnDownlinkByte(CSimLine& line, uint8_t b, int64_t now)
{
    // The byte after a 0xFF: 0x00 syncs a new packet even mid-packet; inside a packet anything but
    // 0x55 aborts it.
    if (m_AfterFF) {
        m_AfterFF = false;
        if (b == 0x00) {
            // A sync: whatever was being collected was cut short.
            if (m_InPacket && !m_Packet.empty())
                ++m_BadFrames;
            m_InPacket = true;
            m_Packet.clear();
            return;
        }
        if (m_InPacket) {
            // The stuffing byte after a data byte 0xFF.
            if (b != 0x55) {
                ++m_BadFrames;
                m_InPacket = false;
            }
            return;
        }
    }
    // Inside a packet a 0xFF is data and may complete it; outside, it can only begin a sync.
    if (b == 0xFF) {
        m_AfterFF = true;
        if (m_InPacket)
            m_Packet.push_back(b);
        else
            return;
    } else if (!m_InPacket) {
        // Escape leaves downlink only between packets; inside one it is packet data.
        if (b == kEscape)
            m_Mode = Mode::Command;
        return;
    } else {
        m_Packet.push_back(b);
    }
    // The first byte collected is the type: type 2 waits for 29 bytes, and the CRC covers the
    // first 27, stored high byte first.
    const size_t length = PacketLength(m_Packet[0]);
    if (length == 0) {
        ++m_BadFrames;
        m_InPacket = false;
        return;
    }
    if (m_Packet.size() < length)
        return;
    Packet packet;
    packet.Bytes = m_Packet;
    packet.At = now;
    const uint16_t crc = SimCrc16Usb(m_Packet.data(), length - 2);
    packet.CrcOk = m_Packet[length - 2] == (crc >> 8) && m_Packet[length - 1] == (crc & 0xFF);
    if (!packet.CrcOk)
        ++m_BadFrames;
    std::string hex;
    static const char digits[] = "0123456789abcdef";
    for (uint8_t x : m_Packet) {
        hex += digits[x >> 4];
        hex += digits[x & 15];
    }
    // Each completed packet is recorded as lowercase hex, with or without a good CRC.
    line.Record(DeviceName(), (packet.CrcOk ? "packet " : "bad packet ") + hex);
    m_Packets.push_back(std::move(packet));
    m_InPacket = false;
    // A last data byte 0xFF is still followed by its stuffing byte.
}
