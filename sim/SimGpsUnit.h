#pragma once
// CSimGpsUnit: the GPS expansion unit behind the virtual board. The host never reaches it
// directly: the board hands it its "gps ..." command lines ("gps on", "gps off", "gps <hex>",
// "gps index", "gps erase") and, while pass-through is on, everything the unit sends goes to
// the host on the board's line.
//
// The unit keeps a log flash holding one or more flights whose tracks fit the board's flight
// (pad, climb, apogee, descent, landing; points before launch and after landing, a few without
// a fix) and answers the logger's requests in its binary frames: status (0xBB -> 0x7C) and
// read block (0xB8 -> 0x79). The board keeps the 32-entry flight index and answers
// "gps index" with it (128 bytes, big-endian).
//
// Written from the unit's side: it frames what it sends and reads what it gets with its own
// code, never with the workbench's.
//
// Called by the board only, inside the line's callbacks (the line's lock is held).

#include "sim/SimFlight.h"
#include "sim/SimRandom.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CSimLine;

struct CSimGpsOptions {
    bool Present = false;
    int Flights = 1;                // flights in the log (0: an empty index)
    int PadSeconds = 6;             // seconds logged before lift-off
    int AfterSeconds = 5;           // seconds logged after landing
    int ReplyLatencyMs = 2;         // the unit's time to answer a request
    uint32_t LogBase = 0x10000;     // flash address of the log's first byte
    uint32_t FlashEnd = 0x400000;   // end of the log flash area
    int FirstSector = 1;            // sectors the status reply names for an erase
    int LastSector = 63;
    int64_t LogUsed = -1;           // log bytes the status reply reports (-1: the log's own size)
    bool EraseSilent = false;       // sector erases are carried out but never confirmed
    std::string ReceivedFile;       // each message and board command received, one a line

    // Faults, each drawn per reply frame from the unit's own generator.
    uint64_t FaultSeed = 1;
    double CorruptFrames = 0.0;     // one byte of the frame is changed
    double BadChecksum = 0.0;       // the checksum is wrong
    double DropBytes = 0.0;         // one byte of the frame is lost
    double WrongAddress = 0.0;      // a block reply names the next block's address
    bool Silent = false;            // the unit never answers
    int LateBlock = -1;             // the n-th block reply (from 0) comes 3.5 s late
    bool BadIndex = false;          // the last index entry points beyond the log
    bool WrappingIndex = false;     // an entry after the last flight takes log base + entry past 4 GiB
};

// One point of the track as the unit logged it.
struct CSimGpsPoint {
    uint32_t Week = 0;
    uint32_t Second = 0;   // of the week
    int X = 0, Y = 0, Z = 0;
    int FixType = 0;
    int Speed = 0;         // km/h
    int Gpio = 0;          // 12 bits; bits 0..1 the flight phase
    int Flight = 0;
};

class CSimGpsUnit {
public:
    CSimGpsUnit(const CSimGpsOptions& options, const CSimFlight& flight, uint64_t seed);

    // A "gps ..." line the board received (without CR LF). True when the unit took it.
    bool OnBoardCommand(CSimLine& line, const std::string& command, int64_t now);
    void OnTime(CSimLine& line, int64_t now);
    int64_t NextWakeNs() const;

    bool PassThrough() const { return m_PassThrough; }
    const std::vector<CSimGpsPoint>& Track() const { return m_Track; }
    // The track as text, one point a line: flight week second x y z fix speed gpio.
    std::string TrackText() const;
    const std::vector<uint8_t>& Flash() const { return m_Flash; }
    uint32_t LogFill() const { return m_LogFill; }
    const std::vector<uint32_t>& Index() const { return m_Index; }

    // Messages the unit sends on its own once a second while pass-through is on (for example
    // navigation and tracker data): each payload is framed and sent.
    void SetPeriodicMessages(std::function<std::vector<std::vector<uint8_t>>(int64_t now)> source)
    {
        m_Periodic = std::move(source);
    }

private:
    void BuildLog(const CSimFlight& flight, uint64_t seed);
    void OnBytes(CSimLine& line, const std::vector<uint8_t>& bytes, int64_t now);
    void OnMessage(CSimLine& line, const std::vector<uint8_t>& payload, int64_t now);
    void SendMessage(CSimLine& line, const std::vector<uint8_t>& payload, int64_t at, bool faults = true);
    // Adds an item to the line's record of what was received and to ReceivedFile.
    void Note(CSimLine& line, const std::string& item);

    CSimGpsOptions m_Options;
    CSimRandom m_Faults;
    std::vector<uint8_t> m_Flash;   // the log flash from address 0 to FlashEnd
    uint32_t m_LogFill = 0;
    std::vector<uint32_t> m_Index;  // 32 entries, 0xFFFFFFFF empty
    std::vector<CSimGpsPoint> m_Track;
    bool m_PassThrough = false;
    std::vector<uint8_t> m_Input;   // bytes from "gps <hex>" lines not yet framed
    int m_BlockReplies = 0;
    int64_t m_NextPeriodic = -1;
    std::function<std::vector<std::vector<uint8_t>>(int64_t)> m_Periodic;
};
