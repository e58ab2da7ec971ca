#pragma once
// Playing a stored flight into the overlay board as if it were the live downlink: ten downlink
// packets per second of flight time on the expansions port at 57600 baud, paced by an absolute
// deadline so the board sees the flight at its real speed without drift.
//
// The stream: one pad pass of ten packets built from the record's first second with counter 0
// (the board's pre-launch display), then the whole record from its first point. Every fifth
// packet (the fourth of each five) carries the GPS position when the record has a track. No
// calibration packets; each byte is written on its own, as the board's transmitter does.

#include "record/EngineStatus.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CBoardPort;
class CTelemetryGpsCursor;
class CTvexDoc;
class IPrompt;

// The packets of one playback, built on demand in sending order.
class COsdPlayback {
public:
    // The record must outlive the playback and stay unchanged while it runs.
    explicit COsdPlayback(CTvexDoc& doc);
    ~COsdPlayback();

    // Packets the playback sends in all (the progress bar's range): ten a second plus the pad
    // pass; 0 when the record has no data to play.
    int PacketCount() const { return m_Total; }
    // The next frame (sync pair and stuffed packet); false once every packet was built.
    bool Next(std::vector<uint8_t>& frame);
    // Packets built so far.
    int Sent() const { return m_Sent; }

private:
    CTvexDoc& m_Doc;
    std::unique_ptr<CTelemetryGpsCursor> m_Gps;
    int m_Rate;
    int m_StartSecond;
    long long m_Tenths;    // tenths of a second the record's flight lasts
    long long m_Tenth = 0; // the next packet's tenth, counted from the record's first point
    bool m_PadPass = true; // the first ten packets, counter 0
    int m_Total = 0;
    int m_Sent = 0;
};

// Asks the port's device whether it is the overlay board (the Start button's probe): escape,
// "v", and an answer holding "*VERSION: OSD". The port must be open; it is left open.
bool ProbeOsdBoard(CBoardPort& port);

// The playback itself, on the caller's thread (a worker in the window, the main thread on the
// command line). Opens port (portNumber, 57600) when it is closed, wakes the board ("reset",
// "X", up to 5 s for its "READY"), sends every packet and closes the port. stop is polled before
// every packet and during the waits; progress (may be empty) receives the packets sent so far.
// paced false sends as fast as the line takes it. A port that fails to take a byte (the
// adapter pulled out) ends the playback with a message; the port is always closed at the end.
EngineResult PlayOsdFlight(CBoardPort& port, int portNumber, COsdPlayback& playback, const std::atomic<bool>& stop,
                           const std::function<void(int sent)>& progress, IPrompt& prompt, bool paced = true);
