/*
 * Builds the text exports of a flight record and writes them through WriteWholeFile.
 * WriteTextExport writes the configuration summary from Summary, a header naming one column per
 * recorded channel, and then one line per measuring point. FormatValue turns a raw 16-bit word
 * into its column's fixed-width text, and each Column caches that text for the counts 0..1023.
 * WriteExportFile adapts a writer that returns a bool to the string callback that WriteWholeFile
 * expects, and reports the result through the prompt; ExportText joins the two.
 */
#include "record/TextExport.h"

#include "record/AppendFormat.h"
#include "record/FastFormat.h"
#include "record/Prompt.h"
#include "record/SafeFile.h"
#include "record/TvexDoc.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>


namespace {
// Feet in a metre, the reciprocal of the international foot of 0.3048 m.
constexpr double kFeetPerMetre = 3.280839895013123;


// Builds the configuration part with "\r\n" line ends and three blank lines after it. With raw
// set, the smart-recovery setting is shown as the stored pressure delta; otherwise it is converted
// to a height through the document's pressure calibration and unit.
std::string Summary(CTvexDoc& doc, bool raw)
{
    const CBoardConfig& c = doc.GetConfig();
    std::string s = "*** Configuration ***\r\n\r\nTrigger: ";
    if (c.GetGSwitch())
        s += "G-switch";
    if (c.GetGSwitch() && c.GetBreakWire() != 0)
        s += " and ";
    if (c.GetBreakWire() == 1)
        s += "breakwire";
    else if (c.GetBreakWire() == 2)
        s += "inverted breakwire";
    else if (c.GetBreakWire() != 0)
        s += "???";
    s += ".\r\n";
    if (c.GetSmartMain()) {
        if (raw) {
            AppendFormat(s, "Smart Recovery option enabled with pressure delta of %d.\r\n", c.GetMainPressure());
        } else {
            double altitude = c.GetMainAltitude(doc.GetPressSensitivity(), doc.GetPressOffset());
            if (doc.GetUseFeet())
                altitude *= kFeetPerMetre;
            const double shown = altitude + 0.5;
            // A damaged calibration can give a height no int holds; show the nearest one.
            const int value = std::isfinite(shown) ? static_cast<int>(std::clamp(shown, -2147483648.0, 2147483647.0)) : 0;
            AppendFormat(s, "Smart Recovery option enabled with altitude setting of %d %s.\r\n", value,
                   doc.GetAltitudeUnit());
        }
    }
    if (c.GetTimedDrogue() || c.GetTimedMain()) {
        s += "Timed recovery set at ";
        if (c.GetTimedDrogue())
            AppendFormat(s, "%d sec (drogue)", c.GetTimerDelay(0));
        if (c.GetTimedDrogue() && c.GetTimedMain())
            s += " and ";
        if (c.GetTimedMain())
            AppendFormat(s, "%d sec (main)", c.GetTimerDelay(1));
        s += ".\r\n";
    }
    AppendFormat(s, "Data is sampled at %d Hz.\r\n", c.GetSampleRate());
    s += "Inputs that were sampled: ";
    std::vector<std::string> inputs;
    if (c.GetChannel(CHANNEL_ACC))
        inputs.push_back("Acceleration");
    if (c.GetChannel(CHANNEL_PRESSURE))
        inputs.push_back("Pressure");
    if (c.GetDigitalInputs())
        inputs.push_back("the digital inputs");
    for (int i = 0; i <= CHANNEL_ADC5; ++i)
        if (c.GetChannel(i))
            inputs.push_back("ADC" + std::to_string(i));
    for (size_t i = 0; i < inputs.size(); ++i)
        s += (i ? ", " : "") + inputs[i];
    s += ".\r\n";
    // Igniters are numbered two to a board: k = 3 prints igniter 2 on board 2, and k = 4 prints
    // igniter 1 on board 3.
    for (int k = 0; k < CBoardConfig::ExpansionIgniterCount; ++k)
        if (c.GetExpansionIgniter(k) != CBoardConfig::NotSet)
            AppendFormat(s, "Extra igniter %d on board %d set at %d sec.\r\n", k % 2 + 1, k / 2 + 1, c.GetExpansionIgniter(k));
    if (c.GetGpsEnabled())
        s += "GPS logging enabled.\r\n";
    if (c.GetXmitEnabled())
        s += "Transmitter enabled.\r\n";
    AppendFormat(s, "\r\nThis data was generated with version %s of the TVEX windows software", CTvexDoc::ProgramVersionText());
    const int fw = doc.GetFirmwareVersion();
    // The major number is followed by two minor digits unless the last digit is zero: 412 gives
    // "4.12", 405 gives "4.05" and 410 gives "4.1". A version below 1 ends the sentence without
    // the firmware clause.
    if (fw >= 1) {
        AppendFormat(s, ",\r\nand downloaded from an TVEX board with firmware version %d.", fw / 100);
        if (fw % 10 != 0)
            AppendFormat(s, "%02d", fw % 100);
        else
            AppendFormat(s, "%d", fw % 100 / 10);
    } else {
        s += ".";
    }
    s += "\r\n\r\n\r\n";
    return s;
}

// One column of the data lines. Every value is a function of the raw word alone, so the text of
// each of the 1024 counts is made once; other words (0xFFFF and the like) are formatted as met.
struct Column {
    // slot is the word's position within a point and is -1 when the channel has none; byCount
    // holds the cached text of counts 0..1023.
    int slot = -1;
    int channel = -1;        // -1: the digital inputs word
    bool hex = false;
    bool raw = false;
    std::vector<std::string> byCount;
};

// Writes a space and then one value at out, and returns the position just past it. The digital
// word is always shown in hex, and raw columns show the count. Otherwise the word goes through the
// document's calibration: acceleration gets one decimal, altitude is rounded to a whole number
// with the same clamp as the summary, and the ADC inputs get three decimals.
char* FormatValue(CTvexDoc& doc, const Column& col, uint16_t word, char* out)
{
    *out++ = ' ';
    if (col.hex)
        return fastfmt::Hex(out, word, 4);
    if (col.raw)
        return fastfmt::Int(out, word, 4);
    const double v = doc.GetValueOfWord(col.channel, word);
    if (col.channel == CHANNEL_ACC)
        return fastfmt::Fixed(out, v, 8, 1);
    if (col.channel == CHANNEL_PRESSURE) {
        const double shown = v + 0.5;
        const long long value =
            std::isfinite(shown) ? static_cast<long long>(std::clamp(shown, -2147483648.0, 2147483647.0)) : 0;
        return fastfmt::Int(out, value, 9);
    }
    return fastfmt::Fixed(out, v, 9, 3);
}
} // namespace

