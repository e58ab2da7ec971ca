// The store checks as a table: each case is a configuration and the texts the store would
// show, in order, up to the first error.

#include "config/ConfigChecks.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
// The checks get the same sensitivity and offset that set the main altitude, so altitude
// thresholds are judged on the value that was set.
constexpr double kS = 5.295, kO = 143.6;

// A configuration that yields no text on either model. It has the g-switch as trigger, both smart
// recoveries, digital inputs on (Kappa asks otherwise) and a main altitude of 200 m, above the 300
// ft limit.
CBoardConfig Good()
{
    CBoardConfig c;
    c.SetSampleRate(200);
    c.SetChannel(6, true);
    c.SetChannel(7, true);
    c.SetDigitalInputs(true);
    c.SetGSwitch(true);
    c.SetSmartDrogue(true);
    c.SetSmartMain(true);
    c.SetMainAltitude(200, kS, kO);
    return c;
}

// Texts are compared exactly, so each constant must match the store's wording character for
// character.
const char* const kRate10 =
    "The 10 Hz sample rate is only for viewing transmitted data. The minimal sample rate for the TVEX board is 50 Hz";
const char* const kRateKappa = "The TVEX does not support this sample rate.\nSelect 50, 100 or 200 Hz.";
const char* const kRateZeta = "The TVEX does not support this sample rate.\nSelect 50, 100, 200 or 500 Hz.";
const char* const kTrigger = "Please select at least one trigger mechanism (break-wire and/or g-switch)";
const char* const kNoRecovery = "No recovery option has been selected.\nAre you sure you want to store this configration?";
const char* const kNoDrogue =
    "No drogue deployment option has been selected.\nAre you sure you want to store this configration?";
const char* const kNoMain = "No main deployment option has been selected.\nAre you sure you want to store this configration?";
const char* const kNoAltitude = "Please provide a main parachute deployment altitude for the smart recovery option";
const char* const kDrogueTimer = "Please fill in the drogue recovery timer value";
const char* const kMainTimer = "Please fill in the main recovery timer value";
const char* const kOrder = "Main deployment should be later than drogue deployment";
const char* const kEarlyDrogue =
    "Drogue parachute deployment is set to less than 5 seconds.\nAre you sure you want such an early deployment?";
const char* const kEarlyMain =
    "Main parachute deployment is set to less than 5 seconds.\nAre you sure you want such an early deployment?";
const char* const kCombine = "Are you sure you want to combine the smart recovery setting with low timer settings?";
const char* const kLow =
    "The main parachute deployment altitude is set below 300 ft (92 m).\nAre you sure you want such a low altitude?";
const char* const kDigital = "The digital inputs also contain the flight phase and the drogue/main deployment "
                             "times.\nAre you sure you do not want to log the digital inputs?";

// One row: the model checked, the change applied to a fresh Good configuration, and the texts
// expected in order.
struct Case {
    const char* name;
    int model;
    std::function<void(CBoardConfig&)> change;
    std::vector<std::string> texts;
};

// Turns on both timers with the given delays; the cases show that a delay of 65535 counts as not
// filled in.
void Timed(CBoardConfig& c, int drogue, int main)
{
    c.SetTimedDrogue(true);
    c.SetTimedMain(true);
    c.SetTimerDelay(0, static_cast<uint16_t>(drogue));
    c.SetTimerDelay(1, static_cast<uint16_t>(main));
}
} // namespace

