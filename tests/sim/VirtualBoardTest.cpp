// The virtual board driven through its own interface with a clock of the test's, so every
// answer and every byte time is deterministic. Replies are checked with arithmetic written
// here, independent of the board's encoders.
#include "sim/VirtualBoard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int64_t kMs = 1000000;

// A board with a flight and a clock that only moves when the test says so.
struct Bench {
    int64_t now = 0;
    std::unique_ptr<CVirtualBoard> board;

    explicit Bench(CSimBoardOptions options, CSimFlightParams params = {})
    {
        params.Calibration = options.Calibration;
        if (params.Duration <= 0.0)
            params.Duration = 20.0; // enough for every request below, quick to build
        board = std::make_unique<CVirtualBoard>(options, SynthesizeFlight(params), [this] { return now; });
    }
    // Sends a command and returns everything the board has said a long while later.
    std::string Ask(const std::string& command, int64_t waitNs = 10000 * kMs)
    {
        board->Input(command);
        now += waitNs;
        return board->OutputText(1 << 22);
    }
};

CSimBoardOptions Unpaced(SimModel model)
{
    CSimBoardOptions o = SimDefaultOptions(model);
    o.Pacing = false;
    return o;
}

CSimBoardOptions Unpaced(SimModel model, int firmware)
{
    CSimBoardOptions o = Unpaced(model);
    o.FirmwareVersion = firmware;
    return o;
}

// CRC-16/USB written bit by bit from its definition: the polynomial 0x8005 reflected, start
// 0xFFFF, result inverted.
uint16_t ReferenceCrc16Usb(const std::string& bytes)
{
    uint16_t crc = 0xFFFF;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return static_cast<uint16_t>(~crc);
}

uint16_t BigEndian16(const std::string& s, size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) << 8 | static_cast<uint8_t>(s[at + 1]));
}

uint32_t BigEndian32(const std::string& s, size_t at)
{
    return static_cast<uint32_t>(BigEndian16(s, at)) << 16 | BigEndian16(s, at + 2);
}

} // namespace

TEST(VirtualBoardTest, AnswersVersionPerModelAndFirmware)
{
    struct Case {
        SimModel model;
        int firmware;
        const char* line;
    } cases[] = {
        {SimModel::Kappa, 211, "*VERSION: T-VEX Kappa 2.11\r\n"},
        {SimModel::Sigma, 350, "*VERSION: T-VEX Sigma 3.5\r\n"},
        {SimModel::Zeta, 415, "*VERSION: T-VEX Zeta 4.15\r\n"},
        {SimModel::Zeta, 402, "*VERSION: T-VEX Zeta 4.02\r\n"},
        {SimModel::Zeta, 400, "*VERSION: T-VEX Zeta 4.0\r\n"},
    };
    for (const Case& c : cases) {
        Bench b(Unpaced(c.model, c.firmware));
        // The host's wake-up bytes: noise and an empty line draw no answer of their own.
        EXPECT_EQ(b.Ask(std::string("\x00\xFF\xFF\r\nv\r\n", 8)), c.line) << c.firmware;
        EXPECT_EQ(CVirtualBoard::ParseVersion(CVirtualBoard::FormatVersion(c.firmware)), c.firmware);
    }
    CSimBoardOptions o = Unpaced(SimModel::Zeta);
    o.VersionReply = "*VERSION: T-VEX";
    Bench b(o);
    EXPECT_EQ(b.Ask("v\r\n"), "*VERSION: T-VEX\r\n");
}

TEST(VirtualBoardTest, BootloaderAnswersWithItsNameAndBootStartsTheApplication)
{
    const std::pair<SimBootloader, const char*> kinds[] = {
        {SimBootloader::Bootloader, "*VERSION: Bootloader"},
        {SimBootloader::BL, "*VERSION: BL"},
        {SimBootloader::TVEXboot, "*VERSION: TVEXboot"},
    };
    for (const auto& [kind, prefix] : kinds) {
        CSimBoardOptions o = Unpaced(SimModel::Zeta);
        o.Bootloader = kind;
        o.StartInBootloader = true;
        o.RestartMs = 50;
        Bench b(o);
        EXPECT_EQ(b.Ask("v\r\n").rfind(prefix, 0), 0u) << prefix;
        EXPECT_TRUE(b.board->InBootloader());
        // "*READY" comes only once the application has started.
        b.board->Input("boot\r\n");
        b.now += 49 * kMs;
        EXPECT_EQ(b.board->OutputText(), "");
        b.now += 2 * kMs;
        EXPECT_EQ(b.board->OutputText(), "*READY\r\n");
        EXPECT_FALSE(b.board->InBootloader());
        EXPECT_EQ(b.Ask("v\r\n"), "*VERSION: T-VEX Zeta 4.15\r\n");
    }
}

