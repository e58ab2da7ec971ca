/*
 * Loads the USB-serial driver library with dlopen and publishes its resolved function table
 * through an atomic pointer. Loading, unloading and test installs hold g_Lock and always unload
 * first, so at most one library is open at a time. UsbDriver and IsUsbDriverLoaded only load the
 * pointer, without the lock. UsbProductIdsToSearch extends the fixed product id list with ids of
 * the vendor's devices that udev sees plugged in.
 */
#include "link/UsbDriver.h"

#include <dlfcn.h>
#include <libudev.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {
std::mutex g_Lock;
void* g_Library = nullptr;
UsbDriverTable g_Loaded{};
// Points at g_Loaded, at a table installed for tests, or is null.
std::atomic<const UsbDriverTable*> g_Driver{nullptr};

template <typename Fn>
bool Resolve(void* library, Fn& fn, const char* name)
{
    fn = reinterpret_cast<Fn>(dlsym(library, name));
    return fn != nullptr;
}

// The Resolve call comes before "&& ok", so every name is still looked up after one has failed,
// and ok ends false if any failed.
#define TVEX_RESOLVE(name) ok = Resolve(library, table.name, #name) && ok

bool ResolveAll(void* library, UsbDriverTable& table)
{
    bool ok = true;
    TVEX_RESOLVE(ftdi_new);
    TVEX_RESOLVE(ftdi_free);
    TVEX_RESOLVE(ftdi_usb_find_all);
    TVEX_RESOLVE(ftdi_list_free);
    TVEX_RESOLVE(ftdi_usb_get_strings);
    TVEX_RESOLVE(ftdi_usb_open_dev);
    TVEX_RESOLVE(ftdi_usb_close);
    TVEX_RESOLVE(ftdi_set_baudrate);
    TVEX_RESOLVE(ftdi_set_line_property);
    TVEX_RESOLVE(ftdi_setflowctrl);
    TVEX_RESOLVE(ftdi_setdtr_rts);
    TVEX_RESOLVE(ftdi_set_latency_timer);
    TVEX_RESOLVE(ftdi_read_data_set_chunksize);
    TVEX_RESOLVE(ftdi_write_data_set_chunksize);
    TVEX_RESOLVE(ftdi_read_data);
    TVEX_RESOLVE(ftdi_write_data);
    TVEX_RESOLVE(ftdi_set_bitmode);
    TVEX_RESOLVE(ftdi_get_error_string);
    return ok;
}
#undef TVEX_RESOLVE

void UnloadLocked()
{
    // The pointer is cleared before the table and the library go, so a later load of it sees null.
    g_Driver = nullptr;
    g_Loaded = {};
    if (g_Library) {
        dlclose(g_Library);
        g_Library = nullptr;
    }
}
} // namespace

bool LoadUsbDriverFrom(const char* libraryName)
{
    std::lock_guard<std::mutex> lock(g_Lock);
    UnloadLocked();
    // RTLD_NOW binds all of the library's symbols at once. RTLD_LOCAL keeps them out of the global
    // namespace.
    void* library = dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return false;
    UsbDriverTable table{};
    // When any name is missing, the library is closed and nothing is published; g_Driver stays
    // null from UnloadLocked.
    if (!ResolveAll(library, table)) {
        dlclose(library);
        return false;
    }
    // The table is complete in g_Loaded before g_Driver points at it.
    g_Library = library;
    g_Loaded = table;
    g_Driver = &g_Loaded;
    return true;
}

bool LoadUsbDriver()
{
    return LoadUsbDriverFrom("libftdi1.so.2");
}

void UnloadUsbDriver()
{
    std::lock_guard<std::mutex> lock(g_Lock);
    UnloadLocked();
}

bool IsUsbDriverLoaded()
{
    return g_Driver.load() != nullptr;
}

const UsbDriverTable* UsbDriver()
{
    return g_Driver.load();
}

void InstallUsbDriverForTest(const UsbDriverTable* table)
{
    std::lock_guard<std::mutex> lock(g_Lock);
    UnloadLocked();
    // The test table is used in place, not copied. g_Library stays null, so a later unload only
    // clears the pointer.
    g_Driver = table;
}

std::vector<int> UsbProductIdsToSearch()
{
    // The fixed ids come first and in their order, so they are asked before the ones udev adds.
    std::vector<int> ids(std::begin(kFtdiProductIds), std::end(kFtdiProductIds));
    // Bridges with a product id of their maker's own choosing are found too.
    udev* context = udev_new();
    // Without udev the fixed list alone is returned.
    if (!context)
        return ids;
    if (udev_enumerate* enumerate = udev_enumerate_new(context)) {
        udev_enumerate_add_match_subsystem(enumerate, "usb");
        udev_enumerate_add_match_property(enumerate, "DEVTYPE", "usb_device");
        // "0403" is the sysfs text of kFtdiVendorId.
        udev_enumerate_add_match_sysattr(enumerate, "idVendor", "0403");
        udev_enumerate_scan_devices(enumerate);
        for (udev_list_entry* entry = udev_enumerate_get_list_entry(enumerate); entry;
             entry = udev_list_entry_get_next(entry)) {
            udev_device* device = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
            if (!device)
                continue;
            if (const char* product = udev_device_get_sysattr_value(device, "idProduct")) {
                char* end = nullptr;
                const long id = std::strtol(product, &end, 16);
                // The whole attribute must parse as hex, in 1..0xFFFF. An id already listed is not
                // added again.
                if (end != product && *end == '\0' && id > 0 && id <= 0xFFFF &&
                    std::find(ids.begin(), ids.end(), static_cast<int>(id)) == ids.end())
                    ids.push_back(static_cast<int>(id));
            }
            udev_device_unref(device);
        }
        udev_enumerate_unref(enumerate);
    }
    udev_unref(context);
    return ids;
}
