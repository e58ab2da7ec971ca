/*
 * Thin wrappers over the termios2 and modem ioctls on an open descriptor. Each reads or changes
 * one aspect of the line and reports whether the ioctl succeeded. SerialSetRawLine sets the line
 * up; SerialSetBaud then changes only its rate.
 */
#include "link/SerialLine.h"

#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

bool SerialSetRawLine(int fd, int baud)
{
    // Reading the current settings first keeps the fields not set below, such as the line
    // discipline.
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    tio.c_iflag = IGNBRK;  // binary: no translation, no parity checking, no XON/XOFF
    tio.c_oflag = 0;
    tio.c_lflag = 0;
    // BOTHER makes the kernel take c_ispeed and c_ospeed as plain numbers.
    tio.c_cflag = CS8 | CREAD | CLOCAL | BOTHER;  // 8 data bits, one stop bit, no parity, no RTS/CTS
    tio.c_ispeed = static_cast<speed_t>(baud);
    tio.c_ospeed = static_cast<speed_t>(baud);
    for (auto& c : tio.c_cc)
        c = 0;
    // With VMIN and VTIME both zero, read returns at once with whatever is buffered, possibly
    // nothing.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    return ioctl(fd, TCSETS2, &tio) == 0;
}

bool SerialSetBaud(int fd, int baud)
{
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    // Clears both the output and the input rate codes, then sets BOTHER for both.
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = static_cast<speed_t>(baud);
    tio.c_ospeed = static_cast<speed_t>(baud);
    return ioctl(fd, TCSETS2, &tio) == 0;
}

int SerialGetBaud(int fd)
{
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return 0;
    return static_cast<int>(tio.c_ospeed);
}

static bool SetModemLine(int fd, int line, bool on)
{
    int bits = line;
    // TIOCMBIS sets the given bits and TIOCMBIC clears them; other modem lines are left as they
    // are.
    return ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

bool SerialSetDtr(int fd, bool on)
{
    return SetModemLine(fd, TIOCM_DTR, on);
}

bool SerialSetRts(int fd, bool on)
{
    return SetModemLine(fd, TIOCM_RTS, on);
}

bool SerialSetExclusive(int fd)
{
    return ioctl(fd, TIOCEXCL) == 0;
}

bool SerialClearExclusive(int fd)
{
    return ioctl(fd, TIOCNXCL) == 0;
}

bool SerialHasUart(int fd)
{
    struct serial_struct info {};
    if (ioctl(fd, TIOCGSERIAL, &info) != 0)
        return false;
    // PORT_UNKNOWN is the type the kernel reports for a node with no hardware behind it.
    return info.type != PORT_UNKNOWN;
}