TEST(VirtualBoardTest, StuckBootloaderNeverReportsReady)
{
    CSimBoardOptions o = Unpaced(SimModel::Sigma);
    o.StuckInBootloader = true;
    Bench b(o);
    EXPECT_EQ(b.Ask("boot\r\n"), "");
    EXPECT_TRUE(b.board->InBootloader());
    EXPECT_EQ(b.Ask("v\r\n").rfind("*VERSION: BL", 0), 0u);
}

TEST(VirtualBoardTest, ResetRestartsIntoBootloaderAndDropsUnstoredSettings)
{
    Bench b(Unpaced(SimModel::Zeta));
    const CSimBoardConfig before = b.board->Configuration();
    EXPECT_EQ(b.Ask("c gps 1\r\n"), "");
    EXPECT_EQ(b.board->Configuration().Gps, 1);
    const std::string reply = b.Ask("reset\r\n");
    // The host reads the reset answer as at least 8 bytes within a second.
    EXPECT_GE(reply.size(), 8u);
    EXPECT_EQ(reply, "*MESSAGE: Reset\r\n*VERSION: TVEXboot 1.2\r\n");
    EXPECT_TRUE(b.board->InBootloader());
    EXPECT_EQ(b.Ask("\r\n"), "");
    EXPECT_EQ(b.Ask("boot\r\n"), "*READY\r\n");
    EXPECT_EQ(b.board->Configuration().Gps, before.Gps);
    // An application that is already running still confirms "boot".
    EXPECT_EQ(b.Ask("boot\r\n"), "*READY\r\n");
}

TEST(VirtualBoardTest, ConfigurationQueriesFollowTheFirmwareGates)
{
    const char* queries[] = {"c?", "c ign?", "c gps?", "c xmit?", "c chan?", "c pyro?", "c cal?", "c specs?"};
    struct Case {
        int firmware;
        const char* answered; // one letter per query: y answered, n refused
    } cases[] = {
        {211, "ynnnnnnn"}, {220, "yynnnnnn"}, {250, "yyynnnnn"}, {310, "yyyynnnn"},
        {350, "yyyyynnn"}, {400, "yny" "yyyyy"}, {415, "ynyyyyyy"},
    };
    for (const Case& c : cases) {
        Bench b(Unpaced(c.firmware >= 400 ? SimModel::Zeta : SimModel::Sigma, c.firmware));
        for (int i = 0; i < 8; ++i) {
            const std::string reply = b.Ask(std::string(queries[i]) + "\r\n");
            if (c.answered[i] == 'y') {
                // The answer repeats the query's keyword and carries numbers only.
                std::string head = std::string(queries[i]);
                head.pop_back();
                if (head == "c")
                    head = "c ";
                EXPECT_EQ(reply.rfind(head, 0), 0u) << c.firmware << " " << queries[i] << ": " << reply;
                EXPECT_EQ(reply.substr(reply.size() - 2), "\r\n");
            } else {
                EXPECT_EQ(reply, "*ERROR: unknown command\r\n") << c.firmware << " " << queries[i];
            }
        }
    }
}

TEST(VirtualBoardTest, MainLineDescribesTheRecordedFlight)
{
    CSimBoardOptions o = Unpaced(SimModel::Zeta);
    CSimFlightParams params;
    params.SampleRate = 500;
    params.ChannelMask = SIM_CH_ACC | SIM_CH_PRESS | SIM_CH_ADC0;
    Bench b(o, params);
    unsigned rate = 0, mask = 0, parameter = 0, main = 0, t0 = 9, t1 = 9, digital = 0, bw = 9, gs = 0, smart = 0, timed = 9;
    const std::string line = b.Ask("c?\r\n");
    ASSERT_EQ(std::sscanf(line.c_str(), "c %u %u %u %u %u %u %u %u %u %u %u", &rate, &mask, &parameter, &main, &t0,
                          &t1, &digital, &bw, &gs, &smart, &timed),
              11)
        << line;
    EXPECT_EQ(rate, 500u);
    EXPECT_EQ(mask, 0xC1u);
    EXPECT_EQ(parameter, 12u);
    EXPECT_EQ(digital, 1u);
    EXPECT_EQ(smart, 1u); // drogue and main
    EXPECT_EQ(timed, 0u);
    EXPECT_EQ(gs, 1u);
    // 200 m above the pad with the default pressure sensitivity of 5.295 mV/mbar: the
    // pressure drop times the sensitivity, at 204.8 counts per volt.
    EXPECT_NEAR(main, (1015.76 - 1015.76 * std::pow(1 - 200 / 44330.764, 5.255901983735086)) * 5.295 / 1000 * 204.8, 1.0);
}

