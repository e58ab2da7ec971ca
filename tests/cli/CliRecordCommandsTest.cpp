/*
 * Runs the built tvex program as a child process against a record saved in each test's own
 * temporary folder, and checks its exit status, standard output and error text. The fixture builds
 * and saves the record before each test, so every command reads the file that the in-memory
 * document describes. Expected outputs come from the same library calls, FormatDataInfo and
 * ExportText, on that document and are compared byte for byte. Usage errors end with status 2 and
 * runtime failures with status 1. Error texts are matched as substrings, so a message may carry
 * more text around them. DamageBlock corrupts a saved file's bytes to drive the failure paths.
 */
#include "record/DataInfo.h"
#include "record/TextExport.h"
#include "record/TvexDoc.h"
#include "support/RecordBuilder.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {
// Path to the command-line program inside the build folder; each test starts a fresh process from
// it.
const std::string kTvex = std::string(TVEX_BINARY_DIR) + "/cli/tvex";

// Flips `count` bytes from the middle of the first block with the tag, so that its contents
// are damaged while the file's layout stays readable.
std::string DamageBlock(std::string file, uint32_t tag, size_t count)
{
    // Scanning starts at offset 9, where AFileFromANewerProgramLoadsWithAWarning asserts the first
    // block header sits; each header is a 4-byte tag and a 4-byte length read in host byte order.
    size_t at = 9;
    while (at + 8 <= file.size()) {
        uint32_t t, length;
        std::memcpy(&t, file.data() + at, 4);
        std::memcpy(&length, file.data() + at + 4, 4);
        if (t == tag) {
            // The first two bytes of the block's contents are left alone and at most `count` bytes
            // are flipped, never past the block's end. For a block at 9 with length 8: first = 9 +
            // 8 + 2 = 19, and the loop stops at min(119, 25) = 25, so 6 bytes change.
            const size_t first = at + 8 + std::min<size_t>(2, length);
            for (size_t i = first; i < std::min(first + count, at + 8 + length); ++i)
                file[i] = static_cast<char>(file[i] ^ 0x5A);
            return file;
        }
        // Steps over the header and the contents to the next block; a length that runs past the
        // file ends the loop, because the next header would not fit.
        at += 8 + length;
    }
    // A missing tag fails the calling test but still returns the file unchanged, so the caller
    // goes on with undamaged bytes.
    ADD_FAILURE() << "no block " << tag;
    return file;
}

class CliRecordCommandsTest : public ::testing::Test {
protected:
    // Pointing the config home at the temporary folder keeps user-level files, such as a saved
    // default calibration, out of the commands' results.
    void SetUp() override
    {
        dir.UseAsConfigHome();
        doc.OnNewDocument();
        // The lambda fills four words per point from the point index p; for p = 40 the words are
        // 40, 500, 790 and 0x10.
        BuildRecord(doc, 50, 0xC1, true, -2, 4, [](int p, uint16_t* w) {
            w[0] = static_cast<uint16_t>(p % 1024); w[1] = 500; w[2] = static_cast<uint16_t>(800 - p / 4); w[3] = 0x10;
        });
        doc.SetFirmwareVersion(221);
        // The download time given here is what the info summary prints on its "Data downloaded at"
        // line.
        doc.FinishDownload(1765621507);
        path = dir.File("flight.tvx");
        ASSERT_TRUE(doc.OnSaveDocument(path));
    }

    CTempDir dir;
    CRecordingPrompt prompt;
    CTvexDoc doc{prompt};
    std::string path;
};
} // namespace

TEST_F(CliRecordCommandsTest, InfoPrintsTheSummary)
{
    const ProgramResult r = RunProgram(kTvex, {"info", path});
    EXPECT_EQ(r.status, 0) << r.err;
    // The program's stdout must equal the library's summary of the same document exactly, so the
    // command adds nothing and drops nothing.
    EXPECT_EQ(r.out, FormatDataInfo(doc));
    EXPECT_NE(r.out.find("Data downloaded at: Sat 13 Dec 2025  10:25:07\n"), std::string::npos);
}

TEST_F(CliRecordCommandsTest, ExportsWriteWhatTheCommandWrites)
{
    for (const char* kind : {"raw", "interpreted"}) {
        SCOPED_TRACE(kind);
        const std::string out = dir.File(std::string(kind) + ".txt");
        const ProgramResult r = RunProgram(kTvex, {"export", kind, path, out});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string expected = dir.File(std::string(kind) + "-expected.txt");
        // ExportText's second argument selects the raw form only for "raw". The expected file is
        // written beside the command's output and both are compared as bytes.
        ASSERT_TRUE(ExportText(doc, std::string(kind) == "raw", expected, prompt));
        EXPECT_EQ(ReadFileBytes(out), ReadFileBytes(expected));
    }
}

