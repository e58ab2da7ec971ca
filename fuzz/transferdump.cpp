// Reads a transfer dump as tvex-sim --replay does. Whatever the bytes, the records read must
// encode back to exactly the start of the input, and a dump read to its end must have used it
// all; the input buffer is exactly the file, so a read past its end is caught.

#include "link/TransferDump.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<TransferRecord> records;
    std::string error;
    ReadTransferDump(data, size, records, error);
    std::string again = error == "not a transfer dump" ? std::string() : std::string(kTransferDumpSignature);
    for (const TransferRecord& r : records) {
        again += EncodeTransferRecord(r.kind, r.micros, r.bytes.data(), r.bytes.size());
        if (r.kind == TransferRecord::Baud && r.bytes.size() != 4)
            __builtin_trap();
    }
    if (again.size() > size || std::memcmp(again.data(), data, again.size()) != 0)
        __builtin_trap();
    if (error.empty() && again.size() != size)
        __builtin_trap();
    return 0;
}
