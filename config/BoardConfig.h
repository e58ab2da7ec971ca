#pragma once
// The board's configuration: what it logs and how fast, what starts a recording, how it fires
// its recovery charges, its extra igniters and its expansion boards. The same text lines are
// the board protocol and the data file's storage form, so they are parsed and formatted here
// byte for byte.

#include <cstddef>
#include <cstdint>

class CBoardConfig {
public:
    struct IgniterSetting {
        int32_t Mode = 0;     // on-board: 0 unused, 1 lift-off, 2 drogue, 3 main; expansion: 1 used
        uint32_t Delay = 0;   // milliseconds after the event
        bool operator==(const IgniterSetting&) const = default;
    };

    static constexpr int IgniterCount = 10;
    static constexpr int ExpansionIgniterCount = 8;
    static constexpr uint16_t NotSet = 65535;

    CBoardConfig() { Clear(true); }

    void Clear(bool all);

    uint16_t GetSampleRate() const { return SampleRate; }
    void SetSampleRate(uint16_t rate) { SampleRate = rate; }
    bool GetChannel(int i) const { return i >= 0 && i < 8 && ChannelOn[i] != 0; }
    void SetChannel(int i, bool on);
    bool GetDigitalInputs() const { return LogDigitalInputs != 0; }
    void SetDigitalInputs(bool on);
    int GetChannelCount() const { return ChannelCount; }
    // Bit i set when ChannelOn[i].
    int GetChannelMask() const;

    uint16_t GetBoardParameter() const { return BoardParameter; }
    void SetBoardParameter(uint16_t v) { BoardParameter = v; }
    uint16_t GetMainPressure() const { return MainPressure; }
    void SetMainPressure(uint16_t v) { MainPressure = v; }
    uint16_t GetTimerDelay(int i) const { return (i == 0 || i == 1) ? TimerDelay[i] : 0; }
    void SetTimerDelay(int i, uint16_t v)
    {
        if (i == 0 || i == 1)
            TimerDelay[i] = v;
    }
    int GetBreakWire() const { return BreakWire; }
    void SetBreakWire(int v) { BreakWire = v; }
    bool GetGSwitch() const { return GSwitch != 0; }
    void SetGSwitch(bool on) { GSwitch = on; }
    bool GetSmartDrogue() const { return SmartDrogue != 0; }
    void SetSmartDrogue(bool on) { SmartDrogue = on; }
    bool GetSmartMain() const { return SmartMain != 0; }
    void SetSmartMain(bool on) { SmartMain = on; }
    bool GetTimedDrogue() const { return TimedDrogue != 0; }
    void SetTimedDrogue(bool on) { TimedDrogue = on; }
    bool GetTimedMain() const { return TimedMain != 0; }
    void SetTimedMain(bool on) { TimedMain = on; }
    bool GetXmitEnabled() const { return XmitEnabled != 0; }
    void SetXmitEnabled(bool on) { XmitEnabled = on; }
    int GetXmitBaud() const { return XmitBaud; }
    void SetXmitBaud(int baud) { XmitBaud = baud; }
    int GetXmitChannel() const { return XmitChannel; }
    void SetXmitChannel(int channel) { XmitChannel = channel; }
    bool GetGpsEnabled() const { return GpsEnabled != 0; }
    void SetGpsEnabled(bool on) { GpsEnabled = on; }
    IgniterSetting GetIgniter(int i) const;
    void SetIgniter(int i, int32_t mode, uint32_t delay);

    // Expansion igniter k (0..7, entry k + 2): 65535 when unused, else whole seconds.
    int GetExpansionIgniter(int k) const;
    void SetExpansionIgniter(int k, int seconds);

    // Main deployment altitude in metres for the pressure sensor's sensitivity S (mV/mbar) and
    // offset O (mbar), and back.
    double GetMainAltitude(double sensitivity, double offset) const;
    void SetMainAltitude(double metres, double sensitivity, double offset);

    // Whole seconds of recording that fit into flashBytes for a board of this firmware version.
    int FlashCapacitySeconds(int version, long flashBytes) const;

    bool ParseMain(const char* line, bool all);
    bool ParseIgn(const char* line);
    bool ParseGps(const char* line);
    bool ParseXmit(const char* line);
    bool ParseChan(const char* line);
    bool ParsePyro(const char* line);

    // Each formatter writes one "\r\n"-terminated line and refuses (false, nothing written)
    // when the buffer is smaller than the line's minimum.
    bool FormatMain(char* buffer, size_t size) const;
    bool FormatIgn(char* buffer, size_t size) const;
    bool FormatXmit(char* buffer, size_t size) const;
    bool FormatChan(char* buffer, size_t size) const;
    bool FormatGps(char* buffer, size_t size) const;
    bool FormatPyro(char* buffer, size_t size) const;

    // The wire codes of a pair of recovery flags.
    static int EncodeFlags(bool first, bool second);
    static void DecodeFlags(int code, bool& first, bool& second);

    bool operator==(const CBoardConfig&) const = default;

private:
    uint16_t SampleRate;
    int32_t ChannelOn[8];
    uint16_t BoardParameter;
    uint16_t MainPressure;
    uint16_t TimerDelay[2];
    int32_t LogDigitalInputs;
    int32_t BreakWire;
    int32_t GSwitch;
    int32_t SmartDrogue;
    int32_t SmartMain;
    int32_t TimedDrogue;
    int32_t TimedMain;
    int32_t XmitEnabled;
    int32_t XmitBaud;
    int32_t XmitChannel;
    int32_t GpsEnabled;
    IgniterSetting Igniter[IgniterCount];
    int32_t ChannelCount;

    void ClearExpansionIgniters();
};