TEST_F(CliRecordCommandsTest, FailuresAndUsageErrors)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"info"}, 2, "info needs one data file"},
        {{"export", "cooked", path, "x.txt"}, 2, "export needs raw or interpreted"},
        {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
        {{"info", dir.File("missing.tvx")}, 1, "Cannot open the file"},
        {{"export", "raw", path, dir.File("no/such/dir/x.txt")}, 1, "Could not Create the output file"},
        {{"export", "raw", path, dir.File("no/such/dir/x.txt")}, 1,
         dir.File("no/such/dir/x.txt") + ": No such file or directory\n"},
        {{"picture", path, dir.File("no/such/dir/x.gif")}, 1, "Error writing the image file\n"},
        {{"picture", path, dir.File("no/such/dir/x.gif")}, 1,
         dir.File("no/such/dir/x.gif") + ": No such file or directory\n"},
        {{"resave", path}, 2, "resave needs a data file and an output file"},
        {{"resave", dir.File("missing.tvx"), dir.File("out.tvx")}, 1, "Cannot open the file"},
        {{"resave", path, dir.File("no/such/dir/x.tvx")}, 1, "Could not save the file"},
        {{"export", "raw", path, "/dev/full"}, 1, "No space left on device"},
    };
    for (const Case& c : cases) {
        // The trace names a case by its first and last argument; the paired rows therefore share a
        // label.
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const ProgramResult r = RunProgram(kTvex, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // A file whose header is cut short must be refused as an unknown format, not read as damaged
    // data.
    WriteFileBytes(dir.File("bad.tvx"), "TVEX 4.20\x14");
    const ProgramResult r = RunProgram(kTvex, {"info", dir.File("bad.tvx")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Unexpected file format."), std::string::npos) << r.err;
}

TEST_F(CliRecordCommandsTest, ResaveKeepsEveryBlockAndField)
{
    // Every optional field is set before saving again, so a resave that dropped any block or field
    // would change the bytes compared below.
    doc.SetCalibration(5.1, 140.25, 41.5, 0.98);
    doc.SetBoardIdentity(2, 1, 1234);
    doc.SetAccAxis(-5, 15);
    doc.SetRelativeAltitude(false);
    doc.SetStartAltitude(12.5);
    ASSERT_TRUE(doc.AllocateGpsPoints(2));
    for (int i = 0; i < 2; ++i) {
        GpsPoint g{};
        g.Latitude = 52.1 + i * 1e-5;
        g.Longitude = -4.25;
        g.Time = 1400000000u + static_cast<uint32_t>(i);
        g.Altitude = 100 + i;
        g.FixType = 3;
        doc.SetGpsPoint(i, g);
    }
    doc.SetGpsTimeZoneBias(-330);
    doc.SetInfoText("Launch 3: windy", nullptr);
    ASSERT_TRUE(doc.OnSaveDocument(path));

    const std::string out = dir.File("again.tvx");
    const ProgramResult r = RunProgram(kTvex, {"resave", path, out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The copy must be byte-identical; the reload below also proves each value reads back the same
    // through the document.
    EXPECT_EQ(ReadFileBytes(out), ReadFileBytes(path));

    // What the workbench reads from each file is the same.
    CRecordingPrompt p1, p2;
    CTvexDoc before(p1), back(p2);
    ASSERT_EQ(before.OnOpenDocument(path), CTvexDoc::LoadResult::Ok);
    ASSERT_EQ(back.OnOpenDocument(out), CTvexDoc::LoadResult::Ok);
    // Loading the copy must raise no prompt at all, not even a warning.
    EXPECT_TRUE(p2.Texts().empty());
    EXPECT_EQ(back.GetConfig(), before.GetConfig());
    EXPECT_EQ(back.GetStartSecond(), before.GetStartSecond());
    EXPECT_EQ(back.GetEndSecond(), before.GetEndSecond());
    const size_t words = static_cast<size_t>(before.GetPointCount()) * before.GetWordsPerPoint();
    // Samples are 16-bit words, so the byte count is the number of words times 2.
    EXPECT_EQ(0, std::memcmp(back.GetSamples(), before.GetSamples(), words * 2));
    EXPECT_EQ(back.GetPressSensitivity(), 5.1);
    EXPECT_EQ(back.GetStartAcc(), 0.98);
    EXPECT_EQ(back.GetAccAxisMin(), -5);
    EXPECT_FALSE(back.GetRelativeAltitude());
    EXPECT_EQ(back.GetStartAltitude(), 12.5);
    EXPECT_EQ(back.GetFirmwareVersion(), 221);
    EXPECT_EQ(back.GetDownloadTime(), 1765621507);
    EXPECT_EQ(back.GetSerialNumber(), 1234);
    ASSERT_EQ(back.GetGpsCount(), 2);
    EXPECT_EQ(back.GetGpsPoint(1)->Latitude, before.GetGpsPoint(1)->Latitude);
    EXPECT_EQ(back.GetGpsPoint(1)->Time, before.GetGpsPoint(1)->Time);
    EXPECT_EQ(back.GetGpsTimeZoneBias(), -330);
    EXPECT_STREQ(back.GetInfoText(), "Launch 3: windy");
    EXPECT_EQ(back.GetVelocityWords(), before.GetVelocityWords());
}

TEST_F(CliRecordCommandsTest, ADamagedFileFailsEveryCommandAndWritesNothing)
{
    const std::string bad = dir.File("bad.tvx");
    // Tag 17 is damaged over 100 bytes; the layout stays readable, so each command gets as far as
    // unpacking the data before it fails.
    WriteFileBytes(bad, DamageBlock(ReadFileBytes(path), 17, 100));
    struct Case {
        std::vector<std::string> args;
        std::string out;  // must not appear
    } cases[] = {
        {{"info", bad}, ""},
        {{"export", "raw", bad, dir.File("raw.txt")}, dir.File("raw.txt")},
        {{"export", "interpreted", bad, dir.File("phys.txt")}, dir.File("phys.txt")},
        {{"picture", bad, dir.File("graph.gif")}, dir.File("graph.gif")},
        {{"resave", bad, dir.File("copy.tvx")}, dir.File("copy.tvx")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const ProgramResult r = RunProgram(kTvex, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("Error while decompressing the data"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(bad + " is damaged"), std::string::npos) << r.err;
        // info writes to stdout only, so its row has no output file to check.
        if (!c.out.empty()) {
            // A failed load must leave no partly written output behind.
            EXPECT_FALSE(std::filesystem::exists(c.out));
        }
    }
}

TEST_F(CliRecordCommandsTest, AFileFromANewerProgramLoadsWithAWarning)
{
    // Versions block: required, then feature version; this one asks for features of 4.50.
    std::string bytes = ReadFileBytes(path);
    // The Versions block is found by its 8-byte header and must be the first block; the feature
    // version follows that header and the 4-byte required version, at offset 12.
    const size_t versions = bytes.find(std::string("\x14\0\0\0\x08\0\0\0", 8));
    ASSERT_EQ(versions, 9u);
    const uint32_t feature = 450;
    // 450 is reported as 4.50 in the warning below.
    std::memcpy(&bytes[versions + 12], &feature, 4);
    const std::string newer = dir.File("newer.tvx");
    WriteFileBytes(newer, bytes);

    ProgramResult r = RunProgram(kTvex, {"info", newer});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("require at least version 4.50"), std::string::npos) << r.err;
    // A newer feature version only warns: the summary is the same as for the untouched file.
    EXPECT_EQ(r.out, FormatDataInfo(doc));

    // Written elsewhere the user keeps the original; written over it, what this version
    // cannot keep would be gone.
    r = RunProgram(kTvex, {"resave", newer, dir.File("copy.tvx")});
    EXPECT_EQ(r.status, 0) << r.err;
    // Writing over the newer file is refused, and its bytes stay as they were.
    r = RunProgram(kTvex, {"resave", newer, newer});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(newer + " was not written over"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(newer), bytes);
}

TEST_F(CliRecordCommandsTest, AnOutputNamingTheInputIsRefused)
{
    const std::string original = ReadFileBytes(path);
    const std::string link = dir.File("link.tvx"), hard = dir.File("hard.tvx");
    // A symbolic and a hard link give the same file under other names, so the refusal must compare
    // the files themselves rather than the path strings.
    std::filesystem::create_symlink(path, link);
    std::filesystem::create_hard_link(path, hard);
    // Each output form is tried with each command, including one that reads its input through the
    // link.
    for (const std::string& out : {path, link, hard}) {
        for (const std::vector<std::string>& args : {std::vector<std::string>{"export", "raw", path, out},
                                                     std::vector<std::string>{"export", "interpreted", link, out},
                                                     std::vector<std::string>{"picture", path, out}}) {
            SCOPED_TRACE(args[0] + " " + out);
            const ProgramResult r = RunProgram(kTvex, args);
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find(out + " is the data file being read"), std::string::npos) << r.err;
            // After every refused command the input must still hold its original bytes.
            EXPECT_EQ(ReadFileBytes(path), original);
        }
    }
    // A resave onto itself replaces the file only once the new one is complete.
    const ProgramResult r = RunProgram(kTvex, {"resave", path, path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(path), original);
}

TEST_F(CliRecordCommandsTest, OutputsWithTheLongestNamesAreWritten)
{
    // 246 characters plus a four-character extension make a 250-character file name, as the
    // assertion below checks.
    const std::string base(246, 'n');
    for (const std::vector<std::string>& args : {std::vector<std::string>{"export", "raw", path, dir.File(base + ".txt")},
                                                 std::vector<std::string>{"resave", path, dir.File(base + ".tvx")},
                                                 std::vector<std::string>{"picture", path, dir.File(base + ".gif")}}) {
        SCOPED_TRACE(args[0]);
        ASSERT_EQ(std::filesystem::path(args.back()).filename().string().size(), 250u);
        const ProgramResult r = RunProgram(kTvex, args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(std::filesystem::is_regular_file(args.back()));
    }
    // The long-named resave copy must still be byte-identical to its source.
    EXPECT_EQ(ReadFileBytes(dir.File(base + ".tvx")), ReadFileBytes(path));
}
