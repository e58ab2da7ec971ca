#pragma once
// A record of everything that crossed a port, for bug reports: `tvex download --dump FILE` and
// the download dialog's "Keep a transfer log" write it, `tvex-sim --replay FILE` serves it back
// so that a fault can be reproduced without the board.
//
// The file (all numbers little-endian):
//   "TVEX transfer dump 1\n"                     the signature line
//   then records, each: kind (1 byte), time (8 bytes, microseconds since the dump began),
//   length (4 bytes), then length bytes of payload:
//     '>'  bytes the workbench wrote to the port
//     '<'  bytes the workbench read from the port (what the far end sent and arrived)
//     'B'  the line rate changed: payload 4 bytes, the new rate
//     'O'  the port was opened: payload the port's name ("COM3", "USB")
//     'C'  the port was closed: no payload
// A record's payload is at most kMaxRecordBytes. A dump cut short (a crash while it was
// written) keeps every whole record before the cut.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TransferRecord {
    enum Kind : char { Written = '>', Read = '<', Baud = 'B', Opened = 'O', Closed = 'C' };
    Kind kind = Written;
    uint64_t micros = 0;
    std::string bytes;  // the payload (for Baud the four bytes of the rate)
    int baud = 0;       // Baud records: the rate
};

constexpr const char* kTransferDumpSignature = "TVEX transfer dump 1\n";
constexpr uint32_t kTransferRecordHeader = 13;
constexpr uint32_t kMaxRecordBytes = 1 << 20;

// The bytes of one record as the file holds them.
std::string EncodeTransferRecord(TransferRecord::Kind kind, uint64_t micros, const void* data, size_t length);

// Reads a whole dump. Every whole record before the first fault lands in records; error is
// empty when the file was read to its end, else it says what was wrong and where ("not a
// transfer dump", "record 12 at byte 4711: unknown kind 0x5A", "... is cut short", "... is
// longer than a record may be", "... baud record of 3 bytes").
void ReadTransferDump(const uint8_t* data, size_t length, std::vector<TransferRecord>& records, std::string& error);
