#include "record/DataInfo.h"
#include "record/TextExport.h"
#include "record/TvexDoc.h"
#include "support/RecordBuilder.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {
const std::string kTvex = std::string(TVEX_BINARY_DIR) + "/cli/tvex";

class CliRecordCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.UseAsConfigHome();
        doc.OnNewDocument();
        BuildRecord(doc, 50, 0xC1, true, -2, 4, [](int p, uint16_t* w) {
            w[0] = static_cast<uint16_t>(p % 1024); w[1] = 500; w[2] = static_cast<uint16_t>(800 - p / 4); w[3] = 0x10;
        });
        doc.SetFirmwareVersion(221);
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
        ASSERT_TRUE(ExportText(doc, std::string(kind) == "raw", expected, prompt));
        EXPECT_EQ(ReadFileBytes(out), ReadFileBytes(expected));
    }
}

TEST_F(CliRecordCommandsTest, FailuresAndUsageErrors)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* err;
    } cases[] = {
        {{"info"}, 2, "info needs one data file"},
        {{"export", "cooked", path, "x.txt"}, 2, "export needs raw or interpreted"},
        {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
        {{"info", dir.File("missing.tvx")}, 1, "Cannot open the file"},
        {{"export", "raw", path, dir.File("no/such/dir/x.txt")}, 1, "Could not Create the output file"},
        {{"export", "raw", path, "/dev/full"}, 1, "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const ProgramResult r = RunProgram(kTvex, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    WriteFileBytes(dir.File("bad.tvx"), "TVEX 4.20\x14");
    const ProgramResult r = RunProgram(kTvex, {"info", dir.File("bad.tvx")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Unexpected file format."), std::string::npos) << r.err;
}
