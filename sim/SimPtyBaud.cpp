// Kept apart from SimPty.cpp: the kernel's termios2 header and the C library's <termios.h>
// declare the same names and cannot share a translation unit.
#include "sim/SimPty.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

int SimPtyBaud(int master)
{
    // On a pty master the terminal ioctls act on the slave's settings, which are the host's.
    struct termios2 t {};
    if (ioctl(master, TCGETS2, &t) != 0)
        return 0;
    return static_cast<int>(t.c_ospeed);
}

bool SimSetPtyBaud(int master, int baud)
{
    struct termios2 t {};
    if (baud <= 0 || ioctl(master, TCGETS2, &t) != 0)
        return false;
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ospeed = static_cast<speed_t>(baud);
    t.c_ispeed = static_cast<speed_t>(baud);
    return ioctl(master, TCSETS2, &t) == 0;
}
