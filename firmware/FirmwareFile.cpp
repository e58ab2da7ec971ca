#include "firmware/FirmwareFile.h"

#include <cctype>

namespace {
constexpr size_t kMaxLine = 126;
// What may follow the end record of a line file: blanks and Ctrl-Z, the DOS end-of-file mark.
constexpr char kTrailingFiller[] = " \t\v\f\x1A";

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string LineName(int line)
{
    return "line " + std::to_string(line);
}

// One Intel HEX record (without its line end) into its bytes; "" when sound, else the reason.
std::string DecodeRecord(const std::string& text, std::vector<uint8_t>& bytes)
{
    if (text.size() > kMaxLine)
        return "is longer than " + std::to_string(kMaxLine) + " characters";
    if (text.empty() || text[0] != ':')
        return "does not start with ':'";
    if ((text.size() - 1) % 2 != 0 || text.size() < 11)
        return "is not a whole record";
    bytes.clear();
    for (size_t i = 1; i + 1 < text.size(); i += 2) {
        const int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return "holds a character that is not a hexadecimal digit";
        bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    if (bytes.size() != bytes[0] + 5u)
        return "has a byte count that does not match its length";
    uint8_t sum = 0;
    for (uint8_t b : bytes)
        sum = static_cast<uint8_t>(sum + b);
    if (sum != 0)
        return "has a wrong checksum";
    if (bytes[3] > 5)
        return "has an unknown record type";
    return {};
}
} // namespace

bool IsLineFile(const std::string& bytes)
{
    return !bytes.empty() && bytes[0] == ':';
}

bool ReadLineFile(const std::string& bytes, CLineFile& file, std::string& error)
{
    file = CLineFile();
    file.fileSize = bytes.size();
    uint64_t base = 0;  // from extended segment or linear address records
    bool ended = false;
    int lineNumber = 1;  // of the record being read
    size_t at = 0;
    std::vector<uint8_t> record;
    while (at < bytes.size()) {
        // Line ends of any kind, and empty lines, are skipped as the upload skips them.
        while (at < bytes.size() && (bytes[at] == '\r' || bytes[at] == '\n')) {
            if (bytes[at] == '\n')
                ++lineNumber;
            ++at;
        }
        if (at >= bytes.size())
            break;
        const size_t start = at;
        while (at < bytes.size() && bytes[at] != '\r' && bytes[at] != '\n')
            ++at;
        const std::string text = bytes.substr(start, at - start);
        if (ended) {
            // Editors and transfer tools leave blank space and a DOS end-of-file mark behind
            // the end record; the bootloader never sees them. Anything else is refused.
            if (text.find_first_not_of(kTrailingFiller) == std::string::npos)
                continue;
            error = "The firmware file has data after its end record (" + LineName(lineNumber) + ").";
            return false;
        }
        const std::string fault = DecodeRecord(text, record);
        if (!fault.empty()) {
            error = "The firmware file's " + LineName(lineNumber) + " " + fault + ".";
            return false;
        }
        const size_t count = record[0];
        const uint32_t offset = static_cast<uint32_t>(record[1]) << 8 | record[2];
        const uint8_t type = record[3];
        const uint8_t* payload = record.data() + 4;
        switch (type) {
        case 0:
            if (base + offset + count > 0x100000000ull) {
                error = "The firmware file's " + LineName(lineNumber) + " places data beyond the address space.";
                return false;
            }
            for (size_t i = 0; i < count; ++i)
                file.memory[static_cast<uint32_t>(base + offset + i)] = payload[i];
            break;
        case 1:
            ended = true;
            break;
        case 2:
        case 4:
            if (count != 2) {
                error = "The firmware file's " + LineName(lineNumber) + " has an address record of the wrong length.";
                return false;
            }
            base = (static_cast<uint64_t>(payload[0]) << 8 | payload[1]) << (type == 2 ? 4 : 16);
            break;
        default:
            break;  // start addresses: sent, nothing placed
        }
        file.lines.push_back({text, at});
    }
    if (!ended) {
        error = "The firmware file has no end record: it may be cut short.";
        return false;
    }
    return true;
}

bool ReadBlockFile(const std::string& bytes, CBlockFile& file, std::string& error)
{
    file = CBlockFile();
    size_t at = 0;
    // The header: lines read as "%15s = %15s" reads them. The first line that does not read
    // so ends it and is read again as data (a file without a header starts with its data);
    // a line with "--" as its key or value ends it and is passed over.
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        end = end == std::string::npos ? bytes.size() : end;
        const std::string line = bytes.substr(at, end - at);
        size_t p = 0;
        auto skipBlanks = [&] {
            while (p < line.size() && IsSpace(line[p]))
                ++p;
        };
        // A field of at most 15 characters that ends at blank space (the key also at "=");
        // a key that goes on beyond 15 characters meets no "=" where the pattern wants one.
        auto field = [&](bool key) {
            const size_t from = p;
            while (p < line.size() && p - from < CBlockFile::kMaxHeaderText && !IsSpace(line[p]) &&
                   !(key && line[p] == '='))
                ++p;
            return line.substr(from, p - from);
        };
        skipBlanks();
        const std::string key = field(true);
        skipBlanks();
        if (key.empty() || p >= line.size() || line[p] != '=')
            break;
        ++p;
        skipBlanks();
        // A longer value is cut to its first 15 characters; the rest of the line is passed over.
        const std::string value = field(false);
        if (value.empty())
            break;
        at = end < bytes.size() ? end + 1 : end;
        if (key == "--" || value == "--")
            break;
        std::string upper;
        for (char c : key)
            upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        if (upper == "BOARD") {
            file.board = value;
        } else if (upper == "BOOTSIG") {
            file.bootSignature = value;
        } else if (upper == "APPSIG") {
            file.appSignature = value;
            file.hasAppSignature = true;
        }
    }
    // The data: hexadecimal bytes of up to two digits, blank space between them allowed, up to
    // the first thing that is not a hexadecimal number (a trailing comment, an end mark, a
    // Ctrl-Z). The blocks must then fill what was read exactly, so data cut off inside a block
    // is still refused below.
    while (at < bytes.size()) {
        while (at < bytes.size() && IsSpace(bytes[at]))
            ++at;
        if (at >= bytes.size() || HexDigit(bytes[at]) < 0)
            break;
        int value = HexDigit(bytes[at++]);
        if (at < bytes.size() && HexDigit(bytes[at]) >= 0)
            value = value * 16 + HexDigit(bytes[at++]);
        if (file.data.size() >= CBlockFile::kMaxData) {
            error = "The upgrade file holds more than 262144 bytes of data.";
            return false;
        }
        file.data.push_back(static_cast<uint8_t>(value));
    }
    if (file.data.empty()) {
        error = "The upgrade file holds no data.";
        return false;
    }
    for (size_t p = 0; p < file.data.size();) {
        if (file.data.size() - p < 2) {
            error = "The upgrade file's data ends inside a block's length.";
            return false;
        }
        const size_t length = static_cast<size_t>(file.data[p]) << 8 | file.data[p + 1];
        if (file.data.size() - p - 2 < length) {
            error = "The upgrade file's block " + std::to_string(file.blocks.size() + 1) +
                    " is longer than the data that is left.";
            return false;
        }
        file.blocks.push_back({p, length + 2});
        p += length + 2;
    }
    return true;
}
