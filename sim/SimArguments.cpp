/*
 * Turns the virtual board's command-line words into a CSimSettings, builds the simulated board or
 * radio receiver from those settings, and holds the usage text. Parsing runs in two passes: the
 * first looks only for the model, whose defaults seed the board options, and the second applies
 * every word through a table that maps an option name to whether it takes a value and a lambda
 * that checks and stores that value. MakeSimBoard and MakeSimRadio read the parsed settings and
 * either load the flight from a data file or synthesize one, so ParseSimArguments has to succeed
 * before they are called.
 */
#include "sim/SimArguments.h"
#include "sim/SimTvxFlight.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>

namespace {

// Succeeds only when strtoll reads the whole string. Base 0 lets "0x20" through as 32 and also
// reads a leading zero as octal, so "010" gives 8.
bool ToLong(const std::string& text, long long& value)
{
    // Without this check an empty string would pass, because strtoll leaves end at the terminating
    // '\0' and returns 0.
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtoll sets errno only on error, so it is cleared first; an overflowing value gives ERANGE
    // and fails.
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 0);
    // value is written even when the text is rejected; callers must look at the return value
    // before using it.
    return errno == 0 && *end == '\0';
}

// Same whole-string rule as ToLong, for floating-point text; "1.5x" fails because end stops at the
// 'x'.
bool ToDouble(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && *end == '\0';
}

// Exact, case-sensitive names only. On an unknown name model is left as it was and false is
// returned.
bool ParseModel(const std::string& text, SimModel& model)
{
    if (text == "kappa")
        model = SimModel::Kappa;
    else if (text == "sigma")
        model = SimModel::Sigma;
    else if (text == "zeta")
        model = SimModel::Zeta;
    else
        return false;
    return true;
}

// One row of the option table. takesValue decides whether the parser looks for "=value" or the
// next word; a false return from apply makes the whole parse fail, although apply may already have
// written to the settings by then.
struct Option {
    bool takesValue;
    std::function<bool(CSimSettings&, const std::string&)> apply; // false: bad value
};

// Inclusive range check on the parsed integer, e.g. "0x20" with 1..255 gives out = 32 and true,
// while "256" fails.
bool IntIn(const std::string& v, long long lo, long long hi, long long& out)
{
    return ToLong(v, out) && out >= lo && out <= hi;
}

// The pointer to member lets one factory serve every integer field of CSimBoardOptions; the value
// is range-checked as long long and then cast to the field's type T.
template <typename T>
std::function<bool(CSimSettings&, const std::string&)> SetInt(T CSimBoardOptions::*field, long long lo, long long hi)
{
    return [field, lo, hi](CSimSettings& s, const std::string& v) {
        long long x = 0;
        if (!IntIn(v, lo, hi, x))
            return false;
        s.Board.*field = static_cast<T>(x);
        return true;
    };
}

// Builds an apply for a probability field: any number from 0 to 1 inclusive, so "0", "0.25" and
// "1" all pass and "1.01" fails.
std::function<bool(CSimSettings&, const std::string&)> SetProbability(double CSimBoardOptions::*field)
{
    return [field](CSimSettings& s, const std::string& v) {
        double p = 0;
        if (!ToDouble(v, p) || p < 0.0 || p > 1.0)
            return false;
        s.Board.*field = p;
        return true;
    };
}

// The value word is ignored; these rows have takesValue false, so the parser hands them an empty
// string.
std::function<bool(CSimSettings&, const std::string&)> SetFlag(bool CSimBoardOptions::*field, bool value)
{
    return [field, value](CSimSettings& s, const std::string&) {
        s.Board.*field = value;
        return true;
    };
}

