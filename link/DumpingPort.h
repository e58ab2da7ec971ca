#pragma once
// A port that records everything that crosses it in a transfer dump (link/TransferDump.h):
// the bytes written and the bytes read, the opens, closes and rate changes, each with the
// microseconds since the dump began. It wraps the real port and behaves exactly as it does;
// the dump is written as the bytes cross, so a crash loses at most the record under way.
//
// Writes and reads may come from a worker while the user-interface thread opens or closes:
// the dump takes one record at a time under its own lock.

#include "link/BoardPort.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

class CTransferDumpFile {
public:
    // Creates path (replacing a file of that name); false with reason when it cannot.
    bool Create(const std::string& path, std::string& reason);
    ~CTransferDumpFile();
    void Record(char kind, const void* data, size_t length);
    bool IsOpen() const { return m_File != nullptr; }
    // False once a record could not be written (the disk filled up): the dump is cut there.
    bool Healthy() const { return m_Healthy; }

private:
    std::mutex m_Lock;
    std::FILE* m_File = nullptr;
    bool m_Healthy = true;
    std::chrono::steady_clock::time_point m_Start = std::chrono::steady_clock::now();
};

class CDumpingPort : public CBoardPort {
public:
    // inner may already be open: the dump then begins with its opening.
    CDumpingPort(std::unique_ptr<CBoardPort> inner, std::shared_ptr<CTransferDumpFile> dump);
    ~CDumpingPort() override;

    bool Open(int portNumber, int baud, ReleaseCallback callback = nullptr, void* context = nullptr) override;
    bool OpenReceiver(int portNumber, int baud, int channel) override;
    bool Reopen() override;
    bool SupportsBaud(int baud) const override { return m_Inner->SupportsBaud(baud); }
    bool SetBaud(int baud) override;
    bool Write(const void* data, size_t length) override;
    void Close() override;
    bool IsOpen() const override { return m_Inner->IsOpen(); }
    size_t ReadRaw(void* buffer, size_t n) override;
    using CBoardPort::Write;

    CBoardPort& Inner() { return *m_Inner; }

private:
    // The inner port's names and rate, which callers read from this one.
    void Mirror();
    void RecordOpened();
    void RecordBaud();

    std::unique_ptr<CBoardPort> m_Inner;
    std::shared_ptr<CTransferDumpFile> m_Dump;
};
