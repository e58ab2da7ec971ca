/*
 * Checks how the flight record document writes and reads its tagged block file. A file is a 9-byte
 * signature followed by blocks, each a 4-byte tag, a 4-byte length and the payload. The helpers
 * build such blocks and split a saved file back into them, so the tests can check tag order and
 * payloads without the document's own reader. A shared fixture supplies a temporary config home, a
 * German locale and a prompt that records every message. Through it the tests cover round trips,
 * the split of large sample data, old and unknown blocks, version warnings, damaged input, and
 * saves that must not lose the previous file.
 */
#include "record/TvexDoc.h"
#include "support/RecordBuilder.h"
#include "support/TempDir.h"
#include "support/FileSizeLimit.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {
// One block as split out of a saved file: its tag and exactly its payload bytes.
struct Block {
    uint32_t tag;
    std::string data;
};

// memcpy reads the four bytes without needing an aligned address, in the host's byte order.
uint32_t U32(const std::string& s, size_t at)
{
    uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

// Returns the bytes of v as they sit in memory, so MakeBlock's headers match what U32 reads back.
std::string Le32(uint32_t v)
{
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

std::string F64(double v)
{
    return std::string(reinterpret_cast<const char*>(&v), 8);
}

std::string MakeBlock(uint32_t tag, const std::string& data)
{
    return Le32(tag) + Le32(static_cast<uint32_t>(data.size())) + data;
}

// Walks the blocks from offset 9, just past the signature. If a length runs past the end, substr
// clamps the payload, but at then overshoots the size. The final expectation therefore flags both
// overruns and trailing bytes too short for a header.
std::vector<Block> Blocks(const std::string& file)
{
    std::vector<Block> blocks;
    size_t at = 9;
    while (at + 8 <= file.size()) {
        const uint32_t tag = U32(file, at), length = U32(file, at + 4);
        blocks.push_back({tag, file.substr(at + 8, length)});
        at += 8 + length;
    }
    EXPECT_EQ(at, file.size());
    return blocks;
}

// Tags in file order, so a whole layout can be compared with one vector.
std::vector<uint32_t> Tags(const std::vector<Block>& blocks)
{
    std::vector<uint32_t> tags;
    for (const Block& b : blocks)
        tags.push_back(b.tag);
    return tags;
}

class DataFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Makes the temporary folder the config home, so the default calibration is looked up
        // there and not in the real user's folder.
        dir.UseAsConfigHome();
        // German uses a decimal comma, so locale-dependent formatting of numbers in the file would
        // show up in these tests.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        doc.OnNewDocument();
    }
    // Restores the C locale so later tests are not affected.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // Saves the document under the temporary folder and returns the exact bytes written.
    std::string Save(CTvexDoc& d, const std::string& name = "flight.tvx")
    {
        const std::string path = dir.File(name);
        EXPECT_TRUE(d.OnSaveDocument(path));
        return ReadFileBytes(path);
    }

    // Writes the given bytes to a file and opens it in the document, returning the loader's
    // verdict.
    CTvexDoc::LoadResult Load(CTvexDoc& d, const std::string& bytes)
    {
        const std::string path = dir.File("in.tvx");
        WriteFileBytes(path, bytes);
        return d.OnOpenDocument(path);
    }

    // Signature plus the blocks a minimal old program would write, then extra.
    static std::string MinimalFile(const std::string& signature, const std::string& extra)
    {
        // Block 14 carries 300, block 1 the configuration text line, and block 2 a start and end
        // second of 0 and 0.
        return signature + MakeBlock(14, Le32(300)) + MakeBlock(1, "c 100 192 12 100 65535 65535 1 0 1 1 0\r\n") +
               MakeBlock(2, Le32(0) + Le32(0)) + extra;
    }

    CTempDir dir;
    // Declared before doc because doc is constructed with a reference to it, and members are
    // constructed in declaration order.
    CRecordingPrompt prompt;
    CTvexDoc doc{prompt};
};
} // namespace