TEST(VirtualBoardTest, StoredLinesReadBackByteForByteAndCommitOnStore)
{
    Bench b(Unpaced(SimModel::Zeta));
    const std::vector<std::string> lines = {
        "c 500 193 12 170 0 12 1 2 0 7 7\r\n",
        "c gps 1\r\n",
        "c xmit 4800 10 0\r\n",
        "c chan 5\r\n",
        "c pyro 1 500 3 0 1 2000 0 0 0 0 0 0 0 0 0 0 1 4294967295 0 0\r\n",
    };
    const std::vector<std::string> queries = {"c?\r\n", "c gps?\r\n", "c xmit?\r\n", "c chan?\r\n", "c pyro?\r\n"};
    for (const std::string& line : lines)
        EXPECT_EQ(b.Ask(line), "") << "a store command draws no answer: " << line;
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(b.Ask(queries[i]), lines[i]);
    EXPECT_EQ(b.board->CommitCount(), 0);

    EXPECT_EQ(b.Ask("c!\r\n"), "*MESSAGE: Storing configuration\r\n*MESSAGE: Finished\r\n");
    EXPECT_EQ(b.board->CommitCount(), 1);
    EXPECT_EQ(b.board->CommittedConfiguration().Main[0], 500);
    EXPECT_EQ(b.board->CommittedConfiguration().Chan, 5);

    // The older keyword form is taken as well; malformed lines are refused and change nothing.
    EXPECT_EQ(b.Ask("c tvex 100 192 12 170 0 0 1 0 1 1 0\r\n"), "");
    EXPECT_EQ(b.Ask("c?\r\n"), "c 100 192 12 170 0 0 1 0 1 1 0\r\n");
    EXPECT_EQ(b.Ask("c 100 192 12\r\n"), "*ERROR: bad parameters\r\n");
    EXPECT_EQ(b.Ask("c gps 2\r\n"), "*ERROR: bad parameters\r\n");
    EXPECT_EQ(b.Ask("c?\r\n"), "c 100 192 12 170 0 0 1 0 1 1 0\r\n");
}

TEST(VirtualBoardTest, StoreHandshakeFinishesAfterTheEepromWrite)
{
    CSimBoardOptions o = SimDefaultOptions(SimModel::Zeta); // paced at 19200
    o.StoreDelayMs = 30;
    o.ReplyLatencyMs = 1;
    Bench b(o);
    b.board->Input("c!\r\n");
    b.now += 25 * kMs;
    EXPECT_EQ(b.board->OutputText(), "*MESSAGE: Storing configuration\r\n");
    b.now += 100 * kMs;
    EXPECT_EQ(b.board->OutputText(), "*MESSAGE: Finished\r\n");
}

TEST(VirtualBoardTest, ConfigurationFaultsBreakTheStoreAsConfigured)
{
    {
        CSimBoardOptions o = Unpaced(SimModel::Zeta);
        o.BadReadback = true;
        Bench b(o);
        b.Ask("c 200 192 12 170 0 0 1 0 1 1 0\r\n");
        EXPECT_NE(b.Ask("c?\r\n"), "c 200 192 12 170 0 0 1 0 1 1 0\r\n");
    }
    {
        CSimBoardOptions o = Unpaced(SimModel::Zeta);
        o.ConfigKeyword = true;
        Bench b(o);
        b.Ask("c 200 192 12 170 0 0 1 0 1 1 0\r\n");
        EXPECT_EQ(b.Ask("c?\r\n"), "c tvex 200 192 12 170 0 0 1 0 1 1 0\r\n");
    }
    const std::pair<SimStoreFault, const char*> faults[] = {
        {SimStoreFault::NoStoring, "*MESSAGE: Busy\r\n"},
        {SimStoreFault::NoFinished, "*MESSAGE: Storing configuration\r\n"},
        {SimStoreFault::Silent, ""},
    };
    for (const auto& [fault, reply] : faults) {
        CSimBoardOptions o = Unpaced(SimModel::Zeta);
        o.StoreFault = fault;
        Bench b(o);
        EXPECT_EQ(b.Ask("c!\r\n"), reply);
        EXPECT_EQ(b.board->CommitCount(), 0);
    }
}

