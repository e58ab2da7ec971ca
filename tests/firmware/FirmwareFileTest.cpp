// Firmware files are read and checked whole before anything is sent: sound files give exactly
// their records, blocks and bytes; every fault refuses the file with a sentence that says where.
#include "firmware/FirmwareFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
std::string Fixture(const std::string& name)
{
    // TVEX_TEST_DATA names the test data folder, and the fixture is read as raw bytes.
    return ReadFileBytes(std::string(TVEX_TEST_DATA) + "/firmware/" + name);
}
} // namespace

TEST(FirmwareLineFile, AFileMadeByAnIndependentToolGivesItsBytesAndItsLines)
{
    const std::string hex = Fixture("kappa.hex");
    const std::string bin = Fixture("kappa.bin");
    ASSERT_TRUE(IsLineFile(hex));
    CLineFile file;
    std::string error;
    ASSERT_TRUE(ReadLineFile(hex, file, error)) << error;
    // memory maps addresses to bytes; kappa.bin is the same image laid out flat from address 0, so
    // every address from 0 onward must be present and hold the same byte.
    ASSERT_EQ(file.memory.size(), bin.size());
    for (size_t i = 0; i < bin.size(); ++i)
        ASSERT_EQ(file.memory.at(static_cast<uint32_t>(i)), static_cast<uint8_t>(bin[i])) << i;
    // Every record is sent as it stands, the end record last.
    ASSERT_FALSE(file.lines.empty());
    // The first record is an Intel HEX extended linear address record setting the upper address to
    // 0000, and the end record comes last.
    EXPECT_EQ(file.lines.front().text, ":020000040000FA");
    EXPECT_EQ(file.lines.back().text, ":00000001FF");
    for (const CLineFile::Line& line : file.lines)
        EXPECT_EQ(hex.substr(line.end - line.text.size(), line.text.size()), line.text);
    // fileSize is the length of the whole file, line breaks included.
    EXPECT_EQ(file.fileSize, hex.size());

    CLineFile high;
    ASSERT_TRUE(ReadLineFile(Fixture("high.hex"), high, error)) << error;
    ASSERT_EQ(high.memory.size(), 256u);
    // high.hex places its 256 bytes from 0x10000 to 0x100FF, so the extended address must be added
    // to each record's offset.
    EXPECT_EQ(high.memory.begin()->first, 0x10000u);
    EXPECT_EQ(high.memory.rbegin()->first, 0x100FFu);
    EXPECT_EQ(high.memory.begin()->second, 0xA5);
}

