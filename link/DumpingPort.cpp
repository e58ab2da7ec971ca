/*
 * Wraps another board port and writes a timestamped record to a shared dump file for each open,
 * rate change, write, read and close that passes through it. CTransferDumpFile owns the file, the
 * start time and a lock, and encodes each record with EncodeTransferRecord. CDumpingPort forwards
 * every call to the inner port first. It then calls Mirror, so that the names and rate callers
 * read from the base class match the inner port, and only then records what succeeded.
 */
#include "link/DumpingPort.h"

#include "link/TransferDump.h"

#include <cerrno>
#include <cstring>

bool CTransferDumpFile::Create(const std::string& path, std::string& reason)
{
    // "wb" truncates an existing file of that name.
    m_File = std::fopen(path.c_str(), "wb");
    if (!m_File) {
        reason = std::strerror(errno);
        return false;
    }
    const size_t n = std::strlen(kTransferDumpSignature);
    m_Healthy = std::fwrite(kTransferDumpSignature, 1, n, m_File) == n && std::fflush(m_File) == 0;
    // A short write need not set errno, so EIO is reported when errno is 0.
    if (!m_Healthy)
        reason = std::strerror(errno ? errno : EIO);
    // Record times count from here, so they start near zero, right after the signature.
    m_Start = std::chrono::steady_clock::now();
    return m_Healthy;
}

CTransferDumpFile::~CTransferDumpFile()
{
    if (m_File)
        std::fclose(m_File);
}

void CTransferDumpFile::Record(char kind, const void* data, size_t length)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // After the first failed write nothing more is written, so the file ends where writing first
    // failed.
    if (!m_File || !m_Healthy)
        return;
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_Start);
    const auto* bytes = static_cast<const uint8_t*>(data);
    // A record holds at most kMaxRecordBytes; a longer write becomes several.
    do {
        const size_t part = std::min<size_t>(length, kMaxRecordBytes);
        const std::string record = EncodeTransferRecord(static_cast<TransferRecord::Kind>(kind),
                                                        static_cast<uint64_t>(micros.count()), bytes, part);
        // Flushed record by record, so that a crash keeps what crossed before it.
        m_Healthy = std::fwrite(record.data(), 1, record.size(), m_File) == record.size() && std::fflush(m_File) == 0;
        bytes += part;
        length -= part;
    } while (length > 0 && m_Healthy);
}

CDumpingPort::CDumpingPort(std::unique_ptr<CBoardPort> inner, std::shared_ptr<CTransferDumpFile> dump)
    : CBoardPort(inner->DeviceName(), inner->Prompt()), m_Inner(std::move(inner)), m_Dump(std::move(dump))
{
    // Copies the inner port's names and rate before the first record, so a port that is already
    // open is recorded as opened at its present rate.
    Mirror();
    if (m_Inner->IsOpen()) {
        RecordOpened();
        RecordBaud();
    }
}

CDumpingPort::~CDumpingPort() = default;

void CDumpingPort::Mirror()
{
    m_PortName = m_Inner->PortName();
    m_PortNumber = m_Inner->PortNumber();
    m_Baud = m_Inner->Baud();
    m_ReceiverChannel = m_Inner->ReceiverChannel();
    m_ReceiverMode = m_Inner->ReceiverMode();
}

void CDumpingPort::RecordOpened()
{
    const std::string& name = m_Inner->PortName();
    m_Dump->Record(TransferRecord::Opened, name.data(), name.size());
}

void CDumpingPort::RecordBaud()
{
    // Stored little-endian: 57600 (0xE100) is written as the bytes 00 E1 00 00.
    const uint32_t rate = static_cast<uint32_t>(m_Inner->Baud());
    const uint8_t bytes[4] = {static_cast<uint8_t>(rate), static_cast<uint8_t>(rate >> 8),
                              static_cast<uint8_t>(rate >> 16), static_cast<uint8_t>(rate >> 24)};
    m_Dump->Record(TransferRecord::Baud, bytes, sizeof bytes);
}

bool CDumpingPort::Open(int portNumber, int baud, ReleaseCallback callback, void* context)
{
    const bool opened = m_Inner->Open(portNumber, baud, callback, context);
    // Mirrored whether or not the open succeeded, so this port's fields never lag behind the inner
    // port's.
    Mirror();
    if (opened) {
        RecordOpened();
        RecordBaud();
    }
    return opened;
}

bool CDumpingPort::OpenReceiver(int portNumber, int baud, int channel)
{
    const bool opened = m_Inner->OpenReceiver(portNumber, baud, channel);
    Mirror();
    if (opened) {
        RecordOpened();
        RecordBaud();
    }
    return opened;
}

bool CDumpingPort::Reopen()
{
    const bool opened = m_Inner->Reopen();
    Mirror();
    if (opened) {
        RecordOpened();
        RecordBaud();
    }
    return opened;
}

bool CDumpingPort::SetBaud(int baud)
{
    const bool changed = m_Inner->SetBaud(baud);
    Mirror();
    // Only a rate change that took effect is recorded.
    if (changed)
        RecordBaud();
    return changed;
}

bool CDumpingPort::Write(const void* data, size_t length)
{
    // Recorded before it goes out: the far end may answer before Write returns.
    m_Dump->Record(TransferRecord::Written, data, length);
    // The record stays in the dump even if the inner write then fails.
    return m_Inner->Write(data, length);
}

void CDumpingPort::Close()
{
    // Read before closing, so closing a port that is already closed records nothing.
    const bool wasOpen = m_Inner->IsOpen();
    m_Inner->Close();
    Mirror();
    if (wasOpen)
        m_Dump->Record(TransferRecord::Closed, nullptr, 0);
}

size_t CDumpingPort::ReadRaw(void* buffer, size_t n)
{
    const size_t got = m_Inner->ReadRaw(buffer, n);
    // Empty reads are not recorded, so polling leaves no trace in the dump.
    if (got > 0)
        m_Dump->Record(TransferRecord::Read, buffer, got);
    return got;
}
