#include "config/CalibrationExchange.h"

#include "link/BoardPort.h"
#include "record/Prompt.h"

#include <string>

namespace {
constexpr int kFirstCalibrationFirmware = 400;

bool RefuseOldBoard(int version, IPrompt& prompt)
{
    if (version >= kFirstCalibrationFirmware)
        return false;
    prompt.Message("Get / Store calibration to T-VEX board not available on T-VEX Kappa / Sigma", "Error",
                   PromptIcon::Stop);
    return true;
}
} // namespace

bool StoreCalibrationToBoard(CBoardPort& port, int version, const CalibrationValues& values, IPrompt& prompt)
{
    if (RefuseOldBoard(version, prompt))
        return false;
    // The board keeps 32-bit integers; a value beyond them would arrive clamped, a different
    // calibration than the one the user asked for.
    if (const std::string refused = CalibrationOutOfRangeText(values); !refused.empty()) {
        prompt.Message(refused, "Error", PromptIcon::Stop);
        return false;
    }
    // The board does not confirm the line; a port that cannot even send it must not be
    // reported as a success.
    if (!port.Write(FormatCalibrationCommand(values))) {
        prompt.Message("Error writing calibration values to T-VEX board.", "TVEX", PromptIcon::Stop);
        return false;
    }
    prompt.Message("Calibration values written to T-VEX board.", "Success", PromptIcon::Information);
    return true;
}

bool GetCalibrationFromBoard(CBoardPort& port, int version, CalibrationValues& values, IPrompt& prompt)
{
    if (RefuseOldBoard(version, prompt))
        return false;
    char answer[64] = {};
    bool ok = port.Write("c cal?\r\n");
    if (ok) {
        const size_t n = port.Read(answer, 63, 100);
        answer[n] = '\0';
    }
    CalibrationValues got = values;
    if (!ok || !ParseCalibrationAnswer(answer, got)) {
        prompt.Message("Error retrieving calibration values from T-VEX.", "TVEX", PromptIcon::Stop);
        return false;
    }
    values = got;
    prompt.Message("Calibration values retrieved from T-VEX board.", "TVEX", PromptIcon::Information);
    return true;
}
