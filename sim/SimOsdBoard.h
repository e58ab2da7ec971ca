#pragma once
// The overlay (OSD) board as the virtual board's expansion: it writes flight values into a
// video picture, placed by a short configuration text that it keeps. On its serial line it has
// two modes.
//
// Command mode (after power-on and after an escape byte 0x1B): text commands ended by a
// carriage return or line feed.
//   v          "*VERSION: OSD-tvex <version>"
//   conf 0?    "*CONF 0"; the next "line?" gives the first stored line
//   line?      the next stored line, or a bare line end after the last
//   conf 0     "*READY"; starts a new configuration (the stored one stays until "store")
//   line TEXT  "*READY" when the line is taken; "*ERROR: ..." when the configuration is full or
//              the line is too long for the board's buffer
//   store      "*STORED"; the new configuration replaces the stored one
//   reset      the board restarts and says so; the next "X" answers "READY" and starts the
//              downlink mode
// Every answer ends with a carriage return and a line feed.
//
// Downlink mode: the board reads the flight computer's downlink (sync 0xFF 0x00, byte stuffing
// after 0xFF, CRC-16/USB) and keeps every packet, good or bad, with its arrival time. An
// escape byte between packets returns to command mode.

#include "sim/SimDevice.h"

#include <cstdint>
#include <string>
#include <vector>

struct CSimOsdOptions {
    std::string Version = "1.20";
    int MaxLines = 8;              // lines the board's configuration holds
    size_t MaxLineLength = 79;     // characters its line buffer takes
    std::string Config = "20 200 TVEX\r\n-14 9 %31ts %5aft\r\n"; // stored at power-on
    bool RefuseLines = false;      // answers every "line TEXT" with an error
    bool Endless = false;          // answers "line?" without end (a faulty board)
};

class CSimOsdBoard : public ISimDevice {
public:
    explicit CSimOsdBoard(const CSimOsdOptions& options = {});

    const char* DeviceName() const override { return "osd"; }
    size_t OnInput(CSimLine& line, const uint8_t* data, size_t length, int64_t now) override;
    void OnPlug(CSimLine& line, bool plugged, int64_t now) override;

    struct Packet {
        std::vector<uint8_t> Bytes; // type byte to CRC, unstuffed
        int64_t At = 0;             // line clock when its last byte arrived
        bool CrcOk = false;
    };

    // Outside the line's callbacks, hold the line's lock (CSimLine::Lock) around these.
    std::string StoredConfig() const;       // the lines, each ended by "\r\n"
    const std::vector<Packet>& Packets() const { return m_Packets; }
    int BadFrames() const { return m_BadFrames; }  // unknown types, stuffing errors, cut packets
    bool InDownlinkMode() const { return m_Mode == Mode::Downlink; }

    static size_t PacketLength(uint8_t type); // 0 for a type the downlink does not have

private:
    enum class Mode { Command, WaitStart, Downlink };

    void OnCommand(CSimLine& line, const std::string& text, int64_t now);
    void OnDownlinkByte(CSimLine& line, uint8_t byte, int64_t now);
    void Answer(CSimLine& line, const std::string& text, int64_t now);

    CSimOsdOptions m_Options;
    Mode m_Mode = Mode::Command;
    std::string m_Text;                 // command being typed
    bool m_TextOverflow = false;
    std::vector<std::string> m_Stored;  // the configuration in use
    std::vector<std::string> m_Editing; // the one "conf 0" started
    bool m_InConf = false;
    size_t m_ReadCursor = 0;

    // Downlink framing.
    bool m_AfterFF = false;             // the last byte was 0xFF
    bool m_InPacket = false;
    std::vector<uint8_t> m_Packet;
    std::vector<Packet> m_Packets;
    int m_BadFrames = 0;
};
