// The USB watch table and the two readers of device notices (the interface-name parser and the
// udev event reader).

#include "link/UdevUsbMonitor.h"
#include "link/UsbWatch.h"

#include "LinkTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace {
// Each callback is recorded in arrival order as a (tag, arrived) pair, so a test can compare the
// whole sequence of callbacks with one expected vector.
struct Calls {
    std::vector<std::pair<int, int>> seen;  // (watch tag, arrived)
};
// The record is a global because Record is passed as a plain function pointer whose only context
// is the void pointer; SetUp empties it before each test.
Calls g_Calls;

// This has the callback signature UsbWatchRegister takes, and it turns the context pointer back
// into the integer that Tag stored in it.
void Record(int arrived, void* context)
{
    g_Calls.seen.emplace_back(static_cast<int>(reinterpret_cast<intptr_t>(context)), arrived);
}

// The integer travels inside the pointer value itself, so no object has to outlive the watch;
// Record reverses the two casts.
void* Tag(int n)
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(n));
}

class UsbWatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The watch table is global, so it is cleared both before and after each test; otherwise
        // entries left by one test would occupy indexes in the next.
        UsbWatchClear();
        g_Calls = {};
    }
    void TearDown() override { UsbWatchClear(); }
};

TEST_F(UsbWatchTest, EightEntriesThenNoneAndAFreedIndexIsUsedAgain)
{
    // Indexes start at 1, and 0 means the table is full; the ninth register shows that.
    for (int i = 1; i <= kUsbWatchEntries; ++i)
        EXPECT_EQ(UsbWatchRegister(0x403, 0x6001, "S", &Record, Tag(i)), i);
    EXPECT_EQ(UsbWatchRegister(0x403, 0x6001, "S", &Record, Tag(9)), 0);
    UsbWatchUnregister(3);
    UsbWatchUnregister(6);
    // Freed slots are reused lowest first: after 3 and 6 are freed, the next two registers get 3
    // and then 6, and the one after that finds the table full again.
    EXPECT_EQ(UsbWatchRegister(0x403, 0x6001, "S", &Record, Tag(10)), 3);
    EXPECT_EQ(UsbWatchRegister(0x403, 0x6001, "S", &Record, Tag(11)), 6);
    EXPECT_EQ(UsbWatchRegister(0x403, 0x6001, "S", &Record, Tag(12)), 0);
    // Out-of-range indexes are ignored.
    UsbWatchUnregister(0);
    UsbWatchUnregister(99);
    UsbWatchNotify(0x403, 0x6001, "S", 1);
    // Only the kUsbWatchEntries watches in the table are called; the registers that returned 0 and
    // the out-of-range unregisters left no trace.
    EXPECT_EQ(g_Calls.seen.size(), 8u);
}

TEST_F(UsbWatchTest, NotifyCallsEveryMatchingWatch)
{
    // Judging by the expected calls, -1 for an id and an empty serial match anything.
    UsbWatchRegister(-1, -1, "", &Record, Tag(1));                  // anything
    UsbWatchRegister(0x403, 0x6001, "TZ000123", &Record, Tag(2));   // this board only
    UsbWatchRegister(0x403, -1, "", &Record, Tag(3));               // any FTDI device
    UsbWatchRegister(0x1234, 0x6001, "", &Record, Tag(4));          // another vendor
    // Serial numbers are kept to 15 characters, as the platform reports them.
    UsbWatchRegister(0x403, 0x6001, "ABCDEFGHIJKLMNOPQ", &Record, Tag(5));

    // Tag 4 has another vendor and tag 5's serial differs, so this notice reaches tags 1, 2 and 3,
    // in index order.
    UsbWatchNotify(0x403, 0x6001, "TZ000123", 0);
    UsbWatchNotify(0x403, 0x6015, "OTHER", 1);
    // Tag 5 was registered with 17 characters, and this 15-character serial is its cut form. So it
    // matches tag 5, while tag 2's serial does not match.
    UsbWatchNotify(0x403, 0x6001, "ABCDEFGHIJKLMNO", 1);
    const std::vector<std::pair<int, int>> expected = {{1, 0}, {2, 0}, {3, 0}, {1, 1}, {3, 1},
                                                        {1, 1}, {3, 1}, {5, 1}};
    EXPECT_EQ(g_Calls.seen, expected);
}