TEST_F(DataFileTest, ARecordWithoutExtrasWritesTheCoreBlocksInOrder)
{
    std::string file = Save(doc);
    // The signature is the first 9 bytes, before any block.
    EXPECT_EQ(file.substr(0, 9), "TVEX 4.20");
    std::vector<Block> blocks = Blocks(file);
    EXPECT_EQ(Tags(blocks), (std::vector<uint32_t>{20, 14, 25, 1, 2, 12, 11, 6, 7, 8, 9}));
    // The first block, tag 20, holds two version numbers. For a record with no samples both are
    // 300.
    EXPECT_EQ(blocks[0].data, Le32(300) + Le32(300));
    EXPECT_EQ(blocks[4].data, Le32(0) + Le32(0));

    // Ten points a second from second -2 to 3. Adding samples adds block 17, placed after the
    // window block.
    BuildRecord(doc, 10, 0xC0, true, -2, 3, [](int p, uint16_t* w) { w[0] = 500; w[1] = 800; w[2] = static_cast<uint16_t>(p); });
    blocks = Blocks(Save(doc));
    EXPECT_EQ(Tags(blocks), (std::vector<uint32_t>{20, 14, 25, 1, 2, 17, 12, 11, 6, 7, 8, 9}));
    // The negative start second is stored as its 32-bit two's complement.
    EXPECT_EQ(blocks[4].data, Le32(static_cast<uint32_t>(-2)) + Le32(3));

    CRecordingPrompt p2;
    CTvexDoc back(p2);
    ASSERT_EQ(Load(back, Save(doc)), CTvexDoc::LoadResult::Ok);
    EXPECT_EQ(back.GetStartSecond(), -2);
    EXPECT_EQ(back.GetEndSecond(), 3);
    EXPECT_EQ(back.GetRawWord(49, SLOT_DIGITAL), 29);
    // A freshly loaded record is not marked modified, and loading it raised no prompt.
    EXPECT_FALSE(back.IsModified());
    EXPECT_TRUE(p2.Texts().empty());
}

