// The transfer dump's reader: whole dumps, and every way a damaged one ends.
#include "link/TransferDump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// The kind letter is cast straight to TransferRecord::Kind, so 'O', '>', '<', 'B' and 'C' become
// Opened, Written, the received kind, Baud and Closed, as the checks below show.
std::string Record(char kind, uint64_t micros, const std::string& payload)
{
    return EncodeTransferRecord(static_cast<TransferRecord::Kind>(kind), micros, payload.data(), payload.size());
}

// The reader's return value is ignored; the tests judge it by the records it filled and the error
// text it left.
std::vector<TransferRecord> Read(const std::string& file, std::string& error)
{
    std::vector<TransferRecord> records;
    ReadTransferDump(reinterpret_cast<const uint8_t*>(file.data()), file.size(), records, error);
    return records;
}

// A Baud record's payload, which the reader turns into 1000000 below; a three-byte one is
// rejected.
const std::string kBaud1M("\x40\x42\x0F\x00", 4);
} // namespace

TEST(TransferDump, AWholeDumpReadsBackRecordForRecord)
{
    const std::string file = kTransferDumpSignature + Record('O', 0, "COM3") + Record('>', 12, "v\r\n") +
                             Record('<', 950, "*VERSION: T-VEX 4.15\r\n") + Record('B', 1200, kBaud1M) +
                             Record('<', 1300, std::string("\0\xFF", 2)) + Record('C', 70000000000ull, "");
    // Starts non-empty to prove that a clean read clears the error.
    std::string error = "untouched";
    const std::vector<TransferRecord> r = Read(file, error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[0].kind, TransferRecord::Opened);
    EXPECT_EQ(r[0].bytes, "COM3");
    EXPECT_EQ(r[1].kind, TransferRecord::Written);
    EXPECT_EQ(r[1].micros, 12u);
    EXPECT_EQ(r[2].bytes, "*VERSION: T-VEX 4.15\r\n");
    EXPECT_EQ(r[3].kind, TransferRecord::Baud);
    EXPECT_EQ(r[3].baud, 1000000);
    EXPECT_EQ(r[4].bytes, std::string("\0\xFF", 2));
    EXPECT_EQ(r[5].kind, TransferRecord::Closed);
    EXPECT_EQ(r[5].micros, 70000000000ull);
}

TEST(TransferDump, ADamagedDumpKeepsTheWholeRecordsBeforeTheFault)
{
    const std::string start = kTransferDumpSignature + Record('>', 1, "v\r\n");
    // Offset of the second record, the one each damaged case breaks; every message names it.
    const size_t at = start.size();
    struct Case {
        const char* what;
        std::string file;
        size_t kept;
        std::string error;
    };
    // The declared length is raised with no payload behind it; the expected error is the size one,
    // not "cut short", so the limit is checked before the payload's presence.
    std::string huge = Record('<', 2, "");
    huge[9] = 0;
    huge[10] = 0;
    huge[11] = 0x20;  // 2 MiB
    huge[12] = 0;
    const Case cases[] = {
        {"no signature", "TVEX transfer dump 2\n" + Record('>', 1, "v"), 0, "not a transfer dump"},
        {"empty file", "", 0, "not a transfer dump"},
        {"header cut", start + Record('<', 2, "abc").substr(0, 7), 1, "record 2 at byte " + std::to_string(at) + " is cut short"},
        {"payload cut", start + Record('<', 2, "abcdef").substr(0, 16), 1,
         "record 2 at byte " + std::to_string(at) + " is cut short"},
        {"unknown kind", start + Record('Z', 2, "x"), 1, "record 2 at byte " + std::to_string(at) + ": unknown kind 0x5A"},
        {"too long", start + huge, 1, "record 2 at byte " + std::to_string(at) + " is longer than a record may be"},
        {"short baud", start + Record('B', 2, "abc"), 1, "record 2 at byte " + std::to_string(at) + ": baud record of 3 bytes"},
        {"only the signature", kTransferDumpSignature, 0, ""},
    };
    for (const Case& c : cases) {
        std::string error;
        // kept counts the whole records returned before the fault; only the signature gives zero
        // records and no error.
        EXPECT_EQ(Read(c.file, error).size(), c.kept) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
}
