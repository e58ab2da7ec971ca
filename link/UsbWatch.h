#pragma once
// The process-wide table of USB watches: who wants to hear that a device with given ids and
// serial number arrived or was removed. Notices come on the user-interface thread; the table's
// lock is recursive, so a callback may register or unregister watches while it runs.

#include <string>
#include <string_view>

// arrived is 1 on arrival, 0 on removal.
using UsbWatchCallback = void (*)(int arrived, void* context);

constexpr int kUsbWatchEntries = 8;

// Empties the table (application start and exit, tests).
void UsbWatchClear();
// vendorId / productId < 0 and an empty serial match any device. Returns the entry's index
// 1..8, or 0 when all eight are in use; a freed index is used again first.
int UsbWatchRegister(int vendorId, int productId, const std::string& serial, UsbWatchCallback callback, void* context);
void UsbWatchUnregister(int index);
// Calls every matching watch's callback with (arrived, context), under the table's lock.
void UsbWatchNotify(int vendorId, int productId, const std::string& serial, int arrived);

// Reads vendor id, product id and serial number from a device interface name of the form
// <prefix>#Vid_XXXX&Pid_XXXX#<serial>#<class>: the first "#" must stand at least 19
// characters before the end, "Vid_" and "&Pid_" are compared without regard to case, the ids
// are hexadecimal and the serial number is cut at the next "#" or at 15 characters.
bool ParseUsbInterfaceName(std::string_view name, int& vendorId, int& productId, std::string& serial);
