/*
 * Maps COM numbers to serial device paths using three sources: automatic numbers from a scan of
 * the kernel's tty names, bindings stored in the settings' Com group, and bindings held in memory
 * for this run under g_Lock. ComPortDevicePath asks them in the order run, stored, scan. AllPorts
 * merges them into one map, which BindComPort and ListComPorts work from. BindComPort keeps the
 * number a path already has, or else picks the lowest free number from 129 up, and writes it
 * either to the settings or to the run map. Each call scans the filesystem again, so nothing is
 * cached.
 */
#include "link/ComPortNames.h"

#include "link/SerialLine.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

namespace {
std::mutex g_Lock;
// Bindings made without persist. They are read and written only under g_Lock and are emptied by
// ClearRunComBindings.
std::map<int, std::string> g_RunBindings;

// Reads the Com group afresh on each call. Keys that are not COM followed by a number in
// 1..kMaxComPort are skipped, so COM0 or COM300 in the settings is ignored, as is a key with an
// empty path.
std::map<int, std::string> StoredBindings()
{
    std::map<int, std::string> bindings;
    QSettings settings("Velmor", "TVEX");
    settings.beginGroup("Com");
    for (const QString& key : settings.childKeys()) {
        if (!key.startsWith("COM"))
            continue;
        bool ok = false;
        int n = key.mid(3).toInt(&ok);
        QString path = settings.value(key).toString();
        if (ok && n > 0 && n <= kMaxComPort && !path.isEmpty())
            bindings[n] = path.toStdString();
    }
    return bindings;
}

// All numbers with their paths, bindings over automatic numbers; an automatic device that is
// bound under another number appears only there.
std::map<int, std::string> AllPorts()
{
    std::map<int, std::string> ports;
    for (const ComPortEntry& e : ScanSerialDevices())
        ports[e.number] = e.path;
    // Run bindings are copied over stored ones, so when both use the same number the run binding
    // wins.
    std::map<int, std::string> bound = StoredBindings();
    {
        std::lock_guard<std::mutex> lock(g_Lock);
        for (const auto& [n, path] : g_RunBindings)
            bound[n] = path;
    }
    for (const auto& [n, path] : bound) {
        // Removes any other number already showing this path. Example: ttyUSB0 scans as 33; if it
        // is bound as 130, entry 33 is erased and 130 is added, so the device is listed once.
        for (auto it = ports.begin(); it != ports.end();)
            it = it->second == path && it->first != n ? ports.erase(it) : std::next(it);
        ports[n] = path;
    }
    return ports;
}

bool DeviceExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}
} // namespace

