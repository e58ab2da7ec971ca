#pragma once
// Packets and frames made by hand for the reception tests, and a record fed from bytes.

#include "record/Prompt.h"
#include "record/TvexDoc.h"
#include "telemetry/TelemetryPacket.h"
#include "telemetry/TelemetryReception.h"

#include <array>
#include <cstdint>
#include <vector>

// A type 1 packet: counter, eight 10-bit words, digital byte; sealed with its check.
inline std::vector<uint8_t> DataPacket(int counter, const std::array<uint16_t, 8>& w, uint8_t digital)
{
    std::vector<uint8_t> p(16, 0);
    p[0] = 1;
    p[1] = static_cast<uint8_t>(counter >> 8);
    p[2] = static_cast<uint8_t>(counter);
    uint16_t high = 0;
    for (int c = 0; c < 8; ++c) {
        p[3 + c] = static_cast<uint8_t>(w[c]);
        high |= static_cast<uint16_t>(((w[c] >> 8) & 3) << (2 * c));
    }
    p[11] = static_cast<uint8_t>(high);
    p[12] = static_cast<uint8_t>(high >> 8);
    p[13] = digital;
    SealTelemetryPacket(p.data(), p.size());
    return p;
}

// A type 2 packet with an earth-centred position and a status byte.
inline std::vector<uint8_t> GpsPacket(int counter, const std::array<uint16_t, 8>& w, uint8_t digital, int32_t x,
                                      int32_t y, int32_t z, uint8_t status)
{
    std::vector<uint8_t> p = DataPacket(counter, w, digital);
    p.resize(29);
    p[0] = 2;
    const int32_t v[3] = {x, y, z};
    for (int i = 0; i < 3; ++i)
        for (int b = 0; b < 4; ++b)
            p[14 + 4 * i + b] = static_cast<uint8_t>(static_cast<uint32_t>(v[i]) >> (24 - 8 * b));
    p[26] = status;
    SealTelemetryPacket(p.data(), p.size());
    return p;
}

// Sync pair and the packet with every 0xFF followed by 0x55.
inline std::vector<uint8_t> Framed(const std::vector<uint8_t>& packet)
{
    std::vector<uint8_t> out = {0xFF, 0x00};
    for (uint8_t b : packet) {
        out.push_back(b);
        if (b == 0xFF)
            out.push_back(0x55);
    }
    return out;
}

inline std::array<uint16_t, 8> Words(uint16_t v)
{
    std::array<uint16_t, 8> w;
    for (int c = 0; c < 8; ++c)
        w[c] = static_cast<uint16_t>((v + 37 * c) & 0x3FF);
    return w;
}

// A reception into its own record, with a fixed clock.
struct CReceptionFixture {
    static constexpr long long kNow = 1700000000; // 2023-11-14
    CRecordingPrompt prompt;
    CTvexDoc doc{prompt};
    CTelemetryReception rx{doc, CTelemetryReception::Clock{[] { return kNow; }, [](long long) { return 60; }}};

    CReceptionFixture()
    {
        doc.OnNewDocument();
        rx.Start();
    }
    void Feed(const std::vector<uint8_t>& bytes) { rx.Feed(bytes.data(), bytes.size()); }
    void Send(const std::vector<uint8_t>& packet) { Feed(Framed(packet)); }
    // Words of a record point in store order (ADC0..ADC5, acc, pressure, inputs).
    std::array<uint16_t, 9> Point(int p) const
    {
        std::array<uint16_t, 9> w;
        for (int s = 0; s < 9; ++s)
            w[s] = doc.GetSamples()[static_cast<size_t>(p) * 9 + s];
        return w;
    }
};