TEST(VirtualBoardTest, CalibrationQueryAndStore)
{
    Bench b(Unpaced(SimModel::Zeta));
    EXPECT_EQ(b.Ask("c cal?\r\n"), "c cal 5295 1436 38000 1000\r\n");
    EXPECT_EQ(b.Ask("c cal 5296 -1 38000 1000\r\n"), "");
    EXPECT_EQ(b.Ask("c cal?\r\n"), "c cal 5296 -1 38000 1000\r\n");
    // Kept over a reset: the board writes its calibration at once.
    b.Ask("reset\r\n");
    b.Ask("boot\r\n");
    EXPECT_EQ(b.Ask("c cal?\r\n"), "c cal 5296 -1 38000 1000\r\n");
    EXPECT_EQ(b.Ask("c specs?\r\n"), "c specs 2 1 1001\r\n");

    Bench kappa(Unpaced(SimModel::Kappa));
    EXPECT_EQ(kappa.Ask("c cal?\r\n"), "*ERROR: unknown command\r\n");
}

TEST(VirtualBoardTest, FlashInfoAndLengthDescribeThePages)
{
    Bench b(Unpaced(SimModel::Zeta));
    EXPECT_EQ(b.Ask("flash info\r\n"), "4096 256 8\r\n");
    // Acceleration and pressure in 10 bits each make 3 bytes a point, the digital byte one
    // more; the recording starts after the header page.
    const CSimFlight& f = b.board->Flight();
    const long long expected = 256 + static_cast<long long>(f.PointCount()) * 4;
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX\r\n", expected);
    EXPECT_EQ(b.Ask("flash length\r\n"), text);
    unsigned long long parsed = 0;
    ASSERT_EQ(std::sscanf(text + 2, "%llx", &parsed), 1);
    EXPECT_EQ(parsed, static_cast<unsigned long long>(expected));

    CSimBoardOptions o = Unpaced(SimModel::Zeta);
    o.FlashInfoReply = "garbage";
    o.FlashLengthReply = "-";
    Bench odd(o);
    EXPECT_EQ(odd.Ask("flash info\r\n"), "garbage\r\n");
    EXPECT_EQ(odd.Ask("flash length\r\n"), "-\r\n");

    Bench sigma(Unpaced(SimModel::Sigma));
    EXPECT_EQ(sigma.Ask("flash info\r\n"), "*ERROR: unknown command\r\n");
}

TEST(VirtualBoardTest, PerSecondDownloadCarriesPointsAndCrc16)
{
    EXPECT_EQ(ReferenceCrc16Usb("123456789"), 0xB4C8);
    Bench b(Unpaced(SimModel::Sigma, 350));
    const CSimFlight& f = b.board->Flight();
    ASSERT_EQ(f.SampleRate, 100);
    const int n = f.WordsPerPoint(); // acceleration, pressure, digital inputs
    ASSERT_EQ(n, 3);
    const int bytesPerPoint = 2 * n - 1;
    const int count = 1024 / bytesPerPoint;
    // Second 0, point 40: the absolute point number counts from the start of second 0.
    const int point = 40;
    const std::string reply = b.Ask("d " + std::to_string(point) + " " + std::to_string(count) + "\r\n");
    ASSERT_EQ(reply.size(), static_cast<size_t>(count * bytesPerPoint + 2));
    const std::string data = reply.substr(0, reply.size() - 2);
    EXPECT_EQ(BigEndian16(reply, data.size()), ReferenceCrc16Usb(data));

    const size_t firstWord = static_cast<size_t>(point - f.StartSecond * f.SampleRate) * n;
    for (int p = 0; p < count; ++p) {
        const unsigned char* q = reinterpret_cast<const unsigned char*>(data.data()) + p * bytesPerPoint;
        for (int w = 0; w < n - 1; ++w)
            EXPECT_EQ(q[2 * w] * 4 + (q[2 * w + 1] >> 6), f.Samples[firstWord + p * n + w]) << p << " " << w;
        EXPECT_EQ(q[2 * (n - 1)], f.Samples[firstWord + p * n + n - 1] & 0xFF);
    }

    // Past the recording the flash is erased: all 0xFF, with a good check.
    const std::string erased = b.Ask("d " + std::to_string(f.EndSecond() * f.SampleRate + 5) + " 10\r\n");
    ASSERT_EQ(erased.size(), 52u);
    EXPECT_EQ(erased.substr(0, 50), std::string(50, '\xFF'));
    EXPECT_EQ(BigEndian16(erased, 50), ReferenceCrc16Usb(std::string(50, '\xFF')));

    for (const char* bad : {"d 1\r\n", "d 9223372036854775807 1\r\n", "d 0 0\r\n", "d 0 99999999999\r\n", "d x 1\r\n"})
        EXPECT_EQ(b.Ask(bad), "*ERROR: bad parameters\r\n") << bad;
}

