// The ".tvx" data file: a nine-byte signature and tagged blocks. Readers skip tags they do not
// know, so newer files open in older programs; two version numbers tell an older program what
// it cannot show. Samples, GPS points and the info text are zlib-compressed when that works.

#include "record/Archive.h"
#include "record/SafeFile.h"
#include "record/TvexDoc.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Values are copied into and out of the file with memcpy in the host's byte order, so the file's
// little-endian layout holds only on a little-endian host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "data files are little-endian; add byte swapping here");

namespace {
// Samples up to this many bytes go in the ordinary samples block, and any more go in a separate
// "rest" block.
constexpr uint32_t kFirstPartBytes = CTvexDoc::kInitialSampleBytes;  // what older programs can hold
// 4 + 8 + 8 + 4 + 4 + 4 + 4 bytes, laid out as PackGpsPoint writes them.
constexpr size_t kPackedGpsPoint = 36;
constexpr size_t kTextBuffer = 256;  // configuration lines longer than this are cut
// zlib cannot expand a stream by more than this factor; a size claim beyond it is a lie.
constexpr uint64_t kMaxInflateRatio = 1032;

// These numbers are stored in files, so a value can never be reused or changed; a new block needs
// a new number.
enum Tag : uint32_t {
    TAG_MAIN = 1,
    TAG_WINDOW = 2,
    TAG_RAW_SAMPLES = 3,
    TAG_OLD_ACC_A = 4,
    TAG_OLD_PRESSURE = 5,
    TAG_ACC_AXIS = 6,
    TAG_ALT_AXIS = 7,
    TAG_RELATIVE = 8,
    TAG_UNITS = 9,
    TAG_OLD_ACC_B = 10,
    TAG_PRESSURE_CAL = 11,
    TAG_ACC_CAL = 12,
    TAG_IGN = 13,
    TAG_FIRMWARE = 14,
    TAG_XMIT = 15,
    TAG_GPS_LINE = 16,
    TAG_ZIP_SAMPLES = 17,
    TAG_RAW_GPS = 18,
    TAG_ZIP_GPS = 19,
    TAG_VERSIONS = 20,
    TAG_RAW_INFO = 21,
    TAG_ZIP_INFO = 22,
    TAG_DOWNLOAD_TIME = 23,
    TAG_GPS_SPEED = 24,
    TAG_SOFTWARE = 25,
    TAG_FULL_WINDOW = 26,
    TAG_RAW_REST = 27,
    TAG_ZIP_REST = 28,
    TAG_PYRO = 29,
    TAG_IDENTITY = 30,
};

// "TVEX " and four characters from the version text: digits kept, anything else a '.', at
// least two characters taken, the rest '0'. Version 4.2 gives "TVEX 4.20".
std::string Signature()
{
    std::string sig = "TVEX ";
    const char* version = CTvexDoc::ProgramVersionText();
    size_t taken = 0;
    for (; taken < 4 && version[taken]; ++taken)
        sig += std::isdigit(static_cast<unsigned char>(version[taken])) ? version[taken] : '.';
    // A one-character version text such as "5" gets a '.' here and then "00", giving "TVEX 5.00",
    // which the reader takes as 500.
    if (taken < 2) {
        sig += '.';
        ++taken;
    }
    for (; taken < 4; ++taken)
        sig += '0';
    return sig;
}

void PackGpsPoint(const GpsPoint& p, uint8_t* out)
{
    // Fixed offsets independent of the struct's padding: Time at 0, the two coordinates at 4 and
    // 12, then four 4-byte fields at 20..35.
    std::memcpy(out, &p.Time, 4);
    std::memcpy(out + 4, &p.Latitude, 8);
    std::memcpy(out + 12, &p.Longitude, 8);
    std::memcpy(out + 20, &p.Altitude, 4);
    std::memcpy(out + 24, &p.Speed, 4);
    std::memcpy(out + 28, &p.FixType, 4);
    std::memcpy(out + 32, &p.Gpio, 4);
}

GpsPoint UnpackGpsPoint(const uint8_t* in)
{
    GpsPoint p;
    std::memcpy(&p.Time, in, 4);
    std::memcpy(&p.Latitude, in + 4, 8);
    std::memcpy(&p.Longitude, in + 12, 8);
    std::memcpy(&p.Altitude, in + 20, 4);
    std::memcpy(&p.Speed, in + 24, 4);
    std::memcpy(&p.FixType, in + 28, 4);
    std::memcpy(&p.Gpio, in + 32, 4);
    return p;
}

// zlib's one-call compress into a buffer of n + n/1000 + 12 bytes; empty on failure. The buffer
// is left uninitialised: compressed data fills only part of it, and zeroing all of it would
// touch as much memory again as the samples take.
std::vector<uint8_t, DefaultInitAllocator<uint8_t>> Compress(const void* source, size_t n)
{
    std::vector<uint8_t, DefaultInitAllocator<uint8_t>> out;
    try {
        // Room for zlib's worst case: 10000 bytes get 10000 + 10 + 12 = 10022. Running out of
        // memory returns empty, and callers then write the raw block.
        out.resize(n + (n + 999) / 1000 + 12);
    } catch (const std::bad_alloc&) {
        return {};
    }
    uLongf length = out.size();
    // compress sets length to the bytes it produced, and the buffer is cut to that.
    if (compress(out.data(), &length, static_cast<const Bytef*>(source), n) != Z_OK)
        return {};
    out.resize(length);
    return out;
}

bool Inflate(const uint8_t* source, size_t n, void* dest, uint64_t capacity, uint64_t* produced)
{
    uLongf length = static_cast<uLongf>(capacity);
    // produced gets what uncompress reports even when it fails; any result other than Z_OK counts
    // as failure.
    int rc = uncompress(static_cast<Bytef*>(dest), &length, source, static_cast<uLong>(n));
    *produced = length;
    return rc == Z_OK;
}

bool FitsInflated(uint64_t compressed, uint64_t claimed)
{
    // 100 compressed bytes may claim at most 100 * 1032 + 64 = 103264 bytes; anything larger is
    // refused before memory is reserved for it.
    return claimed <= compressed * kMaxInflateRatio + 64;
}

bool Finite(double a, double b)
{
    return std::isfinite(a) && std::isfinite(b);
}
} // namespace

