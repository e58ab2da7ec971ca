// tvex-sim as other tests meet it: a real process on a real pseudo-terminal.
#include "sim/SimPty.h"
#include "support/SimProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

int OpenRaw(const std::string& path, speed_t speed = B57600)
{
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct termios t {};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// Reads up to a line feed or until the time is up.
std::string ReadLine(int fd, int ms)
{
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        struct pollfd p {fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char c;
        if (read(fd, &c, 1) == 1)
            line.push_back(c);
    }
    return line;
}

std::string Ask(int fd, const std::string& command)
{
    EXPECT_EQ(write(fd, command.data(), command.size()), static_cast<ssize_t>(command.size()));
    return ReadLine(fd, 3000);
}

} // namespace

TEST(SimProcessTest, AnswersOverItsPseudoTerminalAcrossReopen)
{
    CSimProcess sim({"--model", "zeta", "--firmware", "4.15"});
    ASSERT_TRUE(sim.IsRunning()) << sim.Error();
    for (int round = 0; round < 3; ++round) {
        const int fd = OpenRaw(sim.Path());
        ASSERT_GE(fd, 0) << sim.Path();
        EXPECT_EQ(Ask(fd, "v\r\n"), "*VERSION: T-VEX Zeta 4.15\r\n") << "round " << round;
        EXPECT_EQ(Ask(fd, "c cal?\r\n"), "c cal 5295 1436 38000 1000\r\n");
        close(fd);
    }
}

// A megabyte at 57600 baud streams for three minutes; once the host has closed the port nobody
// receives it, and the next host that opens the port is answered at once.
TEST(SimProcessTest, ClosingThePortDropsWhatTheBoardStillHadToSend)
{
    CSimProcess sim({"--model", "zeta", "--firmware", "4.15"});
    ASSERT_TRUE(sim.IsRunning()) << sim.Error();
    int fd = OpenRaw(sim.Path());
    ASSERT_GE(fd, 0) << sim.Path();
    const std::string request = "dl 0 1048576\r\n";
    ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    struct pollfd p {fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 3000), 1) << "the download did not start";
    close(fd);
    usleep(300000); // the board's side notices the hang-up within its 20 ms poll
    fd = OpenRaw(sim.Path());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Ask(fd, "v\r\n"), "*VERSION: T-VEX Zeta 4.15\r\n");
    close(fd);
}

TEST(SimProcessTest, StartsInTheBootloaderWhenAsked)
{
    CSimProcess sim({"--model", "kappa", "--start-in-bootloader", "--bootloader", "bootloader", "--restart-ms", "10"});
    ASSERT_TRUE(sim.IsRunning()) << sim.Error();
    const int fd = OpenRaw(sim.Path());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Ask(fd, "v\r\n").rfind("*VERSION: Bootloader", 0), 0u);
    EXPECT_EQ(Ask(fd, "boot\r\n"), "*READY\r\n");
    EXPECT_EQ(Ask(fd, "v\r\n"), "*VERSION: T-VEX Kappa 2.11\r\n");
    close(fd);
}

TEST(SimProcessTest, UsageErrorsEndTheProgram)
{
    CSimProcess sim({"--model", "omega"});
    EXPECT_FALSE(sim.IsRunning());
    EXPECT_FALSE(sim.Error().empty());
}

TEST(SimProcessTest, HostLineRateIsVisibleFromTheBoardSide)
{
    std::string path, error;
    const int master = SimOpenPty(path, error);
    ASSERT_GE(master, 0) << error;
    const int fd = OpenRaw(path, B115200);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(SimPtyBaud(master), 115200);
    struct termios t {};
    tcgetattr(fd, &t);
    cfsetospeed(&t, B9600);
    cfsetispeed(&t, B9600);
    tcsetattr(fd, TCSANOW, &t);
    EXPECT_EQ(SimPtyBaud(master), 9600);
    // The board's side can set a rate the C library has no constant for.
    ASSERT_TRUE(SimSetPtyBaud(master, 250000));
    EXPECT_EQ(SimPtyBaud(master), 250000);
    close(fd);
    close(master);
}
