// Reads any bytes as both kinds of firmware file. A file that is accepted must be consistent
// with what the upload will send: every line a record of the file, the blocks filling the data
// exactly, the header values within the target's limits.

#include "firmware/FirmwareFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string error;
    CLineFile lines;
    if (ReadLineFile(bytes, lines, error)) {
        if (lines.lines.empty() || lines.lines.back().text.substr(7, 2) != "01")
            __builtin_trap();
        size_t previous = 0;
        for (const CLineFile::Line& line : lines.lines) {
            if (line.text.size() > 126 || line.end <= previous || line.end > size ||
                bytes.compare(line.end - line.text.size(), line.text.size(), line.text) != 0)
                __builtin_trap();
            previous = line.end;
        }
    } else if (error.empty()) {
        __builtin_trap();
    }
    CBlockFile blocks;
    if (ReadBlockFile(bytes, blocks, error)) {
        size_t covered = 0;
        for (const CBlockFile::Block& b : blocks.blocks) {
            if (b.offset != covered || b.size < 2 ||
                b.size != 2 + (static_cast<size_t>(blocks.data[b.offset]) << 8 | blocks.data[b.offset + 1]))
                __builtin_trap();
            covered += b.size;
        }
        if (covered != blocks.data.size() || blocks.data.size() > CBlockFile::kMaxData ||
            blocks.board.size() > 15 || blocks.bootSignature.size() > 15 || blocks.appSignature.size() > 15)
            __builtin_trap();
    } else if (error.empty()) {
        __builtin_trap();
    }
    return 0;
}
