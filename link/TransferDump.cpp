/*
 * Writes and reads the transfer dump format. EncodeTransferRecord lays out one record as a 13-byte
 * header (kind byte, 8-byte little-endian time, 4-byte little-endian length) followed by the
 * payload. ReadTransferDump checks the signature, then walks the records in order and stops at the
 * first fault with a message naming the record's ordinal and byte offset. Records read before the
 * fault stay in the vector, so a damaged dump still yields its whole records.
 */
#include "link/TransferDump.h"

#include <cstring>

namespace {
// Appends the low `bytes` bytes of value, least significant first: 0x0102 with bytes 4 gives 02 01
// 00 00.
void PutLe(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Inverse of PutLe. It walks from the last byte down, so p[0] ends up least significant: bytes 02
// 01 00 00 give 0x0102.
uint64_t GetLe(const uint8_t* p, int bytes)
{
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

// Only the five kinds of TransferRecord::Kind pass; any other byte ends the read.
bool KnownKind(uint8_t kind)
{
    return kind == TransferRecord::Written || kind == TransferRecord::Read || kind == TransferRecord::Baud ||
           kind == TransferRecord::Opened || kind == TransferRecord::Closed;
}
} // namespace

std::string EncodeTransferRecord(TransferRecord::Kind kind, uint64_t micros, const void* data, size_t length)
{
    std::string out;
    // kTransferRecordHeader is 1 kind + 8 time + 4 length bytes, so one reservation holds the
    // whole record.
    out.reserve(kTransferRecordHeader + length);
    out.push_back(static_cast<char>(kind));
    PutLe(out, micros, 8);
    PutLe(out, length, 4);
    // data is read only when there is payload, so a Closed record may pass null.
    if (length > 0)
        out.append(static_cast<const char*>(data), length);
    return out;
}

void ReadTransferDump(const uint8_t* data, size_t length, std::vector<TransferRecord>& records, std::string& error)
{
    records.clear();
    error.clear();
    const size_t signature = std::strlen(kTransferDumpSignature);
    if (length < signature || std::memcmp(data, kTransferDumpSignature, signature) != 0) {
        error = "not a transfer dump";
        return;
    }
    // at is the offset of the next header. The loop ends exactly at length, so a dump ending on a
    // record boundary leaves error empty.
    size_t at = signature;
    while (at < length) {
        // Records count from 1. The 21-byte signature puts the first at byte 21; if that one is a
        // Baud record (13 + 4), the second starts at byte 38.
        const std::string where =
            "record " + std::to_string(records.size() + 1) + " at byte " + std::to_string(at);
        // The whole header must be present before any field is read, so GetLe never reads past the
        // end.
        if (length - at < kTransferRecordHeader) {
            error = where + " is cut short";
            return;
        }
        const uint8_t kind = data[at];
        if (!KnownKind(kind)) {
            static const char hex[] = "0123456789ABCDEF";
            // Kind 0x5A yields the digits "5" and "A" through the table.
            error = where + ": unknown kind 0x" + hex[kind >> 4] + hex[kind & 15];
            return;
        }
        const uint64_t micros = GetLe(data + at + 1, 8);
        const uint64_t size = GetLe(data + at + 9, 4);
        if (size > kMaxRecordBytes) {
            error = where + " is longer than a record may be";
            return;
        }
        // No underflow here: the check above left at least a header's worth after at.
        if (length - at - kTransferRecordHeader < size) {
            error = where + " is cut short";
            return;
        }
        TransferRecord record;
        record.kind = static_cast<TransferRecord::Kind>(kind);
        record.micros = micros;
        record.bytes.assign(reinterpret_cast<const char*>(data + at + kTransferRecordHeader), size);
        if (kind == TransferRecord::Baud) {
            if (size != 4) {
                error = where + ": baud record of " + std::to_string(size) + " bytes";
                return;
            }
            const uint64_t rate = GetLe(data + at + kTransferRecordHeader, 4);
            // A rate beyond int's range becomes 0; bytes still holds the raw four bytes.
            record.baud = rate > 0x7FFFFFFF ? 0 : static_cast<int>(rate);
        }
        records.push_back(std::move(record));
        at += kTransferRecordHeader + size;
    }
}
