#pragma once
// Runs the virtual board program tvex-sim for one test and gives the path of its
// pseudo-terminal:
//
//   CSimProcess sim({"--model", "zeta", "--firmware", "4.15"});
//   ASSERT_TRUE(sim.IsRunning()) << sim.Error();
//   open(sim.Path().c_str(), O_RDWR | O_NOCTTY);   // or a CComPort bound to that path
//
// The constructor starts the program with the given options (see tvex-sim --help), waits up
// to ten seconds for its "PTY <path>" line and returns; the destructor ends it with SIGTERM
// (SIGKILL if it does not go within two seconds) and reaps it. The program's stderr is the
// test's, so --verbose shows the board's side of the conversation in the test log.
//
// The executable is $TVEX_SIM when set, else <build>/sim/tvex-sim from TVEX_BINARY_DIR (which
// tvex_add_test defines). A test list that uses this adds tests/support/SimProcess.cpp to its
// SOURCES and `add_dependencies(<test> tvex-sim)`.

#include <string>
#include <sys/types.h>
#include <vector>

class CSimProcess {
public:
    explicit CSimProcess(const std::vector<std::string>& args = {});
    ~CSimProcess();
    CSimProcess(const CSimProcess&) = delete;
    CSimProcess& operator=(const CSimProcess&) = delete;

    bool IsRunning() const { return !m_Path.empty(); }
    const std::string& Path() const { return m_Path; }   // the pseudo-terminal, e.g. /dev/pts/7
    const std::string& Error() const { return m_Error; } // why it is not running
    pid_t Pid() const { return m_Pid; }
    void Stop();

    static std::string Executable();

private:
    pid_t m_Pid = -1;
    std::string m_Path;
    std::string m_Error;
};