// ---- writing ----------------------------------------------------------------------------

class CDataFileWriter {
public:
    CDataFileWriter(CTvexDoc& doc, CArchive& ar) : d(doc), a(ar) {}

    void Write()
    {
        const std::string sig = Signature();
        a.Write(sig.data(), sig.size());

        // The size of the window's samples: rate × seconds × words × 2 bytes, capped at the store.
        // Rate 100, 60 s and 3 words give 36000 bytes. An empty or inverted window gives 0.
        const int rate = d.Config.GetSampleRate();
        const int words = d.Config.GetChannelCount();
        const long long seconds = static_cast<long long>(d.EndSecond) - d.StartSecond;
        const uint64_t sampleBytes =
            seconds > 0 ? std::min<uint64_t>(static_cast<uint64_t>(rate) * static_cast<uint64_t>(seconds) * words * 2,
                                              d.SampleCapacity)
                        : 0;
        // A large record writes both window blocks and a rest block.
        const bool large = sampleBytes > kFirstPartBytes;

        // Required is at least 300. Feature is at least 400 for a large record, so a reader whose
        // own version is below 400 warns that it cannot show everything. Whatever the loaded file
        // asked for is kept, so saving never lowers either number.
        uint32_t required = static_cast<uint32_t>(std::max(300, d.RequiredVersion));
        uint32_t feature = std::max<uint32_t>(required, large ? 400u : 0u);
        feature = std::max<uint32_t>(feature, static_cast<uint32_t>(std::max(0, d.FeatureVersion)));
        Header(TAG_VERSIONS, 8);
        a.WriteU32(required);
        a.WriteU32(feature);
        Header(TAG_FIRMWARE, 4);
        a.WriteU32(static_cast<uint32_t>(d.FirmwareVersion));
        Header(TAG_SOFTWARE, 8);
        a.WriteU32(static_cast<uint32_t>(d.SoftwareVersion));
        a.WriteU32(static_cast<uint32_t>(d.SoftwarePlatform));
        // The identity block is written only when at least one of its three values is nonzero.
        if (d.HardwareMajor || d.HardwareMinor || d.SerialNumber) {
            Header(TAG_IDENTITY, 12);
            a.WriteU32(static_cast<uint32_t>(d.HardwareMajor));
            a.WriteU32(static_cast<uint32_t>(d.HardwareMinor));
            a.WriteU32(static_cast<uint32_t>(d.SerialNumber));
        }

        char line[kTextBuffer];
        // A line that fails to format leaves its block out; the same line buffer is reused for
        // every block.
        if (d.Config.FormatMain(line, sizeof line))
            TextBlock(TAG_MAIN, line);
        bool anyExpansion = false;
        // The ignition line is stored only when some expansion igniter is set, and the pyro line
        // only when some igniter has a mode.
        for (int k = 0; k < CBoardConfig::ExpansionIgniterCount; ++k)
            anyExpansion |= d.Config.GetExpansionIgniter(k) != CBoardConfig::NotSet;
        if (anyExpansion && d.Config.FormatIgn(line, sizeof line))
            TextBlock(TAG_IGN, line);
        bool anyPyro = false;
        for (int i = 0; i < CBoardConfig::IgniterCount; ++i)
            anyPyro |= d.Config.GetIgniter(i).Mode != 0;
        if (anyPyro && d.Config.FormatPyro(line, sizeof line))
            TextBlock(TAG_PYRO, line);
        // One block holds two lines: the transmitter line, its terminating NUL, then the channel
        // line without its NUL. The reader splits them at that NUL.
        if (d.Config.GetXmitEnabled() && d.Config.FormatXmit(line, sizeof line)) {
            size_t first = std::strlen(line);
            if (d.Config.FormatChan(line + first + 1, sizeof line - first - 1)) {
                size_t second = std::strlen(line + first + 1);
                Header(TAG_XMIT, static_cast<uint32_t>(first + 1 + second));
                a.Write(line, first + 1 + second);
            }
        }
        if (d.Config.GetGpsEnabled() && d.Config.FormatGps(line, sizeof line))
            TextBlock(TAG_GPS_LINE, line);

        Header(TAG_WINDOW, 8);
        a.WriteI32(d.StartSecond);
        // An older reader sees only this window, cut to the seconds that fit in the first part.
        // The expression is first part / rate / words / 2, in integer steps. The full window
        // follows for newer readers.
        if (large)
            a.WriteI32(d.StartSecond + ((static_cast<int>(kFirstPartBytes) / rate) / words) / 2);
        else
            a.WriteI32(d.EndSecond);
        if (large) {
            Header(TAG_FULL_WINDOW, 8);
            a.WriteI32(d.StartSecond);
            a.WriteI32(d.EndSecond);
        }
        // With no seconds in the window no sample block is written, and the reader then keeps the
        // store as a new document has it.
        if (d.EndSecond > d.StartSecond) {
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(d.Samples.data());
            const uint64_t firstPart = std::min<uint64_t>(sampleBytes, kFirstPartBytes);
            auto zipped = Compress(bytes, firstPart);
            if (!zipped.empty()) {
                Header(TAG_ZIP_SAMPLES, static_cast<uint32_t>(zipped.size()));
                a.Write(zipped.data(), zipped.size());
            } else {
                Header(TAG_RAW_SAMPLES, static_cast<uint32_t>(firstPart));
                a.Write(bytes, firstPart);
            }
            if (large) {
                const uint64_t rest = sampleBytes - kFirstPartBytes;
                zipped = Compress(bytes + kFirstPartBytes, rest);
                if (!zipped.empty()) {
                    // The length counts the 4-byte uncompressed size written before the stream.
                    Header(TAG_ZIP_REST, static_cast<uint32_t>(zipped.size() + 4));
                    a.WriteU32(static_cast<uint32_t>(rest));
                    a.Write(zipped.data(), zipped.size());
                } else {
                    Header(TAG_RAW_REST, static_cast<uint32_t>(rest));
                    a.Write(bytes + kFirstPartBytes, rest);
                }
            }
        }

        DoubleBlock(TAG_ACC_CAL, d.AccSensitivity, d.StartAcc);
        DoubleBlock(TAG_PRESSURE_CAL, d.PressSensitivity, d.PressOffset);
        DoubleBlock(TAG_ACC_AXIS, d.AccAxisMin, d.AccAxisMax);
        DoubleBlock(TAG_ALT_AXIS, d.AltAxisMin, d.AltAxisMax);
        // 4 bytes of flag plus an 8-byte double make the 12 the reader asks for.
        Header(TAG_RELATIVE, 12);
        a.WriteU32(d.RelativeAltitude ? 1 : 0);
        a.WriteF64(d.StartAltitude);
        Header(TAG_UNITS, 4);
        a.WriteU32(d.UseFeet ? 1 : 0);

        if (d.GpsCount > 0)
            WriteGps();
        // An empty info text is not stored, so on reading HasInfoText stays as a new document sets
        // it.
        if (d.HasInfoText && !d.InfoText.empty()) {
            const std::string& text = d.InfoText;
            auto zipped = Compress(text.data(), text.size());
            if (!zipped.empty()) {
                Header(TAG_ZIP_INFO, static_cast<uint32_t>(zipped.size() + 4));
                a.WriteU32(static_cast<uint32_t>(text.size()));
                a.Write(zipped.data(), zipped.size());
            } else {
                Header(TAG_RAW_INFO, static_cast<uint32_t>(text.size()));
                a.Write(text.data(), text.size());
            }
        }
        // A download time of 0 means none, and no block is written for it.
        if (d.DownloadTime != 0) {
            Header(TAG_DOWNLOAD_TIME, 4);
            a.WriteU32(static_cast<uint32_t>(d.DownloadTime));
        }
        // Nothing may reach the file after this flush.
        a.Flush();
    }

private:
    void Header(uint32_t tag, uint32_t length)
    {
        // 8 bytes per header: the tag, then the length of the data that follows. The reader skips
        // length + 8 bytes to the next block.
        a.WriteU32(tag);
        a.WriteU32(length);
    }