// The table is a function-local static, built on the first call; std::map lookup is by exact name,
// so option names are case-sensitive.
const std::map<std::string, Option>& Options()
{
    // The --model row only checks the name, because the first pass in ParseSimArguments has
    // already chosen the model and loaded its defaults.
    static const std::map<std::string, Option> options = {
        {"--model", {true, [](CSimSettings&, const std::string& v) { SimModel m; return ParseModel(v, m); }}},
        {"--firmware", {true, [](CSimSettings& s, const std::string& v) {
             // Only a positive result counts as a valid version.
             const int version = CVirtualBoard::ParseVersion(v);
             if (version <= 0)
                 return false;
             s.Board.FirmwareVersion = version;
             return true;
         }}},
        {"--version-reply", {true, [](CSimSettings& s, const std::string& v) { s.Board.VersionReply = v; return true; }}},
        {"--serial", {true, SetInt(&CSimBoardOptions::SerialNumber, 0, 2147483647)}},
        {"--hardware", {true, [](CSimSettings& s, const std::string& v) {
             // Splits at the first dot and requires both parts in 0..99: "2.1" gives major 2 and
             // minor 1, while "2.1.3" fails because "1.3" is not a whole integer.
             const size_t dot = v.find('.');
             long long major = 0, minor = 0;
             if (dot == std::string::npos || !IntIn(v.substr(0, dot), 0, 99, major) ||
                 !IntIn(v.substr(dot + 1), 0, 99, minor))
                 return false;
             s.Board.HardwareMajor = static_cast<int>(major);
             s.Board.HardwareMinor = static_cast<int>(minor);
             return true;
         }}},
        {"--calibration", {true, [](CSimSettings& s, const std::string& v) {
             // Reads four comma-separated integers, e.g. "5295,1436,38000,1000" gives x = {5295,
             // 1436, 38000, 1000}.
             long long x[4];
             size_t from = 0;
             for (int i = 0; i < 4; ++i) {
                 // The first three fields end at a comma and the fourth runs to the end of the
                 // string, so a fifth field stays inside the fourth substring and fails the
                 // whole-string check.
                 const size_t comma = i < 3 ? v.find(',', from) : v.size();
                 if (comma == std::string::npos || !IntIn(v.substr(from, comma - from), -2147483647, 2147483647, x[i]))
                     return false;
                 // Moves past the comma; on the last pass the value is not used again.
                 from = comma + 1;
             }
             if (x[0] <= 0 || x[2] <= 0) // a sensor without sensitivity gives no flight
                 return false;
             s.Board.Calibration = {static_cast<int>(x[0]), static_cast<int>(x[1]), static_cast<int>(x[2]),
                                    static_cast<int>(x[3])};
             return true;
         }}},
        {"--flight", {true, [](CSimSettings& s, const std::string& v) { s.FlightFile = v; return !v.empty(); }}},
        {"--seed", {true, [](CSimSettings& s, const std::string& v) {
             long long x = 0;
             // A negative seed is refused, so the cast to uint64_t never wraps.
             if (!ToLong(v, x) || x < 0)
                 return false;
             s.Flight.Seed = static_cast<uint64_t>(x);
             return true;
         }}},
        {"--duration", {true, [](CSimSettings& s, const std::string& v) {
             double d = 0;
             // Seconds of recording from lift-off, 0 to 3600 inclusive.
             if (!ToDouble(v, d) || d < 0.0 || d > 3600.0)
                 return false;
             s.Flight.Duration = d;
             return true;
         }}},
        {"--rate", {true, [](CSimSettings& s, const std::string& v) {
             long long x = 0;
             // Overrides the model-based default rate that ParseSimArguments set before this table
             // runs.
             if (!IntIn(v, 1, 1000, x))
                 return false;
             s.Flight.SampleRate = static_cast<int>(x);
             return true;
         }}},
        {"--channels", {true, [](CSimSettings& s, const std::string& v) {
             long long x = 0;
             // A mask of the eight channel bits: zero is refused, so at least one channel is
             // logged, and 255 is all eight.
             if (!IntIn(v, 1, 255, x))
                 return false;
             s.Flight.ChannelMask = static_cast<int>(x);
             return true;
         }}},
        {"--no-digital", {false, [](CSimSettings& s, const std::string&) { s.Flight.DigitalInputs = false; return true; }}},
        {"--ground-altitude", {true, [](CSimSettings& s, const std::string& v) {
             // 0 to 5000 m, the same bounds as --main-altitude.
             double d = 0;
             if (!ToDouble(v, d) || d < 0.0 || d > 5000.0)
                 return false;
             s.Flight.GroundAltitude = d;
             return true;
         }}},
        {"--main-altitude", {true, [](CSimSettings& s, const std::string& v) {
             double d = 0;
             if (!ToDouble(v, d) || d < 0.0 || d > 5000.0)
                 return false;
             s.Flight.MainAltitude = d;
             return true;
         }}},
        {"--pacing", {false, SetFlag(&CSimBoardOptions::Pacing, true)}},
        {"--no-pacing", {false, SetFlag(&CSimBoardOptions::Pacing, false)}},
        {"--baud", {true, [](CSimSettings& s, const std::string& v) {
             long long x = 0;
             // 300 to 3000000 baud inclusive.
             if (!IntIn(v, 300, 3000000, x))
                 return false;
             s.Board.Baud = static_cast<int>(x);
             // Records that the rate was chosen explicitly, so the radio default applied after
             // parsing leaves it alone.
             s.BaudGiven = true;
             return true;
         }}},
        {"--reply-latency-ms", {true, SetInt(&CSimBoardOptions::ReplyLatencyMs, 0, 10000)}},
        {"--store-delay-ms", {true, SetInt(&CSimBoardOptions::StoreDelayMs, 0, 10000)}},
        {"--restart-ms", {true, SetInt(&CSimBoardOptions::RestartMs, 0, 10000)}},
        {"--bootloader", {true, [](CSimSettings& s, const std::string& v) {
             // Exact names only; any other word fails and leaves the bootloader unchanged.
             if (v == "bootloader")
                 s.Board.Bootloader = SimBootloader::Bootloader;
             else if (v == "bl")
                 s.Board.Bootloader = SimBootloader::BL;
             else if (v == "tvexboot")
                 s.Board.Bootloader = SimBootloader::TVEXboot;
             else
                 return false;
             return true;
         }}},
        {"--start-in-bootloader", {false, SetFlag(&CSimBoardOptions::StartInBootloader, true)}},
        {"--stuck-in-bootloader", {false, SetFlag(&CSimBoardOptions::StuckInBootloader, true)}},
        {"--flash-bytes", {true, SetInt(&CSimBoardOptions::FlashBytes, 1, 64LL << 20)}},
        {"--pages", {true, SetInt(&CSimBoardOptions::Pages, 2, 65536)}},
        {"--page-size", {true, SetInt(&CSimBoardOptions::PageSize, 16, 8192)}},
        {"--spare-size", {true, SetInt(&CSimBoardOptions::SpareSize, 6, 1024)}},
        {"--recording-id", {true, SetInt(&CSimBoardOptions::RecordingId, 0, 65535)}},
        {"--stale-pages", {true, SetInt(&CSimBoardOptions::StalePages, 0, 65536)}},
        {"--flash-info-reply", {true, [](CSimSettings& s, const std::string& v) { s.Board.FlashInfoReply = v; return true; }}},
        {"--flash-length-reply", {true, [](CSimSettings& s, const std::string& v) { s.Board.FlashLengthReply = v; return true; }}},
        {"--corrupt", {true, SetProbability(&CSimBoardOptions::CorruptProbability)}},
        {"--drop", {true, SetProbability(&CSimBoardOptions::DropProbability)}},
        {"--fault-seed", {true, [](CSimSettings& s, const std::string& v) {
             long long x = 0;
             // Same rule as --seed: non-negative only, so the cast to uint64_t never wraps.
             if (!ToLong(v, x) || x < 0)
                 return false;
             s.Board.FaultSeed = static_cast<uint64_t>(x);
             return true;
         }}},
        {"--data-faults-only", {false, SetFlag(&CSimBoardOptions::FaultsOnDataOnly, true)}},
        {"--stall-ms", {true, SetInt(&CSimBoardOptions::StallMs, 0, 600000)}},
        {"--stall-after", {true, SetInt(&CSimBoardOptions::StallAfterBytes, 0, 1LL << 40)}},
        {"--garbage", {false, SetFlag(&CSimBoardOptions::Garbage, true)}},
        {"--unplug-after", {true, SetInt(&CSimBoardOptions::UnplugAfterBytes, 0, 1LL << 40)}},
        {"--unplug-for-ms", {true, SetInt(&CSimBoardOptions::UnplugForMs, 0, 600000)}},
        {"--bad-readback", {false, SetFlag(&CSimBoardOptions::BadReadback, true)}},
        {"--store-fault", {true, [](CSimSettings& s, const std::string& v) {
             // Exact names; anything else is a bad value.
             if (v == "none")
                 s.Board.StoreFault = SimStoreFault::None;
             else if (v == "no-storing")
                 s.Board.StoreFault = SimStoreFault::NoStoring;
             else if (v == "no-finished")
                 s.Board.StoreFault = SimStoreFault::NoFinished;
             else if (v == "silent")
                 s.Board.StoreFault = SimStoreFault::Silent;
             else
                 return false;
             return true;
         }}},
        {"--config-keyword", {false, SetFlag(&CSimBoardOptions::ConfigKeyword, true)}},
        // The telemetry radio receiver.
        {"--radio", {false, [](CSimSettings& s, const std::string&) { s.Radio = true; return true; }}},
        {"--radio-pad", {true, [](CSimSettings& s, const std::string& v) {
             double d = 0;
             // 0.1 to 36000 seconds on the pad.
             if (!ToDouble(v, d) || d < 0.1 || d > 36000.0)
                 return false;
             s.RadioOptions.PadSeconds = d;
             return true;
         }}},
        {"--radio-loss", {true, [](CSimSettings& s, const std::string& v) {
             double p = 0;
             // Probability of losing a whole packet, 0 to 1 inclusive.
             if (!ToDouble(v, p) || p < 0.0 || p > 1.0)
                 return false;
             s.RadioOptions.PacketLoss = p;
             return true;
         }}},
        {"--radio-silence", {true, [](CSimSettings& s, const std::string& v) {
             // "AT,FOR" split at the first comma, e.g. "12.5,3" gives silence from 12.5 s for 3 s;
             // AT may be 0 but FOR must be positive, and "1,2,3" fails because "2,3" does not read
             // whole.
             const size_t comma = v.find(',');
             double at = 0, length = 0;
             if (comma == std::string::npos || !ToDouble(v.substr(0, comma), at) || !ToDouble(v.substr(comma + 1), length) ||
                 at < 0 || length <= 0)
                 return false;
             s.RadioOptions.SilenceAt = at;
             s.RadioOptions.SilenceFor = length;
             return true;
         }}},
        {"--radio-no-gps", {false, [](CSimSettings& s, const std::string&) { s.RadioOptions.Gps = false; return true; }}},
        {"--replay", {true, [](CSimSettings& s, const std::string& v) { s.ReplayFile = v; return !v.empty(); }}},
        // The GPS unit behind the board's pass-through.
        {"--gps", {false, [](CSimSettings& s, const std::string&) { s.Gps.Present = true; return true; }}},
        {"--gps-flights", {true, [](CSimSettings& s, const std::string& v) { long long x = 0; s.Gps.Present = true; return IntIn(v, 0, 32, x) && ((s.Gps.Flights = static_cast<int>(x)), true); }}},
        {"--gps-pad-seconds", {true, [](CSimSettings& s, const std::string& v) { long long x = 0; return IntIn(v, 0, 200000, x) && ((s.Gps.PadSeconds = static_cast<int>(x)), true); }}},
        {"--gps-after-seconds", {true, [](CSimSettings& s, const std::string& v) { long long x = 0; return IntIn(v, 0, 200000, x) && ((s.Gps.AfterSeconds = static_cast<int>(x)), true); }}},
        {"--gps-corrupt-frames", {true, [](CSimSettings& s, const std::string& v) { double p = 0; return ToDouble(v, p) && p >= 0 && p <= 1 && ((s.Gps.CorruptFrames = p), true); }}},
        {"--gps-bad-checksum", {true, [](CSimSettings& s, const std::string& v) { double p = 0; return ToDouble(v, p) && p >= 0 && p <= 1 && ((s.Gps.BadChecksum = p), true); }}},
        {"--gps-drop", {true, [](CSimSettings& s, const std::string& v) { double p = 0; return ToDouble(v, p) && p >= 0 && p <= 1 && ((s.Gps.DropBytes = p), true); }}},
        {"--gps-wrong-address", {true, [](CSimSettings& s, const std::string& v) { double p = 0; return ToDouble(v, p) && p >= 0 && p <= 1 && ((s.Gps.WrongAddress = p), true); }}},
        {"--gps-silent", {false, [](CSimSettings& s, const std::string&) { s.Gps.Silent = true; return true; }}},
        {"--gps-late-block", {true, [](CSimSettings& s, const std::string& v) { long long x = 0; return IntIn(v, 0, 1 << 30, x) && ((s.Gps.LateBlock = static_cast<int>(x)), true); }}},
        {"--gps-bad-index", {false, [](CSimSettings& s, const std::string&) { s.Gps.BadIndex = true; return true; }}},
        {"--gps-wrapping-index", {false, [](CSimSettings& s, const std::string&) { s.Gps.WrappingIndex = true; return true; }}},
        {"--gps-fault-seed", {true, [](CSimSettings& s, const std::string& v) { long long x = 0; return ToLong(v, x) && x >= 0 && ((s.Gps.FaultSeed = static_cast<uint64_t>(x)), true); }}},
        {"--gps-sky", {false, [](CSimSettings& s, const std::string&) { s.Gps.Present = true; s.GpsSky = true; return true; }}},
        {"--gps-first-sector", {true, [](CSimSettings& s, const std::string& v) { long long x = 0; return IntIn(v, 0, 255, x) && ((s.Gps.FirstSector = static_cast<int>(x)), true); }}},
        {"--gps-last-sector", {true, [](CSimSettings& s, const std::string& v) { long long x = 0; return IntIn(v, 0, 255, x) && ((s.Gps.LastSector = static_cast<int>(x)), true); }}},
        {"--gps-flash-end", {true, [](CSimSettings& s, const std::string& v) { long long x = 0; return IntIn(v, 0, 64 << 20, x) && ((s.Gps.FlashEnd = static_cast<uint32_t>(x)), true); }}},
        {"--gps-log-base", {true, [](CSimSettings& s, const std::string& v) { long long x = 0; return IntIn(v, 0, 64 << 20, x) && ((s.Gps.LogBase = static_cast<uint32_t>(x)), true); }}},
        {"--gps-log-used", {true, [](CSimSettings& s, const std::string& v) { long long x = 0; return IntIn(v, 0, 0xFFFFFFFFll, x) && ((s.Gps.LogUsed = x), true); }}},
        {"--gps-erase-silent", {false, [](CSimSettings& s, const std::string&) { s.Gps.EraseSilent = true; return true; }}},
        {"--gps-received", {true, [](CSimSettings& s, const std::string& v) { s.Gps.ReceivedFile = v; return !v.empty(); }}},
        {"--gps-track", {true, [](CSimSettings& s, const std::string& v) { s.GpsTrackFile = v; return !v.empty(); }}},
        // The overlay board.
        {"--osd", {false, [](CSimSettings& s, const std::string&) { s.Osd = true; return true; }}},
        {"--osd-version", {true, [](CSimSettings& s, const std::string& v) { s.OsdOptions.Version = v; return !v.empty(); }}},
        {"--osd-lines", {true, [](CSimSettings& s, const std::string& v) {
             long long n = 0;
             // 0 to 1000 lines.
             if (!IntIn(v, 0, 1000, n))
                 return false;
             s.OsdOptions.MaxLines = static_cast<int>(n);
             return true;
         }}},
        {"--osd-config", {true, [](CSimSettings& s, const std::string& v) {
             // Written as typed on a command line: "\n" between lines.
             std::string text;
             // The two characters backslash and 'n' become CR LF, e.g. "a\nb" gives "a", CR LF,
             // "b"; a backslash followed by anything else, or one at the very end, is kept as
             // typed.
             for (size_t i = 0; i < v.size(); ++i) {
                 if (v[i] == '\\' && i + 1 < v.size() && v[i + 1] == 'n') {
                     text += "\r\n";
                     ++i;
                 } else {
                     text += v[i];
                 }
             }
             s.OsdOptions.Config = text;
             return true;
         }}},
        {"--osd-refuse-lines", {false, [](CSimSettings& s, const std::string&) { s.OsdOptions.RefuseLines = true; return true; }}},
        {"--osd-endless", {false, [](CSimSettings& s, const std::string&) { s.OsdOptions.Endless = true; return true; }}},
        {"--verbose", {false, [](CSimSettings& s, const std::string&) { s.Verbose = true; return true; }}},
        // The program loader for firmware uploads.
        {"--upload", {true, [](CSimSettings& s, const std::string& v) {
             // The loader is switched on before the kind is checked; a bad kind still fails the
             // whole parse.
             s.Loader = true;
             if (v == "line")
                 s.LoaderOptions.Kind = SimUploadKind::Line;
             else if (v == "block")
                 s.LoaderOptions.Kind = SimUploadKind::Block;
             else
                 return false;
             return true;
         }}},
        {"--loader-signature", {true, [](CSimSettings& s, const std::string& v) {
             // Stored even when empty, but an empty signature fails the parse.
             s.LoaderOptions.Signature = v;
             return !v.empty();
         }}},
        {"--expansion", {true, [](CSimSettings& s, const std::string& v) {
             // Builds the expansion board's version reply from the value, e.g. "--expansion XB"
             // gives "*VERSION: XB 1.0"; an empty value is stored first and then fails the parse.
             s.Expansion = true;
             s.LoaderOptions.Name = "expansion";
             s.LoaderOptions.AppVersionLine = "*VERSION: " + v + " 1.0";
             return !v.empty();
         }}},
        {"--loader-start", {false, [](CSimSettings& s, const std::string&) { s.LoaderOptions.StartInBootloader = true; return true; }}},
        {"--loader-window-ms", {true, [](CSimSettings& s, const std::string& v) {
             long long x = 0;
             // 1 to 600000 ms; zero is refused.
             return IntIn(v, 1, 600000, x) && ((s.LoaderOptions.WindowMs = static_cast<int>(x)), true);
         }}},
        {"--loader-answer-ms", {true, [](CSimSettings& s, const std::string& v) {
             long long x = 0;
             // The chained assignment gives line records and blocks the same answer time.
             return IntIn(v, 0, 10000, x) &&
                    ((s.LoaderOptions.LineAnswerMs = s.LoaderOptions.BlockAnswerMs = static_cast<int>(x)), true);
         }}},
        {"--refuse-block", {true, [](CSimSettings& s, const std::string& v) {
             // "N:TIMES" split at the first colon, e.g. "3:2" refuses block 3 twice before
             // accepting it; N ranges over 0..1048576 and TIMES over 0..1000.
             long long n = 0, times = 0;
             const size_t colon = v.find(':');
             if (colon == std::string::npos || !IntIn(v.substr(0, colon), 0, 1 << 20, n) ||
                 !IntIn(v.substr(colon + 1), 0, 1000, times))
                 return false;
             s.LoaderOptions.RefuseBlock = static_cast<int>(n);
             s.LoaderOptions.RefuseTimes = static_cast<int>(times);
             return true;
         }}},
        {"--line-error", {true, [](CSimSettings& s, const std::string& v) {
             // Same "N:TIMES" form and ranges as --refuse-block, e.g. "0:1" fails the first record
             // once.
             long long n = 0, times = 0;
             const size_t colon = v.find(':');
             if (colon == std::string::npos || !IntIn(v.substr(0, colon), 0, 1 << 20, n) ||
                 !IntIn(v.substr(colon + 1), 0, 1000, times))
                 return false;
             s.LoaderOptions.ErrorLine = static_cast<int>(n);
             s.LoaderOptions.ErrorTimes = static_cast<int>(times);
             return true;
         }}},
        {"--loader-silent-after", {true, [](CSimSettings& s, const std::string& v) {
             long long x = 0;
             // The limit is a record or block count from 0 to 2^30.
             return IntIn(v, 0, 1LL << 30, x) && ((s.LoaderOptions.SilentAfter = x), true);
         }}},
        {"--loader-never-announces", {false, [](CSimSettings& s, const std::string&) { s.LoaderOptions.NeverAnnounce = true; return true; }}},
        {"--memory-out", {true, [](CSimSettings& s, const std::string& v) { s.MemoryOut = v; return !v.empty(); }}},
        {"--help", {false, [](CSimSettings& s, const std::string&) { s.Help = true; return true; }}},
    };
    return options;
}

} // namespace