TEST(ConfigChecks, OrderedErrorsAndQuestions)
{
    const int K = MODEL_KAPPA_SIGMA, Z = MODEL_ZETA;
    // Texts accumulate through questions and stop at the first error. "a question and then an
    // error" gives the drogue question and then the missing altitude, while "10 Hz before anything
    // else" reports only the rate although the trigger is also off.
    const Case cases[] = {
        {"plain default", K, [](CBoardConfig&) {}, {}},
        {"10 Hz before anything else", K, [](CBoardConfig& c) { c.SetSampleRate(10); c.SetGSwitch(false); }, {kRate10}},
        {"500 Hz on Kappa", K, [](CBoardConfig& c) { c.SetSampleRate(500); }, {kRateKappa}},
        {"500 Hz on Zeta", Z, [](CBoardConfig& c) { c.SetSampleRate(500); }, {}},
        {"300 Hz on Zeta", Z, [](CBoardConfig& c) { c.SetSampleRate(300); }, {kRateZeta}},
        {"no trigger before recovery", K,
         [](CBoardConfig& c) { c.SetGSwitch(false); c.SetSmartDrogue(false); c.SetSmartMain(false); }, {kTrigger}},
        {"break-wire alone is a trigger", K, [](CBoardConfig& c) { c.SetGSwitch(false); c.SetBreakWire(2); }, {}},
        {"no recovery on Kappa", K, [](CBoardConfig& c) { c.SetSmartDrogue(false); c.SetSmartMain(false); },
         {kNoRecovery}},
        {"no recovery on Zeta asks twice", Z, [](CBoardConfig& c) { c.SetSmartDrogue(false); c.SetSmartMain(false); },
         {kNoDrogue, kNoMain}},
        {"smart main without altitude", K, [](CBoardConfig& c) { c.SetMainPressure(0); }, {kNoAltitude}},
        {"timed drogue not filled in", Z, [](CBoardConfig& c) { Timed(c, 65535, 20); }, {kDrogueTimer}},
        {"timed main not filled in", Z, [](CBoardConfig& c) { Timed(c, 10, 65535); }, {kMainTimer}},
        {"timed 10 s and 10 s", K, [](CBoardConfig& c) { Timed(c, 10, 10); }, {kOrder}},
        {"timed 10 s and 12 s", K, [](CBoardConfig& c) { Timed(c, 10, 12); }, {}},
        {"drogue 3 s with smart drogue", K, [](CBoardConfig& c) { Timed(c, 3, 12); }, {kEarlyDrogue, kCombine}},
        {"early timers without smart", Z,
         [](CBoardConfig& c) { c.SetSmartDrogue(false); c.SetSmartMain(false); Timed(c, 2, 4); },
         {kEarlyDrogue, kEarlyMain}},
        {"early main with smart main on Zeta", Z,
         [](CBoardConfig& c) { c.SetTimedMain(true); c.SetTimerDelay(1, 3); }, {kEarlyMain, kCombine}},
        {"250 ft", K, [](CBoardConfig& c) { c.SetMainAltitude(250 * 0.3048, kS, kO); }, {kLow}},
        {"400 ft", K, [](CBoardConfig& c) { c.SetMainAltitude(400 * 0.3048, kS, kO); }, {}},
        {"smart without digital inputs on Kappa", K, [](CBoardConfig& c) { c.SetDigitalInputs(false); }, {kDigital}},
        {"digital inputs are not asked on Zeta", Z, [](CBoardConfig& c) { c.SetDigitalInputs(false); }, {}},
        {"a question and then an error", Z,
         [](CBoardConfig& c) { c.SetSmartDrogue(false); c.SetMainPressure(0); }, {kNoDrogue, kNoAltitude}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case changes its own copy of Good, so no change carries into the next case.
        CBoardConfig c = Good();
        k.change(c);
        std::vector<std::string> texts;
        for (const ConfigCheck& check : CheckConfiguration(c, k.model, kS, kO))
            texts.push_back(check.Text);
        EXPECT_EQ(texts, k.texts);
    }
}

TEST(ConfigChecks, TitlesKindsAndFocus)
{
    CBoardConfig c = Good();
    c.SetSmartDrogue(false);
    c.SetSmartMain(false);
    auto zeta = CheckConfiguration(c, MODEL_ZETA, kS, kO);
    ASSERT_EQ(zeta.size(), 2u);
    // Questions on Zeta are titled "Configuration warning", and each points its focus at the
    // control for that deployment.
    EXPECT_TRUE(zeta[0].Question);
    EXPECT_EQ(zeta[0].Title, "Configuration warning");
    EXPECT_EQ(zeta[0].Focus, ConfigControl::DrogueAtApogee);
    EXPECT_EQ(zeta[1].Focus, ConfigControl::MainAt);

    c = Good();
    Timed(c, 3, 12);
    auto kappa = CheckConfiguration(c, MODEL_KAPPA_SIGMA, kS, kO);
    ASSERT_EQ(kappa.size(), 2u);
    // On Kappa the same kind of question is titled just "Configuration".
    EXPECT_EQ(kappa[0].Title, "Configuration");
    EXPECT_EQ(kappa[1].Focus, ConfigControl::SmartRecovery);
    // Clears the timers, then turns on only a 3 s timed main. Smart recovery is still on from
    // Good, so Zeta asks about the early main and then about combining the two.
    c.SetTimerDelay(1, 20);
    c.SetTimedDrogue(false);
    c.SetTimedMain(false);
    c.SetTimedMain(true);
    c.SetTimerDelay(1, 3);
    auto zetaCombine = CheckConfiguration(c, MODEL_ZETA, kS, kO);
    ASSERT_EQ(zetaCombine.size(), 2u);
    // Zeta's combine question has no control to focus, unlike Kappa's, which points at
    // SmartRecovery.
    EXPECT_EQ(zetaCombine[1].Focus, ConfigControl::None) << "the Zeta page has no smart recovery box";

    c = Good();
    // 150 Hz is not a rate Kappa supports, so the check returns one error, not a question, with
    // focus on the sample rate.
    c.SetSampleRate(150);
    auto error = CheckConfiguration(c, MODEL_KAPPA_SIGMA, kS, kO);
    ASSERT_EQ(error.size(), 1u);
    EXPECT_FALSE(error[0].Question);
    EXPECT_EQ(error[0].Title, "Configuration error");
    EXPECT_EQ(error[0].Focus, ConfigControl::SampleRate);
}
