/*
 * Converts between the flight record's document and the simulator's flight, calibration and
 * configuration. LoadTvxFlight opens a file through CTvexDoc and copies out its samples, its
 * calibration scaled to integers and its board settings. StoreTvxFlight fills a fresh CTvexDoc
 * from a simulated flight as a download would. The calibration crosses as integers: the load
 * multiplies by 1000 or 10 and the store divides by the same factors.
 */
#include "sim/SimTvxFlight.h"

#include "config/CalibrationFile.h"
#include "record/Prompt.h"
#include "record/TvexDoc.h"

#include <algorithm>

namespace {

// Collects what the reader would have shown in a message box.
class CCollectPrompt : public IPrompt {
public:
    // Each message is appended to Text, separated by "; ", and answered with Cancel, so any
    // question the reader asks is declined and its text becomes the load error.
    PromptAnswer Message(std::string_view text, std::string_view, PromptIcon, PromptButtons, int) override
    {
        if (!Text.empty())
            Text += "; ";
        Text += text;
        return PromptAnswer::Cancel;
    }
    std::string Text;
};

} // namespace

bool LoadTvxFlight(const std::string& path, CSimFlight& flight, CSimCalibration& calibration,
                   CSimBoardConfig& config, std::string& error)
{
    CCollectPrompt prompt;
    CTvexDoc doc(prompt);
    if (doc.OnOpenDocument(path) != CTvexDoc::LoadResult::Ok) {
        // When the reader gave no message, a generic reason naming the path is used.
        error = prompt.Text.empty() ? path + ": cannot read the data file" : prompt.Text;
        return false;
    }
    const CBoardConfig& c = doc.GetConfig();
    if (c.GetSampleRate() == 0 || c.GetChannelCount() == 0) {
        error = path + " records no channel";
        return false;
    }
    if (!doc.HasData()) {
        error = path + " holds no samples";
        return false;
    }

    flight = CSimFlight{};
    flight.SampleRate = c.GetSampleRate();
    flight.ChannelMask = c.GetChannelMask() & 0xFF;
    flight.DigitalInputs = c.GetDigitalInputs();
    flight.StartSecond = -2;
    const int points = doc.GetPointCount();
    const int n = flight.WordsPerPoint();
    flight.Samples.reserve(static_cast<size_t>(points) * static_cast<size_t>(n));
    // Points are packed one after another: one word per enabled channel in channel order 0 to 7,
    // then the digital byte when it is recorded.
    for (int p = 0; p < points; ++p) {
        for (int channel = 0; channel < 8; ++channel)
            if (c.GetChannel(channel))
                flight.Samples.push_back(doc.GetRawWord(p, channel) & 0x3FF);
        if (flight.DigitalInputs)
            flight.Samples.push_back(doc.GetRawWord(p, SLOT_DIGITAL) & 0xFF);
    }

    // A pressure offset of 12.34 becomes 123 and a sensitivity of 0.85 becomes 850; StoreTvxFlight
    // divides by the same factors.
    calibration.PressSensitivity = RoundHalfAway(doc.GetPressSensitivity() * 1000.0);
    calibration.PressOffset = RoundHalfAway(doc.GetPressOffset() * 10.0);
    calibration.AccSensitivity = RoundHalfAway(doc.GetAccSensitivity() * 1000.0);
    calibration.StartAcc = RoundHalfAway(doc.GetStartAcc() * 1000.0);

    // The lines as the board held them when it recorded: what the host stored into it.
    config = CSimBoardConfig{};
    config.Main[0] = c.GetSampleRate();
    config.Main[1] = c.GetChannelMask() & 0xFF;
    config.Main[2] = c.GetBoardParameter();
    config.Main[3] = c.GetMainPressure();
    // A timer delay is copied only when the matching timed option is set; otherwise the line holds
    // 0.
    config.Main[4] = c.GetTimedDrogue() ? c.GetTimerDelay(0) : 0;
    config.Main[5] = c.GetTimedMain() ? c.GetTimerDelay(1) : 0;
    config.Main[6] = c.GetDigitalInputs() ? 1 : 0;
    // Only break-wire modes 1 and 2 are kept; any other value is stored as 0.
    config.Main[7] = (c.GetBreakWire() == 1 || c.GetBreakWire() == 2) ? c.GetBreakWire() : 0;
    config.Main[8] = c.GetGSwitch() ? 1 : 0;
    config.Main[9] = CBoardConfig::EncodeFlags(c.GetSmartDrogue(), c.GetSmartMain());
    config.Main[10] = CBoardConfig::EncodeFlags(c.GetTimedDrogue(), c.GetTimedMain());
    for (int k = 0; k < 8; ++k)
        config.Ign[k] = c.GetExpansionIgniter(k);
    config.Gps = c.GetGpsEnabled() ? 1 : 0;
    config.Xmit[0] = c.GetXmitEnabled() ? c.GetXmitBaud() : 0;
    config.Xmit[1] = 10;
    config.Xmit[2] = 0;
    config.Chan = c.GetXmitChannel();
    for (int i = 0; i < CBoardConfig::IgniterCount; ++i) {
        config.Pyro[2 * i] = c.GetIgniter(i).Mode;
        config.Pyro[2 * i + 1] = c.GetIgniter(i).Delay;
    }
    config.Cal[0] = calibration.PressSensitivity;
    config.Cal[1] = calibration.PressOffset;
    config.Cal[2] = calibration.AccSensitivity;
    config.Cal[3] = calibration.StartAcc;
    return true;
}

void StoreTvxFlight(CTvexDoc& doc, const CSimFlight& flight, const CSimCalibration& calibration)
{
    // Takes the rate, the channel mask and the digital-inputs flag from the flight; board
    // parameter 12 and the other numbers are fixed.
    const std::string line = "c " + std::to_string(flight.SampleRate) + " " + std::to_string(flight.ChannelMask) +
                             " 12 100 65535 65535 " + (flight.DigitalInputs ? "1" : "0") + " 0 0 0 0";
    doc.OnNewDocument();
    doc.SetConfiguration(line.c_str());
    doc.SetCalibration(calibration.PressSensitivity / 1000.0, calibration.PressOffset / 10.0,
                       calibration.AccSensitivity / 1000.0, calibration.StartAcc / 1000.0);
    doc.SetFirmwareVersion(415);
    doc.ResetTimeRange(flight.StartSecond);
    doc.ExtendTo(flight.EndSecond());
    const size_t perSecond = static_cast<size_t>(flight.SampleRate) * flight.WordsPerPoint();
    // Each second takes SampleRate times WordsPerPoint words from Samples, so second s of the
    // record starts at perSecond * s.
    for (int s = 0; s < flight.Seconds(); ++s)
        doc.StoreSeconds(flight.StartSecond + s, flight.Samples.data() + perSecond * s, false, false);
    doc.FinishDownload(1700000000);
}