    void TextBlock(uint32_t tag, const char* text)
    {
        // Stored without its NUL; the reader keeps at most 255 bytes of it.
        size_t n = std::strlen(text);
        Header(tag, static_cast<uint32_t>(n));
        a.Write(text, n);
    }

    void DoubleBlock(uint32_t tag, double x, double y)
    {
        Header(tag, 16);
        a.WriteF64(x);
        a.WriteF64(y);
    }

    void WriteGps()
    {
        // The speed flag always precedes the points. The points are packed, then compressed.
        // Running out of memory or a failed compress falls back to the raw block, packing one
        // point at a time so no large buffer is needed.
        const size_t count = static_cast<size_t>(d.GpsCount);
        Header(TAG_GPS_SPEED, 4);
        a.WriteU32(d.GpsHasSpeed ? 1 : 0);
        std::vector<uint8_t> packed;
        decltype(Compress(nullptr, 0)) zipped;
        try {
            packed.resize(count * kPackedGpsPoint);
            for (size_t i = 0; i < count; ++i)
                PackGpsPoint(d.GpsPoints[i], packed.data() + i * kPackedGpsPoint);
            zipped = Compress(packed.data(), packed.size());
        } catch (const std::bad_alloc&) {
            zipped.clear();
        }
        if (!zipped.empty()) {
            // The length counts the time zone bias and the point count, 8 bytes ahead of the
            // stream.
            Header(TAG_ZIP_GPS, static_cast<uint32_t>(zipped.size() + 8));
            a.WriteU32(static_cast<uint32_t>(d.GpsTimeZoneBias));
            a.WriteU32(static_cast<uint32_t>(count));
            a.Write(zipped.data(), zipped.size());
            return;
        }
        Header(TAG_RAW_GPS, static_cast<uint32_t>(kPackedGpsPoint * count + 8));
        a.WriteU32(static_cast<uint32_t>(d.GpsTimeZoneBias));
        a.WriteU32(static_cast<uint32_t>(count));
        uint8_t one[kPackedGpsPoint];
        for (size_t i = 0; i < count; ++i) {
            PackGpsPoint(d.GpsPoints[i], one);
            a.Write(one, sizeof one);
        }
    }