TEST(FirmwareLineFile, EveryFaultRefusesTheWholeFile)
{
    // The checksum F2 is the two's complement of the byte sum: 04+00+00+00+01+02+03+04 = 0x0E, and
    // 0x100 - 0x0E = 0xF2.
    const std::string good = ":0400000001020304F2\r\n";
    const std::string end = ":00000001FF\r\n";
    struct Case {
        const char* what;
        std::string file;
        std::string error;
    };
    const Case cases[] = {
        {"bad checksum", ":0400000001020304F3\r\n" + end, "The firmware file's line 1 has a wrong checksum."},
        {"bad digit", good + ":04000000010G0304F2\r\n" + end,
         "The firmware file's line 2 holds a character that is not a hexadecimal digit."},
        {"long line", ":" + std::string(126, '0') + "\r\n" + end,
         "The firmware file's line 1 is longer than 126 characters."},
        {"no end record", good + good, "The firmware file has no end record: it may be cut short."},
        {"cut short", good + ":0400000001020", "The firmware file's line 2 is not a whole record."},
        {"count mismatch", ":0500000001020304F1\r\n" + end,
         "The firmware file's line 1 has a byte count that does not match its length."},
        {"unknown type", ":0000000BF5\r\n" + end, "The firmware file's line 1 has an unknown record type."},
        {"beyond the address space", ":02000004FFFFFC\r\n:04FFFE0001020304F5\r\n" + end,
         "The firmware file's line 2 places data beyond the address space."},
        {"data after the end", good + end + good, "The firmware file has data after its end record (line 3)."},
        {"binary", std::string(":\x01\x02\x03\xFF\x00", 6), "The firmware file's line 1 is not a whole record."},
        {"empty", "", "The firmware file has no end record: it may be cut short."},
    };
    for (const Case& c : cases) {
        CLineFile file;
        std::string error;
        EXPECT_FALSE(ReadLineFile(c.file, file, error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
    // Blank lines and bare line feeds are no fault.
    CLineFile file;
    std::string error;
    // The second record starts at address 4, so the eight bytes fill addresses 0 to 7 with no gap.
    EXPECT_TRUE(ReadLineFile(good + "\n\n" + ":0400040005060708DE\n" + end, file, error)) << error;
    // Blank lines are skipped, not kept as lines to send.
    EXPECT_EQ(file.lines.size(), 3u);
    EXPECT_EQ(file.memory.size(), 8u);
}

TEST(FirmwareLineFile, BlankSpaceAndCtrlZAfterTheEndRecordAreNoFault)
{
    // The end record has no line break after it; the tails add one or none.
    const std::string records = ":0400000001020304F2\r\n:00000001FF";
    const std::pair<const char*, std::string> tails[] = {
        {"blank lines", "\r\n\r\n\n"},
        {"blanks and tabs", "\r\n  \t\r\n \r\n"},
        {"Ctrl-Z", "\r\n\x1A"},
        {"Ctrl-Z padding after a blank line", "\r\n\r\n \x1A\x1A\x1A"},
    };
    for (const auto& [what, tail] : tails) {
        CLineFile file;
        std::string error;
        ASSERT_TRUE(ReadLineFile(records + tail, file, error)) << what << ": " << error;
        // Only the two records are kept, so nothing after the end record is ever sent.
        ASSERT_EQ(file.lines.size(), 2u) << what;
        EXPECT_EQ(file.lines.back().text, ":00000001FF") << what;  // nothing after it is sent
        EXPECT_EQ(file.memory.size(), 4u) << what;
    }
    // Anything else after the end record is still refused, blank space or not around it.
    const std::pair<std::string, std::string> refused[] = {
        {"\r\n\x1A :00000001FF\r\n", "The firmware file has data after its end record (line 3)."},
        {"\r\n\r\n  end\r\n", "The firmware file has data after its end record (line 4)."},
    };
    for (const auto& [tail, message] : refused) {
        CLineFile file;
        std::string error;
        EXPECT_FALSE(ReadLineFile(records + tail, file, error)) << tail;
        EXPECT_EQ(error, message);
    }
}

TEST(FirmwareBlockFile, HeaderAndBlocksAreReadAsTheTargetTakesThem)
{
    // Header lines take the form "key = value" up to "-- = --"; after that only hex digits count
    // as data.
    const std::string text = "board = OSD\r\nBootSig = OSDboot\r\nAPPSIG = T-VEX-OSD\r\n"
                             "-- = --\r\n"
                             "00 03 AA BB CC\r\n0001 7\n  00 00\n";
    CBlockFile file;
    std::string error;
    ASSERT_TRUE(ReadBlockFile(text, file, error)) << error;
    EXPECT_EQ(file.board, "OSD");
    EXPECT_FALSE(file.IsTvexBoard());
    EXPECT_EQ(file.bootSignature, "OSDboot");
    EXPECT_TRUE(file.hasAppSignature);
    EXPECT_EQ(file.appSignature, "T-VEX-OSD");
    // "0001 7": two digits make a byte, a lone digit before blank space is a byte of its own.
    EXPECT_EQ(file.data, (std::vector<uint8_t>{0x00, 0x03, 0xAA, 0xBB, 0xCC, 0x00, 0x01, 0x07, 0x00, 0x00}));
    ASSERT_EQ(file.blocks.size(), 3u);
    EXPECT_EQ(file.blocks[0].offset, 0u);
    // Each block starts with a two-byte big-endian length that its size includes: 0x0003 plus AA
    // BB CC gives 5 bytes at offset 0.
    EXPECT_EQ(file.blocks[0].size, 5u);
    // The next block starts at 0 + 5, and its length 0x0001 plus byte 07 make 3 bytes; the last
    // block, length 0x0000, holds only those 2 bytes.
    EXPECT_EQ(file.blocks[1].offset, 5u);
    EXPECT_EQ(file.blocks[1].size, 3u);
    EXPECT_EQ(file.blocks[2].size, 2u);

    // Without a header the defaults hold: the board itself and its usual bootloader.
    CBlockFile plain;
    // "0002 1234" is a length of 2 followed by the bytes 12 and 34.
    ASSERT_TRUE(ReadBlockFile("0002 1234\n", plain, error)) << error;
    EXPECT_TRUE(plain.IsTvexBoard());
    EXPECT_EQ(plain.bootSignature, "Bootloader");
    EXPECT_FALSE(plain.hasAppSignature);
}

TEST(FirmwareBlockFile, TheDataEndsAtTheFirstThingThatIsNotHexadecimal)
{
    // Every trailer begins with something that is not a hex digit, so the data and both blocks
    // stay the same.
    const std::string blocks = "BOARD = OSD\r\n-- = --\r\n0003 AA BB CC\r\n0001 DD\r\n";
    const std::vector<uint8_t> data = {0x00, 0x03, 0xAA, 0xBB, 0xCC, 0x00, 0x01, 0xDD};
    const std::pair<const char*, std::string> trailers[] = {
        {"comment line", "; made by the release script\r\n"},
        {"end mark", ":END\r\n"},
        {"Ctrl-Z", "\x1A"},
        {"text after a blank line", "\r\n# 2 blocks, 8 bytes\r\nmore text\r\n"},
        {"nothing", ""},
    };
    for (const auto& [what, trailer] : trailers) {
        CBlockFile file;
        std::string error;
        ASSERT_TRUE(ReadBlockFile(blocks + trailer, file, error)) << what << ": " << error;
        EXPECT_EQ(file.board, "OSD") << what;
        EXPECT_EQ(file.data, data) << what;
        EXPECT_EQ(file.blocks.size(), 2u) << what;
    }
}

TEST(FirmwareBlockFile, HeaderFieldsAreReadAsTheFifteenCharacterPatternReadsThem)
{
    // A value longer than 15 characters is cut to its first 15, the rest of its line passed over.
    CBlockFile file;
    std::string error;
    ASSERT_TRUE(ReadBlockFile("APPSIG = T-VEX-ZETA-4.15-RELEASE and more\r\nBOOTSIG = TVEXboot\r\n0000\r\n", file,
                              error))
        << error;
    // "T-VEX-ZETA-4.15" is exactly the first 15 characters of the value.
    EXPECT_EQ(file.appSignature, "T-VEX-ZETA-4.15");
    EXPECT_EQ(file.bootSignature, "TVEXboot");
    // A key of exactly 15 characters still reads; one longer ends the header, and that line
    // is then read as data (it holds none: the file has nothing to send).
    ASSERT_TRUE(ReadBlockFile("FIFTEENCHARSKEY = X\r\nBOARD=OSD\r\n0000\r\n", file, error)) << error;
    EXPECT_EQ(file.board, "OSD");
    // "APPLICATIONSIGNATURE" has 20 characters and ends the header, so that line and BOOTSIG never
    // become header fields.
    EXPECT_FALSE(ReadBlockFile("BOARD = OSD\r\nAPPLICATIONSIGNATURE = X\r\nBOOTSIG = Y\r\n0000\r\n", file, error));
    EXPECT_EQ(error, "The upgrade file's data ends inside a block's length.");  // "A" from the key, then "P"
}

TEST(FirmwareBlockFile, EveryFaultRefusesTheWholeFile)
{
    std::string big;
    // Four blocks, each with length 0xFFFF and 0xFFFF bytes, come to 4 × (2 + 65535) = 262148
    // bytes with their length bytes, over the limit, though their data bytes alone (262140) are
    // not.
    for (int i = 0; i < 4; ++i)
        big += "FFFF" + std::string(2 * 0xFFFF, 'A');
    struct Case {
        const char* what;
        std::string file;
        std::string error;
    };
    const Case cases[] = {
        {"no data", "BOARD = TVEX\n", "The upgrade file holds no data."},
        {"empty", "", "The upgrade file holds no data."},
        {"short block", "0005 0102\n", "The upgrade file's block 1 is longer than the data that is left."},
        {"half a length", "0001 AA 00\n", "The upgrade file's data ends inside a block's length."},
        // Text inside a block ends the data there: the block then lacks its bytes.
        {"text inside a block", "0004 01 02 zz 04\n", "The upgrade file's block 1 is longer than the data that is left."},
        {"text inside a length", "0001 AA 0; 01 BB\n", "The upgrade file's data ends inside a block's length."},
        {"binary", std::string("\x7F\x45\x4C\x46\x02", 5), "The upgrade file holds no data."},
        {"too much data", big, "The upgrade file holds more than 262144 bytes of data."},
    };
    for (const Case& c : cases) {
        CBlockFile file;
        std::string error;
        EXPECT_FALSE(ReadBlockFile(c.file, file, error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
}
