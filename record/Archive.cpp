#include "record/Archive.h"

#include <cerrno>
#include <cstring>

CArchive::CArchive(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}

CArchive::CArchive(std::FILE* file) : m_File(file) {}

const uint8_t* CArchive::Take(size_t n)
{
    if (n > Remaining())
        throw CArchiveException(CArchiveException::EndOfFile, "unexpected end of file");
    const uint8_t* p = m_Data + m_Position;
    m_Position += n;
    return p;
}

void CArchive::Read(void* out, size_t n)
{
    const uint8_t* p = Take(n);
    if (n)
        std::memcpy(out, p, n);
}

// Data files are little-endian; so is every machine this is built for, which the static
// assertion in the writer checks, so the words are copied as they are.
uint32_t CArchive::ReadU32()
{
    uint32_t v;
    Read(&v, sizeof v);
    return v;
}

int32_t CArchive::ReadI32()
{
    int32_t v;
    Read(&v, sizeof v);
    return v;
}

double CArchive::ReadF64()
{
    double v;
    Read(&v, sizeof v);
    return v;
}

void CArchive::Write(const void* data, size_t n)
{
    if (n && std::fwrite(data, 1, n, m_File) != n)
        throw CArchiveException(CArchiveException::WriteFailed, std::strerror(errno ? errno : EIO));
}

void CArchive::WriteU32(uint32_t v)
{
    Write(&v, sizeof v);
}

void CArchive::WriteI32(int32_t v)
{
    Write(&v, sizeof v);
}

void CArchive::WriteF64(double v)
{
    Write(&v, sizeof v);
}

void CArchive::Flush()
{
    if (std::fflush(m_File) != 0)
        throw CArchiveException(CArchiveException::WriteFailed, std::strerror(errno ? errno : EIO));
}
