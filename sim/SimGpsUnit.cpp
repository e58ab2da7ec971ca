/*
 * Simulates the GPS unit's side of the board link. At construction it writes a binary flight log
 * into an emulated flash and fills a 32-entry flight index. After that it serves the board's
 * command lines and framed requests. OnBoardCommand takes the lines and parses hex lines into
 * bytes, OnBytes gathers those bytes until a whole checked frame is there, and OnMessage answers
 * it through SendMessage, which can spoil each frame with faults. While pass-through is on, OnTime
 * sends the periodic payloads once a second, and NextWakeNs tells the line when the next one is
 * due. Everything sent is queued on the line with a delivery time.
 */
#include "sim/SimGpsUnit.h"
#include "sim/SimLine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace {
// Times on the line are nanoseconds: kMs is one millisecond, kSecond one second.
constexpr int64_t kMs = 1000000;
constexpr int64_t kSecond = 1000 * kMs;
// An index entry with this value names no flight; the index starts with all 32 entries empty and
// "gps erase" restores that.
constexpr uint32_t kEmpty = 0xFFFFFFFFu;
constexpr int kWeek = 700;            // a week in 2013, well inside the 10-bit week range
// Data bytes carried by each block reply (0xB8 -> 0x79).
constexpr size_t kBlock = 512;
constexpr double kPi = 3.14159265358979323846;

// WGS-84, the unit's own forward conversion.
void ToEcef(double latDeg, double lonDeg, double height, int& x, int& y, int& z)
{
    const double a = 6378137.0, e2 = 0.00669437999014;
    const double lat = latDeg * kPi / 180.0, lon = lonDeg * kPi / 180.0;
    // The prime vertical radius n grows from a at the equator. At latitude 0, longitude 0, height
    // 0 this gives x = 6378137, y = 0, z = 0, rounded to whole metres.
    const double n = a / std::sqrt(1.0 - e2 * std::sin(lat) * std::sin(lat));
    x = static_cast<int>(std::lround((n + height) * std::cos(lat) * std::cos(lon)));
    y = static_cast<int>(std::lround((n + height) * std::cos(lat) * std::sin(lon)));
    z = static_cast<int>(std::lround((n * (1.0 - e2) + height) * std::sin(lat)));
}