// Fills settings from args, or returns false with error naming the first offending word; settings
// is rebuilt from scratch rather than merged with its earlier contents.
bool ParseSimArguments(const std::vector<std::string>& args, CSimSettings& settings, std::string& error)
{
    // The model decides the defaults that the other options refine.
    SimModel model = SimModel::Zeta;
    // Every match overwrites model, so the last --model wins. A trailing "--model" with no next
    // word is skipped here and reported by the second pass as needing a value.
    for (size_t i = 0; i < args.size(); ++i) {
        std::string value;
        if (args[i] == "--model" && i + 1 < args.size())
            value = args[i + 1];
        else if (args[i].rfind("--model=", 0) == 0)
            value = args[i].substr(8);
        else
            continue;
        if (!ParseModel(value, model)) {
            error = "unknown model '" + value + "' (kappa, sigma or zeta)";
            return false;
        }
    }
    // Defaults come first, so option order does not matter against them: the model's board
    // defaults, then its sample rate, 200 for zeta and 100 for the others.
    settings = CSimSettings{};
    settings.Board = SimDefaultOptions(model);
    settings.Flight.SampleRate = model == SimModel::Zeta ? 200 : 100;

    const auto& options = Options();
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i], value;
        // Only words starting with "--" are split at their first '=', so "--version-reply=a=b"
        // gives the value "a=b"; "--flag=" gives an empty inline value, which a flag rejects.
        const size_t eq = name.find('=');
        bool inlineValue = false;
        if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inlineValue = true;
        }
        const auto it = options.find(name);
        // Any word that is not a known option name is an error, including a stray value left after
        // a flag.
        if (it == options.end()) {
            error = "unknown option '" + args[i] + "'";
            return false;
        }
        // The next word is taken as the value even if it looks like an option: "--seed --rate"
        // makes "--rate" the seed, which then fails as a bad value.
        if (it->second.takesValue && !inlineValue) {
            if (i + 1 >= args.size()) {
                error = "option " + name + " needs a value";
                return false;
            }
            value = args[++i];
        } else if (!it->second.takesValue && inlineValue) {
            error = "option " + name + " takes no value";
            return false;
        }
        // A row's own range check decides here, and the first bad value stops parsing.
        if (!it->second.apply(settings, value)) {
            error = "bad value '" + value + "' for " + name;
            return false;
        }
    }
    // Copied after all options are read, so --calibration takes effect wherever it appears on the
    // command line.
    settings.Flight.Calibration = settings.Board.Calibration;
    // One seed drives both the board's faults and the radio's byte and packet faults.
    settings.RadioOptions.Seed = settings.Board.FaultSeed;
    // Only when --baud was not given: "--radio --baud 9600" keeps 9600.
    if (settings.Radio && !settings.BaudGiven)
        settings.Board.Baud = 4800; // the receiver's downlink rate
    return true;
}

