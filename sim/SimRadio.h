#pragma once
// CSimRadio: the telemetry radio receiver behind a line, with the board's transmitter in the
// air: it delivers the downlink of its flight at the line's rate, ten packets a second, as the
// board sends it. First the pad (counter 0, the points before launch), then one packet per
// tenth of a second from launch on, its counter counting those tenths; every fifth packet
// carries a GPS position (type 2) and every tenth pad packet is the calibration (type 3). After
// the flight's last point the transmitter falls silent.
//
// Written from the board's side: packets are laid out, checked (CRC-16/USB) and stuffed here,
// never by the workbench's code.
//
// The stream starts when StartStream is called (tvex-sim: when a host first opens the port) and
// runs on the line's clock from then on, whether or not anyone listens; while the host's end is
// closed its packets are lost, as on the air.

#include "sim/SimDevice.h"
#include "sim/SimFlight.h"
#include "sim/SimRandom.h"

#include <cstdint>
#include <vector>

struct CSimRadioOptions {
    double PadSeconds = 5.0;        // on the pad before launch
    double PacketLoss = 0.0;        // a packet is lost with this probability
    uint64_t Seed = 1;              // of the packet losses
    double SilenceAt = -1.0;        // the link is lost this many seconds after the start ...
    double SilenceFor = 0.0;        // ... for this long (packets in between are lost)
    bool Gps = true;                // send type 2 packets
    double Latitude = 47.0;         // launch site of the GPS positions
    double Longitude = 8.0;
    double GroundHeight = 400.0;    // metres above the ellipsoid
};

class CSimRadio : public ISimDevice {
public:
    CSimRadio(const CSimRadioOptions& options, CSimFlight flight, const CSimCalibration& calibration);

    const char* DeviceName() const override { return "radio"; }
    size_t OnInput(CSimLine& line, const uint8_t* data, size_t length, int64_t now) override;
    void OnTime(CSimLine& line, int64_t now) override;
    int64_t NextWakeNs() const override;

    // Starts the transmission at now (line clock); later calls change nothing.
    void StartStream(int64_t now);
    // Whether a host has the port open; packets due while it has not are lost.
    void SetListening(bool listening) { m_Listening = listening; }

    // Packets from the start of the stream (pad included) until the flight's end.
    int PacketCount() const { return m_PadPackets + m_FlightPackets; }
    int PadPackets() const { return m_PadPackets; }
    // The packet with this index, framed and stuffed (for tests of the device itself).
    std::vector<uint8_t> Frame(int index) const;

    // The GPS height the radio reports for a tenth of a second after launch (negative: pad).
    static double GpsHeight(const CSimRadioOptions& options, int tenth);

private:
    std::vector<uint8_t> Packet(int index) const;

    CSimRadioOptions m_Options;
    CSimFlight m_Flight;
    CSimCalibration m_Calibration;
    CSimRandom m_Random;
    int m_LaunchIndex = 0;     // index into the flight's points
    int m_PadPackets = 0;
    int m_FlightPackets = 0;
    bool m_Started = false;
    bool m_Listening = true;
    int64_t m_Start = 0;
    int m_Next = 0;            // the next packet to send
};