// Big-endian 16 bits: 0x1234 gives 0x12, 0x34. Negative deltas keep their two's complement low
// bits, so -1 gives 0xFF, 0xFF.
void Put16(std::vector<uint8_t>& out, int v)
{
    out.push_back(uint8_t((v >> 8) & 0xFF));
    out.push_back(uint8_t(v & 0xFF));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

// b0 and b1 of a fix record: type, fix type, speed.
void FixHeader(std::vector<uint8_t>& out, int type, int fixType, int speed)
{
    // Type sits in bits 5..7 and fix type in bits 3..4. The speed's top two bits go in bits 0..1
    // and its low eight in the next byte, so speed is 10 bits wide. Type 4, fix 2, speed 300 gives
    // 0x91, 0x2C.
    out.push_back(uint8_t((type << 5) | ((fixType & 3) << 3) | ((speed >> 8) & 3)));
    out.push_back(uint8_t(speed & 0xFF));
}

// Week and second of week in the 20 bits the full records carry them.
void PutWeekSecond(std::vector<uint8_t>& out, uint32_t week, uint32_t second)
{
    // The week takes 10 bits, then the second takes 20. Week 700 and second 36000 give 0xAF, 0x00,
    // 0x8C, 0xA0; any second of a week up to 604799 fits in 20 bits.
    out.push_back(uint8_t((week >> 2) & 0xFF));
    out.push_back(uint8_t(((week & 3) << 6) | ((second >> 16) & 0x0F)));
    out.push_back(uint8_t((second >> 8) & 0xFF));
    out.push_back(uint8_t(second & 0xFF));
}

bool Fits(int v, int bits)
{
    // True when v fits a signed field of that width: for 5 bits, -16..15.
    return v >= -(1 << (bits - 1)) && v < (1 << (bits - 1));
}

void AppendFix(std::vector<uint8_t>& log, const CSimGpsPoint& p, const CSimGpsPoint* previous, bool full)
{
    // Without a previous point all deltas are zero, and the first branch below writes a full
    // record.
    const int dx = previous ? p.X - previous->X : 0, dy = previous ? p.Y - previous->Y : 0,
              dz = previous ? p.Z - previous->Z : 0;
    const int dt = previous ? static_cast<int>(p.Second - previous->Second) : 0;
    // A full record (18 bytes, absolute position) is written in three cases: it starts a track,
    // the caller forces it, or the time step does not fit the 16-bit delta time.
    if (full || !previous || dt < 0 || dt > 0xFFFF) {
        FixHeader(log, 4, p.FixType, p.Speed);
        PutWeekSecond(log, p.Week, p.Second);
        Put32(log, static_cast<uint32_t>(p.X));
        Put32(log, static_cast<uint32_t>(p.Y));
        Put32(log, static_cast<uint32_t>(p.Z));
    } else if (Fits(dx, 5) && Fits(dy, 5) && Fits(dz, 5)) {
        // Type 6, 6 bytes, three 5-bit deltas. dx fills bits 0..4 of the last byte and dy's low
        // three bits its top. dy's high two bits go in bits 0..1 of the first byte and dz in bits
        // 2..6. For example, dx = -1 packs as 0x1F.
        FixHeader(log, 6, p.FixType, p.Speed);
        Put16(log, dt);
        log.push_back(uint8_t(((dy >> 3) & 3) | ((dz & 0x1F) << 2)));
        log.push_back(uint8_t((dx & 0x1F) | ((dy & 7) << 5)));
    } else if (Fits(dx, 10) && Fits(dy, 10) && Fits(dz, 10)) {
        // Type 0, 8 bytes, 10-bit deltas. The high two bits of dx and dy go in the first and third
        // bytes. dz is split into six bits in the first byte and four in the third.
        FixHeader(log, 0, p.FixType, p.Speed);
        Put16(log, dt);
        log.push_back(uint8_t(((dz & 0x3F) << 2) | ((dx >> 8) & 3)));
        log.push_back(uint8_t(dx & 0xFF));
        log.push_back(uint8_t((((dz >> 6) & 0x0F) << 2) | ((dy >> 8) & 3)));
        log.push_back(uint8_t(dy & 0xFF));
    } else if (Fits(dx, 16) && Fits(dy, 16) && Fits(dz, 16)) {
        // Type 2, 10 bytes: plain 16-bit deltas.
        FixHeader(log, 2, p.FixType, p.Speed);
        Put16(log, dt);
        Put16(log, dx);
        Put16(log, dy);
        Put16(log, dz);
    } else {
        // When any delta needs more than 16 bits, the call repeats with full set and takes the
        // first branch, so the recursion ends after one step.
        AppendFix(log, p, previous, true);
    }
}

// Height above the pad along the flight's phases (seconds from the start of second 0).
struct Profile {
    double Launch, Apogee, Main, Landing, Height, MainHeight;

    double At(double t) const
    {
        // Height is zero on the pad and after landing. It climbs along a quarter sine to Height at
        // Apogee, runs straight to MainHeight at Main, then straight down to zero at Landing. With
        // the default profile, At(4.5) = 400 * sin(pi/4), about 283 m, and At(20) = 400 - 200 *
        // 11/31, about 329 m.
        if (t < Launch || t >= Landing)
            return 0.0;
        if (t < Apogee)
            return Height * std::sin(kPi / 2 * (t - Launch) / (Apogee - Launch));
        if (t < Main)
            return Height + (MainHeight - Height) * (t - Apogee) / (Main - Apogee);
        return MainHeight * (1.0 - (t - Main) / (Landing - Main));
    }
    int Phase(double t) const
    {
        // Phase 0 before launch, 1 climbing, 2 until Main, and 3 from Main on, including after
        // landing; it becomes GPIO bits 0..1.
        if (t < Launch)
            return 0;
        if (t < Apogee)
            return 1;
        if (t < Main)
            return 2;
        return 3;
    }
};
} // namespace