TEST_F(DataFileTest, EveryFieldSurvivesARoundTrip)
{
    // Every optional part is set before saving, so each optional block appears once in the tag
    // list below.
    BuildRecord(doc, 50, 0xC3, true, -2, 10, [](int p, uint16_t* w) {
        for (int i = 0; i < 5; ++i)
            w[i] = static_cast<uint16_t>((p * 7 + i * 131) & 0x3FF);
    });
    doc.SetCalibration(5.1, 140.25, 41.5, 0.98);
    doc.SetFirmwareVersion(415);
    doc.SetBoardIdentity(2, 1, 1234);
    ASSERT_TRUE(doc.FinishDownload(1765000000));
    CBoardConfig& c = doc.Configuration();
    c.SetTimedDrogue(true); // the line carries timer delays only for timed recovery
    c.SetTimedMain(true);
    c.SetTimerDelay(0, 7);
    c.SetTimerDelay(1, 12);
    c.SetExpansionIgniter(2, 5);
    c.SetIgniter(3, 2, 1500);
    c.SetXmitEnabled(true);
    c.SetXmitBaud(9600);
    c.SetXmitChannel(3);
    c.SetGpsEnabled(true);
    doc.SetAccAxis(-5, 15);
    doc.SetAltAxis(-100, 300);
    doc.SetRelativeAltitude(false);
    doc.SetStartAltitude(12.5);
    doc.SetUseFeet(true);
    doc.ComputeVelocity(); // in feet per second, as the reader computes it
    ASSERT_TRUE(doc.AllocateGpsPoints(3));
    for (int i = 0; i < 3; ++i) {
        GpsPoint g{};
        g.Latitude = 52.1 + i * 1e-5;
        g.Longitude = -4.25 - i * 1e-5;
        g.Time = 1400000000u + static_cast<uint32_t>(i);
        g.Altitude = 100 + i;
        g.Speed = -i;
        g.FixType = 3;
        g.Gpio = 0x10 * i;
        doc.SetGpsPoint(i, g);
    }
    doc.SetGpsTimeZoneBias(-330);
    doc.SetGpsHasSpeed(false);
    doc.SetInfoText("Launch 3: windy, main at 150 m", nullptr);

    const std::string file = Save(doc);
    // Optional blocks appear only when their data exists. Compare this list with the shorter ones
    // above to see where each one is placed.
    EXPECT_EQ(Tags(Blocks(file)),
              (std::vector<uint32_t>{20, 14, 25, 30, 1, 13, 29, 15, 16, 2, 17, 12, 11, 6, 7, 8, 9, 24, 19, 22, 23}));

    CRecordingPrompt p2;
    CTvexDoc back(p2);
    ASSERT_EQ(Load(back, file), CTvexDoc::LoadResult::Ok);
    EXPECT_TRUE(p2.Texts().empty());
    EXPECT_EQ(back.GetConfig(), doc.GetConfig());
    EXPECT_EQ(back.GetStartSecond(), doc.GetStartSecond());
    EXPECT_EQ(back.GetEndSecond(), doc.GetEndSecond());
    const size_t words = static_cast<size_t>(doc.GetPointCount()) * doc.GetWordsPerPoint();
    // Compares the raw sample words byte for byte: point count × words per point × 2 bytes.
    EXPECT_EQ(0, std::memcmp(back.GetSamples(), doc.GetSamples(), words * 2));
    EXPECT_EQ(back.GetPressSensitivity(), 5.1);
    EXPECT_EQ(back.GetPressOffset(), 140.25);
    EXPECT_EQ(back.GetAccSensitivity(), 41.5);
    EXPECT_EQ(back.GetStartAcc(), 0.98);
    EXPECT_EQ(back.GetAccAxisMin(), -5);
    EXPECT_EQ(back.GetAltAxisMax(), 300);
    EXPECT_FALSE(back.GetRelativeAltitude());
    EXPECT_EQ(back.GetStartAltitude(), 12.5);
    EXPECT_TRUE(back.GetUseFeet());
    EXPECT_EQ(back.GetFirmwareVersion(), 415);
    // The version numbers read back come from the saver, not from the test. With these features
    // the file asks for 320 as its feature version and still only 300 as its required version.
    EXPECT_EQ(back.GetSoftwareVersion(), 420);
    EXPECT_EQ(back.GetSoftwarePlatform(), 1);
    EXPECT_EQ(back.GetFeatureVersion(), 320);
    EXPECT_EQ(back.GetRequiredVersion(), 300);
    EXPECT_EQ(back.GetDownloadTime(), 1765000000);
    EXPECT_EQ(back.GetHardwareMajor(), 2);
    EXPECT_EQ(back.GetHardwareMinor(), 1);
    EXPECT_EQ(back.GetSerialNumber(), 1234);
    ASSERT_EQ(back.GetGpsCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const GpsPoint& a = *doc.GetGpsPoint(i);
        const GpsPoint& b = *back.GetGpsPoint(i);
        EXPECT_EQ(a.Latitude, b.Latitude);
        EXPECT_EQ(a.Longitude, b.Longitude);
        EXPECT_EQ(a.Time, b.Time);
        EXPECT_EQ(a.Altitude, b.Altitude);
        EXPECT_EQ(a.Speed, b.Speed);
        EXPECT_EQ(a.FixType, b.FixType);
        EXPECT_EQ(a.Gpio, b.Gpio);
    }
    EXPECT_EQ(back.GetGpsTimeZoneBias(), -330);
    EXPECT_FALSE(back.GetGpsHasSpeed());
    EXPECT_STREQ(back.GetInfoText(), "Launch 3: windy, main at 150 m");
    EXPECT_TRUE(back.HasVelocity());
    EXPECT_EQ(back.GetVelocityWords(), doc.GetVelocityWords());
}