// A callback may register and unregister (the terminal restarts itself on arrival), and other
// threads wait for the walk to end.
TEST_F(UsbWatchTest, TheLockIsRecursiveAndHeldDuringCallbacks)
{
    // These are static so that the capture-free lambda below can still reach them.
    static int registered;
    static std::atomic<bool> inCallback;
    registered = 0;
    inCallback = false;
    // The watch replaces itself with another one, slowly.
    ASSERT_EQ(UsbWatchRegister(0x403, 0x6001, "", [](int, void*) {
        inCallback = true;
        // The callback frees its own index while Notify is still walking the table. The register
        // that follows therefore gets index 1 back, as checked below.
        UsbWatchUnregister(1);
        registered = UsbWatchRegister(0x403, 0x6001, "", &Record, Tag(7));
        // The sleep keeps the walk busy long enough for the other thread's register to start while
        // the callback is still running.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        inCallback = false;
    }, nullptr), 1);

    std::atomic<bool> otherSawCallback{false};
    std::thread notifier([] { UsbWatchNotify(0x403, 0x6001, "X", 1); });
    // The spin makes sure the other thread starts only once the notifier is inside the callback
    // and holds the lock.
    while (!inCallback)
        std::this_thread::yield();
    std::thread other([&] {
        UsbWatchRegister(0x403, 0x6001, "", &Record, Tag(8));
        // If the register had not waited for the walk to end, the flag would still be true at this
        // point.
        otherSawCallback = inCallback.load();
    });
    notifier.join();
    other.join();
    EXPECT_EQ(registered, 1) << "the index the callback freed";
    EXPECT_FALSE(otherSawCallback) << "another thread's register waited for the walk";
    // The watch registered inside the callback hears the next notice.
    g_Calls = {};
    UsbWatchNotify(0x403, 0x6001, "X", 0);
    // Index 1 now holds tag 7 and tag 8 took index 2, so both hear the notice in that order.
    EXPECT_EQ(g_Calls.seen, (std::vector<std::pair<int, int>>{{7, 0}, {8, 0}}));
}