TEST(VirtualBoardTest, OldFirmwareSendsWholeSecondsWithByteSum)
{
    Bench b(Unpaced(SimModel::Kappa, 211));
    const CSimFlight& f = b.board->Flight();
    const int n = f.WordsPerPoint();
    const int bytesPerPoint = 2 * n - 1;
    const std::string reply = b.Ask("d -2\r\n");
    ASSERT_EQ(reply.size(), static_cast<size_t>(f.SampleRate * bytesPerPoint + 2));
    unsigned sum = 0;
    for (size_t i = 0; i + 2 < reply.size(); ++i)
        sum += static_cast<unsigned char>(reply[i]);
    EXPECT_EQ(BigEndian16(reply, reply.size() - 2), sum % 65536);
    // Second -2 is the start of flash: its first word is the flight's first.
    EXPECT_EQ(static_cast<unsigned char>(reply[0]) * 4 + (static_cast<unsigned char>(reply[1]) >> 6), f.Samples[0]);
}

TEST(VirtualBoardTest, PageDownloadDeliversMarkedPagesOfOneBitStream)
{
    CSimBoardOptions o = Unpaced(SimModel::Zeta);
    o.RecordingId = 0x2A5;
    o.StalePages = 3;
    Bench b(o);
    const CSimFlight& f = b.board->Flight();
    const int pageBytes = 264;
    // The host's first request with the default geometry.
    const std::string reply = b.Ask("dl 264 16896\r\n");
    ASSERT_EQ(reply.size(), 16896u);
    const long long lastPage = (f.PointCount() * 4 + 255) / 256; // pages 1..lastPage hold the flight
    std::string stream;
    for (int j = 0; j < std::min<int>(64, static_cast<int>(lastPage)); ++j) {
        const std::string page = reply.substr(static_cast<size_t>(j) * pageBytes, pageBytes);
        EXPECT_EQ(BigEndian32(page, 256), 0x12345678u) << j;
        EXPECT_EQ(BigEndian16(page, 260), 0x2A5) << j;
        stream += page.substr(0, 256);
    }
    ASSERT_GT(stream.size(), 1000u);
    // Unpack: two 10-bit counts most significant bit first, then to the byte boundary, then
    // the digital byte.
    size_t bit = 0;
    auto take = [&](int bits) {
        unsigned v = 0;
        for (int i = 0; i < bits; ++i, ++bit)
            v = (v << 1) | ((static_cast<unsigned char>(stream[bit / 8]) >> (7 - bit % 8)) & 1);
        return v;
    };
    for (int p = 0; p < 200; ++p) {
        EXPECT_EQ(take(10), f.Samples[p * 3 + 0]) << p;
        EXPECT_EQ(take(10), f.Samples[p * 3 + 1]) << p;
        bit = (bit + 7) / 8 * 8;
        EXPECT_EQ(take(8), f.Samples[p * 3 + 2] & 0xFFu) << p;
    }

    // Behind the recording: pages of an older one (marker, other id), then erased flash; "flash
    // length" reaches over the stale pages so that the host meets them.
    const std::string after = b.Ask("dl " + std::to_string((lastPage + 1) * pageBytes) + " " + std::to_string(4 * pageBytes) + "\r\n");
    ASSERT_EQ(after.size(), static_cast<size_t>(4 * pageBytes));
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(BigEndian32(after, j * pageBytes + 256), 0x12345678u);
        EXPECT_NE(BigEndian16(after, j * pageBytes + 260), 0x2A5);
    }
    EXPECT_EQ(BigEndian32(after, 3 * pageBytes + 256), 0xFFFFFFFFu);
    EXPECT_EQ(after.substr(3 * pageBytes), std::string(pageBytes, '\xFF'));

    // Beyond the chip it reads as erased; nonsense is refused.
    EXPECT_EQ(b.Ask("dl 99999999 4\r\n"), std::string(4, '\xFF'));
    EXPECT_EQ(b.Ask("dl -1 4\r\n"), "*ERROR: bad parameters\r\n");
    EXPECT_EQ(b.Ask("d 0 10\r\n"), "*ERROR: unknown command\r\n");
}

