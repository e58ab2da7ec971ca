#pragma once
// Line settings of a serial device through the kernel's termios2 interface, which takes any
// rate (250000, 1000000, ...) and not only the classic table. Kept apart from <termios.h>,
// whose declarations clash with the kernel's.

#include <string>

// Raw 8N1 at baud: receiver on, modem status ignored, no flow control, no parity checking,
// no special characters. false with errno set when the device refuses (not a terminal, ...).
bool SerialSetRawLine(int fd, int baud);
// Changes only the rate of a line set up before.
bool SerialSetBaud(int fd, int baud);
// The output rate the line is set to; 0 when the device refuses.
int SerialGetBaud(int fd);
// Raises (on) or drops the DTR / RTS line. A pseudo-terminal has no modem lines and refuses:
// that is not an error for the caller, so the result is only informative.
bool SerialSetDtr(int fd, bool on);
bool SerialSetRts(int fd, bool on);
// Exclusive use: no further open of the device succeeds while this one is open.
bool SerialSetExclusive(int fd);
// Gives exclusive use up again. The flag belongs to the terminal, not to the descriptor: left
// set, it would refuse the next open of a pseudo-terminal whose other side stays open.
bool SerialClearExclusive(int fd);
// For a /dev/ttyS* device: true when a UART sits behind it (the kernel creates the nodes
// whether or not there is hardware).
bool SerialHasUart(int fd);
