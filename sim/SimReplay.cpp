/*
 * Plays back a transfer dump. Load turns its records into alternating host and board steps.
 * Release walks those steps: at each host step it waits until enough written bytes have come in,
 * and it sends each board step at once. OnInput counts the written bytes and OnTime runs Release
 * again.
 */
#include "sim/SimReplay.h"

#include "sim/SimLine.h"

#include <cstring>

namespace {
constexpr char kSignature[] = "TVEX transfer dump 1\n";
constexpr size_t kHeader = 13;  // kind, eight bytes of time, four of length

// Little-endian: the dump's record lengths are four bytes, lowest first.
uint64_t Le(const uint8_t* p, int n)
{
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}
} // namespace

bool CSimReplay::Load(const std::string& bytes, std::string& error)
{
    // Cleared first, so a failed load keeps only the whole records read before the damage.
    m_Steps.clear();
    m_Next = 0;
    m_HostWritten = m_HostAwaited = 0;
    const size_t signature = sizeof kSignature - 1;
    if (bytes.size() < signature || bytes.compare(0, signature, kSignature) != 0) {
        error = "not a transfer dump";
        return false;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t at = signature;
    while (at < bytes.size()) {
        if (bytes.size() - at < kHeader) {
            error = "the dump is cut short at byte " + std::to_string(at);
            return false;
        }
        const char kind = static_cast<char>(data[at]);
        // The eight time bytes at offset 1 are skipped, because playback is paced by the host's
        // writes and not by the recorded times.
        const uint64_t length = Le(data + at + 9, 4);
        if (length > bytes.size() - at - kHeader) {
            error = "the dump is cut short at byte " + std::to_string(at);
            return false;
        }
        const std::string payload = bytes.substr(at + kHeader, length);
        switch (kind) {
        case '>':
        case '<':
            // Consecutive pieces of one direction are one step.
            if (!m_Steps.empty() && m_Steps.back().fromHost == (kind == '>'))
                m_Steps.back().bytes += payload;
            else
                m_Steps.push_back({kind == '>', payload});
            break;
        case 'B':
        case 'O':
        case 'C':
            break;  // the host sets the rate and opens and closes the port itself
        default:
            error = "unknown record kind at byte " + std::to_string(at);
            return false;
        }
        at += kHeader + length;
    }
    return true;
}

size_t CSimReplay::OnInput(CSimLine& line, const uint8_t* data, size_t length, int64_t now)
{
    (void)data;
    m_HostWritten += length;
    line.Record(DeviceName(), std::to_string(length) + " bytes");
    Release(line, now);
    return length;
}

void CSimReplay::OnTime(CSimLine& line, int64_t now)
{
    Release(line, now);
}

void CSimReplay::Release(CSimLine& line, int64_t now)
{
    while (m_Next < m_Steps.size()) {
        const Step& step = m_Steps[m_Next];
        if (step.fromHost) {
            // Host steps are matched by running totals. With steps host 3, board "OK", host 5, two
            // written bytes wait, a third releases "OK", and a later reply would need 8 written
            // bytes in all.
            if (m_HostWritten < m_HostAwaited + step.bytes.size())
                return;  // the host has not asked for the next reply yet
            m_HostAwaited += step.bytes.size();
        } else {
            line.Send(reinterpret_cast<const uint8_t*>(step.bytes.data()), step.bytes.size(), now);
        }
        ++m_Next;
    }
}
