/*
 * Holds a board's settings and converts them to and from the text lines exchanged with the board.
 * The Parse methods each read one reply line ("c", "c ign", "c gps", "c xmit", "c chan", "c pyro")
 * and the Format methods write the matching line into a caller's buffer. A failed parse leaves the
 * fields that line carries cleared rather than half-filled. ChannelCount counts the active
 * channels plus the digital inputs and is kept in step by SetChannel and SetDigitalInputs, which
 * FlashCapacitySeconds relies on. Expansion igniters are a whole-second view of the Igniter
 * entries from index 2 on.
 */
#include "config/BoardConfig.h"

#include "config/LineScan.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
constexpr double kReferencePressure = 1015.76;  // mbar
constexpr double kHeightScale = 44330.764;      // m

// Writes text into buffer only when it fits whole with its terminator.
bool Emit(char* buffer, size_t size, size_t minimum, const char* text)
{
    if (buffer == nullptr || size < minimum)
        return false;
    size_t length = std::strlen(text);
    if (length + 1 > size)
        return false;
    std::memcpy(buffer, text, length + 1);
    return true;
}

bool StartsWith(const char* line, const char* prefix)
{
    return line != nullptr && std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}
} // namespace

// With all false, the igniter, transmitter and GPS settings are kept, since ParseMain does not
// refill them.
void CBoardConfig::Clear(bool all)
{
    SampleRate = 0;
    for (int32_t& on : ChannelOn)
        on = 0;
    BoardParameter = 0;
    MainPressure = 0;
    TimerDelay[0] = TimerDelay[1] = 0;
    LogDigitalInputs = 0;
    BreakWire = 0;
    GSwitch = 0;
    SmartDrogue = SmartMain = 0;
    TimedDrogue = TimedMain = 0;
    // ChannelCount goes to zero together with every channel and the digital input, which keeps it
    // equal to their count.
    ChannelCount = 0;
    if (all) {
        for (IgniterSetting& ign : Igniter)
            ign = IgniterSetting{};
        XmitEnabled = 0;
        XmitBaud = 4800;
        XmitChannel = 0;
        GpsEnabled = 0;
    }
}

void CBoardConfig::SetChannel(int i, bool on)
{
    // Returning when nothing changes keeps a channel from being counted twice, and indexes outside
    // 0..7 are ignored.
    if (i < 0 || i >= 8 || (ChannelOn[i] != 0) == on)
        return;
    ChannelOn[i] = on;
    ChannelCount += on ? 1 : -1;
}

void CBoardConfig::SetDigitalInputs(bool on)
{
    if ((LogDigitalInputs != 0) == on)
        return;
    LogDigitalInputs = on;
    ChannelCount += on ? 1 : -1;
}

int CBoardConfig::GetChannelMask() const
{
    // Bit i is set for each active channel: with channels 0 and 2 on the mask is 5.
    int mask = 0;
    for (int i = 0; i < 8; ++i)
        if (ChannelOn[i])
            mask |= 1 << i;
    return mask;
}

CBoardConfig::IgniterSetting CBoardConfig::GetIgniter(int i) const
{
    if (i < 0 || i >= IgniterCount)
        return {};
    return Igniter[i];
}

void CBoardConfig::SetIgniter(int i, int32_t mode, uint32_t delay)
{
    if (i < 0 || i >= IgniterCount)
        return;
    Igniter[i].Mode = mode;
    Igniter[i].Delay = delay;
}

int CBoardConfig::GetExpansionIgniter(int k) const
{
    if (k < 0 || k >= ExpansionIgniterCount)
        return NotSet;
    // Expansion igniter k is Igniter[k + 2]. A mode of 0 reads as NotSet; otherwise the stored
    // delay is divided by 1000 and truncated, so 2500 gives 2.
    const IgniterSetting& ign = Igniter[k + 2];
    if (ign.Mode == 0)
        return NotSet;
    return static_cast<int>(ign.Delay / 1000);
}

