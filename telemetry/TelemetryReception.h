#pragma once
// One telemetry reception into a flight record: frames and checks the downlink bytes and
// stores the packets as they come, so that the record grows live. Pure over bytes and the
// record: the receive window, the command-line tool, the journal's replay, the tests and the
// fuzz target all feed it the same way, and it never reads outside its own packet buffer.
//
// The record is the live record: Start gives it ten points a second of all eight channels and
// the digital inputs and a window of 600 points. Pad packets (counter 0) fill a rolling buffer
// (at 600 points the newest 200 are kept and the window starts at second -5); the first packet
// after launch keeps the last t + 20 pad points as the time before launch and places every
// later packet by its counter, 20 points after its tenth of a second, filling gaps by linear
// interpolation (interpolated points carry the previous inputs with bit 15 set). Counters that
// wrap continue past 65535; after launch a counter more than 9000 tenths ahead is noise and is
// dropped, and so is one more than a day past launch, which keeps the record bounded whatever
// arrives. Type 2 packets add points to the GPS track (the pad's as point 0, then at most one
// a second); type 3 packets set the calibration.
//
// Threads: the owner's (the record's) only.

#include "record/TvexDoc.h"

#include <cstddef>
#include <cstdint>
#include <functional>

class CTelemetryReception {
public:
    // Seconds since 1970 (UTC) now, and the local time's offset from UTC in minutes at a time.
    struct Clock {
        std::function<long long()> UtcNow;
        std::function<int(long long utc)> LocalOffsetMinutes;
    };
    static Clock SystemClock();

    explicit CTelemetryReception(CTvexDoc& doc, Clock clock = SystemClock());

    // Prepares the record (configuration, cleared samples, the 600-point window, no GPS track)
    // and the parser for a new reception.
    void Start();
    // Parses and stores these bytes. A packet cut by the end of the bytes is finished by the
    // next call.
    void Feed(const uint8_t* data, size_t length);
    // The end of the reception: cuts the window to the last stored point (whole seconds; a
    // partial last second is completed with filler points, so no received point is lost) and
    // the GPS track to what was stored. A packet still unfinished is incomplete and is lost.
    void Finish();
    // What the flight record does once the reception window goes away: axis ranges, stamps,
    // velocity, and every view told of the new flight. False when nothing was received.
    bool FinishRecord(long long downloadTime);

    // ---- counters for the reliability figure and the sounds --------------------------------
    int PacketCount() const { return m_PacketCount; }
    int BadCount() const { return m_BadCount; }
    bool ErrorFlag() const { return m_ErrorFlag; }
    // The reliability in percent for the packets since the last call, elapsedMs after it:
    // ten good packets a second give 100. Resets the counters and the error flag.
    int TakeReliability(long long elapsedMs);
    static int Reliability(int good, long long elapsedMs);

    // Called with the error flag after every second complete packet while sounds are on.
    void SetSoundHandler(std::function<void(bool error)> handler) { m_OnSound = std::move(handler); }
    void EnableSounds(bool on) { m_Sounds = on; }

    // ---- state, for the window, the call-outs and the tests --------------------------------
    int LastTimeIndex() const { return m_LastTimeIndex; }
    int PadIndex() const { return m_PadIndex; }
    int GpsIndex() const { return m_GpsIndex; }
    long long GoodPackets() const { return m_GoodTotal; }
    long long DroppedPackets() const { return m_DroppedTotal; }
    // True once a data packet after launch was stored.
    bool Launched() const { return m_LastTimeIndex > 0; }
    // Absolute record point of the last stored data packet, -1 before the first.
    int LastStoredPoint() const { return m_LastPoint; }

    // Counters beyond one day after launch are dropped.
    static constexpr long long kMaxTimeIndex = 864000;

private:
    void Packet();
    void DataPacket(bool gps);
    void StorePad(const uint16_t* words);
    void FirstAfterLaunch(int t);
    void EnsureWindow(int point);
    void GpsPart(int t, uint16_t digital);
    void FillTail(int lastPoint);

    CTvexDoc& m_Doc;
    Clock m_Clock;

    // framing
    int m_State = -1;          // -1 hunting, else packet bytes collected
    bool m_AfterFF = false;    // the byte before was 0xFF
    size_t m_Length = 0;       // expected length, known once the type byte is in
    uint8_t m_Packet[32] = {};

    // storing
    uint16_t m_Previous[9] = {};
    int m_LastTimeIndex = -21;
    int m_PadIndex = 0;
    long long m_TimeBase = 0;
    long long m_GpsBaseTime = 946684800;
    int m_GpsIndex = -1;
    long long m_GpsLastSecond = -1;
    int m_NextExtendPoint = 600;
    int m_LastPoint = -1;

    // counters
    int m_PacketCount = 0;
    int m_BadCount = 0;
    bool m_ErrorFlag = false;
    int m_SoundCounter = 0;
    bool m_Sounds = false;
    std::function<void(bool)> m_OnSound;
    long long m_GoodTotal = 0;
    long long m_DroppedTotal = 0;
};