// Counted inclusively: a window of seconds 10..15 gives 6.
int ExportProgressRange(const CTvexDoc& doc)
{
    return doc.GetEndSecond() - doc.GetStartSecond() + 1;
}

// Writes the header with a single fwrite and fills every column's cache. It then builds the lines
// in a 256 KiB buffer that is written out whenever it passes flushAt, so most lines cost no stdio
// call. Returns false at the first short fwrite, leaving errno as the failing call set it.
bool WriteTextExport(CTvexDoc& doc, bool raw, std::FILE* out, const std::function<void()>& secondDone)
{
    const CBoardConfig& c = doc.GetConfig();
    std::string head = Summary(doc, raw);
    head += raw ? "*** Raw data ***\r\n\r\n" : "*** Interpreted data ***\r\n\r\n";
    head += "   Time";
    std::vector<Column> columns;
    // The column reads the word at the slot the document gives for slotIndex. Columns are added in
    // the same order as their headers, so each line matches the header.
    auto add = [&](int channel, int slotIndex, const char* rawHeader, const std::string& header) {
        Column col;
        col.slot = doc.GetChannelSlot(slotIndex);
        col.channel = channel;
        col.hex = channel < 0;
        col.raw = raw;
        head += raw ? std::string(rawHeader) : header;
        columns.push_back(std::move(col));
    };
    if (c.GetChannel(CHANNEL_ACC))
        add(CHANNEL_ACC, CHANNEL_ACC, "  Acc", "  Acc [G]");
    if (c.GetChannel(CHANNEL_PRESSURE))
        add(CHANNEL_PRESSURE, CHANNEL_PRESSURE, "  Prs", doc.GetUseFeet() ? "  Alt [ft]" : "   Alt [m]");
    if (c.GetDigitalInputs())
        add(-1, SLOT_DIGITAL, "  Dig", "  Dig");
    for (int i = 0; i <= CHANNEL_ADC5; ++i) {
        if (c.GetChannel(i)) {
            const std::string n = std::to_string(i);
            add(i, i, (" ADC" + n).c_str(), "  ADC" + n + " [v]");
        }
    }
    head += "\r\n";
    if (std::fwrite(head.data(), 1, head.size(), out) != head.size())
        return false;

    // The text of every real count, made once.
    for (Column& col : columns) {
        // A value depends only on its word, so the 1024 counts are formatted once here instead of
        // once per point.
        col.byCount.resize(1024);
        for (int count = 0; count < 1024; ++count) {
            char piece[fastfmt::kMaxFixed + 8];
            char* end = FormatValue(doc, col, static_cast<uint16_t>(count), piece);
            col.byCount[static_cast<size_t>(count)].assign(piece, end);
        }
    }

    const int rate = c.GetSampleRate();
    const int n = c.GetChannelCount();
    const uint16_t* samples = doc.GetSamples();
    const size_t storeWords = doc.GetSampleCapacity() / 2;
    std::vector<char> buffer(1 << 18);
    // A line holds at most one value of kMaxFixed bytes (an absurd acceleration) and short others.
    const size_t flushAt = buffer.size() - 2 * fastfmt::kMaxFixed - 256;
    size_t used = 0;
    // point counts measuring points from the start of the window. Each point holds n words, so a
    // column's word is at point * n + slot: with 3 channels, point 250 and slot 1 read word 751.
    int point = 0;
    for (int s = doc.GetStartSecond(); s < doc.GetEndSecond(); ++s) {
        // The time restarts at each whole second, so the repeated 1/rate additions can drift only
        // within one second.
        double t = s;
        for (int i = 0; i < rate; ++i, ++point) {
            char* p = buffer.data() + used;
            p = fastfmt::Fixed(p, t, 7, 3);
            const size_t base = static_cast<size_t>(point) * static_cast<size_t>(n);
            for (const Column& col : columns) {
                const size_t index = base + static_cast<size_t>(col.slot);
                // A column with no slot, or a point past the store, shows the word 0xFFFF. It is
                // formatted directly, because only counts below 1024 are cached.
                const uint16_t word = col.slot >= 0 && index < storeWords ? samples[index] : 0xFFFF;
                if (word < 1024) {
                    const std::string& text = col.byCount[word];
                    std::memcpy(p, text.data(), text.size());
                    p += text.size();
                } else {
                    p = FormatValue(doc, col, word, p);
                }
            }
            *p++ = '\r';
            *p++ = '\n';
            used = static_cast<size_t>(p - buffer.data());
            if (used >= flushAt) {
                if (std::fwrite(buffer.data(), 1, used, out) != used)
                    return false;
                used = 0;
            }
            t += 1.0 / rate;
        }
        // Called once a second's lines are in the buffer, whether or not they have reached the
        // stream yet.
        if (secondDone)
            secondDone();
    }
    if (used && std::fwrite(buffer.data(), 1, used, out) != used)
        return false;
    return std::fflush(out) == 0;
}

