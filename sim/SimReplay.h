#pragma once
// CSimReplay: a device that plays back a transfer dump recorded by `tvex download --dump`, so
// that a fault a user met can be reproduced without the board.
//
// It answers as the far end did: the bytes the workbench read are sent again once the host has
// written as many bytes as it had written before they came (the dump's order of writes and
// reads), paced by the line. What the host writes is not checked against the dump: a host
// that asks for something else simply gets the recorded conversation.
//
// The dump is read here from its documented layout, independently of the workbench's reader.

#include "sim/SimDevice.h"

#include <cstdint>
#include <string>
#include <vector>

class CSimReplay : public ISimDevice {
public:
    // Reads the dump; false with a reason when it is no transfer dump or holds a damaged
    // record (the whole records before the damage are kept, and a reason is still given).
    bool Load(const std::string& bytes, std::string& error);

    const char* DeviceName() const override { return "replay"; }
    size_t OnInput(CSimLine& line, const uint8_t* data, size_t length, int64_t now) override;
    void OnTime(CSimLine& line, int64_t now) override;

    // Recorded replies not sent yet, and whether the whole conversation has been played.
    size_t Remaining() const { return m_Steps.size() - m_Next; }
    bool Finished() const { return m_Next == m_Steps.size(); }

private:
    struct Step {
        bool fromHost;       // bytes the host wrote (wait for them) or read (send them)
        std::string bytes;
    };
    void Release(CSimLine& line, int64_t now);

    std::vector<Step> m_Steps;
    size_t m_Next = 0;
    uint64_t m_HostWritten = 0;  // bytes the host wrote so far
    uint64_t m_HostAwaited = 0;  // bytes of host steps already matched
};
