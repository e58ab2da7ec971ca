#pragma once
// Arrival and removal of USB devices as the platform reports them: a udev monitor on the "usb"
// subsystem. The user-interface thread watches Fd() and calls Receive when it is readable, then
// passes the event on to UsbWatchNotify.

#include <functional>
#include <memory>
#include <string>

struct UsbDeviceEvent {
    int vendorId = 0;
    int productId = 0;
    std::string serial;  // at most 15 characters
    bool arrived = false;
};

// Builds the event from a udev action and a lookup of the device's properties (ID_VENDOR_ID,
// ID_MODEL_ID, ID_SERIAL_SHORT, PRODUCT="vid/pid/rev" as fallback, DEVTYPE). Only "add" and
// "remove" of whole USB devices (DEVTYPE "usb_device") count; false for everything else.
bool UsbDeviceEventFromUdev(const std::string& action,
                            const std::function<std::string(const std::string&)>& property, UsbDeviceEvent& event);

class IUsbEventSource {
public:
    virtual ~IUsbEventSource() = default;
    // A descriptor that becomes readable when an event is waiting; -1 when there is none.
    virtual int Fd() const = 0;
    // Takes one waiting notice; true when it was the arrival or removal of a USB device.
    virtual bool Receive(UsbDeviceEvent& event) = 0;
};

class CUdevUsbMonitor : public IUsbEventSource {
public:
    CUdevUsbMonitor();
    ~CUdevUsbMonitor() override;
    CUdevUsbMonitor(const CUdevUsbMonitor&) = delete;
    CUdevUsbMonitor& operator=(const CUdevUsbMonitor&) = delete;

    // False when udev cannot be reached (a container without it, for example): USB ports then
    // still work but do not hear of their device going and coming.
    bool Start();
    int Fd() const override;
    bool Receive(UsbDeviceEvent& event) override;

private:
    struct udev* m_Udev = nullptr;
    struct udev_monitor* m_Monitor = nullptr;
};
