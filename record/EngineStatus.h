#pragma once
// How a protocol engine's operation ended, beside the texts it showed through IPrompt. The
// front ends decide what follows from this value (the command-line tool its exit status, a
// dialog whether it refreshes its pages), never from which icon a message used.

enum class EngineStatus {
    Success,    // done as asked
    NotFound,   // no board answered, or it is not one that can do this
    TimeOut,    // the board stopped answering
    Io,         // the port failed (could not be opened, written or read)
    Protocol,   // the board answered something that is not a valid answer
    Partial,    // ended with an error after part of the work was done; that part is kept
    Cancelled,  // the user said no or stopped it
};


// What an engine operation returns: the status, and as a bool whether it succeeded, for the
// callers that only need to know that.
class EngineResult {
public:
    constexpr EngineResult(EngineStatus status) : m_Status(status) {}
    constexpr EngineStatus Status() const { return m_Status; }
    constexpr explicit operator bool() const { return m_Status == EngineStatus::Success; }
    constexpr bool operator==(EngineStatus status) const { return m_Status == status; }

private:
    EngineStatus m_Status;
};

// A name for messages and test output.
inline const char* EngineStatusName(EngineStatus status)
{
    switch (status) {
    case EngineStatus::Success: return "success";
    case EngineStatus::NotFound: return "not found";
    case EngineStatus::TimeOut: return "time-out";
    case EngineStatus::Io: return "I/O error";
    case EngineStatus::Protocol: return "protocol error";
    case EngineStatus::Partial: return "partial";
    case EngineStatus::Cancelled: return "cancelled";
    }
    return "unknown";
}
