#pragma once
// Puts a board model at the far end of a real pseudo-terminal: the port under test opens the
// slave path like any serial device, a pump thread moves bytes between the master side and the
// model. Unplug closes the master, which is what a USB serial adapter pulled out looks like to
// the reader: hang-up and I/O errors.

#include "support/SimFtdi.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include <string>

class CPtyBoard {
public:
    explicit CPtyBoard(SimBoardEnd board) : m_Board(std::move(board))
    {
        int master = -1;
        int slave = -1;
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return;
        // Raw from the start, so that nothing the model sends is echoed or cooked before the
        // port sets the line up itself.
        termios tio {};
        tcgetattr(slave, &tio);
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        m_Master = master;
        // Held open so that the master does not see a hang-up between two opens of the port.
        m_Slave = slave;
        m_Path = name;
        m_Thread = std::thread([this] { Pump(); });
    }
    ~CPtyBoard()
    {
        Unplug();
        if (m_Slave >= 0)
            ::close(m_Slave);
    }
    CPtyBoard(const CPtyBoard&) = delete;
    CPtyBoard& operator=(const CPtyBoard&) = delete;

    bool Ok() const { return !m_Path.empty(); }
    const std::string& Path() const { return m_Path; }
    // The pump's own slave descriptor: shares the line settings with the port's.
    int SlaveFd() const { return m_Slave; }

    void Unplug()
    {
        m_Stop = true;
        if (m_Thread.joinable())
            m_Thread.join();
        if (m_Master >= 0) {
            ::close(m_Master);
            m_Master = -1;
        }
    }

private:
    void Pump()
    {
        uint8_t buffer[4096];
        while (!m_Stop) {
            pollfd p{m_Master, POLLIN, 0};
            int wait = 1;
            if (::poll(&p, 1, wait) > 0 && (p.revents & POLLIN)) {
                ssize_t r = ::read(m_Master, buffer, sizeof buffer);
                if (r > 0 && m_Board.Input)
                    m_Board.Input(buffer, static_cast<size_t>(r));
            }
            size_t k = m_Board.Output ? m_Board.Output(buffer, sizeof buffer) : 0;
            for (size_t sent = 0; sent < k && !m_Stop;) {
                ssize_t w = ::write(m_Master, buffer + sent, k - sent);
                if (w > 0) {
                    sent += static_cast<size_t>(w);
                } else if (w < 0 && errno == EAGAIN) {
                    // The reader is not keeping up (a streaming model): let the line fill.
                    pollfd out{m_Master, POLLOUT, 0};
                    ::poll(&out, 1, 5);
                } else {
                    break;
                }
            }
        }
    }

    SimBoardEnd m_Board;
    int m_Master = -1;
    int m_Slave = -1;
    std::string m_Path;
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
};