    CTvexDoc& d;
    CArchive& a;
};

// ---- reading ----------------------------------------------------------------------------

class CDataFileReader {
public:
    CDataFileReader(CTvexDoc& doc, CArchive& ar) : d(doc), a(ar) {}

    // A block the reader had to leave out (or leave short): the user is told, and the record
    // remembers that it does not hold the whole file.
    void Damaged(const char* text)
    {
        // The load goes on after a damaged block; only the flag records that the record is
        // partial.
        d.m_LoadIncomplete = true;
        d.m_Prompt.Message(text, "Error", PromptIcon::Stop);
    }

    // Throws CArchiveException for a bad signature or a file that ends inside a block.
    void Read()
    {
        // Only "TVEX" is checked. The version comes from the characters at 5, 7 and 8: "TVEX 4.20"
        // gives 420. It is used only for the 2.2x igniter case below.
        uint8_t sig[9];
        a.Read(sig, sizeof sig);
        if (std::memcmp(sig, "TVEX", 4) != 0)
            throw CArchiveException(CArchiveException::BadSignature, "bad signature");
        fileVersion = 100 * (sig[5] - '0') + 10 * (sig[7] - '0') + (sig[8] - '0');

        // Each block starts at the position computed from the previous header, not where its
        // handler stopped reading, so a handler may read less than its block holds.
        uint64_t position = 9;
        try {
            while (position < a.GetLength()) {
                a.Seek(position);
                const uint32_t tag = a.ReadU32();
                const uint32_t length = a.ReadU32();
                Block(tag, length);
                // Sample blocks are read in whole words, so an odd length 7 advances 6 + 8 bytes;
                // other blocks advance their full length + 8.
                uint64_t advance = (tag == TAG_RAW_SAMPLES || tag == TAG_RAW_REST) ? 2 * (length / 2) : length;
                position += advance + 8;
            }
        } catch (...) {
            // A failed load still runs Finish, so the window, derived values and views follow what
            // was read before the error, which is then passed on.
            Finish();
            throw;
        }
        Finish();
    }

private:
    // The block's data must be in the file; a block that claims more ends the load.
    const uint8_t* Data(uint32_t length) { return a.Take(length); }

    // Fixed-size blocks: read when the block holds the fields, skip when it is shorter (its
    // fields cannot be trusted); extra bytes after the fields are ignored.
    bool Holds(uint32_t length, uint32_t needed)
    {
        // Remaining counts from just after the header. A block longer than what is left ends the
        // load; a block that is merely short is skipped.
        if (length > a.Remaining())
            throw CArchiveException(CArchiveException::EndOfFile, "block runs past the end");
        return length >= needed;
    }

    // Configuration lines are at most 255 bytes; a longer block is cut there.
    std::string Text(uint32_t length)
    {
        const uint8_t* p = Data(length);
        // Holds at most kTextBuffer - 1 = 255 bytes; the rest of the block is passed over.
        size_t n = std::min<size_t>(length, kTextBuffer - 1);
        return std::string(reinterpret_cast<const char*>(p), n);
    }