// The ids are the hex digits after "Vid_" and "Pid_", and either case is accepted. The serial runs
// from the third '#' to the next '#' or to the end, and it is cut to 15 characters, as the third
// case shows with 0123456789ABCDE.
TEST(UsbInterfaceNameTest, IdsAndSerialNumberFromTheName)
{
    struct Case {
        const char* name;
        bool ok;
        int vid, pid;
        const char* serial;
    };
    const Case cases[] = {
        {"\\\\?\\USB#Vid_0403&Pid_6001#TZ000123#{a5dcbf10-6530-11d2-901f-00c04fb951ed}", true, 0x403, 0x6001, "TZ000123"},
        {"\\\\?\\usb#VID_0403&PID_6015#A1#{guid}", true, 0x403, 0x6015, "A1"},
        {"\\\\?\\USB#Vid_0403&Pid_6001#0123456789ABCDEFGH#{guid}", true, 0x403, 0x6001, "0123456789ABCDE"},
        {"\\\\?\\USB#Vid_0403&Pid_6001#NOCLASS", true, 0x403, 0x6001, "NOCLASS"},
        {"\\\\?\\USB#Vid_0403&Pid_6001#", false, 0, 0, ""},   // too short behind the "#"
        {"\\\\?\\USB#Xid_0403&Pid_6001#S#{guid}", false, 0, 0, ""},
        {"\\\\?\\USB#Vid_0403#Pid_6001#S#{guid}", false, 0, 0, ""},
        {"\\\\?\\USB#Vid_zz03&Pid_6001#S#{guid}", false, 0, 0, ""},
        {"no hash at all, long enough to pass", false, 0, 0, ""},
        {"", false, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These presets differ from every successful result, so a passing case proves the parser
        // wrote each output.
        int vid = -1, pid = -1;
        std::string serial = "unchanged";
        EXPECT_EQ(ParseUsbInterfaceName(c.name, vid, pid, serial), c.ok);
        if (c.ok) {
            EXPECT_EQ(vid, c.vid);
            EXPECT_EQ(pid, c.pid);
            EXPECT_EQ(serial, c.serial);
        }
    }
}

// Only "add" and "remove" of a DEVTYPE usb_device are accepted. The ids come from ID_VENDOR_ID and
// ID_MODEL_ID, or else from the hex PRODUCT triple. A five-digit vendor id, a garbled PRODUCT or
// no ids at all are refused.
TEST(UdevEventTest, OnlyArrivalAndRemovalOfWholeDevicesCount)
{
    using Props = std::map<std::string, std::string>;
    struct Case {
        const char* action;
        Props props;
        bool ok;
        int vid, pid;
        const char* serial;
    };
    const Case cases[] = {
        {"add", {{"DEVTYPE", "usb_device"}, {"ID_VENDOR_ID", "0403"}, {"ID_MODEL_ID", "6001"}, {"ID_SERIAL_SHORT", "TZ000123"}},
         true, 0x403, 0x6001, "TZ000123"},
        // Without udev's own rules only the kernel's PRODUCT is there.
        {"remove", {{"DEVTYPE", "usb_device"}, {"PRODUCT", "403/6015/1000"}}, true, 0x403, 0x6015, ""},
        {"add", {{"DEVTYPE", "usb_device"}, {"ID_VENDOR_ID", "0403"}, {"ID_MODEL_ID", "6001"},
                 {"ID_SERIAL_SHORT", "0123456789ABCDEFXYZ"}}, true, 0x403, 0x6001, "0123456789ABCDE"},
        {"add", {{"DEVTYPE", "usb_interface"}, {"PRODUCT", "403/6001/600"}}, false, 0, 0, ""},
        {"bind", {{"DEVTYPE", "usb_device"}, {"PRODUCT", "403/6001/600"}}, false, 0, 0, ""},
        {"change", {{"DEVTYPE", "usb_device"}, {"PRODUCT", "403/6001/600"}}, false, 0, 0, ""},
        {"add", {{"DEVTYPE", "usb_device"}, {"PRODUCT", "garbage"}}, false, 0, 0, ""},
        {"add", {{"DEVTYPE", "usb_device"}, {"ID_VENDOR_ID", "04031"}, {"ID_MODEL_ID", "6001"}}, false, 0, 0, ""},
        {"add", {{"DEVTYPE", "usb_device"}}, false, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + (c.props.count("PRODUCT") ? c.props.at("PRODUCT") : ""));
        UsbDeviceEvent event;
        // The reader takes a lookup function rather than a udev device, so the cases can be plain
        // maps. An absent property yields an empty string.
        auto property = [&](const std::string& name) {
            auto it = c.props.find(name);
            return it == c.props.end() ? std::string() : it->second;
        };
        ASSERT_EQ(UsbDeviceEventFromUdev(c.action, property, event), c.ok);
        if (c.ok) {
            EXPECT_EQ(event.vendorId, c.vid);
            EXPECT_EQ(event.productId, c.pid);
            EXPECT_EQ(event.serial, c.serial);
            // Any accepted action other than "add" is a removal.
            EXPECT_EQ(event.arrived, std::string(c.action) == "add");
        }
    }
}

// Start may succeed or fail here, and the test only requires Fd to agree with the outcome; Receive
// must refuse before Start.
TEST(UdevMonitorTest, StartsOrSaysItCannot)
{
    CUdevUsbMonitor monitor;
    EXPECT_EQ(monitor.Fd(), -1);
    UsbDeviceEvent event;
    EXPECT_FALSE(monitor.Receive(event)) << "nothing before Start";
    if (monitor.Start())
        EXPECT_GE(monitor.Fd(), 0);
    else
        EXPECT_EQ(monitor.Fd(), -1);
}
} // namespace
