// The reception's parser and store, fed bytes directly: framing, the three packet types, the
// pad buffer, the launch, gaps, wraps, the end, the GPS track and the reliability figure.

#include "telemetry/TelemetryTestSupport.h"

#include "record/GpsRecords.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

namespace {

TEST(TelemetryFraming, StuffingSyncAndBadPackets)
{
    // A low byte of 255 goes out as 0xFF 0x55 and arrives as one 0xFF.
    {
        CReceptionFixture f;
        std::array<uint16_t, 8> w = Words(10);
        w[2] = 0x2FF;
        const auto framed = Framed(DataPacket(0, w, 0x13));
        ASSERT_GT(framed.size(), 18u) << "the packet must contain a stuffed byte";
        f.Feed(framed);
        EXPECT_EQ(f.rx.PacketCount(), 1);
        EXPECT_EQ(f.rx.BadCount(), 0);
        EXPECT_EQ(f.Point(0)[2], 0x2FF);
        EXPECT_EQ(f.Point(0)[8], 0x13);
    }
    // 0xFF 0x00 inside a packet restarts it: the cut packet is lost, the next one counts.
    {
        CReceptionFixture f;
        auto framed = Framed(DataPacket(0, Words(1), 0));
        std::vector<uint8_t> bytes(framed.begin(), framed.begin() + 8);
        bytes.push_back(0xFF);
        const auto second = DataPacket(0, Words(2), 0);
        bytes.push_back(0x00);
        bytes.insert(bytes.end(), second.begin(), second.end());
        f.Feed(bytes);
        EXPECT_EQ(f.rx.PacketCount(), 1);
        EXPECT_EQ(f.rx.BadCount(), 0);
        EXPECT_EQ(f.Point(0)[0], Words(2)[0]);
    }
    // An unknown type sends the parser hunting; a wrong check is counted as bad and stores
    // nothing; the bytes may arrive one at a time.
    {
        CReceptionFixture f;
        std::vector<uint8_t> bytes = {0xFF, 0x00, 0x07, 1, 2, 3};
        auto bad = DataPacket(0, Words(3), 0);
        bad[5] ^= 0x40;
        const auto badFrame = Framed(bad);
        bytes.insert(bytes.end(), badFrame.begin(), badFrame.end());
        const auto good = Framed(DataPacket(0, Words(4), 0));
        bytes.insert(bytes.end(), good.begin(), good.end());
        for (uint8_t b : bytes)
            f.rx.Feed(&b, 1);
        EXPECT_EQ(f.rx.PacketCount(), 2);
        EXPECT_EQ(f.rx.BadCount(), 1);
        EXPECT_EQ(f.rx.PadIndex(), 1);
        EXPECT_EQ(f.Point(0)[0], Words(4)[0]);
    }
}

TEST(TelemetryFraming, SoundEverySecondPacketSaysWhetherOneWasBad)
{
    CReceptionFixture f;
    std::vector<bool> sounds;
    f.rx.SetSoundHandler([&](bool error) { sounds.push_back(error); });
    f.rx.EnableSounds(true);
    auto bad = DataPacket(0, Words(3), 0);
    bad[15] ^= 1;
    f.Send(bad);
    f.Send(DataPacket(0, Words(3), 0));
    f.Send(DataPacket(0, Words(3), 0));
    f.Send(DataPacket(0, Words(3), 0));
    EXPECT_EQ(sounds, (std::vector<bool>{true, false}));
}

TEST(TelemetryStore, CalibrationPacketSetsTheCalibration)
{
    CReceptionFixture f;
    std::vector<uint8_t> p(16, 0);
    p[0] = 3;
    const uint32_t ps = 5295, as = 38000;
    const int16_t po = -1436, sa = 1000;
    for (int i = 0; i < 4; ++i) {
        p[2 + i] = static_cast<uint8_t>(ps >> (8 * i));
        p[8 + i] = static_cast<uint8_t>(as >> (8 * i));
    }
    p[6] = static_cast<uint8_t>(po);
    p[7] = static_cast<uint8_t>(static_cast<uint16_t>(po) >> 8);
    p[12] = static_cast<uint8_t>(sa);
    p[13] = static_cast<uint8_t>(sa >> 8);
    SealTelemetryPacket(p.data(), 16);
    f.Send(p);
    EXPECT_DOUBLE_EQ(f.doc.GetPressSensitivity(), 5.295);
    EXPECT_DOUBLE_EQ(f.doc.GetPressOffset(), -143.6);
    EXPECT_DOUBLE_EQ(f.doc.GetAccSensitivity(), 38.0);
    EXPECT_DOUBLE_EQ(f.doc.GetStartAcc(), 1.0);
}

TEST(TelemetryStore, PadThenLaunchPlacesPointsByCounter)
{
    CReceptionFixture f;
    for (int i = 0; i < 50; ++i)
        f.Send(DataPacket(0, Words(static_cast<uint16_t>(i)), 0x10));
    EXPECT_EQ(f.doc.GetStartSecond(), -1);
    EXPECT_EQ(f.rx.PadIndex(), 50);
    // Launch: counter 3 keeps the last 23 pad points as the time before it.
    f.Send(DataPacket(3, Words(500), 0x20));
    EXPECT_EQ(f.doc.GetStartSecond(), -2);
    EXPECT_EQ(f.Point(0)[0], Words(27)[0]);
    EXPECT_EQ(f.Point(22)[0], Words(49)[0]);
    EXPECT_EQ(f.Point(23)[0], Words(500)[0]);
    // A jump from 3 to 8 stores four interpolated points and the packet.
    f.Send(DataPacket(8, Words(505), 0x20));
    for (int k = 1; k <= 4; ++k) {
        const auto p = f.Point(23 + k);
        EXPECT_EQ(p[0], Words(500)[0] + (Words(505)[0] - Words(500)[0]) * k / 5) << k;
        EXPECT_EQ(p[8], 0x8020) << k;
    }
    EXPECT_EQ(f.Point(28)[8], 0x20);
    // An old counter and one more than 9000 ahead are dropped.
    f.Send(DataPacket(5, Words(1), 0x20));
    f.Send(DataPacket(9009, Words(1), 0x20));
    EXPECT_EQ(f.rx.DroppedPackets(), 2);
    EXPECT_EQ(f.rx.LastTimeIndex(), 8);
    f.rx.Finish();
    // Points up to 28 (second 0.8): the window ends with second 0, filled up with fillers.
    EXPECT_EQ(f.doc.GetEndSecond(), 1);
    EXPECT_EQ(f.Point(29)[8], 0x8020);
    EXPECT_EQ(f.Point(29)[0], Words(505)[0]);
}

TEST(TelemetryStore, ReceptionStartedAfterLaunch)
{
    CReceptionFixture f;
    for (int c = 500; c < 530; ++c)
        f.Send(DataPacket(c, Words(static_cast<uint16_t>(c)), 0x30));
    // The first 21 packets are the pad; the next follow on 20 points later.
    EXPECT_EQ(f.doc.GetStartSecond(), -2);
    EXPECT_EQ(f.Point(0)[0], Words(500)[0]);
    EXPECT_EQ(f.Point(20)[0], Words(520)[0]);
    EXPECT_EQ(f.Point(21)[0], Words(521)[0]);
    EXPECT_EQ(f.Point(29)[0], Words(529)[0]);
    EXPECT_EQ(f.rx.DroppedPackets(), 0);
}

TEST(TelemetryStore, CounterWrapContinues)
{
    CReceptionFixture f;
    f.Send(DataPacket(0, Words(0), 0));
    f.Send(DataPacket(1, Words(1), 0));   // keeps the one pad point, one place before launch
    f.Send(DataPacket(65530, Words(2), 0));
    EXPECT_EQ(f.rx.DroppedPackets(), 1);  // far more than 9000 ahead
    for (int c = 2; c <= 30; ++c)
        f.Send(DataPacket(c, Words(static_cast<uint16_t>(c)), 0));
    EXPECT_EQ(f.rx.LastTimeIndex(), 30);
    // Walk up to the end of the counter's range in steps the parser accepts.
    for (int c = 8000; c < 65536; c += 8000)
        f.Send(DataPacket(c, Words(7), 0));
    f.Send(DataPacket(65535, Words(8), 0));
    f.Send(DataPacket(0, Words(9), 0));
    EXPECT_EQ(f.rx.LastTimeIndex(), 65536);
    EXPECT_EQ(f.Point(65536 + 20)[0], Words(9)[0]);
    EXPECT_EQ(f.doc.GetEndSecond(), 7680) << "the window grew in doubling steps";
}

TEST(TelemetryStore, LongPadKeepsNewest200)
{
    CReceptionFixture f;
    for (int i = 0; i < 600; ++i)
        f.Send(DataPacket(0, Words(static_cast<uint16_t>(i)), 0));
    EXPECT_EQ(f.rx.PadIndex(), 200);
    EXPECT_EQ(f.doc.GetStartSecond(), -5);
    EXPECT_EQ(f.Point(0)[0], Words(400)[0]);
    EXPECT_EQ(f.Point(199)[0], Words(599)[0]);
    // Hours of pad: the store stays where it is.
    const uint32_t capacity = f.doc.GetSampleCapacity();
    for (int i = 0; i < 36000; ++i)
        f.Send(DataPacket(0, Words(static_cast<uint16_t>(i)), 0));
    EXPECT_EQ(f.doc.GetSampleCapacity(), capacity);
    f.rx.Finish();
    // Pad data only: every pad point stays, the window ends after the last one.
    EXPECT_EQ(f.doc.GetStartSecond(), -5);
    EXPECT_EQ(f.doc.GetPointCount(), 10 * ((f.rx.PadIndex() + 9) / 10));
    EXPECT_EQ(f.Point(f.rx.PadIndex() - 1)[0], Words(35999 % 1024)[0]);
}

TEST(TelemetryStore, FewerPadPointsThanTheLaunchNeedsAreAllKept)
{
    CReceptionFixture f;
    for (int i = 0; i < 5; ++i)
        f.Send(DataPacket(0, Words(static_cast<uint16_t>(100 + i)), 0x10));
    f.Send(DataPacket(70, Words(300), 0x20));  // keep would be 90 pad points
    EXPECT_EQ(f.doc.GetStartSecond(), -2);
    // The five pad points sit just before launch point 90, as the last ones always do.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(f.Point(85 + i)[0], Words(static_cast<uint16_t>(100 + i))[0]) << i;
    EXPECT_EQ(f.Point(84)[0], 0xFFFF);
    EXPECT_EQ(f.Point(90)[0], Words(300)[0]);
}

TEST(TelemetryStore, EndKeepsEveryReceivedPoint)
{
    // The last packet arrives as the very last bytes and its second is incomplete.
    CReceptionFixture f;
    for (int i = 0; i < 30; ++i)
        f.Send(DataPacket(0, Words(1), 0x10));
    for (int c = 3; c <= 35; ++c)
        f.Send(DataPacket(c, Words(static_cast<uint16_t>(c)), 0x20));
    f.rx.Finish();
    EXPECT_EQ(f.doc.GetEndSecond(), 4);  // seconds up to 3.5 need the window up to 4
    EXPECT_EQ(f.Point(35 + 20)[0], Words(35)[0]);
    EXPECT_EQ(f.Point(35 + 20)[8], 0x20);
    for (int p = 56; p < f.doc.GetPointCount(); ++p)
        EXPECT_EQ(f.Point(p)[8], 0x8020) << p;

    // Nothing at all: an empty record.
    CReceptionFixture empty;
    empty.Feed({0xFF, 0xFF, 0xFF, 0x00, 0x01});
    empty.rx.Finish();
    EXPECT_FALSE(empty.doc.HasData());
    EXPECT_FALSE(empty.rx.FinishRecord(1));
    EXPECT_FALSE(empty.doc.IsModified());
}

TEST(TelemetryStore, GpsTrackFromType2Packets)
{
    CReceptionFixture f;
    int x, y, z;
    GeodeticToEcef(47.5, 8.25, 450, x, y, z);
    // One pad GPS packet is stamped with the time it arrived, not 2000-01-01.
    f.Send(GpsPacket(0, Words(1), 0x10, x, y, z, 0x58));
    ASSERT_EQ(f.doc.GetGpsCount(), 1);
    EXPECT_EQ(f.doc.GetGpsPoint(0)->Time, static_cast<uint32_t>(CReceptionFixture::kNow));
    EXPECT_EQ(f.doc.GetGpsPoint(0)->FixType, 3);
    EXPECT_EQ(f.doc.GetGpsTimeZoneBias(), 60);
    EXPECT_NEAR(f.doc.GetGpsPoint(0)->Latitude, 47.5, 1e-4);
    // After launch at most one point a second; all-zero positions are no fix.
    f.Send(DataPacket(3, Words(2), 0x20));
    f.Send(GpsPacket(13, Words(2), 0x20, x, y, z + 100, 0x40));
    f.Send(GpsPacket(18, Words(2), 0x20, x, y, z + 200, 0x40));
    f.Send(GpsPacket(23, Words(2), 0x20, 0, 0, 0, 0x40));
    f.Send(GpsPacket(28, Words(2), 0x40, x, y, z + 300, 0x30));
    f.rx.Finish();
    ASSERT_EQ(f.doc.GetGpsCount(), 3);
    EXPECT_EQ(f.doc.GetGpsPoint(1)->Time, static_cast<uint32_t>(CReceptionFixture::kNow + 1));
    EXPECT_EQ(f.doc.GetGpsPoint(1)->FixType, 2);
    EXPECT_EQ(f.doc.GetGpsPoint(2)->Time, static_cast<uint32_t>(CReceptionFixture::kNow + 2));
    EXPECT_EQ(f.doc.GetGpsPoint(2)->Gpio, 4);
    EXPECT_EQ(f.doc.GetGpsPoint(2)->FixType, 1);
}

TEST(TelemetryReliability, PacketsPerSecond)
{
    struct Case {
        int good;
        long long ms;
        int expected;
    } cases[] = {{10, 1000, 100}, {5, 1000, 50}, {0, 950, 0}, {20, 1000, 100}, {9, 1800, 50}};
    for (const Case& c : cases)
        EXPECT_EQ(CTelemetryReception::Reliability(c.good, c.ms), c.expected) << c.good << " in " << c.ms;
    char text[40];
    std::snprintf(text, sizeof text, "Signal reliability: %3d %%", 50);
    EXPECT_STREQ(text, "Signal reliability:  50 %");
}

TEST(TelemetryBadInput, NoiseNeverBreaksTheRecord)
{
    // All 0xFF, random noise, valid packets with absurd counters and calibration, positions at
    // the Earth's centre and far outside it: the record stays usable and bounded.
    CReceptionFixture f;
    std::vector<uint8_t> ff(5000, 0xFF);
    f.Feed(ff);
    std::mt19937 random(7);
    std::vector<uint8_t> noise(200000);
    for (auto& b : noise)
        b = static_cast<uint8_t>(random() % 5 == 0 ? 0xFF : random());
    f.Feed(noise);
    for (int i = 0; i < 2000; ++i) {
        const int counter = static_cast<int>(random() % 65536);
        f.Send(GpsPacket(counter, Words(static_cast<uint16_t>(i)), static_cast<uint8_t>(random()),
                         static_cast<int32_t>(random()), static_cast<int32_t>(random()), i % 2 ? 0 : 1, 0xFF));
    }
    std::vector<uint8_t> cal(16, 0xFF);
    cal[0] = 3;
    SealTelemetryPacket(cal.data(), 16);
    f.Send(cal);
    f.rx.Finish();
    EXPECT_LE(f.rx.LastTimeIndex(), CTelemetryReception::kMaxTimeIndex);
    EXPECT_LE(static_cast<long long>(f.doc.GetSampleCapacity()), (CTelemetryReception::kMaxTimeIndex * 2 + 2000) * 18);
    for (int p = 0; p < f.doc.GetPointCount(); p += 97)
        (void)f.doc.GetValue(p, CHANNEL_PRESSURE);
    EXPECT_TRUE(f.doc.GetGpsCount() >= 0);
}

} // namespace