TEST(VirtualBoardTest, PacingDeliversTenBitsPerByteAtTheCurrentRate)
{
    CSimBoardOptions o = SimDefaultOptions(SimModel::Zeta);
    o.Baud = 19200;
    o.ReplyLatencyMs = 2;
    Bench b(o);
    const int64_t byteNs = 10LL * 1000000000 / 19200;
    b.board->Input("v\r\n"); // 27 bytes of answer
    b.now = 2 * kMs + byteNs - 1;
    EXPECT_EQ(b.board->OutputText(), "");
    EXPECT_EQ(b.board->NextOutputDelayNs(), 1);
    b.now = 2 * kMs + 10 * byteNs;
    EXPECT_EQ(b.board->OutputText(), "*VERSION: ");
    b.now = 2 * kMs + 27 * byteNs;
    EXPECT_EQ(b.board->OutputText(), "T-VEX Zeta 4.15\r\n");
    EXPECT_EQ(b.board->NextOutputDelayNs(), -1);

    // The board's own "baud" command switches its side at once, without an answer.
    b.now = 100 * kMs;
    EXPECT_EQ(b.Ask("baud 1000000\r", 0), "");
    EXPECT_EQ(b.board->Baud(), 1000000);
    b.board->Input("v\r\n");
    b.now += 2 * kMs + 27 * 10000;
    EXPECT_EQ(b.board->OutputText(), "*VERSION: T-VEX Zeta 4.15\r\n");

    // A rate the host sets (termios) re-times what is still on its way.
    b.board->SetBaud(9600);
    b.board->Input("v\r\n");
    b.now += 2 * kMs + 3 * 10 * 1000000000LL / 9600;
    EXPECT_EQ(b.board->OutputText(), "*VE");
    b.board->SetBaud(19200);
    b.now += 24 * byteNs;
    EXPECT_EQ(b.board->OutputText(), "RSION: T-VEX Zeta 4.15\r\n");
}

TEST(VirtualBoardTest, FaultsAreTheSameForTheSameSeed)
{
    auto run = [](uint64_t seed, bool dataOnly) {
        CSimBoardOptions o = Unpaced(SimModel::Sigma);
        o.FaultSeed = seed;
        o.CorruptProbability = 0.02;
        o.DropProbability = 0.01;
        o.FaultsOnDataOnly = dataOnly;
        Bench b(o);
        std::string all;
        for (int i = 0; i < 5; ++i)
            all += b.Ask("v\r\n") + "|" + b.Ask("d " + std::to_string(i * 100) + " 100\r\n") + "|";
        return all;
    };
    const std::string a = run(7, false);
    EXPECT_EQ(a, run(7, false));
    EXPECT_NE(a, run(8, false));

    CSimBoardOptions clean = Unpaced(SimModel::Sigma);
    Bench c(clean);
    std::string good;
    for (int i = 0; i < 5; ++i)
        good += c.Ask("v\r\n") + "|" + c.Ask("d " + std::to_string(i * 100) + " 100\r\n") + "|";
    EXPECT_NE(a, good);
    EXPECT_LT(a.size(), good.size()); // some bytes dropped

    // Data faults only: every version line arrives whole, the data does not.
    const std::string d = run(7, true);
    size_t from = 0;
    int versions = 0;
    while ((from = d.find("*VERSION: T-VEX Sigma 3.5\r\n", from)) != std::string::npos) {
        ++versions;
        ++from;
    }
    EXPECT_EQ(versions, 5);
    EXPECT_NE(d, good);
}

