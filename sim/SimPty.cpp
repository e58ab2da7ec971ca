#include "sim/SimPty.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

int SimOpenPty(std::string& slavePath, std::string& error)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        error = std::string("posix_openpt: ") + std::strerror(errno);
        return -1;
    }
    if (grantpt(master) != 0 || unlockpt(master) != 0) {
        error = std::string("unlockpt: ") + std::strerror(errno);
        close(master);
        return -1;
    }
    char name[256];
    if (ptsname_r(master, name, sizeof name) != 0) {
        error = std::string("ptsname: ") + std::strerror(errno);
        close(master);
        return -1;
    }
    // Raw until the host sets its own mode: a cooked slave would echo the board's commands
    // back and turn its binary data replies' LF bytes into CR LF.
    struct termios t {};
    if (tcgetattr(master, &t) == 0) {
        cfmakeraw(&t);
        cfsetispeed(&t, B57600);
        cfsetospeed(&t, B57600);
        tcsetattr(master, TCSANOW, &t);
    }
    const int flags = fcntl(master, F_GETFL);
    fcntl(master, F_SETFL, flags | O_NONBLOCK);
    slavePath = name;
    return master;
}
