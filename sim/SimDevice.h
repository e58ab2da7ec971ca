#pragma once
// ISimDevice: what sits at the far end of a simulated serial line (CSimLine): the TVEX board,
// and later anything else a host meets on a line. The line owns the transport (pacing, faults,
// the cable); a device owns what the bytes mean.
//
// Every call into a device comes from its line with the line's lock held, on the thread of the
// host call that caused it (Input, Output, WaitOutput, NextOutputDelayNs, ...), with the
// line's clock reading now. A device answers through the line's device-side operations
// (CSimLine::Send and the others marked so), never through the host side, which would
// deadlock on the lock it already holds.
//
// A device may switch the line to another device (CSimLine::SwitchTo), for example a board
// that restarts into its bootloader: the switch takes effect when the current call returns,
// and the input bytes the device did not take go to the new device.

#include <cstddef>
#include <cstdint>
#include <string>

class CSimLine;

class ISimDevice {
public:
    virtual ~ISimDevice() = default;

    // A short name for the record of what the line received ("board", "gps", ...).
    virtual const char* DeviceName() const = 0;

    // The host wrote these bytes, in order, while the line is plugged. Returns how many the
    // device took: all of them, unless it switched the line part-way, in which case the rest
    // go to the new device.
    virtual size_t OnInput(CSimLine& line, const uint8_t* data, size_t length, int64_t now) = 0;

    // The line is serviced: a device that sends on its own schedule (a receiver streaming
    // without being asked) queues what is due by now. Called before every input and output.
    virtual void OnTime(CSimLine& line, int64_t now)
    {
        (void)line;
        (void)now;
    }
    // When the device next wants OnTime (line clock, nanoseconds), -1 when it has nothing
    // planned; a transport sleeps no longer than that.
    virtual int64_t NextWakeNs() const { return -1; }

    // The cable was pulled (false) or put back (true). Input half received is lost.
    virtual void OnPlug(CSimLine& line, bool plugged, int64_t now)
    {
        (void)line;
        (void)plugged;
        (void)now;
    }
    // The device became (true) or stopped being (false) the one behind the line.
    virtual void OnAttach(CSimLine& line, bool attached, int64_t now)
    {
        (void)line;
        (void)attached;
        (void)now;
    }
};

// A device that speaks in text lines: assembles the host's bytes into lines ended by CR or LF
// (control and non-ASCII bytes are line noise and dropped; a line longer than 255 characters
// is noise as a whole) and hands each non-empty line to OnLine.
class CSimLineDevice : public ISimDevice {
public:
    size_t OnInput(CSimLine& line, const uint8_t* data, size_t length, int64_t now) override;
    void OnPlug(CSimLine& line, bool plugged, int64_t now) override;
    void OnAttach(CSimLine& line, bool attached, int64_t now) override;

protected:
    virtual void OnLine(CSimLine& line, const std::string& text, int64_t now) = 0;

private:
    static constexpr size_t kMaxLine = 255; // the longest real command is "c pyro ..."
    std::string m_Line;
    bool m_Overflow = false;
};
