// The simulation's encoder alone (chunks, preamble, counters, GPS packets, stuffing, fillers)
// and the round trip: a stored flight encoded and received again matches it at ten points a
// second.

#include "telemetry/TelemetryTestSupport.h"

#include "record/GpsRecords.h"
#include "support/RecordBuilder.h"
#include "telemetry/TelemetryEncoder.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kLaunchTime = 1600000000;

uint16_t Word(int point, int slot)
{
    if (slot == 8)
        return static_cast<uint16_t>((point / 7 * 16 + slot) & 0xFF); // inputs: one byte
    return static_cast<uint16_t>((point * 3 + slot * 101 + (point % 13) * 40) & 0x3FF);
}

// A flight of all eight channels and the inputs, rate r, from second -2 to `end`, with a track
// of one point a second (pad points with inputs 0, launch at second 0).
void MakeFlight(CTvexDoc& doc, int rate, int end, bool gps)
{
    doc.OnNewDocument();
    BuildRecord(doc, rate, 255, true, -2, end, [](int point, uint16_t* w) {
        for (int s = 0; s < 9; ++s)
            w[s] = Word(point + 100000, s);
    });
    doc.SetCalibration(5.295, 143.6, 38.0, 1.0);
    if (gps) {
        const int n = end + 2;
        doc.AllocateGpsPoints(n);
        for (int i = 0; i < n; ++i) {
            GpsPoint p;
            p.Latitude = 47.0 + i * 0.0001;
            p.Longitude = 8.0 + i * 0.0002;
            p.Altitude = 500 + 20 * i;
            p.Time = kLaunchTime + static_cast<uint32_t>(i - 2);
            p.FixType = i % 4;
            p.Gpio = i < 2 ? 0 : 2;
            doc.SetGpsPoint(i, p);
        }
    }
}

struct Chunk {
    std::vector<uint8_t> packet; // unstuffed, without sync; empty for an empty chunk
};

std::vector<Chunk> Chunks(const std::vector<uint8_t>& buffer)
{
    std::vector<Chunk> out;
    size_t i = 0;
    while (i < buffer.size()) {
        const size_t n = buffer[i++];
        Chunk c;
        if (n) {
            EXPECT_EQ(buffer[i], 0xFF);
            EXPECT_EQ(buffer[i + 1], 0x00);
            for (size_t j = i + 2; j < i + n; ++j) {
                c.packet.push_back(buffer[j]);
                if (buffer[j] == 0xFF) {
                    EXPECT_EQ(buffer[j + 1], 0x55);
                    ++j;
                }
            }
        }
        out.push_back(c);
        i += n;
    }
    EXPECT_EQ(i, buffer.size());
    return out;
}

int Counter(const Chunk& c) { return (c.packet[1] << 8) | c.packet[2]; }

TEST(TelemetryEncoder, PreambleMainPassAndCounters)
{
    CRecordingPrompt prompt;
    CTvexDoc doc(prompt);
    MakeFlight(doc, 100, 30, false);
    const auto chunks = Chunks(EncodeTelemetry(doc));
    ASSERT_EQ(chunks.size(), 80u + 320u);
    int calibration = 0;
    for (size_t i = 0; i < 80; ++i) {
        ASSERT_FALSE(chunks[i].packet.empty());
        EXPECT_TRUE(TelemetryPacketValid(chunks[i].packet.data(), chunks[i].packet.size()));
        if (chunks[i].packet[0] == 3) {
            ++calibration;
            EXPECT_EQ(i % 10, 0u);
        } else {
            EXPECT_EQ(Counter(chunks[i]), 0);
        }
    }
    EXPECT_EQ(calibration, 8);
    for (size_t i = 80; i < 80 + 23; ++i)
        EXPECT_EQ(Counter(chunks[i]), 0) << i;
    EXPECT_EQ(Counter(chunks[80 + 23]), 3);
    EXPECT_EQ(Counter(chunks.back()), 299);
    for (const Chunk& c : chunks)
        EXPECT_NE(c.packet[0], 2) << "no track, no type 2";
}