CSimGpsUnit::CSimGpsUnit(const CSimGpsOptions& options, const CSimFlight& flight, uint64_t seed)
    : m_Options(options), m_Faults(options.FaultSeed), m_Index(32, kEmpty)
{
    // Clamping the base keeps the room left for the log in BuildLog from going negative.
    m_Options.LogBase = std::min(m_Options.LogBase, m_Options.FlashEnd);
    // Erased flash reads 0xFF, and so does every address the log does not reach.
    m_Flash.assign(m_Options.FlashEnd, 0xFF);
    BuildLog(flight, seed);
}

void CSimGpsUnit::BuildLog(const CSimFlight& flight, uint64_t seed)
{
    CSimRandom random(seed * 7919 + 17);
    // The launch site comes from the seed alone, so a given seed always places the log at the same
    // site.
    const double lat0 = 47.2 + random.Uniform(0.0, 0.6), lon0 = 8.3 + random.Uniform(0.0, 0.6);
    const double ground = flight.GroundAltitude + 48.0; // the ellipsoid lies below sea level here
    // Used when the flight gives no usable sample points: launch at 0 s, apogee of 400 m at 9 s,
    // main at 40 s and 200 m, landing at 60 s.
    Profile profile{0.0, 9.0, 40.0, 60.0, 400.0, 200.0};
    // Sample indices become seconds. A missing main or landing point is placed 20 s after the
    // phase before it, and the apogee height is at least 10 m.
    if (flight.SampleRate > 0 && flight.LaunchPoint >= 0 && flight.ApogeePoint > flight.LaunchPoint) {
        const double rate = flight.SampleRate;
        profile.Launch = flight.LaunchPoint / rate;
        profile.Apogee = flight.ApogeePoint / rate;
        profile.Main = flight.MainPoint > flight.ApogeePoint ? flight.MainPoint / rate : profile.Apogee + 20.0;
        profile.Landing = flight.LandingPoint > flight.MainPoint ? flight.LandingPoint / rate : profile.Main + 20.0;
        profile.Height = std::max(flight.ApogeeAltitude, 10.0);
        profile.MainHeight = std::min(profile.Height, 200.0);
    }
    // Logged seconds run from PadSeconds before launch to AfterSeconds after landing. With the
    // default profile and options that is -6 to 65, or 72 points a flight.
    const int first = static_cast<int>(std::floor(profile.Launch)) - std::max(m_Options.PadSeconds, 0);
    const int last = static_cast<int>(std::ceil(profile.Landing)) + std::max(m_Options.AfterSeconds, 0);

    std::vector<uint8_t> log;
    // At most 32 flights, one per index entry.
    const int flights = std::clamp(m_Options.Flights, 0, 32);
    for (int f = 0; f < flights; ++f) {
        const size_t start = log.size();
        // Each index entry is the byte offset of its flight's first record from the log base.
        m_Index[static_cast<size_t>(f)] = static_cast<uint32_t>(start);
        // Each flight starts two hours after the one before, counting from second 36000 of the
        // week.
        const uint32_t startSecond = 36000u + static_cast<uint32_t>(f) * 7200u;
        const CSimGpsPoint* previous = nullptr;
        // previous points at this copy rather than into m_Track, because push_back may move
        // m_Track's elements.
        CSimGpsPoint last_point;
        int previousGpio = -1;
        uint32_t gpioSecond = 0;
        for (int t = first, i = 0; t <= last; ++t, ++i) {
            const double ts = t;
            // Drift is the seconds since launch: zero before launch and frozen at landing. The
            // rocket drifts 4 m east and 1.5 m north each second, and each flight lies 30 m
            // further north than the one before.
            const double drift = std::max(0.0, std::min(ts, profile.Landing) - profile.Launch);
            const double east = 4.0 * drift, north = 1.5 * drift + f * 30.0;
            // Metres become degrees at about 111320 m per degree of latitude; a degree of
            // longitude is that times cos(latitude).
            const double lat = lat0 + north / 111320.0;
            const double lon = lon0 + east / (111320.0 * std::cos(lat0 * kPi / 180.0));
            CSimGpsPoint p;
            p.Flight = f;
            p.Week = kWeek;
            // i counts logged points. Points 0 and 1 carry no fix and point 2 has fix type 1. The
            // rest have type 2, except type 3 at i = 5, 15, 25 and so on.
            p.Second = startSecond + static_cast<uint32_t>(i);
            ToEcef(lat, lon, ground + profile.At(ts), p.X, p.Y, p.Z);
            // The receiver needs a few seconds on the pad to find itself: no fix, then 2D.
            p.FixType = i < 2 ? 0 : i == 2 ? 1 : (i % 10 == 5 ? 3 : 2);
            // Vertical speed is the height change over the second around ts. Horizontal speed is
            // the drift, about 4.27 m/s, and only while airborne. Their hypotenuse in m/s times
            // 3.6 gives km/h, capped at 1023 to fit the 10-bit speed.
            const double vv = profile.At(ts + 0.5) - profile.At(ts - 0.5);
            const double vh = drift > 0.0 && ts < profile.Landing ? std::hypot(4.0, 1.5) : 0.0;
            p.Speed = std::min(1023, static_cast<int>(std::lround(3.6 * std::hypot(vv, vh))));
            // Bit 8 is set, and the phase goes in bits 0..1.
            p.Gpio = 0x100 | profile.Phase(ts);

            if (i == 0) {
                // Each flight opens with a type 5 record: the 12-bit GPIO plus the full week and
                // second. It is the base for the time deltas of the type 3 records.
                log.push_back(uint8_t((5 << 5) | ((p.Gpio >> 8) & 0x0F)));
                log.push_back(uint8_t(p.Gpio & 0xFF));
                PutWeekSecond(log, p.Week, p.Second);
                gpioSecond = p.Second;
                previousGpio = p.Gpio;
            }
            // A full fix record comes every 30 points, so the absolute position is written again
            // at i = 0, 30, 60.
            AppendFix(log, p, previous, i % 30 == 0);
            if (p.Gpio != previousGpio) {
                // Type 3 holds the new GPIO and the seconds since the last GPIO record. It follows
                // the fix of the second in which the phase changed.
                log.push_back(uint8_t((3 << 5) | ((p.Gpio >> 8) & 0x0F)));
                log.push_back(uint8_t(p.Gpio & 0xFF));
                Put16(log, static_cast<int>(p.Second - gpioSecond));
                gpioSecond = p.Second;
                previousGpio = p.Gpio;
            }
            // Filler the logger writes now and then: an escape of 4 bytes and an empty record.
            if (i == 3) {
                log.insert(log.end(), {0x20, 0x02, 0x00, 0x00});
                log.insert(log.end(), {0xE0, 0x00});
            }
            // m_Track keeps every point of every flight, and TrackText prints them.
            m_Track.push_back(p);
            last_point = p;
            previous = &last_point;
        }
    }
    // Both faults write the index entry after the last flight, so with 32 flights neither applies;
    // when both are set, WrappingIndex wins.
    if (m_Options.BadIndex && flights < 32)
        m_Index[static_cast<size_t>(flights)] = static_cast<uint32_t>(log.size() + 4096);
    // The flash address is 32 bits wide: log base + this entry wraps round to address 0x100.
    if (m_Options.WrappingIndex && flights < 32)
        m_Index[static_cast<size_t>(flights)] = 0u - m_Options.LogBase + 0x100u;
    // A log too long for the flash area is cut at its end.
    const size_t room = m_Flash.size() - m_Options.LogBase;
    log.resize(std::min(log.size(), room));
    std::copy(log.begin(), log.end(), m_Flash.begin() + m_Options.LogBase);
    m_LogFill = static_cast<uint32_t>(log.size());
    // A fill level of its own: only what the status reply says changes, for capacity checks.
    if (m_Options.LogUsed >= 0)
        m_LogFill = static_cast<uint32_t>(m_Options.LogUsed);
}

