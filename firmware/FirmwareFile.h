#pragma once
// The two kinds of firmware upgrade file, read and checked whole before any byte goes to a
// target: a half-written board is the worst outcome an upgrade can have, so a file with any
// fault is refused with a message and nothing is sent.
//
// Line files are Intel HEX text (first character ':'), sent line by line to the bootloader of
// the older boards; after the end record only blank space and Ctrl-Z may follow. Block files
// (anything else) hold a short header of "KEY = VALUE" lines (key and value of at most 15
// characters; a longer value is cut) and then hexadecimal data made of blocks, each a
// big-endian 16-bit length L and L bytes, sent whole (L + 2 bytes) and acknowledged by the
// target. The data ends at the first thing that is not hexadecimal (a trailing comment, an end
// mark), and the blocks must fill it exactly.
//
// Both readers are pure functions over the file's bytes.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct CLineFile {
    struct Line {
        std::string text;  // the record as sent, without its line end
        size_t end = 0;    // the file offset just after the record (for progress)
    };
    std::vector<Line> lines;  // every record up to and including the end record
    size_t fileSize = 0;
    // The bytes the records place, by absolute address (what a target holds after the upload).
    std::map<uint32_t, uint8_t> memory;
};

struct CBlockFile {
    static constexpr size_t kMaxData = 262144;
    static constexpr size_t kMaxHeaderText = 15;
    std::string board = "TVEX";       // a value beginning with "TVEX" is the board itself
    std::string bootSignature = "Bootloader";
    std::string appSignature;         // follows "*VERSION:" in the running application's answer
    bool hasAppSignature = false;
    std::vector<uint8_t> data;
    struct Block {
        size_t offset;  // of the length prefix in data
        size_t size;    // L + 2, the bytes sent
    };
    std::vector<Block> blocks;

    // The board itself, not an expansion board.
    bool IsTvexBoard() const { return board.rfind("TVEX", 0) == 0; }
};

// A line file starts with ':'.
bool IsLineFile(const std::string& bytes);
// Each returns true when the whole file is sound; else error holds one sentence for the user
// (which line, what is wrong) and the result must not be used.
bool ReadLineFile(const std::string& bytes, CLineFile& file, std::string& error);
bool ReadBlockFile(const std::string& bytes, CBlockFile& file, std::string& error);