void CBoardConfig::SetExpansionIgniter(int k, int seconds)
{
    if (k < 0 || k >= ExpansionIgniterCount)
        return;
    IgniterSetting& ign = Igniter[k + 2];
    if (seconds == NotSet) {
        ign = IgniterSetting{};
    } else {
        // Any other value turns the igniter on with mode 1 and stores the seconds times 1000.
        ign.Mode = 1;
        ign.Delay = static_cast<uint32_t>(seconds) * 1000u;
    }
}

void CBoardConfig::ClearExpansionIgniters()
{
    for (int i = 2; i < IgniterCount; ++i)
        Igniter[i] = IgniterSetting{};
}

double CBoardConfig::GetMainAltitude(double sensitivity, double offset) const
{
    // The pressure formula below divides by the sensitivity, so a sensitivity of 0 returns 0.
    if (sensitivity == 0.0)
        return 0.0;
    // The stored count becomes volts, and those volts are subtracted from the volts the reference
    // pressure would give, which yields a pressure. The pressure then becomes a height through the
    // power law below.
    double volts = MainPressure * 0.0048828125;
    double pressure = ((kReferencePressure - offset) * sensitivity / 1000.0 - volts) * 1000.0 / sensitivity + offset;
    double altitude = kHeightScale * (1.0 - std::pow(pressure / kReferencePressure, 0.1902623));
    // A pressure at or below zero has no altitude; show the ground rather than NaN.
    return std::isfinite(altitude) ? altitude : 0.0;
}

void CBoardConfig::SetMainAltitude(double metres, double sensitivity, double offset)
{
    // Inverts GetMainAltitude: its exponent is the reciprocal of 0.1902623 and 204.8 is the
    // reciprocal of 0.0048828125, so a height set here reads back close to itself, up to rounding
    // to whole counts.
    double pressure = kReferencePressure * std::pow(1.0 - metres / kHeightScale, 5.255901983735086);
    double volts = (kReferencePressure - offset) * sensitivity / 1000.0 - (pressure - offset) * sensitivity / 1000.0;
    double counts = std::trunc(volts * 204.8 + 0.5);
    // The field is 16 bits wide; keep out-of-range altitudes at its ends instead of wrapping.
    if (!(counts > 0.0))
        counts = 0.0;
    if (counts > 65535.0)
        counts = 65535.0;
    MainPressure = static_cast<uint16_t>(counts);
}

int CBoardConfig::FlashCapacitySeconds(int version, long flashBytes) const
{
    const long rate = SampleRate;
    const long words = ChannelCount;
    const long digital = LogDigitalInputs ? 1 : 0;
    if (flashBytes <= 0)
        return 0;
    // Before version 400 each word takes 2 bytes per sample and the digital inputs one byte less.
    // For example, 100 samples a second with 4 channels and digital inputs (ChannelCount 5) take
    // 100 × 9 = 900 bytes a second, so 60000 bytes last 66 seconds.
    if (version < 400) {
        long bytesPerSecond = rate * (2 * words - digital);
        if (bytesPerSecond <= 0)
            return 0;
        return static_cast<int>(flashBytes / bytesPerSecond);
    }
    // From version 400 each word takes 10 bits and the digital inputs 8, rounded up to whole bytes
    // per point: (50 − 2 + 7) / 8 = 6. So 60000 bytes hold 10000 points, which is 100 seconds at
    // 100 a second, with a partial last second counted whole.
    long bytesPerPoint = (10 * words - 2 * digital + 7) / 8;
    if (bytesPerPoint <= 0 || rate <= 0)
        return 0;
    long points = flashBytes / bytesPerPoint;
    return static_cast<int>((points + rate - 1) / rate);
}

// Both flags give 1, the first alone 3, the second alone 7, and neither 0.
int CBoardConfig::EncodeFlags(bool first, bool second)
{
    if (first && second)
        return 1;
    if (first)
        return 3;
    if (second)
        return 7;
    return 0;
}