TEST(VirtualBoardTest, StallGarbageAndUnplug)
{
    {
        CSimBoardOptions o = Unpaced(SimModel::Zeta);
        o.StallMs = 500;
        o.StallAfterBytes = 10;
        o.ReplyLatencyMs = 0;
        Bench b(o);
        b.board->Input("v\r\n");
        EXPECT_EQ(b.board->OutputText(), "*VERSION: ");
        EXPECT_EQ(b.board->OutputText(), "");
        b.now += 499 * kMs;
        EXPECT_EQ(b.board->OutputText(), "");
        b.now += 1 * kMs;
        EXPECT_EQ(b.board->OutputText(), "T-VEX Zeta 4.15\r\n");
    }
    {
        CSimBoardOptions o = SimDefaultOptions(SimModel::Zeta);
        o.Garbage = true;
        Bench b(o);
        // The line never pauses: every read of 50 bytes finds data, 20 times over.
        for (int i = 0; i < 20; ++i) {
            b.now += 150 * kMs;
            EXPECT_EQ(b.board->OutputText(50).size(), 50u);
        }
    }
    {
        CSimBoardOptions o = Unpaced(SimModel::Zeta);
        o.UnplugAfterBytes = 30;
        o.UnplugForMs = 200;
        Bench b(o);
        std::vector<bool> events;
        b.board->SetPlugListener([&](bool plugged) { events.push_back(plugged); });
        EXPECT_EQ(b.Ask("v\r\n", kMs * 5), "*VERSION: T-VEX Zeta 4.15\r\n");
        EXPECT_EQ(b.Ask("v\r\n", kMs * 5), ""); // the line drops after 30 reply bytes
        EXPECT_FALSE(b.board->IsPlugged());
        EXPECT_EQ(b.Ask("v\r\n", kMs * 5), ""); // input is lost while unplugged
        b.now += 300 * kMs;
        EXPECT_EQ(b.Ask("v\r\n"), "*VERSION: T-VEX Zeta 4.15\r\n");
        EXPECT_EQ(events, (std::vector<bool>{false, true}));

        b.board->Unplug();
        EXPECT_EQ(b.Ask("v\r\n"), "");
        b.board->Replug();
        EXPECT_EQ(b.Ask("v\r\n"), "*VERSION: T-VEX Zeta 4.15\r\n");
    }
}

// A host that asks for far more than the line carries away (60 MiB at 57600 baud would stream
// for hours) finds the board refusing the work, and a closed port takes the queue with it.
TEST(VirtualBoardTest, RequestsBeyondTheQueueAreRefusedAndAClosedPortDropsTheQueue)
{
    Bench b(SimDefaultOptions(SimModel::Zeta));
    const std::string request = "dl 0 1048576\r\n";
    for (int i = 0; i < 60; ++i)
        b.board->Input(request);
    EXPECT_EQ(b.board->ReceivedLines().size(), 60u);
    // Hours later everything queued has arrived: a few MiB of data, then the refusals.
    b.now += 24LL * 3600 * 1000 * kMs;
    std::string all, part;
    while (!(part = b.board->OutputText(1 << 22)).empty())
        all += part;
    ASSERT_GE(all.size(), 1048576u);
    EXPECT_LT(all.size(), 8u << 20) << "the queue grew with every request";
    const std::string busy = "*ERROR: busy\r\n";
    const size_t data = all.size() - all.size() % 1048576;
    ASSERT_GT(all.size(), data);
    std::string refusals;
    while (refusals.size() < all.size() - data)
        refusals += busy;
    EXPECT_EQ(all.substr(data), refusals);
    EXPECT_EQ(data / 1048576 + (all.size() - data) / busy.size(), 60u) << "every request got data or a refusal";
    // With the queue gone the board answers again.
    EXPECT_EQ(b.Ask("v\r\n"), "*VERSION: T-VEX Zeta 4.15\r\n");

    // The host closes the port in the middle of a long download: the rest is lost, and the
    // next host is answered at once instead of after the old stream.
    b.board->Input(request);
    b.now += 50 * kMs;
    EXPECT_FALSE(b.board->OutputText(1 << 22).empty());
    b.board->DropOutput();
    EXPECT_EQ(b.board->NextOutputDelayNs(), -1);
    EXPECT_EQ(b.Ask("v\r\n", 20 * kMs), "*VERSION: T-VEX Zeta 4.15\r\n");
}

