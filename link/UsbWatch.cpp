/*
 * Keeps the watch table behind one recursive lock and matches device notices against it.
 * UsbWatchRegister fills a slot and returns its index, UsbWatchUnregister frees that slot, and
 * UsbWatchNotify calls the callback of each matching slot while still holding the lock.
 * ParseUsbInterfaceName turns a device interface name into the vendor id, product id and serial
 * number that UsbWatchNotify compares.
 */
#include "link/UsbWatch.h"

#include <cctype>
#include <mutex>

namespace {
struct Entry {
    bool inUse = false;
    int vendorId = 0;
    int productId = 0;
    std::string serial;
    UsbWatchCallback callback = nullptr;
    void* context = nullptr;
};

// Recursive, so a callback run from UsbWatchNotify can take the lock again to register or
// unregister a watch.
std::recursive_mutex g_Lock;
// Slot 0 is never filled, which lets index 0 mean failure or no watch.
Entry g_Entries[kUsbWatchEntries + 1];  // 1..8; 0 means no entry
// Register and Notify walk only slots 1..g_Count. Unregister never lowers it; only UsbWatchClear
// resets it.
int g_Count = 0;                        // highest index ever used

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Up to four hexadecimal digits, read as "%x" would: at least one digit.
bool ParseHex4(std::string_view text, int& value)
{
    value = 0;
    size_t digits = 0;
    // Stops at the first character that is not a hex digit, so "12g4" still yields 0x12 and
    // succeeds.
    for (; digits < 4 && digits < text.size() && std::isxdigit(static_cast<unsigned char>(text[digits])); ++digits) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[digits])));
        value = value * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
    }
    return digits > 0;
}
} // namespace

void UsbWatchClear()
{
    std::lock_guard<std::recursive_mutex> lock(g_Lock);
    for (Entry& e : g_Entries)
        e = Entry{};
    g_Count = 0;
}

int UsbWatchRegister(int vendorId, int productId, const std::string& serial, UsbWatchCallback callback, void* context)
{
    std::lock_guard<std::recursive_mutex> lock(g_Lock);
    // Takes the lowest freed slot if there is one, otherwise the next slot after the highest used.
    // Once eight are used, this gives 9 and the call fails.
    int index = g_Count + 1;
    for (int i = 1; i <= g_Count; ++i)
        if (!g_Entries[i].inUse) {
            index = i;
            break;
        }
    if (index > kUsbWatchEntries)
        return 0;
    Entry& e = g_Entries[index];
    e.vendorId = vendorId;
    e.productId = productId;
    // Cut to 15 characters, the same length that ParseUsbInterfaceName keeps, so the two serials
    // can be compared as equal.
    e.serial = serial.substr(0, 15);
    e.callback = callback;
    e.context = context;
    e.inUse = true;
    if (index > g_Count)
        g_Count = index;
    return index;
}

void UsbWatchUnregister(int index)
{
    // Under the lock too: a notice may be walking the table on the user-interface thread
    // while a worker closes its port.
    std::lock_guard<std::recursive_mutex> lock(g_Lock);
    if (index >= 1 && index <= kUsbWatchEntries)
        g_Entries[index].inUse = false;
}

void UsbWatchNotify(int vendorId, int productId, const std::string& serial, int arrived)
{
    std::lock_guard<std::recursive_mutex> lock(g_Lock);
    // Watches that a callback registers now hear of the next notice, not of this one.
    const int count = g_Count;
    for (int i = 1; i <= count; ++i) {
        const Entry& e = g_Entries[i];
        if (!e.inUse)
            continue;
        // A negative id or an empty serial matches any device. For example, a watch (-1, -1, "")
        // hears about every notice.
        if ((e.vendorId < 0 || e.vendorId == vendorId) && (e.productId < 0 || e.productId == productId)
            && (e.serial.empty() || e.serial == serial)) {
            UsbWatchCallback callback = e.callback;
            void* context = e.context;
            if (callback)
                callback(arrived, context);
        }
    }
}

bool ParseUsbInterfaceName(std::string_view name, int& vendorId, int& productId, std::string& serial)
{
    if (name.size() < 19)
        return false;
    size_t hash = name.find('#');
    // Requiring more than 19 characters after the "#" makes each substr below lie inside the name
    // and leaves the serial with at least one character.
    if (hash == std::string_view::npos || hash >= name.size() - 19)
        return false;
    std::string_view rest = name.substr(hash);
    if (!EqualNoCase(rest.substr(0, 5), "#Vid_") || !EqualNoCase(rest.substr(9, 5), "&Pid_"))
        return false;
    int vid = 0;
    int pid = 0;
    if (!ParseHex4(rest.substr(5, 4), vid) || !ParseHex4(rest.substr(14, 4), pid))
        return false;
    // The fixed part "#Vid_XXXX&Pid_XXXX" is 18 characters. One more character, the separator, is
    // skipped before the serial starts.
    std::string_view tail = rest.substr(19);
    size_t end = tail.find('#');
    if (end == std::string_view::npos)
        end = tail.size();
    vendorId = vid;
    productId = pid;
    serial = std::string(tail.substr(0, std::min<size_t>(end, 15)));
    return true;
}