    // Every block goes to the reader of its group.
    void Block(uint32_t tag, uint32_t length)
    {
        // Each group returns false for a tag it does not own, so the first group that owns the tag
        // handles it.
        if (ConfigurationBlock(tag, length) || SampleBlock(tag, length) || CalibrationBlock(tag, length) ||
            SettingsBlock(tag, length) || TrackAndNotesBlock(tag, length))
            return;
        // A tag none of them knows is skipped: newer programs may write blocks this one does not.
    }

    // The configuration lines. True when the tag was one of them.
    bool ConfigurationBlock(uint32_t tag, uint32_t length)
    {
        switch (tag) {
        case TAG_MAIN: {
            std::string text = Text(length);
            d.Config.ParseMain(text.c_str(), false);
            // The channel slots depend on the channels the main line turns on, so they are
            // computed as soon as it is parsed.
            d.ComputeChannelSlots();
            break;
        }
        case TAG_IGN: {
            std::string text = Text(length);
            // Parsed only for firmware below 400. This depends on the firmware block coming
            // earlier, as the writer puts it; without it the version is what the new document set.
            if (d.FirmwareVersion < 400) {
                d.Config.ParseIgn(text.c_str());
                // Version 2.2x programs wrote a stray 6 s into the eighth expansion igniter.
                if (fileVersion == 220 || fileVersion == 221) {
                    // The stray value is cleared only when igniters 0..6 are all unset and igniter
                    // 7 holds exactly 6.
                    bool othersUnused = true;
                    for (int k = 0; k < 7; ++k)
                        othersUnused &= d.Config.GetExpansionIgniter(k) == CBoardConfig::NotSet;
                    if (othersUnused && d.Config.GetExpansionIgniter(7) == 6)
                        d.Config.SetExpansionIgniter(7, CBoardConfig::NotSet);
                }
            }
            break;
        }
        case TAG_PYRO:
            d.Config.ParsePyro(Text(length).c_str());
            break;
        case TAG_GPS_LINE:
            d.Config.ParseGps(Text(length).c_str());
            break;
        case TAG_XMIT: {
            std::string text = Text(length);
            // The text "abc", NUL, "def" gives first = 3 and the channel line "def". With no NUL,
            // first equals the size and the channel is set to 0.
            size_t first = std::strlen(text.c_str());
            d.Config.ParseXmit(text.c_str());
            if (first < text.size())
                d.Config.ParseChan(text.c_str() + first + 1);
            else
                d.Config.SetXmitChannel(0);
            break;
        }
        default:
            return false;
        }
        return true;
    }

    // The window of seconds and the samples in it. True when the tag was one of them.
    bool SampleBlock(uint32_t tag, uint32_t length)
    {
        switch (tag) {
        case TAG_WINDOW:
            // Once the full window was read, the shorter window of a large file can no longer
            // overwrite it, whatever the order of the blocks.
            if (Holds(length, 8) && !sawFullWindow) {
                d.StartSecond = a.ReadI32();
                d.EndSecond = a.ReadI32();
            }
            break;
        case TAG_FULL_WINDOW:
            if (Holds(length, 8)) {
                d.StartSecond = a.ReadI32();
                d.EndSecond = a.ReadI32();
                sawFullWindow = true;
            }
            break;
        case TAG_RAW_SAMPLES: {
            // An odd trailing byte is dropped. The store grows to a larger block with erased
            // words, and the copy is bounded by the store's capacity.
            const uint32_t bytes = 2 * (length / 2);
            const uint8_t* p = Data(bytes);
            // Older programs never wrote more than their store; a longer block is kept whole.
            if (bytes > d.SampleCapacity)
                d.ResizeStore(bytes, 0xFFFF);
            std::memcpy(d.Samples.data(), p, std::min<uint64_t>(bytes, 2 * (d.SampleCapacity / 2)));
            break;
        }
        case TAG_ZIP_SAMPLES: {
            const uint8_t* p = Data(length);
            uint64_t produced = 0;
            // Inflated straight into the store, at most its capacity. On failure, the first two
            // words are set to 0xFFFF.
            if (!Inflate(p, length, d.Samples.data(), d.SampleCapacity, &produced)) {
                Damaged("Error while decompressing the data");
                d.Samples[0] = d.Samples[1] = 0xFFFF;
            }
            break;
        }
        case TAG_RAW_REST: {
            const uint32_t bytes = 2 * (length / 2);
            const uint8_t* p = Data(bytes);
            // New words are 0xFFFF, and the rest lands right after the first part, whatever the
            // first block held.
            if (!d.ResizeStore(uint64_t(kFirstPartBytes) + bytes, 0xFFFF)) {
                Damaged("Could not allocate enough memory for the data. Not all data has been loaded.");
                break;
            }
            std::memcpy(reinterpret_cast<uint8_t*>(d.Samples.data()) + kFirstPartBytes, p, bytes);
            break;
        }
        case TAG_ZIP_REST: {
            if (!Holds(length, 4))
                break;
            // The uncompressed size comes before the stream, which is the remaining length - 4
            // bytes.
            const uint32_t rest = a.ReadU32();
            const uint8_t* p = Data(length - 4);
            if (!FitsInflated(length - 4, rest)) {
                // No zlib stream of this length can hold that much: the size is a lie.
                Damaged("Error while decompressing the data");
                break;
            }
            const size_t before = d.Samples.size();
            // The store is not filled first, which spares writing all of it once before inflating.
            // Only the gap and the tail are set below.
            if (!d.ResizeStoreUnfilled(uint64_t(kFirstPartBytes) + rest)) {
                Damaged("Could not allocate enough memory for the data. Not all data has been loaded.");
                break;
            }
            // Words below the first part that the store did not have yet are "no data".
            if (before * 2 < kFirstPartBytes)
                FillSampleWords(d.Samples.data() + before, kFirstPartBytes / 2 - before, 0xFFFF);
            uint8_t* dest = reinterpret_cast<uint8_t*>(d.Samples.data()) + kFirstPartBytes;
            // The room runs from the end of the first part to the end of the store, which can be
            // more than rest.
            const uint64_t room = 2 * d.Samples.size() - kFirstPartBytes;
            uint64_t produced = 0;
            if (!Inflate(p, length - 4, dest, rest, &produced)) {
                Damaged("Error while decompressing the data");
                produced = 0;
            }
            // A short stream leaves the rest of the store as erased data, never as old memory.
            std::memset(dest + produced, 0xFF, room - std::min(produced, room));
            break;
        }
        default:
            return false;
        }
        return true;
    }