int ComNumberForTtyName(const std::string& name)
{
    static const struct {
        const char* prefix;
        int first;
    } kinds[] = {{"ttyS", 1}, {"ttyUSB", 33}, {"ttyACM", 65}, {"ttyAMA", 97}};
    // Only the first matching prefix is tried. A bad suffix after it gives 0 rather than falling
    // through to the next kind.
    for (const auto& kind : kinds) {
        std::string prefix = kind.prefix;
        // The name must be longer than the prefix, so a bare ttyS gets no number.
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string digits = name.substr(prefix.size());
        if (digits.size() > 2 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return 0;
        int k = std::atoi(digits.c_str());
        // Example: ttyUSB3 gives 33 + 3 = 36. ttyACM40 has k = 40 and gives 0, since each kind
        // owns only 32 numbers.
        return k < 32 ? kind.first + k : 0;
    }
    return 0;
}

std::vector<ComPortEntry> ScanSerialDevices(const std::string& sysClassTty, const std::string& devDir)
{
    QStringList names = QDir(QString::fromStdString(sysClassTty)).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    // When sysfs lists nothing, the tty nodes in devDir are used instead.
    if (names.isEmpty())
        names = QDir(QString::fromStdString(devDir)).entryList(QStringList{"tty*"}, QDir::System | QDir::AllEntries);
    std::vector<ComPortEntry> devices;
    for (const QString& qname : names) {
        std::string name = qname.toStdString();
        int n = ComNumberForTtyName(name);
        std::string path = devDir + "/" + name;
        // Names without an automatic number are dropped, and so are names whose node is missing
        // from devDir.
        if (n == 0 || !DeviceExists(path))
            continue;
        if (name.compare(0, 4, "ttyS") == 0) {
            // The kernel makes ttyS nodes for UARTs that are not there; their type is 0.
            QFile typeFile(QString::fromStdString(sysClassTty + "/" + name + "/type"));
            if (typeFile.open(QIODevice::ReadOnly)) {
                // A type that cannot be parsed also reads as 0, so the device is dropped.
                if (typeFile.readAll().trimmed().toInt() == 0)
                    continue;
            } else {
                // Without a type file, the device itself is asked. O_NONBLOCK keeps open from
                // waiting on the line, and O_NOCTTY keeps the device from becoming the controlling
                // terminal.
                int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
                bool uart = fd >= 0 && SerialHasUart(fd);
                if (fd >= 0)
                    ::close(fd);
                if (!uart)
                    continue;
            }
        }
        devices.push_back({n, path});
    }
    // The directory listing is not in number order (by name, ttyS10 sorts before ttyS2), so the
    // result is sorted here.
    std::sort(devices.begin(), devices.end(), [](const ComPortEntry& a, const ComPortEntry& b) { return a.number < b.number; });
    return devices;
}

std::string ComPortDevicePath(int n)
{
    if (n <= 0 || n > kMaxComPort)
        return {};
    {
        std::lock_guard<std::mutex> lock(g_Lock);
        // A run binding is checked first and wins over a stored binding or a scanned device with
        // the same number.
        auto it = g_RunBindings.find(n);
        if (it != g_RunBindings.end())
            return it->second;
    }
    std::map<int, std::string> stored = StoredBindings();
    if (auto it = stored.find(n); it != stored.end())
        return it->second;
    for (const ComPortEntry& e : ScanSerialDevices())
        if (e.number == n)
            return e.path;
    return {};
}

int BindComPort(const std::string& path, bool persist)
{
    if (path.empty())
        return 0;
    // Bound and automatic numbers are both searched. For example, /dev/ttyUSB0 keeps 33, and that
    // number is then also recorded as a binding below.
    std::map<int, std::string> ports = AllPorts();
    int number = 0;
    for (const auto& [n, p] : ports)
        if (p == path) {
            number = n;
            break;
        }
    if (number == 0) {
        // New bindings go above the automatic numbers, so a device plugged in later cannot
        // take the number of a bound path.
        std::map<int, std::string> stored = StoredBindings();
        // 129 is the first number past the ttyAMA range (97 + 32). A number counts as free only
        // when no scanned device, stored binding or run binding holds it.
        for (int n = 129; n <= kMaxComPort && number == 0; ++n) {
            std::lock_guard<std::mutex> lock(g_Lock);
            if (!ports.count(n) && !stored.count(n) && !g_RunBindings.count(n))
                number = n;
        }
        // When every number from 129 to 255 is taken, nothing is written.
        if (number == 0)
            return 0;
    }
    if (persist) {
        QSettings settings("Velmor", "TVEX");
        settings.setValue(QString("Com/COM%1").arg(number), QString::fromStdString(path));
        // sync writes the settings out at once, so another process that reads them sees the
        // binding.
        settings.sync();
    } else {
        std::lock_guard<std::mutex> lock(g_Lock);
        g_RunBindings[number] = path;
    }
    return number;
}

void ClearRunComBindings()
{
    std::lock_guard<std::mutex> lock(g_Lock);
    g_RunBindings.clear();
}

std::vector<ComPortEntry> ListComPorts(int capacity)
{
    std::vector<ComPortEntry> list;
    for (const auto& [n, path] : AllPorts()) {
        // Capacity counts only listed entries, so ports whose device is gone do not use it up.
        if (static_cast<int>(list.size()) >= capacity)
            break;
        // A binding whose path no longer exists is left out of the list but stays bound.
        if (DeviceExists(path))
            list.push_back({n, path});
    }
    return list;
}

int EnumerateComPorts(std::vector<int>& list, int capacity)
{
    int added = 0;
    // Appends after whatever list already holds; the returned count covers only what this call
    // added.
    for (const ComPortEntry& e : ListComPorts(capacity)) {
        list.push_back(e.number);
        ++added;
    }
    return added;
}
