/*
 * Serial transport for the board port on a POSIX terminal device. OpenLine opens the device
 * non-blocking, takes an exclusive advisory lock, sets a raw line and raises DTR and RTS. Write
 * and ReadRaw use poll to reproduce the per-byte and constant time-outs held in m_Timeouts. Open
 * wraps OpenLine with the release hook, while OpenReceiver and Reopen add EnterReceiverMode, which
 * switches the time-outs and pulses the modem lines to choose a channel. Failed opens become text
 * through ComOpenErrorText and are shown by ShowCommError.
 */
#include "link/ComPort.h"

#include "link/ComPortNames.h"
#include "link/SerialLine.h"
#include "record/Executor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {
std::string GroupOf(const std::string& path)
{
    struct stat st {};
    // Falls back to "dialout" when the device cannot be examined, and to the numeric group id when
    // the group has no entry.
    if (::stat(path.c_str(), &st) != 0)
        return "dialout";
    char buffer[1024];
    struct group entry {};
    struct group* found = nullptr;
    if (getgrgid_r(st.st_gid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return found->gr_name;
    return std::to_string(st.st_gid);
}

long Remaining(unsigned long deadline)
{
    // The unsigned difference cast to long turns negative once the deadline has passed, even
    // across a wrap of the tick counter.
    return static_cast<long>(deadline - TickCount());
}
} // namespace

std::string ComOpenErrorText(int portNumber, int error, const std::string& path)
{
    const std::string com = "COM" + std::to_string(portNumber);
    switch (error) {
    case EACCES:
    case EPERM: {
        std::string group = GroupOf(path);
        return "Could not open " + com + ": Access denied.\nOnly members of the group \"" + group + "\" may use "
               + path + ": add your user to it (sudo usermod -aG " + group + " $USER) and log in again.";
    }
    case EBUSY:
    case EWOULDBLOCK:
        // Another program holds the port.
        return "Could not open " + com + ": Access denied.";
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return "Error: " + com + " does not exist.";
    case ENOTTY:
        return "Error on " + com + ": " + path + " is not a serial port.";
    default: {
        const char* text = std::strerror(error);
        if (text && *text)
            return "Error on " + com + ": " + text;
        return "Error opening " + com;
    }
    }
}

CComPort::CComPort(std::string deviceName, IPrompt& prompt) : CBoardPort(std::move(deviceName), prompt) {}

CComPort::~CComPort()
{
    Close();
}

bool CComPort::Open(int portNumber, int baud, ReleaseCallback callback, void* context)
{
    CallReleaseHook();
    if (OpenLine(portNumber, baud))
        SetReleaseHook(callback, context);
    return IsOpen();
}

bool CComPort::OpenLine(int portNumber, int baud)
{
    // Closes any previous descriptor, and its lock, before opening. A plain open drops receiver
    // mode, which is why Reopen saves the mode first.
    Close();
    m_ReceiverMode = false;
    m_PortNumber = portNumber;
    std::string error;
    if (portNumber <= 0) {
        error = "Please select a com port first";
    } else {
        m_PortName = "COM" + std::to_string(portNumber);
        m_DevicePath = ComPortDevicePath(portNumber);
        if (m_DevicePath.empty()) {
            // A port number with no device path is reported as a missing port.
            error = ComOpenErrorText(portNumber, ENOENT, m_DevicePath);
        } else {
            int fd = ::open(m_DevicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            // errno is saved at once, before the calls below can change it.
            int err = errno;
            if (fd >= 0) {
                // TIOCEXCL does not hold against root; the advisory lock does, for every
                // program that asks for it.
                if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
                    err = EBUSY;
                else if (baud <= 0)
                    err = EINVAL;
                else if (!SerialSetRawLine(fd, baud))
                    err = errno;
                else
                    err = 0;
                if (err != 0) {
                    ::close(fd);
                    fd = -1;
                }
            }
            if (fd < 0) {
                error = ComOpenErrorText(portNumber, err, m_DevicePath);
            } else {
                SerialSetExclusive(fd);
                // DTR and RTS stay asserted for as long as the port is open; a pseudo-terminal
                // has no modem lines and refuses, which is fine.
                SerialSetDtr(fd, true);
                SerialSetRts(fd, true);
                m_Fd = fd;
                m_Baud = baud;
                // Ordinary time-outs: a 10 ms gap between bytes, reads of 1 ms per byte plus 10,
                // and writes of 1 ms per byte plus 100. A 50-byte raw read therefore waits at most
                // 60 ms.
                m_Timeouts = {10, 1, 10, 1, 100};
            }
        }
    }
    if (!error.empty())
        ShowCommError(error);
    return IsOpen();
}

bool CComPort::OpenReceiver(int portNumber, int baud, int channel)
{
    // Going through Open calls and clears the release hook and passes none, so the receiver leaves
    // no hook set.
    if (!Open(portNumber, baud, nullptr, nullptr))
        return false;
    EnterReceiverMode(channel);
    return IsOpen();
}

bool CComPort::Reopen()
{
    // The same steps as Open and OpenReceiver without the release hook: a worker reopens the
    // port after a failure, and the hook belongs to the user-interface thread.
    const bool receiver = m_ReceiverMode;
    // Uses the remembered port number and rate; OpenLine clears receiver mode, so the saved flag
    // decides whether the channel is selected again.
    if (!OpenLine(m_PortNumber, m_Baud))
        return false;
    if (receiver)
        EnterReceiverMode(m_ReceiverChannel);
    return IsOpen();
}

void CComPort::EnterReceiverMode(int channel)
{
    m_ReceiverMode = true;
    m_ReceiverChannel = std::clamp(channel, 0, 7);
    // Receiver time-outs make every raw read last up to 500 ms whatever its size, and writes take
    // 5 ms per byte plus 50.
    m_Timeouts = {10, 0, 500, 5, 50};
    // The receiver reads its channel from the modem lines: a DTR pulse starts the count,
    // each RTS pulse adds one.
    SerialSetDtr(m_Fd, false);
    SerialSetRts(m_Fd, false);
    SleepMs(5);
    SerialSetDtr(m_Fd, true);
    SleepMs(2);
    SerialSetDtr(m_Fd, false);
    SleepMs(3);
    // For channel 3 the sequence is one DTR pulse and then three RTS pulses, about 25 ms in all.
    for (int i = 0; i < m_ReceiverChannel; ++i) {
        SerialSetRts(m_Fd, true);
        SleepMs(2);
        SerialSetRts(m_Fd, false);
        SleepMs(3);
    }
}

bool CComPort::SupportsBaud(int baud) const
{
    return baud > 0 && baud <= 115200;
}

bool CComPort::SetBaud(int baud)
{
    // On failure m_Baud keeps the old rate.
    if (!IsOpen() || baud <= 0 || !SerialSetBaud(m_Fd, baud))
        return false;
    m_Baud = baud;
    return true;
}

bool CComPort::Write(const void* data, size_t length)
{
    if (!IsOpen())
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // For example, 10 bytes on an ordinary line give a deadline of 10 + 100 = 110 ms.
    const unsigned long deadline = TickCount() + static_cast<unsigned long>(m_Timeouts.writeMultiplier) * length
                                   + static_cast<unsigned long>(m_Timeouts.writeConstant);
    size_t sent = 0;
    while (sent < length) {
        ssize_t r = ::write(m_Fd, bytes + sent, length - sent);
        if (r > 0) {
            sent += static_cast<size_t>(r);
            continue;
        }
        // A would-block or interrupted write waits for the device to become writable until the
        // deadline; any other error ends the write.
        if (r < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        long wait = Remaining(deadline);
        if (wait <= 0)
            return false;  // the other end does not take the bytes
        pollfd p{m_Fd, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(wait));
    }
    return true;
}

size_t CComPort::ReadRaw(void* buffer, size_t n)
{
    // The total is computed before the open test so that a closed port sleeps just as long. For
    // example, 5 bytes take 15 ms on an ordinary line and 500 ms in receiver mode.
    const unsigned long total = static_cast<unsigned long>(m_Timeouts.readMultiplier) * n
                                + static_cast<unsigned long>(m_Timeouts.readConstant);
    const unsigned long deadline = TickCount() + total;
    if (!IsOpen() || n == 0) {
        SleepMs(n == 0 ? 0 : total);
        return 0;
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    size_t got = 0;
    while (got < n) {
        long wait = Remaining(deadline);
        if (wait <= 0)
            break;
        // After the first byte, the wait is cut to the gap allowed between bytes.
        if (got > 0)
            wait = std::min<long>(wait, m_Timeouts.interval);
        pollfd p{m_Fd, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(wait));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            if (got > 0)
                break;  // the bytes stopped coming
            // With nothing received yet, a poll time-out means the deadline has come, and the
            // loop's top test ends the read.
            continue;
        }
        // Falls through to the wait below on hang-up or error without data, or on a read that
        // returns 0 or fails.
        if (ready > 0 && (p.revents & POLLIN)) {
            ssize_t r = ::read(m_Fd, bytes + got, n - got);
            if (r > 0) {
                got += static_cast<size_t>(r);
                continue;
            }
            if (r < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
        }
        // The device went away (hang-up, I/O error): nothing more will come, but the caller's
        // timing must hold, so wait out the read's time-out instead of returning at once.
        long rest = Remaining(deadline);
        if (rest > 0)
            SleepMs(static_cast<unsigned long>(rest));
        break;
    }
    return got;
}

void CComPort::Close()
{
    if (m_Fd >= 0) {
        // The exclusive mode is cleared before the descriptor is closed, and closing it also lets
        // go of the advisory lock.
        SerialClearExclusive(m_Fd);
        ::close(m_Fd);
        m_Fd = -1;
    }
}

bool CComPort::IsOpen() const
{
    return m_Fd >= 0;
}