void CBoardConfig::DecodeFlags(int code, bool& first, bool& second)
{
    // Reads back what EncodeFlags writes: 1 gives both flags, 3 the first only, 7 the second only
    // and 0 neither. Only the low three bits count.
    first = (code & 7) == 3 || (code & 3) == 1;
    second = (code & 7) == 7 || (code & 3) == 1;
}

bool CBoardConfig::ParseMain(const char* line, bool all)
{
    Clear(all);
    if (line == nullptr || line[0] != 'c' || line[1] != ' ')
        return false;
    // Older firmware answers "c " and the numbers without the keyword.
    std::string text = line;
    // A line such as "c 100 3 ..." becomes "c tvex 100 3 ...", because substr(1) keeps the space
    // after 'c'. For a bare "c ", text[2] is the string's terminator.
    if (std::isdigit(static_cast<unsigned char>(text[2])))
        text = "c tvex" + text.substr(1);
    int64_t v[11];
    if (ScanLine(text.c_str(), "c tvex %d %d %d %d %d %d %d %d %d %d %d", v, 11) != 11)
        return false;
    SampleRate = static_cast<uint16_t>(v[0]);
    for (int i = 0; i < 8; ++i)
        SetChannel(i, (v[1] >> i) & 1);
    BoardParameter = static_cast<uint16_t>(v[2]);
    MainPressure = static_cast<uint16_t>(v[3]);
    TimerDelay[0] = static_cast<uint16_t>(v[4]);
    TimerDelay[1] = static_cast<uint16_t>(v[5]);
    SetDigitalInputs(v[6] != 0);
    // A break-wire value outside 0..2 rejects the whole line, and the fields already filled are
    // cleared again.
    if (v[7] < 0 || v[7] > 2) {
        Clear(all);
        return false;
    }
    BreakWire = static_cast<int32_t>(v[7]);
    GSwitch = v[8] != 0;
    bool first = false, second = false;
    DecodeFlags(static_cast<int>(v[9]), first, second);
    SmartDrogue = first;
    SmartMain = second;
    DecodeFlags(static_cast<int>(v[10]), first, second);
    TimedDrogue = first;
    TimedMain = second;
    return true;
}

bool CBoardConfig::ParseIgn(const char* line)
{
    // The expansion igniters are cleared before the parse and again on failure, so a bad line
    // leaves every one of them NotSet.
    ClearExpansionIgniters();
    int64_t v[8];
    if (!StartsWith(line, "c ign ") || ScanLine(line, "c ign %d %d %d %d %d %d %d %d", v, 8) != 8) {
        ClearExpansionIgniters();
        return false;
    }
    for (int k = 0; k < 8; ++k)
        SetExpansionIgniter(k, static_cast<int>(v[k]));
    return true;
}

bool CBoardConfig::ParseGps(const char* line)
{
    GpsEnabled = 0;
    int64_t v[1];
    // Only 0 and 1 are accepted as the GPS setting.
    if (!StartsWith(line, "c gps ") || ScanLine(line, "c gps %d", v, 1) != 1 || (v[0] != 0 && v[0] != 1))
        return false;
    GpsEnabled = static_cast<int32_t>(v[0]);
    return true;
}

bool CBoardConfig::ParseXmit(const char* line)
{
    XmitEnabled = 0;
    XmitBaud = 0;
    XmitChannel = 0;
    int64_t v[3];
    if (!StartsWith(line, "c xmit ") || ScanLine(line, "c xmit %d %d %d", v, 3) != 3)
        return false;
    // Only the first number is kept, and a baud of 0 means the transmitter is off.
    XmitBaud = static_cast<int32_t>(v[0]);
    XmitEnabled = XmitBaud != 0;
    return true;
}

