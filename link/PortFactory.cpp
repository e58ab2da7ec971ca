/*
 * Builds ports and opens them. Each creator picks the USB or serial port class and names the port.
 * It then passes it to OpenBoardLink (or to OpenReceiver for the receiver), which opens it at the
 * rate for that kind of link and returns the port whatever Open answered. Port numbers come either
 * from the stored settings or from PortNumberFromText, which turns text into a number and binds
 * device paths through BindComPort.
 */
#include "link/PortFactory.h"

#include "link/ComPort.h"
#include "link/ComPortNames.h"
#include "link/PortSettings.h"
#include "link/UsbDriver.h"
#include "link/UsbPort.h"
#include "record/Prompt.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

namespace {
// A port of the kind asked for, opened at the board's rate for that kind of link.
std::unique_ptr<CBoardPort> OpenBoardLink(IPrompt& prompt, bool usb, int portNumber, const std::string& deviceName,
                                          ReleaseCallback callback = nullptr, void* context = nullptr)
{
    std::unique_ptr<CBoardPort> port;
    if (usb)
        port = std::make_unique<CUsbPort>(deviceName, prompt);
    else
        port = std::make_unique<CComPort>(deviceName, prompt);
    // Open's result is not checked here; callers learn it through IsOpen.
    port->Open(portNumber, usb ? kBoardBaudUsb : kBoardBaudCom, callback, context);
    return port;
}
} // namespace

std::unique_ptr<CBoardPort> CreateBoardPort(IPrompt& prompt, ReleaseCallback callback, void* context)
{
    const int portNumber = GetBoardPortSetting();
    const bool usb = portNumber == PORT_USB;
    // USB gets PORT_NONE as its number, while a COM port passes its own number.
    return OpenBoardLink(prompt, usb, usb ? PORT_NONE : portNumber, "TVEX", callback, context);
}

std::unique_ptr<CBoardPort> CreatePort(IPrompt& prompt, int portNumber, const std::string& deviceName)
{
    // Any negative number picks the USB class, and the number is passed on unchanged.
    return OpenBoardLink(prompt, portNumber < 0, portNumber, deviceName);
}

std::unique_ptr<CBoardPort> CreateReceiverPort(IPrompt& prompt)
{
    int portNumber = GetReceiverPortSetting();
    std::unique_ptr<CBoardPort> port;
    if (portNumber == PORT_USB)
        port = std::make_unique<CUsbPort>("T-VEX receiver", prompt);
    else
        port = std::make_unique<CComPort>("T-VEX receiver", prompt);
    // The channel is read from the settings on each call.
    port->OpenReceiver(portNumber == PORT_USB ? PORT_NONE : portNumber, kReceiverBaud, GetReceiverChannelSetting());
    return port;
}

int PortNumberFromText(const std::string& text, bool persist, std::string& error)
{
    std::string upper = text;
    // The upper-cased copy is used only for keyword tests; a path is bound with the text exactly
    // as typed.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    if (upper == "USB")
        return PORT_USB;
    if (upper.size() > 3 && upper.compare(0, 3, "COM") == 0) {
        std::string digits = upper.substr(3);
        // One trailing colon is accepted, so com7: gives 7.
        if (!digits.empty() && digits.back() == ':')
            digits.pop_back();
        // Allows at most three digits, then checks the range. COM256, COM0 and COM12a all fall
        // through and, since they do not start with /, end as errors.
        if (!digits.empty() && digits.size() <= 3
            && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            int n = std::stoi(digits);
            if (n >= 1 && n <= kMaxComPort)
                return n;
        }
    }
    // Anything starting with / is taken as a path. CreatePortFromArgument and the setup dialog
    // check that it exists before calling this.
    if (!text.empty() && text[0] == '/') {
        int n = BindComPort(text, persist);
        if (n == 0)
            error = "no free COM port number left for " + text;
        return n;
    }
    if (text.empty()) {
        error = "no port given";
        return PORT_NONE;
    }
    error = "expected a device path, COM<n> (1 to 255) or usb";
    return PORT_NONE;
}

std::unique_ptr<CBoardPort> CreatePortFromArgument(const std::string& argument, IPrompt& prompt, std::string& usageError,
                                                  const std::string& deviceName)
{
    struct stat st {};
    // A missing device path returns a closed port with a message instead of null. It therefore
    // counts as a failed open rather than a usage error, and no COM number is used up on it.
    if (!argument.empty() && argument[0] == '/' && ::stat(argument.c_str(), &st) != 0) {
        // Said with the path the user gave: it has no COM number yet.
        auto port = std::make_unique<CComPort>(deviceName, prompt);
        prompt.Message("Error: " + argument + " does not exist.", "Comm error", PromptIcon::Exclamation);
        return port;
    }
    // A path given here is bound for this run only and is never written to the settings.
    int portNumber = PortNumberFromText(argument, false, usageError);
    if (portNumber == PORT_NONE)
        return nullptr;
    const bool usb = portNumber == PORT_USB;
    // The USB driver is loaded only when a USB port is asked for.
    if (usb && !IsUsbDriverLoaded())
        LoadUsbDriver();
    return OpenBoardLink(prompt, usb, usb ? PORT_NONE : portNumber, deviceName);
}

std::unique_ptr<CBoardPort> CreatePortFromArgument(const std::string& argument, IPrompt& prompt)
{
    std::string usageError;
    std::unique_ptr<CBoardPort> port = CreatePortFromArgument(argument, prompt, usageError);
    if (!port) {
        prompt.Message("Invalid port \"" + argument + "\": " + usageError, "Comm error", PromptIcon::Exclamation);
        // This closed fallback port ensures the caller never receives null.
        port = std::make_unique<CComPort>("TVEX", prompt);
    }
    return port;
}