TEST_F(DataFileTest, SamplesOfExactly786432BytesStayInTheOldLayout)
{
    // 128 points a second, three words, 1024 seconds.
    BuildRecord(doc, 128, 0xC0, true, 0, 1024, [](int p, uint16_t* w) { w[0] = 500; w[1] = 800; w[2] = static_cast<uint16_t>(p); });
    const std::vector<Block> blocks = Blocks(Save(doc));
    EXPECT_EQ(Tags(blocks), (std::vector<uint32_t>{20, 14, 25, 1, 2, 17, 12, 11, 6, 7, 8, 9}));
    EXPECT_EQ(blocks[0].data, Le32(300) + Le32(300));
    EXPECT_EQ(blocks[4].data, Le32(0) + Le32(1024));
}

TEST_F(DataFileTest, SamplesBeyond786432BytesGoInTwoParts)
{
    // One pressure word a second, 393217 seconds: 786434 bytes.
    BuildRecord(doc, 1, 0x80, false, 0, 393217, [](int p, uint16_t* w) { w[0] = static_cast<uint16_t>(p & 0x3FF); });
    const std::string file = Save(doc);
    const std::vector<Block> blocks = Blocks(file);
    // Block 2 now ends at second 393216, the part an older reader can show. Block 26 carries the
    // full window, and block 28 carries the rest of the samples.
    EXPECT_EQ(Tags(blocks), (std::vector<uint32_t>{20, 14, 25, 1, 2, 26, 17, 28, 12, 11, 6, 7, 8, 9}));
    // Splitting raises the feature version to 400, while the required version stays 300.
    EXPECT_EQ(blocks[0].data, Le32(300) + Le32(400));
    EXPECT_EQ(blocks[4].data, Le32(0) + Le32(393216));
    EXPECT_EQ(blocks[5].data, Le32(0) + Le32(393217));
    // The rest block begins with 2, matching the 786434 − 786432 bytes left over.
    EXPECT_EQ(U32(blocks[7].data, 0), 2u);

    CRecordingPrompt p2;
    CTvexDoc back(p2);
    ASSERT_EQ(Load(back, file), CTvexDoc::LoadResult::Ok);
    EXPECT_EQ(back.GetEndSecond(), 393217);
    // Point 393216 comes from the rest block and point 393215 from the first part. Both must be
    // joined in order.
    EXPECT_EQ(back.GetRawWord(393216, CHANNEL_PRESSURE), 393216 & 0x3FF);
    EXPECT_EQ(back.GetRawWord(393215, CHANNEL_PRESSURE), 393215 & 0x3FF);
    EXPECT_EQ(back.GetFeatureVersion(), 400);
}

TEST_F(DataFileTest, ReadingOldAndForeignBlocks)
{
    // An ignition line with eight expansion values, the eighth being 6.
    const std::string ign = MakeBlock(13, "c ign 65535 65535 65535 65535 65535 65535 65535 6\r\n");
    struct Case {
        const char* signature;
        int eighth;
    } cases[] = {{"TVEX 2.21", CBoardConfig::NotSet}, {"TVEX 2.20", CBoardConfig::NotSet}, {"TVEX 2.30", 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signature);
        ASSERT_EQ(Load(doc, MinimalFile(c.signature, ign)), CTvexDoc::LoadResult::Ok);
        EXPECT_EQ(doc.GetConfig().GetExpansionIgniter(7), c.eighth);
    }

    // An unknown tag between known blocks is skipped.
    ASSERT_EQ(Load(doc, MinimalFile("TVEX 2.30", MakeBlock(99, std::string(37, 'x')) + MakeBlock(9, Le32(1)))),
              CTvexDoc::LoadResult::Ok);
    EXPECT_TRUE(doc.GetUseFeet());
    EXPECT_EQ(doc.GetConfig().GetSampleRate(), 100);

    // Transmitter block with and without the channel line after a NUL.
    ASSERT_EQ(Load(doc, MinimalFile("TVEX 4.20", MakeBlock(15, std::string("c xmit 9600 10 0\r\n") + '\0' + "c chan 5\r\n"))),
              CTvexDoc::LoadResult::Ok);
    EXPECT_EQ(doc.GetConfig().GetXmitChannel(), 5);
    EXPECT_TRUE(doc.GetConfig().GetXmitEnabled());
    ASSERT_EQ(Load(doc, MinimalFile("TVEX 4.20", MakeBlock(15, "c xmit 9600 10 0\r\n"))), CTvexDoc::LoadResult::Ok);
    EXPECT_EQ(doc.GetConfig().GetXmitChannel(), 0);

    // The calibration blocks of older programs.
    ASSERT_EQ(Load(doc, MinimalFile("TVEX 2.00", MakeBlock(4, F64(-20) + F64(7)) + MakeBlock(5, F64(200) + F64(150)))),
              CTvexDoc::LoadResult::Ok);
    EXPECT_DOUBLE_EQ(doc.GetAccSensitivity(), 50.0);
    EXPECT_DOUBLE_EQ(doc.GetStartAcc(), 1.0);
    EXPECT_DOUBLE_EQ(doc.GetPressSensitivity(), 5.0);
    EXPECT_DOUBLE_EQ(doc.GetPressOffset(), 150.0);
    ASSERT_EQ(Load(doc, MinimalFile("TVEX 2.00", MakeBlock(10, F64(-25) + F64(1.5)))), CTvexDoc::LoadResult::Ok);
    EXPECT_DOUBLE_EQ(doc.GetAccSensitivity(), 40.0);
    EXPECT_DOUBLE_EQ(doc.GetStartAcc(), 1.5);
    // Old blocks are read without raising any prompt.
    EXPECT_TRUE(prompt.Texts().empty());
}

