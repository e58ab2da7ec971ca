#pragma once
// The byte stream a data file is read from or written to. Loading works on the whole file in
// memory (read once, bounds-checked on every access); storing goes through a buffered file.
// Running out of bytes while loading, or a failed write while storing, throws CArchiveException.

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

class CArchiveException : public std::runtime_error {
public:
    enum Cause { EndOfFile, BadSignature, WriteFailed };
    CArchiveException(Cause cause, const std::string& what) : std::runtime_error(what), m_Cause(cause) {}
    Cause GetCause() const { return m_Cause; }

private:
    Cause m_Cause;
};

class CArchive {
public:
    // Loading from bytes the caller keeps alive for the archive's lifetime.
    CArchive(const uint8_t* data, size_t size);
    // Storing into an open file (not closed by the archive).
    explicit CArchive(std::FILE* file);

    bool IsStoring() const { return m_File != nullptr; }
    bool IsLoading() const { return m_File == nullptr; }

    // Loading.
    uint64_t GetLength() const { return m_Size; }
    uint64_t GetPosition() const { return m_Position; }
    void Seek(uint64_t position) { m_Position = position; }
    uint64_t Remaining() const { return m_Position < m_Size ? m_Size - m_Position : 0; }
    void Read(void* out, size_t n);
    // A view of the next n bytes, which are consumed.
    const uint8_t* Take(size_t n);
    uint32_t ReadU32();
    int32_t ReadI32();
    double ReadF64();

    // Storing.
    void Write(const void* data, size_t n);
    void WriteU32(uint32_t v);
    void WriteI32(int32_t v);
    void WriteF64(double v);
    void Flush();

private:
    const uint8_t* m_Data = nullptr;
    uint64_t m_Size = 0;
    uint64_t m_Position = 0;
    std::FILE* m_File = nullptr;
};