// Writes without fsync. On CannotCreate the system reason goes only into createError, while on
// WriteFailed the message shows the path and the reason.
bool WriteExportFile(const std::string& path, IPrompt& prompt, std::string* createError,
                     const std::function<bool(std::FILE*)>& write)
{
    if (createError)
        createError->clear();
    std::string reason;
    const SafeWriteResult result = WriteWholeFile(
        path,
        [&](std::FILE* out) -> std::string {
            // errno is cleared first, so a failing writer that set no errno is reported as EIO
            // rather than with a stale code.
            errno = 0;
            return write(out) ? std::string() : std::strerror(errno ? errno : EIO);
        },
        false, reason);
    if (result == SafeWriteResult::CannotCreate) {
        if (createError)
            *createError = reason;
        prompt.Message("Could not Create the output file", "Error", PromptIcon::Exclamation);
        return false;
    }
    // A full disk must not leave a truncated export that looks complete: the old file stays.
    if (result == SafeWriteResult::WriteFailed) {
        prompt.Message("Could not write the output file " + path + ".\n" + reason, "Error", PromptIcon::Exclamation);
        return false;
    }
    return true;
}

bool ExportText(CTvexDoc& doc, bool raw, const std::string& path, IPrompt& prompt,
                const std::function<void()>& secondDone, std::string* createError)
{
    return WriteExportFile(path, prompt, createError,
                           [&](std::FILE* out) { return WriteTextExport(doc, raw, out, secondDone); });
}
