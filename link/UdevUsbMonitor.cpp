/*
 * Turns udev's USB device notices into UsbDeviceEvent values. CUdevUsbMonitor opens a netlink
 * monitor filtered to whole USB devices. Receive takes one device and wraps its property and
 * sysfs-attribute lookups in a function. It hands that lookup to UsbDeviceEventFromUdev, which
 * does the parsing and so can be driven without udev. Fd and Receive give nothing until Start has
 * succeeded.
 */
#include "link/UdevUsbMonitor.h"

#include <libudev.h>

#include <cstdlib>

namespace {
// Takes at most four characters, all of which strtol must consume as hex; negatives fail. So
// "0403" gives 1027 and "04g3" fails.
bool ParseHex(const std::string& text, int& value)
{
    if (text.empty() || text.size() > 4)
        return false;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 16);
    if (*end != '\0' || v < 0)
        return false;
    value = static_cast<int>(v);
    return true;
}
} // namespace

bool UsbDeviceEventFromUdev(const std::string& action,
                            const std::function<std::string(const std::string&)>& property, UsbDeviceEvent& event)
{
    if (action != "add" && action != "remove")
        return false;
    if (property("DEVTYPE") != "usb_device")
        return false;
    UsbDeviceEvent e;
    e.arrived = action == "add";
    bool ids = ParseHex(property("ID_VENDOR_ID"), e.vendorId) && ParseHex(property("ID_MODEL_ID"), e.productId);
    if (!ids) {
        // Without udev's own rules only the kernel's PRODUCT=vid/pid/rev is there.
        std::string product = property("PRODUCT");
        // The kernel's fields are not padded: "1a/2b/100" gives vendor 0x1a and product 0x2b. With
        // fewer than two slashes the event is rejected.
        size_t first = product.find('/');
        size_t second = first == std::string::npos ? first : product.find('/', first + 1);
        if (second == std::string::npos || !ParseHex(product.substr(0, first), e.vendorId)
            || !ParseHex(product.substr(first + 1, second - first - 1), e.productId))
            return false;
    }
    e.serial = property("ID_SERIAL_SHORT");
    if (e.serial.empty())
        e.serial = property("serial");
    // The serial is cut to 15 characters, the limit UsbDeviceEvent documents.
    if (e.serial.size() > 15)
        e.serial.resize(15);
    event = e;
    return true;
}

CUdevUsbMonitor::CUdevUsbMonitor() = default;

CUdevUsbMonitor::~CUdevUsbMonitor()
{
    if (m_Monitor)
        udev_monitor_unref(m_Monitor);
    if (m_Udev)
        udev_unref(m_Udev);
}

bool CUdevUsbMonitor::Start()
{
    // A second Start on a running monitor changes nothing. When the monitor fails, m_Udev is kept
    // until the destructor.
    if (m_Monitor)
        return true;
    m_Udev = udev_new();
    if (!m_Udev)
        return false;
    m_Monitor = udev_monitor_new_from_netlink(m_Udev, "udev");
    if (!m_Monitor || udev_monitor_filter_add_match_subsystem_devtype(m_Monitor, "usb", "usb_device") < 0
        || udev_monitor_enable_receiving(m_Monitor) < 0) {
        if (m_Monitor)
            udev_monitor_unref(m_Monitor);
        m_Monitor = nullptr;
        return false;
    }
    return true;
}

int CUdevUsbMonitor::Fd() const
{
    return m_Monitor ? udev_monitor_get_fd(m_Monitor) : -1;
}

bool CUdevUsbMonitor::Receive(UsbDeviceEvent& event)
{
    if (!m_Monitor)
        return false;
    udev_device* device = udev_monitor_receive_device(m_Monitor);
    if (!device)
        return false;
    const char* action = udev_device_get_action(device);
    auto property = [device](const std::string& name) -> std::string {
        const char* value = udev_device_get_property_value(device, name.c_str());
        // Lower-case names are attributes of the device in sysfs (gone after a removal).
        if (!value && !name.empty() && name[0] >= 'a' && name[0] <= 'z')
            value = udev_device_get_sysattr_value(device, name.c_str());
        return value ? value : "";
    };
    // A null action fails without parsing. The device is released only after the parse, because
    // the lookup reads from it; the event holds its own string copies.
    bool ok = action && UsbDeviceEventFromUdev(action, property, event);
    udev_device_unref(device);
    return ok;
}
