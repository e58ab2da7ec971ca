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
