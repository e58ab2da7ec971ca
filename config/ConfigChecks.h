#pragma once
// The plausibility checks that run before a configuration is stored on a board. They are one
// pure function so that the dialog, the command-line tool and the tests walk the same list.

#include "config/BoardConfig.h"

#include <string>
#include <vector>

// The two entries of the configuration dialog's model list, in this order.
enum ConfigModel { MODEL_KAPPA_SIGMA = 0, MODEL_ZETA = 1 };

// The control that takes the focus when a check stops the store (on the page of the model
// the configuration is set for).
enum class ConfigControl {
    None,           // the focus stays where it is
    SampleRate,     // "Sampling &Frequency"
    GSwitch,        // "G-s&witch"
    SmartRecovery,  // "Smart &recovery" (Kappa/Sigma)
    DrogueAtApogee, // "Drogue at apogee" (Zeta)
    MainAt,         // "Main at" (Zeta)
    Altitude,       // the main deployment altitude
    DrogueSeconds,  // the drogue timer
    MainSeconds,    // the main timer
    DigitalInputs,  // "&Digital Inputs" (Kappa/Sigma)
};

struct ConfigCheck {
    bool Question = false;  // false: an error that ends the store; true: ends it unless Yes
    std::string Text;
    std::string Title;      // "Configuration error", "Configuration warning" or "Configuration"
    ConfigControl Focus = ConfigControl::None;
};

// The ordered errors and questions for storing config on a board of the given model, with
// the pressure sensor's sensitivity (mV/mbar) and offset (mbar) for the main altitude. The
// list ends at the first error: nothing after it can be reached.
std::vector<ConfigCheck> CheckConfiguration(const CBoardConfig& config, int model, double pressSensitivity,
                                            double pressOffset);