TEST(VirtualBoardTest, LineNoiseAndUnknownCommands)
{
    Bench b(Unpaced(SimModel::Zeta));
    std::vector<std::string> seen;
    b.board->SetLineListener([&](const std::string& line) { seen.push_back(line); });
    EXPECT_EQ(b.Ask("\x01v\x7f\r"), "*VERSION: T-VEX Zeta 4.15\r\n");
    EXPECT_EQ(b.Ask("hello\r\n"), "*ERROR: unknown command\r\n");
    EXPECT_EQ(b.Ask(std::string(1000, 'x') + "\r\nv\r\n"), "*VERSION: T-VEX Zeta 4.15\r\n");
    EXPECT_EQ(seen, (std::vector<std::string>{"v", "hello", "v"}));
    EXPECT_EQ(b.board->ReceivedLines(), seen);
}

// A whole download as the host plans it, written here from the host's rules: the flight comes
// back complete, and the planned end covers it.
TEST(VirtualBoardTest, WholeFlightComesBackThroughEitherProtocol)
{
    {
        Bench b(Unpaced(SimModel::Zeta));
        const CSimFlight& f = b.board->Flight();
        int pages = 0, size = 0, spare = 0;
        ASSERT_EQ(std::sscanf(b.Ask("flash info\r\n").c_str(), "%d %d %d", &pages, &size, &spare), 3);
        unsigned long long length = 0;
        ASSERT_EQ(std::sscanf(b.Ask("flash length\r\n").c_str() + 2, "%llx", &length), 1);
        const int perRequest = 17000 / (size + spare);
        const int end = std::min(static_cast<int>(length / size) + 1, pages - 1);
        std::string stream;
        for (int p = 1; p < end;) {
            const int n = std::min(perRequest, end - p);
            const std::string reply = b.Ask("dl " + std::to_string(p * (size + spare)) + " " +
                                            std::to_string(n * (size + spare)) + "\r\n");
            ASSERT_EQ(reply.size(), static_cast<size_t>(n * (size + spare)));
            for (int j = 0; j < n; ++j) {
                ASSERT_EQ(BigEndian32(reply, j * (size + spare) + size), 0x12345678u) << p + j;
                stream += reply.substr(static_cast<size_t>(j) * (size + spare), size);
            }
            p += n;
        }
        size_t bit = 0;
        auto take = [&](int bits) {
            unsigned v = 0;
            for (int i = 0; i < bits; ++i, ++bit)
                v = (v << 1) | ((static_cast<unsigned char>(stream[bit / 8]) >> (7 - bit % 8)) & 1);
            return static_cast<uint16_t>(v);
        };
        std::vector<uint16_t> words;
        while (words.size() < f.Samples.size() && bit + 32 <= stream.size() * 8) {
            words.push_back(take(10));
            words.push_back(take(10));
            bit = (bit + 7) / 8 * 8;
            words.push_back(take(8));
        }
        EXPECT_EQ(words, f.Samples);
    }
    for (int firmware : {211, 350}) {
        Bench b(Unpaced(firmware == 211 ? SimModel::Kappa : SimModel::Sigma, firmware));
        const CSimFlight& f = b.board->Flight();
        const int rate = f.SampleRate, bytesPerPoint = 5;
        std::vector<uint16_t> words;
        for (int second = -2; second < 1000; ++second) {
            std::string data;
            for (int got = 0; got < rate;) {
                const int count = firmware == 211 ? rate : std::min(1024 / bytesPerPoint, rate - got);
                const std::string request = firmware == 211
                                                ? "d " + std::to_string(second) + "\r\n"
                                                : "d " + std::to_string(second * rate + got) + " " + std::to_string(count) + "\r\n";
                const std::string reply = b.Ask(request);
                ASSERT_EQ(reply.size(), static_cast<size_t>(count * bytesPerPoint + 2));
                data += reply.substr(0, reply.size() - 2);
                got += count;
            }
            if (data == std::string(data.size(), '\xFF'))
                break;
            for (int p = 0; p < rate; ++p) {
                const unsigned char* q = reinterpret_cast<const unsigned char*>(data.data()) + p * bytesPerPoint;
                words.push_back(static_cast<uint16_t>(q[0] * 4 + (q[1] >> 6)));
                words.push_back(static_cast<uint16_t>(q[2] * 4 + (q[3] >> 6)));
                words.push_back(q[4]);
            }
        }
        EXPECT_EQ(words, f.Samples) << firmware;
    }
}