    // Calibration values and axis ranges, in today's and in older forms. True when the tag was one of them.
    bool CalibrationBlock(uint32_t tag, uint32_t length)
    {
        switch (tag) {
        case TAG_ACC_CAL:
            if (Holds(length, 16))
                TwoDoubles(d.AccSensitivity, d.StartAcc);
            break;
        case TAG_PRESSURE_CAL:
            if (Holds(length, 16))
                TwoDoubles(d.PressSensitivity, d.PressOffset);
            break;
        case TAG_ACC_AXIS:
            if (Holds(length, 16))
                TwoDoubles(d.AccAxisMin, d.AccAxisMax);
            break;
        case TAG_ALT_AXIS:
            if (Holds(length, 16))
                TwoDoubles(d.AltAxisMin, d.AltAxisMax);
            break;
        // Old blocks held a divisor: the sensitivity becomes -1000 / x, so x = -500 gives 2. Block
        // A carries no start acceleration, so it is set to 1.0. A zero or non-finite result keeps
        // the current values.
        case TAG_OLD_ACC_A:
        case TAG_OLD_ACC_B:
            if (Holds(length, 16)) {
                double x = a.ReadF64(), y = a.ReadF64();
                if (tag == TAG_OLD_ACC_A)
                    y = 1.0;
                if (x != 0 && Finite(-1000 / x, y)) {
                    d.AccSensitivity = -1000 / x;
                    d.StartAcc = y;
                }
            }
            break;
        case TAG_OLD_PRESSURE:
            if (Holds(length, 16)) {
                double x = a.ReadF64(), y = a.ReadF64();
                // Same form as the old acceleration: x = 250 gives a sensitivity of 4.
                if (x != 0 && Finite(1000 / x, y)) {
                    d.PressSensitivity = 1000 / x;
                    d.PressOffset = y;
                }
            }
            break;
        default:
            return false;
        }
        return true;
    }

    // Display settings and the board's and program's identity. True when the tag was one of them.
    bool SettingsBlock(uint32_t tag, uint32_t length)
    {
        switch (tag) {
        case TAG_RELATIVE:
            if (Holds(length, 12)) {
                d.RelativeAltitude = a.ReadU32() != 0;
                double start = a.ReadF64();
                // A non-finite start altitude is ignored; the flag is still taken.
                if (std::isfinite(start))
                    d.StartAltitude = start;
            }
            break;
        case TAG_UNITS:
            if (Holds(length, 4))
                d.UseFeet = a.ReadU32() != 0;
            break;
        case TAG_GPS_SPEED:
            if (Holds(length, 4))
                d.GpsHasSpeed = a.ReadU32() != 0;
            break;
        case TAG_FIRMWARE:
            if (Holds(length, 4))
                d.FirmwareVersion = a.ReadI32();
            break;
        case TAG_SOFTWARE:
            if (Holds(length, 8)) {
                d.SoftwareVersion = a.ReadI32();
                d.SoftwarePlatform = a.ReadI32();
            }
            break;
        case TAG_IDENTITY:
            if (Holds(length, 12)) {
                d.HardwareMajor = a.ReadI32();
                d.HardwareMinor = a.ReadI32();
                d.SerialNumber = a.ReadI32();
            }
            break;
        case TAG_DOWNLOAD_TIME:
            if (Holds(length, 4))
                d.DownloadTime = a.ReadU32();
            break;
        case TAG_VERSIONS:
            if (Holds(length, 8)) {
                d.RequiredVersion = a.ReadI32();
                d.FeatureVersion = a.ReadI32();
                // The warning can be shown only once both numbers are known, which is why it runs
                // right after they are read.
                VersionWarning();
            }
            break;
        default:
            return false;
        }
        return true;
    }

