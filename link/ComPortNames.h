#pragma once
// COM port numbers on a machine that names its serial devices by path. Each real serial device
// has a stable number derived from its kernel name (ttyS0 is COM1, as it always was); any other
// tty path (a USB adapter by its by-id link, the virtual board's pseudo-terminal) is bound to a
// number, either for this run only or in the settings as "Com/COM<n>" = path. The rest of the
// workbench keeps naming ports by number.

#include <string>
#include <vector>

struct ComPortEntry {
    int number;        // n of COMn, 1..255
    std::string path;  // device path
};

constexpr int kMaxComPort = 255;

// Automatic number of a kernel tty name: ttyS<k> -> k + 1, ttyUSB<k> -> 33 + k,
// ttyACM<k> -> 65 + k, ttyAMA<k> -> 97 + k (k < 32); 0 for every other name.
int ComNumberForTtyName(const std::string& name);

// The serial devices that exist: every tty with an automatic number whose device node is there,
// a ttyS only when a UART sits behind it. Roots are parameters so that tests can fake them.
std::vector<ComPortEntry> ScanSerialDevices(const std::string& sysClassTty = "/sys/class/tty",
                                            const std::string& devDir = "/dev");

// The device path behind COMn: a binding for this run, else a binding in the settings, else
// the automatic number of a serial device; empty when n names nothing.
std::string ComPortDevicePath(int n);

// Binds path to a COM number and returns it (0 when all numbers are taken). A path that already
// has a number (bound or automatic) keeps it. persist writes the binding into the settings;
// otherwise it lasts until the end of the run.
int BindComPort(const std::string& path, bool persist);
// Forgets the bindings of this run (not those in the settings).
void ClearRunComBindings();

// Every COM port whose device exists, by rising number, at most capacity of them, with paths.
std::vector<ComPortEntry> ListComPorts(int capacity);
// The same as numbers appended to list; returns how many were appended.
int EnumerateComPorts(std::vector<int>& list, int capacity);