void CSimGpsUnit::Note(CSimLine& line, const std::string& item)
{
    line.Record("gps", item);
    if (m_Options.ReceivedFile.empty())
        return;
    // The file is opened in append mode for each item, so items from earlier runs stay ahead of
    // these.
    std::ofstream out(m_Options.ReceivedFile, std::ios::app | std::ios::binary);
    out << item << '\n';
}

std::string CSimGpsUnit::TrackText() const
{
    std::string text;
    char line[160];
    for (const CSimGpsPoint& p : m_Track) {
        // One point per line, with fields in the order the header gives.
        std::snprintf(line, sizeof line, "%d %u %u %d %d %d %d %d %d\n", p.Flight, p.Week, p.Second, p.X, p.Y, p.Z,
                      p.FixType, p.Speed, p.Gpio);
        text += line;
    }
    return text;
}

bool CSimGpsUnit::OnBoardCommand(CSimLine& line, const std::string& command, int64_t now)
{
    // Replies leave ReplyLatencyMs after the command.
    const int64_t reply = now + m_Options.ReplyLatencyMs * kMs;
    if (command == "gps on") {
        // Pass-through starts with an empty frame buffer, and the first periodic second is set one
        // second after now.
        m_PassThrough = true;
        m_Input.clear();
        m_NextPeriodic = now + kSecond;
        return true;
    }
    if (command == "gps off") {
        m_PassThrough = false;
        // Half-gathered bytes are dropped, so a frame cut off by "gps off" never completes later.
        m_Input.clear();
        return true;
    }
    // The index answer is the 32 entries as 128 raw big-endian bytes, sent without a frame and
    // without the frame faults.
    if (command == "gps index") {
        std::vector<uint8_t> bytes;
        for (uint32_t entry : m_Index)
            Put32(bytes, entry);
        line.Send(bytes.data(), bytes.size(), reply, true);
        return true;
    }
    if (command == "gps erase") {
        Note(line, command);
        // Only the index is cleared; the log flash and its fill level stay.
        std::fill(m_Index.begin(), m_Index.end(), kEmpty);
        return true;
    }
    // Any other line must be "gps " plus an even number of hex digits, at least one byte;
    // otherwise false leaves the line to the board.
    if (command.size() < 6 || command.compare(0, 4, "gps ") != 0 || (command.size() - 4) % 2 != 0)
        return false;
    std::vector<uint8_t> bytes;
    for (size_t i = 4; i + 1 < command.size(); i += 2) {
        auto nibble = [](char c) {
            // Hex digits may be either case: "gps a0A2" gives 0xA0, 0xA2. One bad digit rejects
            // the whole line.
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        };
        const int hi = nibble(command[i]), lo = nibble(command[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes.push_back(uint8_t(hi * 16 + lo));
    }
    // Without pass-through the bytes are parsed and dropped, yet the line still counts as taken.
    if (m_PassThrough)
        OnBytes(line, bytes, now);
    return true;
}

void CSimGpsUnit::OnBytes(CSimLine& line, const std::vector<uint8_t>& bytes, int64_t now)
{
    m_Input.insert(m_Input.end(), bytes.begin(), bytes.end());
    for (;;) {
        size_t start = 0;
        // Skips to the first start marker 0xA0 0xA2. The loop stops one byte short, so a trailing
        // 0xA0 stays for the next input.
        while (start + 1 < m_Input.size() && !(m_Input[start] == 0xA0 && m_Input[start + 1] == 0xA2))
            ++start;
        m_Input.erase(m_Input.begin(), m_Input.begin() + static_cast<std::ptrdiff_t>(start));
        if (m_Input.size() < 4)
            return;
        // A frame is two marker bytes, a 16-bit big-endian length, the payload, a 15-bit checksum
        // and 0xB0 0xB3, which makes length + 8 bytes in all.
        const size_t length = (size_t{m_Input[2]} << 8) | m_Input[3];
        // A length this large means a false start marker: drop one byte and search again.
        if (length > 1023) {
            m_Input.erase(m_Input.begin());
            continue;
        }
        if (m_Input.size() < length + 8)
            return;
        unsigned sum = 0;
        for (size_t i = 0; i < length; ++i)
            sum += m_Input[4 + i];
        // The checksum is the payload sum kept to 15 bits, so a payload of only 0xBB needs 0x00,
        // 0xBB.
        sum &= 0x7FFF;
        const bool good = m_Input[4 + length] == (sum >> 8) && m_Input[5 + length] == (sum & 0xFF) &&
                          m_Input[6 + length] == 0xB0 && m_Input[7 + length] == 0xB3;
        if (!good) {
            // A bad checksum or end marker costs only one byte, so a real frame that starts inside
            // the bad one is still found.
            m_Input.erase(m_Input.begin());
            continue;
        }
        std::vector<uint8_t> payload(m_Input.begin() + 4, m_Input.begin() + 4 + static_cast<std::ptrdiff_t>(length));
        m_Input.erase(m_Input.begin(), m_Input.begin() + static_cast<std::ptrdiff_t>(length + 8));
        // An empty payload still forms a whole frame, but it names no message, so it is discarded.
        if (!payload.empty())
            OnMessage(line, payload, now);
    }
}

void CSimGpsUnit::OnMessage(CSimLine& line, const std::vector<uint8_t>& payload, int64_t now)
{
    char text[32];
    // The item is "message", the first byte, a space, then the rest in one run. Payload B8 00 01
    // 00 00 gives "message b8 00010000".
    std::snprintf(text, sizeof text, "message %02x", payload[0]);
    std::string item = text;
    for (size_t i = 1; i < payload.size(); ++i) {
        std::snprintf(text, sizeof text, "%s%02x", i == 1 ? " " : "", payload[i]);
        item += text;
    }
    Note(line, item);
    const int64_t at = now + m_Options.ReplyLatencyMs * kMs;
    switch (payload[0]) {
    case 0xBB: { // log status
        // The status reply is 0x7C, the two sectors and four zero bytes, then flash end, log base
        // and fill level as 32-bit big-endian values: 19 bytes in all.
        std::vector<uint8_t> reply = {0x7C, uint8_t(m_Options.FirstSector), uint8_t(m_Options.LastSector), 0, 0, 0, 0};
        Put32(reply, m_Options.FlashEnd);
        Put32(reply, m_Options.LogBase);
        Put32(reply, m_LogFill);
        SendMessage(line, reply, at);
        break;
    }
    case 0xB8: { // read 512 bytes of the log flash
        if (payload.size() < 5)
            break;
        // The address is an absolute flash address, big-endian in bytes 1..4.
        uint32_t address = (uint32_t(payload[1]) << 24) | (uint32_t(payload[2]) << 16) | (uint32_t(payload[3]) << 8) | payload[4];
        // Counts every block request long enough to read, so LateBlock 0 means the first reply.
        const int n = m_BlockReplies++;
        if (m_Faults.Chance(m_Options.WrongAddress))
            address += kBlock;
        std::vector<uint8_t> reply = {0x79};
        Put32(reply, address);
        for (size_t i = 0; i < kBlock; ++i) {
            // Widened to 64 bits so an address near 4 GiB does not wrap to the flash start; bytes
            // past the flash read 0xFF.
            const uint64_t a = uint64_t{address} + i;
            reply.push_back(a < m_Flash.size() ? m_Flash[static_cast<size_t>(a)] : 0xFF);
        }
        SendMessage(line, reply, n == m_Options.LateBlock ? at + 3500 * kMs : at);
        break;
    }
    case 0xB6: { // erase one sector of 64 KiB; the index is the board's and stays
        if (payload.size() < 2)
            break;
        // Sector n starts at n * 64 KiB. The last sector is cut at the flash end, and a sector
        // wholly beyond it is not erased but is still confirmed.
        const size_t from = size_t{payload[1]} << 16;
        if (from < m_Flash.size())
            std::fill(m_Flash.begin() + static_cast<std::ptrdiff_t>(from),
                      m_Flash.begin() + static_cast<std::ptrdiff_t>(std::min(m_Flash.size(), from + 0x10000)), 0xFF);
        // Erasing the sector the status reply names last sets the fill level to zero.
        if (payload[1] == m_Options.LastSector)
            m_LogFill = 0;
        if (!m_Options.EraseSilent)
            SendMessage(line, {0x7B, payload[1]}, at);
        break;
    }
    case 0x80: // initialise data source: the receiver restarts; nothing is answered
    default:
        break;
    }
}

void CSimGpsUnit::SendMessage(CSimLine& line, const std::vector<uint8_t>& payload, int64_t at, bool faults)
{
    if (m_Options.Silent)
        return;
    // Uses the same frame layout OnBytes reads, with the length kept to 16 bits.
    std::vector<uint8_t> frame = {0xA0, 0xA2, uint8_t(payload.size() >> 8), uint8_t(payload.size() & 0xFF)};
    frame.insert(frame.end(), payload.begin(), payload.end());
    unsigned sum = 0;
    for (uint8_t b : payload)
        sum += b;
    sum &= 0x7FFF;
    frame.insert(frame.end(), {uint8_t(sum >> 8), uint8_t(sum & 0xFF), 0xB0, 0xB3});
    // Faults are drawn in a fixed order from m_Faults, so one FaultSeed repeats the same faults
    // for the same replies; several faults can hit one frame.
    if (faults) {
        if (m_Faults.Chance(m_Options.BadChecksum))
            frame[payload.size() + 5] ^= 0x01;
        if (m_Faults.Chance(m_Options.CorruptFrames)) {
            const size_t i = static_cast<size_t>(m_Faults.Next() % frame.size());
            // XOR with 1..255 always changes the byte; markers and length can be hit as well.
            frame[i] = static_cast<uint8_t>(frame[i] ^ (1 + m_Faults.Next() % 255));
        }
        if (m_Faults.Chance(m_Options.DropBytes))
            frame.erase(frame.begin() + static_cast<std::ptrdiff_t>(m_Faults.Next() % frame.size()));
    }
    line.Send(frame.data(), frame.size(), at, true);
}

void CSimGpsUnit::OnTime(CSimLine& line, int64_t now)
{
    // Nothing happens until "gps on" has set the first periodic time and a source has been given.
    if (!m_PassThrough || !m_Periodic || m_NextPeriodic < 0)
        return;
    // Catches up every second missed since the last call, stamping each payload with its own
    // scheduled second. Periodic frames are sent without the reply faults.
    while (now >= m_NextPeriodic) {
        for (const std::vector<uint8_t>& payload : m_Periodic(m_NextPeriodic))
            if (!payload.empty())
                SendMessage(line, payload, m_NextPeriodic, false);
        m_NextPeriodic += kSecond;
    }
}

int64_t CSimGpsUnit::NextWakeNs() const
{
    // -1 tells the line that no wake-up is needed.
    return m_PassThrough && m_Periodic ? m_NextPeriodic : -1;
}