// Works on a copy of settings.Board, so the settings are not changed. A flight file supplies the
// samples, calibration and configuration; otherwise the flight is synthesized from the flight
// parameters with the board's calibration and a configuration derived from it. Returns null only
// when the file cannot be loaded, with error filled by LoadTvxFlight.
std::unique_ptr<CVirtualBoard> MakeSimBoard(const CSimSettings& settings, std::string& error, CVirtualBoard::Clock clock)
{
    CSimBoardOptions options = settings.Board;
    CSimFlight flight;
    if (!settings.FlightFile.empty()) {
        // Starts from the command-line calibration; LoadTvxFlight replaces it with the file's own.
        CSimCalibration calibration = options.Calibration;
        CSimBoardConfig config;
        if (!LoadTvxFlight(settings.FlightFile, flight, calibration, config, error))
            return nullptr;
        options.Calibration = calibration;
        options.HaveInitialConfig = true;
        options.InitialConfig = config;
    } else {
        CSimFlightParams params = settings.Flight;
        // The synthetic flight is built with the same calibration the board will report.
        params.Calibration = options.Calibration;
        flight = SynthesizeFlight(params);
        options.HaveInitialConfig = true;
        options.InitialConfig = CSimBoardConfig::ForFlight(flight, options.Calibration, params.MainAltitude);
    }
    if (settings.Gps.Present && options.HaveInitialConfig)
        options.InitialConfig.Gps = 1; // the board logs with its GPS unit switched on
    // The flight is moved into the board, so the GPS unit below is built from the board's own copy
    // through Flight().
    auto board = std::make_unique<CVirtualBoard>(options, std::move(flight), std::move(clock));
    if (settings.Gps.Present)
        board->AttachGps(std::make_unique<CSimGpsUnit>(settings.Gps, board->Flight(), settings.Flight.Seed));
    return board;
}