bool CBoardConfig::ParseChan(const char* line)
{
    XmitChannel = 0;
    int64_t v[1];
    if (!StartsWith(line, "c chan ") || ScanLine(line, "c chan %d", v, 1) != 1)
        return false;
    XmitChannel = static_cast<int32_t>(v[0]);
    return true;
}

bool CBoardConfig::ParsePyro(const char* line)
{
    int64_t v[20];
    if (!StartsWith(line, "c pyro ") ||
        ScanLine(line, "c pyro %d %u %d %u %d %u %d %u %d %u %d %u %d %u %d %u %d %u %d %u", v, 20) != 20) {
        // A bad pyro line clears every igniter, the expansion ones included.
        for (IgniterSetting& ign : Igniter)
            ign = IgniterSetting{};
        return false;
    }
    for (int i = 0; i < IgniterCount; ++i) {
        Igniter[i].Mode = static_cast<int32_t>(v[2 * i]);
        Igniter[i].Delay = static_cast<uint32_t>(v[2 * i + 1]);
    }
    return true;
}

bool CBoardConfig::FormatMain(char* buffer, size_t size) const
{
    char line[128];
    // The line is written without the "tvex" word, in the form that ParseMain rewrites on reading.
    // Timer delays are written as 0 unless the matching timed flag is set, and a break-wire value
    // other than 1 or 2 as 0.
    std::snprintf(line, sizeof line, "c %d %d %d %d %d %d %d %d %d %d %d\r\n", SampleRate, GetChannelMask(),
                  BoardParameter, MainPressure, TimedDrogue ? TimerDelay[0] : 0, TimedMain ? TimerDelay[1] : 0,
                  LogDigitalInputs ? 1 : 0, (BreakWire == 1 || BreakWire == 2) ? BreakWire : 0, GSwitch ? 1 : 0,
                  EncodeFlags(SmartDrogue, SmartMain), EncodeFlags(TimedDrogue, TimedMain));
    return Emit(buffer, size, 50, line);
}

bool CBoardConfig::FormatIgn(char* buffer, size_t size) const
{
    char line[160];
    // An expansion igniter that is off is written as NotSet, the same value ParseIgn turns back
    // into a cleared igniter.
    std::snprintf(line, sizeof line, "c ign %d %d %d %d %d %d %d %d\r\n", GetExpansionIgniter(0),
                  GetExpansionIgniter(1), GetExpansionIgniter(2), GetExpansionIgniter(3), GetExpansionIgniter(4),
                  GetExpansionIgniter(5), GetExpansionIgniter(6), GetExpansionIgniter(7));
    return Emit(buffer, size, 60, line);
}

bool CBoardConfig::FormatXmit(char* buffer, size_t size) const
{
    char line[64];
    // A disabled transmitter is written with baud 0, which ParseXmit reads back as off.
    std::snprintf(line, sizeof line, "c xmit %d %d %d\r\n", XmitEnabled ? XmitBaud : 0, 10, 0);
    return Emit(buffer, size, 20, line);
}

bool CBoardConfig::FormatChan(char* buffer, size_t size) const
{
    char line[32];
    std::snprintf(line, sizeof line, "c chan %d\r\n", XmitChannel);
    return Emit(buffer, size, 14, line);
}

bool CBoardConfig::FormatGps(char* buffer, size_t size) const
{
    char line[32];
    std::snprintf(line, sizeof line, "c gps %d\r\n", GpsEnabled ? 1 : 0);
    return Emit(buffer, size, 16, line);
}

bool CBoardConfig::FormatPyro(char* buffer, size_t size) const
{
    char line[320];
    int n = std::snprintf(line, sizeof line, "c pyro");
    // Each snprintf appends at offset n, which advances by the length just written.
    for (const IgniterSetting& ign : Igniter)
        n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), " %d %u", ign.Mode, ign.Delay);
    std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "\r\n");
    return Emit(buffer, size, 240, line);
}