TEST_F(DataFileTest, NewerFilesWarnWithTheVersionTheyNeed)
{
    // A required version above the program's own 4.20 warns that data will be lost. A feature
    // version above it gives the softer feature warning. A file at 4.20 gives no warning, so only
    // two messages are expected.
    ASSERT_EQ(Load(doc, MinimalFile("TVEX 5.00", MakeBlock(20, Le32(500) + Le32(510)))), CTvexDoc::LoadResult::Ok);
    ASSERT_EQ(Load(doc, MinimalFile("TVEX 4.50", MakeBlock(20, Le32(300) + Le32(450)))), CTvexDoc::LoadResult::Ok);
    ASSERT_EQ(Load(doc, MinimalFile("TVEX 4.20", MakeBlock(20, Le32(300) + Le32(420)))), CTvexDoc::LoadResult::Ok);
    const auto messages = prompt.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "You need at least version 5.00 of the TVEX program to correctly view the data in this "
                                "file.\nThe data will be lost when you save this file.\nPlease upgrade your TVEX program.");
    EXPECT_EQ(messages[1].text,
              "This data file contains features that require at least version 4.50 of the TVEX program.\nThese "
              "features are not available in this version of the TVEX program, and may be lost when you save this "
              "file.\nUpgrade your TVEX program for full support of this data file.");
    for (const auto& m : messages) {
        EXPECT_EQ(m.title, "Warning");
        EXPECT_EQ(m.icon, PromptIcon::Exclamation);
    }
}