    // GPS points and the info text. True when the tag was one of them.
    bool TrackAndNotesBlock(uint32_t tag, uint32_t length)
    {
        switch (tag) {
        case TAG_RAW_GPS:
            if (Holds(length, 8)) {
                d.GpsTimeZoneBias = a.ReadI32();
                uint32_t count = a.ReadU32();
                // Only the points the block holds can be read.
                count = static_cast<uint32_t>(std::min<uint64_t>(count, (length - 8) / kPackedGpsPoint));
                const uint8_t* p = Data(length - 8);
                // When the points cannot be allocated, the block is skipped with no message, and
                // the copy loop runs over what was allocated.
                if (!d.AllocateGpsPoints(static_cast<int>(std::min<uint32_t>(count, INT32_MAX / 64))))
                    break;
                for (size_t i = 0; i < d.GpsPoints.size(); ++i)
                    d.GpsPoints[i] = UnpackGpsPoint(p + i * kPackedGpsPoint);
                d.GpsCount = static_cast<int>(d.GpsPoints.size());
            }
            break;
        case TAG_ZIP_GPS:
            if (Holds(length, 8))
                ZippedGps(length);
            break;
        case TAG_RAW_INFO: {
            const uint8_t* p = Data(length);
            d.InfoText.assign(reinterpret_cast<const char*>(p), length);
            // The text is cut at its first NUL, if it has one.
            d.InfoText.resize(std::strlen(d.InfoText.c_str()));
            d.HasInfoText = true;
            break;
        }
        case TAG_ZIP_INFO:
            if (Holds(length, 4))
                ZippedInfo(length);
            break;
        default:
            return false;
        }
        return true;
    }

    void TwoDoubles(double& x, double& y)
    {
        double u = a.ReadF64(), v = a.ReadF64();
        // A damaged file's NaN or infinity would spread into every value drawn; keep what was.
        if (Finite(u, v)) {
            x = u;
            y = v;
        }
    }

    void VersionWarning()
    {
        // Versions are hundredths: 420 is shown as "4.20".
        const int own = CTvexDoc::ProgramVersionNumber();
        char text[400];
        if (d.RequiredVersion > own) {
            std::snprintf(text, sizeof text,
                          "You need at least version %.2f of the TVEX program to correctly view the data in this "
                          "file.\nThe data will be lost when you save this file.\nPlease upgrade your TVEX program.",
                          d.RequiredVersion / 100.0);
        } else if (d.FeatureVersion > own) {
            std::snprintf(text, sizeof text,
                          "This data file contains features that require at least version %.2f of the TVEX "
                          "program.\nThese features are not available in this version of the TVEX program, and may be "
                          "lost when you save this file.\nUpgrade your TVEX program for full support of this data file.",
                          d.FeatureVersion / 100.0);
        } else {
            return;
        }
        d.m_Prompt.Message(text, "Warning", PromptIcon::Exclamation);
    }

    void ZippedGps(uint32_t length)
    {
        d.GpsTimeZoneBias = a.ReadI32();
        const uint32_t count = a.ReadU32();
        const uint8_t* p = Data(length - 8);
        const uint64_t bytes = uint64_t(count) * kPackedGpsPoint;
        std::vector<uint8_t> packed;
        try {
            // A claim beyond the inflate ratio, or a count above INT32_MAX / 64, is handled like
            // an allocation failure and skips the GPS points.
            if (!FitsInflated(length - 8, bytes) || count > INT32_MAX / 64)
                throw std::bad_alloc();
            packed.resize(bytes);
        } catch (const std::bad_alloc&) {
            Damaged("Could not allocate memory for the GPS data");
            return;
        }
        uint64_t produced = 0;
        if (!Inflate(p, length - 8, packed.data(), bytes, &produced)) {
            Damaged("Error while decompressing the GPS data");
            return;
        }
        // A stream shorter than it claims gives only the points it holds.
        const int points = static_cast<int>(produced / kPackedGpsPoint);
        if (!d.AllocateGpsPoints(points)) {
            Damaged("Could not allocate memory for the GPS data");
            return;
        }
        for (int i = 0; i < points; ++i)
            d.GpsPoints[static_cast<size_t>(i)] = UnpackGpsPoint(packed.data() + static_cast<size_t>(i) * kPackedGpsPoint);
        d.GpsCount = points;
    }

