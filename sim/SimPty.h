#pragma once
// The pseudo-terminal that tvex-sim serves: the board's end is the master, the host opens the
// slave path like any serial device.

#include <string>

// Opens a master in raw mode (no echo, no line editing, no CR/LF translation on either side),
// non-blocking. Returns the master descriptor and the slave's path, or -1 with a reason.
int SimOpenPty(std::string& slavePath, std::string& error);

// The line rate the host last set on the slave (through termios), read from the master side;
// 0 when it cannot be read. Non-standard rates set with BOTHER are reported exactly.
int SimPtyBaud(int master);

// Sets the slave's line rate, as if the host had set it; false when it cannot.
bool SimSetPtyBaud(int master, int baud);