TEST_F(DataFileTest, BadFilesAreReportedAndNeverCrash)
{
    BuildRecord(doc, 10, 0xC0, true, 0, 3, [](int p, uint16_t* w) { w[0] = 500; w[1] = 800; w[2] = static_cast<uint16_t>(p); });
    const std::string good = Save(doc);
    // Offset of the fourth block, past the signature and the payloads of 8, 4 and 8 bytes of
    // blocks 20, 14 and 25. The assertion checks that the saved layout has tag 1 there.
    const size_t windowEnd = 9 + 8 + 8 + 8 + 4 + 8 + 8;   // 20, 14, 25 blocks
    ASSERT_EQ(U32(good, windowEnd), 1u);

    struct Case {
        const char* name;
        std::string bytes;
        CTvexDoc::LoadResult result;
        const char* message; // nullptr: no message
    } cases[] = {
        {"foreign signature", "XVEX 4.20" + good.substr(9), CTvexDoc::LoadResult::FormatError, "Unexpected file format."},
        {"only a signature", "TVEX", CTvexDoc::LoadResult::FormatError, "Unexpected file format."},
        {"cut inside a header", good.substr(0, 9 + 6), CTvexDoc::LoadResult::FormatError, "Unexpected file format."},
        {"cut inside the samples", good.substr(0, good.size() - 150), CTvexDoc::LoadResult::FormatError,
         "Unexpected file format."},
        {"damaged zlib stream", MinimalFile("TVEX 4.20", MakeBlock(17, std::string(64, '\x55'))),
         CTvexDoc::LoadResult::Ok, "Error while decompressing the data"},
        {"rest claiming 4 GiB", MinimalFile("TVEX 4.20", MakeBlock(28, Le32(0xFFFFFFF0u) + std::string(20, 'z'))),
         CTvexDoc::LoadResult::Ok, "Error while decompressing the data"},
        {"GPS claiming a billion points", MinimalFile("TVEX 4.20", MakeBlock(19, Le32(0) + Le32(1000000000) + "xx")),
         CTvexDoc::LoadResult::Ok, "Could not allocate memory for the GPS data"},
        {"info claiming 4 GiB", MinimalFile("TVEX 4.20", MakeBlock(22, Le32(0xFFFFFFFFu) + "xx")),
         CTvexDoc::LoadResult::Ok, "Could not allocate memory for the info text"},
        {"block length past the end", MinimalFile("TVEX 4.20", Le32(12) + Le32(0x7FFFFFFF) + F64(1)),
         CTvexDoc::LoadResult::FormatError, "Unexpected file format."},
        {"short fixed block", MinimalFile("TVEX 4.20", MakeBlock(12, F64(3.0)) + MakeBlock(6, F64(-1) + F64(9) + "extra")),
         CTvexDoc::LoadResult::Ok, nullptr},
        {"main line of 300 bytes", MinimalFile("TVEX 4.20", MakeBlock(1, std::string(300, '7'))),
         CTvexDoc::LoadResult::Ok, nullptr},
        {"window far beyond the store", MinimalFile("TVEX 4.20", MakeBlock(2, Le32(0) + Le32(2000000000))),
         CTvexDoc::LoadResult::Ok, nullptr},
        {"window longer than an int counts, no rate",
         MinimalFile("TVEX 4.20", MakeBlock(1, "c 2 128 12") + MakeBlock(2, Le32(static_cast<uint32_t>(-1818492928)) +
                                                                          Le32(683866210))),
         CTvexDoc::LoadResult::Ok, nullptr},
        {"non-finite calibration", MinimalFile("TVEX 4.20", MakeBlock(11, F64(0.0 / 0.0) + F64(1.0 / 0.0))),
         CTvexDoc::LoadResult::Ok, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRecordingPrompt p;
        CTvexDoc d(p);
        EXPECT_EQ(Load(d, c.bytes), c.result);
        const auto texts = p.Texts();
        if (c.message) {
            ASSERT_FALSE(texts.empty());
            EXPECT_EQ(texts.back(), c.message);
        } else {
            EXPECT_TRUE(texts.empty());
        }
        // Whatever was read, the record is usable.
        EXPECT_LE(static_cast<uint64_t>(d.GetPointCount()) * d.GetWordsPerPoint() * 2, d.GetSampleCapacity());
        if (d.GetConfig().GetChannel(CHANNEL_PRESSURE)) {
            for (int p2 = 0; p2 < std::min(d.GetPointCount(), 50); ++p2)
                EXPECT_TRUE(std::isfinite(d.GetValue(p2, CHANNEL_PRESSURE)));
        }
        // Block 6 is longer than its two doubles and still sets the axis minimum to -1. Every
        // other case keeps the default of -2.
        EXPECT_EQ(d.GetAccAxisMin(), c.name == std::string("short fixed block") ? -1 : -2.0);
        EXPECT_TRUE(std::isfinite(d.GetPressSensitivity()) && std::isfinite(d.GetPressOffset()));
        EXPECT_GE(d.GetSeconds(), 0);
        double a, b, e, f;
        // Autoscaling must not crash on what was loaded. Its results are not checked.
        d.ComputeAutoScale(false, false, 0.0, &a, &b, &e, &f);
    }
}

TEST_F(DataFileTest, ASaveThatFailsHalfWayLeavesTheOldFile)
{
    const std::string path = dir.File("keep.tvx");
    ASSERT_TRUE(doc.OnSaveDocument(path));
    const std::string before = ReadFileBytes(path);

    // A big flight that cannot be written under a 64 KiB file size limit.
    BuildRecord(doc, 500, 0xFF, true, 0, 30, [](int p, uint16_t* w) {
        for (int i = 0; i < 9; ++i)
            w[i] = static_cast<uint16_t>((p * 2654435761u >> (i + 3)) & 0x3FF);
    });
    bool saved = true;
    ASSERT_TRUE(WithFileSizeLimit(64 * 1024, [&] { saved = doc.OnSaveDocument(path); }));

    EXPECT_FALSE(saved);
    ASSERT_EQ(prompt.Texts().size(), 1u);
    // The single message must start with the failing path.
    EXPECT_EQ(prompt.Texts()[0].rfind("Could not save the file " + path, 0), 0u);
    // The earlier file's bytes are unchanged.
    EXPECT_EQ(ReadFileBytes(path), before);
    int leftovers = 0;
    // No file whose name starts with ".keep.tvx" may remain, so any partial copy is removed after
    // the failure.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        leftovers += entry.path().filename().string().rfind(".keep.tvx", 0) == 0;
    EXPECT_EQ(leftovers, 0);
}

TEST_F(DataFileTest, SavingThroughALinkOrToADeviceKeepsThemWhatTheyAre)
{
    BuildRecord(doc, 10, 0xC0, true, 0, 2, [](int, uint16_t* w) { w[0] = 500; w[1] = 800; w[2] = 0; });
    const std::string real = dir.File("real.tvx"), link = dir.File("link.tvx");
    WriteFileBytes(real, "old");
    std::filesystem::create_symlink(real, link);
    // Saving through the link writes into the file it points to and leaves the link in place.
    ASSERT_TRUE(doc.OnSaveDocument(link));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFileBytes(real).substr(0, 9), "TVEX 4.20");

    struct stat st {};
    // Runs only where /dev/full exists as a character device. Writing there fails with "No space
    // left on device", and the device must not be replaced by a regular file.
    if (stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode)) {
        EXPECT_FALSE(doc.OnSaveDocument("/dev/full"));
        EXPECT_EQ(prompt.Texts().back(), "Could not save the file /dev/full.\nNo space left on device");
        ASSERT_EQ(stat("/dev/full", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
}

TEST_F(DataFileTest, FilesWithTheLongestLegalNamesCanBeSavedAndReplaced)
{
    BuildRecord(doc, 10, 0xC0, true, 0, 2, [](int, uint16_t* w) { w[0] = 500; w[1] = 800; w[2] = 0; });
    std::string accented;
    for (int i = 0; i < 125; ++i)
        accented += "\xC3\xA9";  // two bytes each: the shortened copy must not split one
    // Names of 250, 254 and 255 bytes, close to the usual 255-byte name limit. Any longer name
    // derived from them for saving must still fit.
    for (const std::string& name : {std::string(246, 'n') + ".tvx", accented + ".tvx", std::string(255, 'm')}) {
        SCOPED_TRACE(name.size());
        const std::string path = dir.File(name);
        ASSERT_TRUE(doc.OnSaveDocument(path)) << ::testing::PrintToString(prompt.Texts());
        // The second save replaces a file that already exists under the same long name.
        ASSERT_TRUE(doc.OnSaveDocument(path)) << ::testing::PrintToString(prompt.Texts());  // over the file now there
        CRecordingPrompt p;
        CTvexDoc back(p);
        EXPECT_EQ(back.OnOpenDocument(path), CTvexDoc::LoadResult::Ok);
        EXPECT_EQ(back.GetEndSecond(), 2);
    }
    EXPECT_TRUE(prompt.Texts().empty());
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        files += entry.is_regular_file();
    // Only the three saved files remain after two saves each.
    EXPECT_EQ(files, 3);  // nothing left beside them
}
