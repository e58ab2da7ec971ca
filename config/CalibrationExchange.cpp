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

EngineResult StoreCalibrationToBoard(CBoardPort& port, int version, const CalibrationValues& values, IPrompt& prompt)
{
    if (RefuseOldBoard(version, prompt))
        return EngineStatus::NotFound;
    // The board keeps 32-bit integers; a value beyond them would arrive clamped, a different
    // calibration than the one the user asked for.
    if (const std::string refused = CalibrationOutOfRangeText(values); !refused.empty()) {
        prompt.Message(refused, "Error", PromptIcon::Stop);
        return EngineStatus::Cancelled;
    }
    // The board does not confirm the line; a port that cannot even send it must not be
    // reported as a success.
    if (!port.Write(FormatCalibrationCommand(values))) {
        prompt.Message("Error writing calibration values to T-VEX board.", "TVEX", PromptIcon::Stop);
        return EngineStatus::Io;
    }
    prompt.Message("Calibration values written to T-VEX board.", "Success", PromptIcon::Information);
    return EngineStatus::Success;
}

EngineResult GetCalibrationFromBoard(CBoardPort& port, int version, CalibrationValues& values, IPrompt& prompt)
{
    if (RefuseOldBoard(version, prompt))
        return EngineStatus::NotFound;
    char answer[64] = {};
    const bool ok = port.Write("c cal?\r\n");
    size_t n = 0;
    if (ok) {
        n = port.Read(answer, 63, 100);
        answer[n] = '\0';
    }
    CalibrationValues got = values;
    if (!ok || !ParseCalibrationAnswer(answer, got)) {
        prompt.Message("Error retrieving calibration values from T-VEX.", "TVEX", PromptIcon::Stop);
        return !ok ? EngineStatus::Io : n == 0 ? EngineStatus::TimeOut : EngineStatus::Protocol;
    }
    values = got;
    prompt.Message("Calibration values retrieved from T-VEX board.", "TVEX", PromptIcon::Information);
    return EngineStatus::Success;
}