// Takes its flight from the same sources as MakeSimBoard, but keeps only the samples and
// calibration; the file's configuration is read and dropped.
std::unique_ptr<CSimRadio> MakeSimRadio(const CSimSettings& settings, std::string& error)
{
    CSimFlight flight;
    CSimCalibration calibration = settings.Board.Calibration;
    if (!settings.FlightFile.empty()) {
        CSimBoardConfig config;
        if (!LoadTvxFlight(settings.FlightFile, flight, calibration, config, error))
            return nullptr;
    } else {
        CSimFlightParams params = settings.Flight;
        params.Calibration = calibration;
        flight = SynthesizeFlight(params);
    }
    // A flight with no points would leave the receiver nothing to send, so it is refused with an
    // error.
    if (flight.PointCount() <= 0) {
        error = "the flight holds no points to transmit";
        return nullptr;
    }
    return std::make_unique<CSimRadio>(settings.RadioOptions, std::move(flight), calibration);
}

// A raw string literal, printed as is; its option names and defaults must be kept in step with the
// table in Options and the model defaults.
std::string SimHelpText()
{
    return R"(Usage: tvex-sim [OPTION]...
A virtual TVEX board on a pseudo-terminal. Prints "PTY <path>" on stdout, then answers
whatever opens that path until it is killed (SIGTERM or SIGINT). The host may close and
reopen the path any number of times.

Board:
  --model kappa|sigma|zeta  the model; sets its defaults: kappa 2.11, sigma 3.5 (57600 baud,
                            per-second flash), zeta 4.15 (19200 baud, page flash). Default zeta
  --firmware X.YZ           firmware version, e.g. 2.11, 3.5, 4.15; 4.0 and later use the page
                            flash format and the "dl" download, older ones the per-second "d"
  --version-reply TEXT      answer "v" with TEXT instead of "*VERSION: T-VEX <model> <version>"
  --hardware MAJ.MIN        hardware version for "c specs?" (default 2.1)
  --serial N                serial number for "c specs?" (default 1001)
  --calibration PS,PO,AS,SA the calibration as "c cal" carries it: pressure sensitivity x 1000,
                            pressure offset x 10, acceleration sensitivity x 1000, start
                            acceleration x 1000 (default 5295,1436,38000,1000)
  --bootloader bootloader|bl|tvexboot
                            the bootloader's name in its version line
  --start-in-bootloader     start in the bootloader; "boot" starts the application
  --stuck-in-bootloader     the application never starts: "boot" is not answered

Flight:
  --flight FILE.tvx         put the flight of a data file into flash (its samples, configuration
                            and calibration)
  --seed N                  synthetic flight from seed N (default 1)
  --duration S              record S seconds from lift-off (default: until 3 s after landing)
  --rate HZ                 sample rate of the synthetic flight (default 200 zeta, 100 others)
  --channels MASK           logged channels, bit 0..5 ADC0..ADC5, bit 6 acceleration, bit 7
                            pressure (default 192)
  --no-digital              do not log the digital inputs
  --ground-altitude M       launch site height above sea level (default from the seed)
  --main-altitude M         main deployment height above ground (default 200)

Flash:
  --flash-bytes N           per-second flash size (default 393216)
  --pages N, --page-size N, --spare-size N
                            page flash geometry (default 4096, 256, 8)
  --recording-id N          recording id in the page spare bytes (default 1)
  --stale-pages N           N pages of an older recording (another id) follow the flight, and
                            "flash length" covers them
  --flash-info-reply TEXT   answer "flash info" with TEXT
  --flash-length-reply TEXT answer "flash length" with TEXT

Line:
  --baud N                  line rate before the host sets one (default: the model's)
  --pacing, --no-pacing     deliver reply bytes at 10 bits per byte at the current rate
                            (default on); the host's termios rate and the "baud" command
                            both change the rate
  --reply-latency-ms N      time to answer a command (default 1)
  --store-delay-ms N        between "*MESSAGE: Storing" and "*MESSAGE: Finished" (default 5)
  --restart-ms N            reset or boot until the new program speaks (default 50)

Faults (drawn from their own generator, the same for the same conversation):
  --corrupt P               change a reply byte with probability P (0..1)
  --drop P                  lose a reply byte with probability P (0..1)
  --fault-seed N            seed of the fault generator (default 1)
  --data-faults-only        corrupt and drop only download data ("d", "dl")
  --stall-ms N              the line goes quiet for N ms once ...
  --stall-after N           ... after N reply bytes (default 0)
  --garbage                 the line streams noise without pause
  --unplug-after N          the board drops off the line after N reply bytes ...
  --unplug-for-ms N         ... and comes back after N ms (default: never)
  --bad-readback            "c?" answers another third number than was stored
  --store-fault none|no-storing|no-finished|silent
                            "c!" answers "*MESSAGE: Busy", only "*MESSAGE: Storing ...", or
                            nothing, and stores nothing
  --config-keyword          answer "c?" as "c tvex ..." (a form the store's read-back refuses)

GPS unit (behind the board's "gps on" pass-through; firmware 2.50 and later):
  --gps-sky                 while the pass-through is on, the unit sends its navigation (0x02)
                            and tracker (0x04) data once a second: a moving constellation whose
                            fix is lost and regained (implies --gps)
  --gps                     attach the GPS unit: its log flash holds the flights below, the
                            board keeps their index ("gps index"), the board's configuration
                            has the GPS unit switched on
  --gps-flights N           flights in the log, 0..32 (default 1; 0 gives an empty index);
                            implies --gps
  --gps-pad-seconds S       seconds logged on the pad before lift-off (default 6)
  --gps-after-seconds S     seconds logged after landing (default 5)
  --gps-track FILE          write the logged track, one point a line: flight week second
                            x y z fix speed gpio
  --gps-corrupt-frames P    change one byte of a reply frame with probability P
  --gps-bad-checksum P      send a reply frame with a wrong checksum with probability P
  --gps-drop P              lose one byte of a reply frame with probability P
  --gps-wrong-address P     a block reply names the next block's address with probability P
  --gps-silent              the unit never answers
  --gps-late-block N        the N-th block reply (from 0) comes 3.5 s late
  --gps-bad-index           an index entry after the last flight points beyond the log
  --gps-wrapping-index      an index entry after the last flight takes log base + entry past
                            4 GiB (the 32-bit address wraps round to 0x100)
  --gps-fault-seed N        seed of the unit's faults (default 1)
  --gps-first-sector N, --gps-last-sector N
                            the log flash sectors (64 KiB) the status reply names for an
                            erase (default 1 and 63)
  --gps-flash-end A, --gps-log-base B
                            end of the log flash and the log's first address (default
                            0x400000 = 4194304 and 0x10000 = 65536), as the status reply says
  --gps-log-used U          log bytes the status reply reports (default: the log's own size)
  --gps-erase-silent        sector erases are carried out but never confirmed
  --gps-received FILE       append each message the unit receives ("message bb", "message b6
                            03", ...) and each "gps erase" to FILE, one a line
Telemetry radio receiver (instead of the board; its flight from the Flight options):
  --radio                   the line is a radio receiver hearing the board's transmitter: the
                            downlink at the line's rate (4800 baud), ten packets a second, from
                            the pad on (the stream starts when a host first opens the port);
                            every fifth packet carries a GPS position, the pad's first seconds
                            the calibration; silent after the flight's last point. --corrupt
                            and --drop change and lose single bytes; --fault-seed seeds them
                            and the packet losses
  --radio-pad S             seconds on the pad before launch (default 5)
  --radio-loss P            lose a whole packet with probability P (0..1)
  --radio-silence AT,FOR    the link is lost AT seconds after the start, for FOR seconds
  --radio-no-gps            no GPS positions (type 1 packets only)

Replay:
  --replay FILE             instead of the board, play back a transfer dump recorded by
                            "tvex download --dump FILE": each recorded answer is sent once the
                            host has written as much as it had before it came (line options
                            and faults still apply)

Overlay board:
  --osd                     instead of the board, the overlay (OSD) board is on the line: it
                            answers "v", "conf 0?", "line?", "conf 0", "line TEXT", "store" and
                            "reset", and after "X" reads the downlink packets (line options and
                            faults still apply)
  --osd-version V           its version (default 1.20)
  --osd-lines N             lines its configuration holds (default 8)
  --osd-config TEXT         its stored configuration, lines separated by "\n"
  --osd-refuse-lines        answer every "line TEXT" with an error
  --osd-endless             answer "line?" without end
Firmware upload (a program loader in front of the board; SIGUSR1 power-cycles the target):
  --upload line|block       put a loader of that kind in front of the board: after a power-up
                            or "reset" it announces "*VERSION: <signature> 1.2" and listens
                            for a window; a bare CR (line) or "DL" (block) starts the upload,
                            "baud N" changes the rate, "boot" starts the application
  --loader-signature TEXT   the loader's name in its announcement (default Bootloader)
  --expansion APPSIG        the target is an expansion board, not the TVEX board: its own
                            application answers "v" with "*VERSION: APPSIG 1.0"
  --loader-start            start in the loader with its window open
  --loader-window-ms N      how long the loader listens after announcing itself (default 1000)
  --loader-answer-ms N      programming time of one record or block before its answer
                            (default 2 for records, 5 for blocks)
  --refuse-block N:TIMES    refuse block N (0-based) TIMES times before accepting it
  --line-error N:TIMES      answer record N (0-based) TIMES times with "*ERROR: flash write failed"
  --loader-silent-after N   answer nothing after N records or blocks
  --loader-never-announces  the loader never says who it is
  --memory-out FILE         on exit, write the programmed bytes from the lowest address to the
                            highest (gaps 0xFF)

Other:
  --verbose                 log on stderr what the board receives from the host
  --help                    this text
)";
}
