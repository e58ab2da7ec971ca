#pragma once
// The FTDI USB-serial driver library (libftdi1), loaded at run time so that the workbench runs
// without it; USB is offered only when every function below resolves. Tests install a
// simulated device behind the same table.

#include <cstddef>
#include <vector>

// Opaque types of the driver library; only pointers to them pass through the workbench.
struct ftdi_context;
struct libusb_device;

// A list of devices found by ftdi_usb_find_all; the library allocates and frees it.
struct ftdi_device_list {
    ftdi_device_list* next;
    libusb_device* dev;
};

// Values the driver takes.
enum : int {
    FTDI_BITS_8 = 8,
    FTDI_STOP_BIT_1 = 0,
    FTDI_PARITY_NONE = 0,
    FTDI_SIO_DISABLE_FLOW_CTRL = 0,
    FTDI_BITMODE_CBUS = 0x20,
    // Returned by reads and writes once the device is gone.
    FTDI_DEVICE_UNAVAILABLE = -666,
};

// Every driver function the USB port uses, resolved by name (the member names are the names).
// Signatures follow the library's documentation; enum parameters are passed as int.
struct UsbDriverTable {
    ftdi_context* (*ftdi_new)();
    void (*ftdi_free)(ftdi_context* ftdi);
    int (*ftdi_usb_find_all)(ftdi_context* ftdi, ftdi_device_list** devlist, int vendor, int product);
    void (*ftdi_list_free)(ftdi_device_list** devlist);
    int (*ftdi_usb_get_strings)(ftdi_context* ftdi, libusb_device* dev, char* manufacturer, int mnf_len,
                                char* description, int desc_len, char* serial, int serial_len);
    int (*ftdi_usb_open_dev)(ftdi_context* ftdi, libusb_device* dev);
    int (*ftdi_usb_close)(ftdi_context* ftdi);
    int (*ftdi_set_baudrate)(ftdi_context* ftdi, int baudrate);
    int (*ftdi_set_line_property)(ftdi_context* ftdi, int bits, int stopbits, int parity);
    int (*ftdi_setflowctrl)(ftdi_context* ftdi, int flowctrl);
    int (*ftdi_setdtr_rts)(ftdi_context* ftdi, int dtr, int rts);
    int (*ftdi_set_latency_timer)(ftdi_context* ftdi, unsigned char latency);
    int (*ftdi_read_data_set_chunksize)(ftdi_context* ftdi, unsigned int chunksize);
    int (*ftdi_write_data_set_chunksize)(ftdi_context* ftdi, unsigned int chunksize);
    int (*ftdi_read_data)(ftdi_context* ftdi, unsigned char* buf, int size);
    int (*ftdi_write_data)(ftdi_context* ftdi, const unsigned char* buf, int size);
    int (*ftdi_set_bitmode)(ftdi_context* ftdi, unsigned char bitmask, unsigned char mode);
    const char* (*ftdi_get_error_string)(ftdi_context* ftdi);
};

// Loads "libftdi1.so.2" and resolves every function of the table. When the library or any one
// name is missing it unloads the library, forgets all of them and returns false.
bool LoadUsbDriver();
// The same from another library file (tests).
bool LoadUsbDriverFrom(const char* libraryName);
// Forgets the functions and frees the library (or the installed test table).
void UnloadUsbDriver();
bool IsUsbDriverLoaded();
// The table in use, or null while no driver is loaded.
const UsbDriverTable* UsbDriver();
// Puts table in place of the loaded library until UnloadUsbDriver (or another install);
// null uninstalls it. The table must outlive its use.
void InstallUsbDriverForTest(const UsbDriverTable* table);

// The FTDI vendor id; the product id the TVEX board's bridge carries; the standard product ids
// of the bridges. A device is found by its description among the devices of the vendor, whatever
// its product id: the driver's search matches ids exactly, so each id is asked in turn.
constexpr int kFtdiVendorId = 0x0403;
constexpr int kTvexBoardProductId = 0xC7B8;
inline constexpr int kFtdiProductIds[] = {kTvexBoardProductId, 0x6001, 0x6010, 0x6011, 0x6014, 0x6015};
// The product ids to ask for: the ones above and every other one that a device of the vendor
// plugged in now carries (from udev; none where udev cannot be asked).
std::vector<int> UsbProductIdsToSearch();
