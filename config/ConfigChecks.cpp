/*
 * Builds the ordered list of errors and yes/no questions that a configuration must pass before it
 * is stored on a board. Checks run in a fixed order: sample rate, trigger, recovery choices,
 * timers, early timers, a low main altitude, then digital inputs. An error is appended and the
 * list returned at once, so it is always the last entry. Questions found before it stay ahead of
 * it: a Kappa/Sigma config with no recovery at all yields that question and nothing after it.
 */
#include "config/ConfigChecks.h"

namespace {
// Each entry carries one of these titles: errors always get the first, questions the second or
// third.
const char* const kErrorTitle = "Configuration error";
const char* const kWarningTitle = "Configuration warning";
const char* const kQuestionTitle = "Configuration";

// A deployment earlier than this after its event is unusual enough to ask about.
constexpr int kEarlyDeploymentSeconds = 5;
// 300 ft: below it a main canopy may not open in time.
constexpr double kLowMainAltitude = 92.0;

// Only reached for a timer that is switched on and set, since NotSet timers end the list earlier;
// 4 s is early, 5 s is not.
bool IsTimerEarly(int delay)
{
    return delay < kEarlyDeploymentSeconds;
}
} // namespace

std::vector<ConfigCheck> CheckConfiguration(const CBoardConfig& c, int model, double pressSensitivity,
                                            double pressOffset)
{
    std::vector<ConfigCheck> list;
    // Any model value other than MODEL_ZETA is checked by the Kappa/Sigma rules.
    const bool zeta = model == MODEL_ZETA;
    // Errors carry Question false and the error title; questions carry whichever title the call
    // passes.
    auto error = [&](const char* text, ConfigControl focus) {
        list.push_back({false, text, kErrorTitle, focus});
    };
    auto ask = [&](const char* text, const char* title, ConfigControl focus) {
        list.push_back({true, text, title, focus});
    };

    const int rate = c.GetSampleRate();
    // Tested before the per-model lists so that 10 Hz gets its own message on both models.
    if (rate == 10) {
        error("The 10 Hz sample rate is only for viewing transmitted data. The minimal sample rate for the TVEX "
              "board is 50 Hz",
              ConfigControl::SampleRate);
        return list;
    }
    // Kappa/Sigma accepts 50, 100 and 200 Hz; the Zeta list below adds 500.
    if (!zeta && rate != 50 && rate != 100 && rate != 200) {
        error("The TVEX does not support this sample rate.\nSelect 50, 100 or 200 Hz.", ConfigControl::SampleRate);
        return list;
    }
    if (zeta && rate != 50 && rate != 100 && rate != 200 && rate != 500) {
        error("The TVEX does not support this sample rate.\nSelect 50, 100, 200 or 500 Hz.",
              ConfigControl::SampleRate);
        return list;
    }
    // A break-wire value of 0 means none; 1 and 2 both count as a trigger.
    if (c.GetBreakWire() == 0 && !c.GetGSwitch()) {
        error("Please select at least one trigger mechanism (break-wire and/or g-switch)", ConfigControl::GSwitch);
        return list;
    }

    // Kappa/Sigma has one recovery question for both chutes, the Zeta one per chute, so a Zeta
    // with neither gets two questions.
    if (!zeta) {
        if (!c.GetSmartDrogue() && !c.GetSmartMain() && !c.GetTimedDrogue() && !c.GetTimedMain())
            ask("No recovery option has been selected.\nAre you sure you want to store this configration?",
                kWarningTitle, ConfigControl::SmartRecovery);
    } else {
        if (!c.GetSmartDrogue() && !c.GetTimedDrogue())
            ask("No drogue deployment option has been selected.\nAre you sure you want to store this configration?",
                kWarningTitle, ConfigControl::DrogueAtApogee);
        if (!c.GetSmartMain() && !c.GetTimedMain())
            ask("No main deployment option has been selected.\nAre you sure you want to store this configration?",
                kWarningTitle, ConfigControl::MainAt);
    }

    // A zero main pressure means no altitude was given, even with smart main on.
    if (c.GetSmartMain() && c.GetMainPressure() == 0) {
        error("Please provide a main parachute deployment altitude for the smart recovery option",
              ConfigControl::Altitude);
        return list;
    }
    // Timer 0 is the drogue's and timer 1 the main's.
    const int drogue = c.GetTimerDelay(0);
    const int main = c.GetTimerDelay(1);
    if (c.GetTimedDrogue() && drogue == CBoardConfig::NotSet) {
        error("Please fill in the drogue recovery timer value", ConfigControl::DrogueSeconds);
        return list;
    }
    if (c.GetTimedMain() && main == CBoardConfig::NotSet) {
        error("Please fill in the main recovery timer value", ConfigControl::MainSeconds);
        return list;
    }
    // Equal delays are refused too: drogue 8 s with main 8 s is an error.
    if (c.GetTimedDrogue() && c.GetTimedMain() && main <= drogue) {
        error("Main deployment should be later than drogue deployment", ConfigControl::MainSeconds);
        return list;
    }

    // Example: a timed drogue at 3 s sets earlyDrogue; a drogue at 3 s that is not timed does not.
    const bool earlyDrogue = c.GetTimedDrogue() && IsTimerEarly(drogue);
    const bool earlyMain = c.GetTimedMain() && IsTimerEarly(main);
    if (earlyDrogue)
        ask("Drogue parachute deployment is set to less than 5 seconds.\nAre you sure you want such an early "
            "deployment?",
            kQuestionTitle, ConfigControl::DrogueSeconds);
    if (earlyMain)
        ask("Main parachute deployment is set to less than 5 seconds.\nAre you sure you want such an early "
            "deployment?",
            kQuestionTitle, ConfigControl::MainSeconds);
    // The Zeta page has no smart-recovery box, so there the focus stays where it is.
    if ((earlyDrogue && c.GetSmartDrogue()) || (earlyMain && c.GetSmartMain()))
        ask("Are you sure you want to combine the smart recovery setting with low timer settings?", kQuestionTitle,
            zeta ? ConfigControl::None : ConfigControl::SmartRecovery);

    // The altitude is derived from the stored main pressure through the sensor's sensitivity and
    // offset, so the same pressure gives a different altitude with other calibration values.
    if (c.GetSmartMain() && c.GetMainAltitude(pressSensitivity, pressOffset) < kLowMainAltitude)
        ask("The main parachute deployment altitude is set below 300 ft (92 m).\nAre you sure you want such a low "
            "altitude?",
            kQuestionTitle, ConfigControl::Altitude);

    // Only Kappa/Sigma boards have the digital-inputs option.
    if (!zeta && (c.GetSmartDrogue() || c.GetSmartMain()) && !c.GetDigitalInputs())
        ask("The digital inputs also contain the flight phase and the drogue/main deployment times.\nAre you sure "
            "you do not want to log the digital inputs?",
            kQuestionTitle, ConfigControl::DigitalInputs);
    return list;
}