TEST(TelemetryEncoder, GpsPacketsFillersAndRates)
{
    CRecordingPrompt prompt;
    CTvexDoc doc(prompt);
    MakeFlight(doc, 50, 4, true);
    // A filler point after second 0 gives an empty chunk.
    const int filler = 50 * 3 + 20; // second 1.4
    doc.GetSamples()[filler * 9 + 8] |= 0x8000;
    const auto chunks = Chunks(EncodeTelemetry(doc));
    ASSERT_EQ(chunks.size(), 80u + 60u);
    for (size_t k = 0; k < 60; ++k) {
        const Chunk& c = chunks[80 + k];
        if (k == 34) {
            EXPECT_TRUE(c.packet.empty());
            continue;
        }
        ASSERT_FALSE(c.packet.empty()) << k;
        EXPECT_EQ(c.packet[0], k % 5 == 3 ? 2 : 1) << k;  // p = 15, 40, 65, ... at 50 Hz
        EXPECT_EQ(c.packet.size(), k % 5 == 3 ? 29u : 16u);
    }

    // Rates below ten and not a multiple of it still give ten packets a second.
    for (int rate : {5, 25, 1}) {
        CTvexDoc d(prompt);
        MakeFlight(d, rate, 3, false);
        EXPECT_EQ(Chunks(EncodeTelemetry(d)).size(), 80u + 50u) << rate;
    }
}

// Encodes, streams and receives; the received record against the original at ten points a
// second.
void ExpectRoundTrip(int rate, int end, bool gps)
{
    SCOPED_TRACE(testing::Message() << rate << " Hz to second " << end);
    CRecordingPrompt prompt;
    CTvexDoc original(prompt);
    MakeFlight(original, rate, end, gps);
    const std::vector<uint8_t> stream = TelemetryStreamFromChunks(EncodeTelemetry(original));

    CTvexDoc received(prompt);
    received.OnNewDocument();
    CTelemetryReception rx(received, {[] { return static_cast<long long>(kLaunchTime); }, [](long long) { return 0; }});
    rx.Start();
    // In pieces of odd sizes, as a port delivers them.
    for (size_t i = 0; i < stream.size(); i += 37)
        rx.Feed(stream.data() + i, std::min<size_t>(37, stream.size() - i));
    rx.Finish();
    EXPECT_TRUE(rx.FinishRecord(123));
    EXPECT_EQ(rx.BadCount(), 0);
    EXPECT_EQ(rx.DroppedPackets(), 0);

    EXPECT_EQ(received.GetSampleRate(), 10);
    EXPECT_EQ(received.GetStartSecond(), -2);
    EXPECT_EQ(received.GetEndSecond(), end);
    for (int i = 0; i < received.GetPointCount(); ++i) {
        const int p = i * rate / 10;
        for (int s = 0; s < 9; ++s)
            ASSERT_EQ(received.GetSamples()[i * 9 + s], original.GetSamples()[p * 9 + s]) << "point " << i << " slot " << s;
    }
    EXPECT_DOUBLE_EQ(received.GetPressSensitivity(), 5.295);
    EXPECT_DOUBLE_EQ(received.GetPressOffset(), 143.6);
    EXPECT_DOUBLE_EQ(received.GetAccSensitivity(), 38.0);
    EXPECT_DOUBLE_EQ(received.GetStartAcc(), 1.0);
    EXPECT_TRUE(received.IsModified());
    EXPECT_EQ(received.GetDownloadTime(), 123);
    EXPECT_GE(received.GetFeatureVersion(), 310);

    if (!gps) {
        EXPECT_EQ(received.GetGpsCount(), 0);
        return;
    }
    // The pad's point (the one before launch), then one point a second from launch on.
    ASSERT_EQ(received.GetGpsCount(), end + 1);
    for (int i = 0; i < received.GetGpsCount(); ++i) {
        const GpsPoint& got = *received.GetGpsPoint(i);
        const GpsPoint& want = *original.GetGpsPoint(i + 1);
        EXPECT_NEAR(got.Latitude, want.Latitude, 1e-5) << i;
        EXPECT_NEAR(got.Longitude, want.Longitude, 1e-5) << i;
        EXPECT_NEAR(got.Altitude, want.Altitude, 1) << i;
        EXPECT_EQ(got.FixType, want.FixType) << i;
        EXPECT_EQ(got.Time, i == 0 ? kLaunchTime : want.Time) << i;
    }
}

TEST(TelemetryRoundTrip, StoredFlightComesBackAtTenPointsASecond)
{
    ExpectRoundTrip(100, 30, true);
    ExpectRoundTrip(10, 12, true);
    ExpectRoundTrip(25, 8, false);   // not a multiple of ten: the time axis holds
    ExpectRoundTrip(200, 5, true);
}

} // namespace
