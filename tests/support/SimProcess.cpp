/*
 * Starts the simulator as a child process with its stdout on a pipe, reads the first line it
 * prints to learn its pseudo-terminal path, and ends the child again on failure or destruction.
 * The object counts as running only while a path is known; every failure path leaves a reason in
 * the error text and no child behind. Stop is the one place that signals and reaps the child, and
 * it resets the pid, so calling it again, as the destructor does, is harmless.
 */
#include "support/SimProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

std::string CSimProcess::Executable()
{
    // An empty TVEX_SIM counts as unset and falls through to the build path.
    if (const char* env = std::getenv("TVEX_SIM"); env && *env)
        return env;
#ifdef TVEX_BINARY_DIR
    return std::string(TVEX_BINARY_DIR) + "/sim/tvex-sim";
#else
    return "tvex-sim";
#endif
}

CSimProcess::CSimProcess(const std::vector<std::string>& args)
{
    const std::string exe = Executable();
    int out[2];
    // With O_CLOEXEC both pipe ends close at exec, while the dup2 copy on the child's stdout stays
    // open, so the child keeps only its stdout on the pipe.
    if (pipe2(out, O_CLOEXEC) != 0) {
        m_Error = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    std::vector<std::string> argvStrings;
    argvStrings.push_back(exe);
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The argv pointers point into argvStrings, which must stay alive and unchanged until execv.
    for (std::string& s : argvStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    m_Pid = fork();
    if (m_Pid < 0) {
        m_Error = std::string("fork: ") + std::strerror(errno);
        close(out[0]);
        close(out[1]);
        return;
    }
    if (m_Pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        execv(exe.c_str(), argv.data());
        // When exec fails, _exit skips the copied test process's destructors and atexit handlers;
        // the parent then reads end of file and reports it.
        _exit(127);
    }
    // The parent must drop its write end, or read would never see end of file when the child dies.
    close(out[1]);

    // Read the first line, which names the pseudo-terminal.
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (text.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            m_Error = "tvex-sim printed no PTY line within 10 s";
            break;
        }
        struct pollfd p {out[0], POLLIN, 0};
        // A timeout or an interrupted poll just loops; the deadline check above ends the wait.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[256];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
            m_Error = "tvex-sim (" + exe + ") ended without a PTY line";
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    const size_t eol = text.find('\n');
    // rfind at position 0 is a prefix test: "PTY /dev/pts/7\n" gives "/dev/pts/7", and anything
    // after the newline is dropped.
    if (eol != std::string::npos && text.rfind("PTY ", 0) == 0)
        m_Path = text.substr(4, eol - 4);
    else if (m_Error.empty())
        m_Error = "unexpected first line from tvex-sim: " + text.substr(0, eol);
    // A child that started but gave no usable path is still ended and reaped.
    if (m_Path.empty())
        Stop();
}

CSimProcess::~CSimProcess() { Stop(); }

void CSimProcess::Stop()
{
    // A pid of zero or less means not started, fork failed or already stopped.
    if (m_Pid <= 0)
        return;
    kill(m_Pid, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // WNOHANG gives 0 while the child still runs, checked every 5 ms.
    while (waitpid(m_Pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_Pid = -1;
    // Clearing the path makes IsRunning false.
    m_Path.clear();
}