    void ZippedInfo(uint32_t length)
    {
        const uint32_t size = a.ReadU32();
        const uint8_t* p = Data(length - 4);
        // Cleared first, so any failure below leaves the record with no info text.
        d.InfoText.clear();
        d.HasInfoText = false;
        std::string text;
        try {
            if (!FitsInflated(length - 4, size))
                throw std::bad_alloc();
            text.resize(size);
        } catch (const std::bad_alloc&) {
            Damaged("Could not allocate memory for the info text");
            return;
        }
        uint64_t produced = 0;
        if (!Inflate(p, length - 4, text.data(), size, &produced)) {
            Damaged("Error while decompressing the info text");
            return;
        }
        // Cut to what was inflated, then at the first NUL.
        text.resize(produced);
        text.resize(std::strlen(text.c_str()));
        d.InfoText = std::move(text);
        d.HasInfoText = true;
    }

    void Finish()
    {
        // The window is clipped to the samples actually loaded before anything is derived from it.
        // Velocity exists only with data and an acceleration channel; otherwise swapping with an
        // empty vector frees its memory.
        d.ClipWindowToStore();
        d.ComputeGroundReference();
        if (d.HasData() && d.Config.GetChannel(CHANNEL_ACC))
            d.ComputeVelocity();
        else
            std::vector<uint16_t>().swap(d.Velocity);
        d.UpdateAllViews(nullptr, UPDATE_REFRESH, nullptr);
    }

    CTvexDoc& d;
    CArchive& a;
    int fileVersion = 0;
    bool sawFullWindow = false;
};

// ---- framework operations ---------------------------------------------------------------

void CTvexDoc::Serialize(CArchive& ar)
{
    // Loading starts from a new document, so every block the file lacks keeps its default.
    if (ar.IsStoring()) {
        CDataFileWriter(*this, ar).Write();
    } else {
        SetModifiedFlag(false);
        OnNewDocument();
        try {
            CDataFileReader(*this, ar).Read();
        } catch (...) {
            // A file cut short keeps what was read, calibration included: the derived values
            // follow it (a whole file gets them from the reader's end).
            UpdateDerivedValues();
            throw;
        }
    }
}

CTvexDoc::LoadResult CTvexDoc::OnOpenDocument(const std::string& path)
{
    m_LoadIncomplete = false;
    std::vector<uint8_t> bytes;
    {
        // The whole file is read into memory, and the archive then parses that buffer.
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
        struct stat st {};
        // A directory is reported as EISDIR and any other non-regular file as EINVAL; a failed
        // open reports fopen's errno.
        if (!f || fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode)) {
            std::string text = "Cannot open the file " + path + ".\n" +
                               std::strerror(f ? (S_ISDIR(st.st_mode) ? EISDIR : EINVAL) : errno);
            m_Prompt.Message(text, "TVEX", PromptIcon::Exclamation);
            return LoadResult::CannotOpen;
        }
        try {
            // The buffer is sized from fstat.
            bytes.resize(static_cast<size_t>(st.st_size));
        } catch (const std::bad_alloc&) {
            m_Prompt.Message("Out of memory", "Error", PromptIcon::Exclamation);
            return LoadResult::CannotOpen;
        }
        // An empty file skips the read and reaches Serialize with no bytes.
        if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) {
            m_Prompt.Message("Cannot read the file " + path + ".\n" + std::strerror(errno), "TVEX",
                             PromptIcon::Exclamation);
            return LoadResult::CannotOpen;
        }
    }
    CArchive ar(bytes.data(), bytes.size());
    try {
        Serialize(ar);
    } catch (const CArchiveException&) {
        m_Prompt.Message("Unexpected file format.", "TVEX", PromptIcon::Exclamation);
        // A file that fails to parse still leaves the record unmodified, holding what was read
        // before the error.
        SetModifiedFlag(false);
        return LoadResult::FormatError;
    }
    SetModifiedFlag(false);
    return LoadResult::Ok;
}

bool CTvexDoc::OnSaveDocument(const std::string& path)
{
    std::string reason;
    // The stream's buffer outlives the stream, which is closed after the writer returns.
    std::vector<char> buffer(1 << 20);
    const SafeWriteResult result = WriteWholeFile(
        path,
        [&](std::FILE* f) -> std::string {
            // setvbuf must come before any output on the stream.
            setvbuf(f, buffer.data(), _IOFBF, buffer.size());
            try {
                CArchive ar(f);
                Serialize(ar);
            } catch (const CArchiveException& e) {
                // The exception text becomes the reason shown in the message below.
                return e.what();
            }
            return {};
        },
        true, reason);
    if (result != SafeWriteResult::Ok) {
        m_Prompt.Message("Could not save the file " + path + ".\n" + reason, "TVEX", PromptIcon::Exclamation);
        return false;
    }
    // Modified is cleared only when WriteWholeFile reported success.
    SetModifiedFlag(false);
    return true;
}
