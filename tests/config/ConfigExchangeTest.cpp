// Get and Store against the virtual board on a pseudo-terminal, reached through the board port
// of the settings.

#include "config/ConfigChecks.h"
#include "config/ConfigExchange.h"

#include "config/ConfigBoard.h"

#include <gmock/gmock.h>

namespace {
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Tests that use this fixture call Serve with their board options before Open, so the port reaches
// the board those options describe, and m_Board then shows what that board received and committed.
class ConfigExchangeTest : public ConfigBoardTest {
protected:
    // Opens the board as the dialog does and returns its version.
    std::unique_ptr<CBoardPort> Open(int& version)
    {
        // OpenBoard runs the same identification as the dialog and writes the firmware number into
        // version. Clearing the received lines afterwards drops that exchange, so later checks of
        // the board's lines start with what the call under test sent.
        std::unique_ptr<CBoardPort> port = OpenBoard(m_Prompt, &version);
        EXPECT_TRUE(port->IsOpen());
        m_Board->ClearReceivedLines();
        return port;
    }

    // Channels 0, 6 and 7 give the mask 1 + 64 + 128 = 193, which the store tests expect as the
    // second number of the main line, and the main pressure 321 appears as its fourth.
    static CBoardConfig Sample()
    {
        CBoardConfig c;
        c.SetSampleRate(100);
        c.SetChannel(0, true);
        c.SetChannel(6, true);
        c.SetChannel(7, true);
        c.SetGSwitch(true);
        c.SetSmartDrogue(true);
        c.SetSmartMain(true);
        c.SetMainPressure(321);
        return c;
    }
};

TEST_F(ConfigExchangeTest, GetSendsExactlyTheQueriesTheFirmwareAllows)
{
    // Each case lists the queries its firmware should get, in order. The ign query appears at 220
    // and 310 but not at 400, gps and xmit from 310 on, and chan and pyro only at 400.
    struct Case {
        SimModel model;
        int firmware;
        std::vector<std::string> queries;
    } cases[] = {
        {SimModel::Kappa, 220, {"c?", "c ign?"}},
        {SimModel::Sigma, 310, {"c?", "c ign?", "c gps?", "c xmit?"}},
        {SimModel::Zeta, 400, {"c?", "c gps?", "c xmit?", "c chan?", "c pyro?"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.firmware);
        CSimBoardOptions o = Options(k.model, k.firmware);
        o.HaveInitialConfig = true;
        o.InitialConfig.Main[0] = 100;
        o.InitialConfig.Main[1] = 193;
        o.InitialConfig.Main[2] = 12;
        o.InitialConfig.Main[3] = 500;
        o.InitialConfig.Main[8] = 1;
        // Main[9] is read back through GetSmartDrogue and GetSmartMain, so code 3 must give drogue
        // on and main off.
        o.InitialConfig.Main[9] = 3; // smart code 3: drogue only
        o.InitialConfig.Ign[0] = 3;
        // Only expansion igniter 0 gets a real delay. The rest hold 65535, the value igniter 0 is
        // also expected to read as when the ign line is not asked for.
        for (int i = 1; i < 8; ++i)
            o.InitialConfig.Ign[i] = 65535;
        o.InitialConfig.Gps = 1;
        o.InitialConfig.Xmit[0] = 4800;
        o.InitialConfig.Chan = 5;
        o.InitialConfig.Pyro[0] = 2;
        o.InitialConfig.Pyro[1] = 1500;
        Serve(o);
        int version = 0;
        auto port = Open(version);
        ASSERT_EQ(version, k.firmware);
        // Clearing the prompt here leaves only the message from the retrieval itself for the check
        // below.
        m_Prompt.Clear();

        CBoardConfig config;
        ASSERT_TRUE(ParseConfigAnswers(QueryConfiguration(*port, version), config, m_Prompt));
        EXPECT_THAT(ConfigLines(), ElementsAreArray(k.queries));
        EXPECT_THAT(m_Prompt.Texts(), ElementsAre("Retrieved configuration from TVEX"));
        EXPECT_EQ(config.GetSampleRate(), 100);
        EXPECT_EQ(config.GetChannelMask(), 193);
        EXPECT_EQ(config.GetMainPressure(), 500);
        EXPECT_TRUE(config.GetSmartDrogue() && !config.GetSmartMain());
        // At 400 no ign query is sent, so the igniter keeps 65535 instead of the board's 3.
        EXPECT_EQ(config.GetExpansionIgniter(0), k.firmware < 400 ? 3 : 65535);
        EXPECT_EQ(config.GetGpsEnabled(), k.firmware >= 250);
        EXPECT_EQ(config.GetXmitEnabled(), k.firmware >= 310);
        // The channel is only taken from 350 on, so 310 keeps 0 even though the board holds 5.
        EXPECT_EQ(config.GetXmitChannel(), k.firmware >= 350 ? 5 : 0);
        EXPECT_EQ(config.GetIgniter(0).Delay, k.firmware >= 400 ? 1500u : 0u);
    }
}

TEST_F(ConfigExchangeTest, InvalidAnswersAreReportedAndStopTheParsing)
{
    CSimBoardOptions o = Options(SimModel::Zeta, 415);
    o.HaveInitialConfig = true;
    o.InitialConfig.Main[0] = 200;
    // The main line now carries an out-of-range break-wire mode, so parsing fails on the first
    // answer.
    o.InitialConfig.Main[7] = 3; // no such break-wire mode
    Serve(o);
    int version = 0;
    auto port = Open(version);
    m_Prompt.Clear();
    CBoardConfig config;
    // A non-default rate set before parsing shows at the end of the test that a bad main line
    // clears the configuration rather than leaving it as it was.
    config.SetSampleRate(50);
    EXPECT_FALSE(ParseConfigAnswers(QueryConfiguration(*port, version), config, m_Prompt));
    EXPECT_THAT(m_Prompt.Texts(), ElementsAre("TVEX returned invalid configuration data"));
    EXPECT_EQ(config, CBoardConfig{}) << "an invalid main line leaves the configuration cleared";

    // This makes the main line valid again and breaks only the GPS value. The same config object
    // is reused, so the check below shows that parsing applies answers in order and stops at the
    // bad one.
    o.InitialConfig.Main[7] = 1;
    o.InitialConfig.Gps = 2;
    Serve(o);
    // Reassigning the unique_ptr releases the port to the first board before the new board is
    // opened.
    port = Open(version);
    m_Prompt.Clear();
    EXPECT_FALSE(ParseConfigAnswers(QueryConfiguration(*port, version), config, m_Prompt));
    EXPECT_THAT(m_Prompt.Texts(), ElementsAre("TVEX returned invalid GPS configuration data."));
    EXPECT_EQ(m_Prompt.Messages()[0].title, "TVEX");
    EXPECT_EQ(config.GetSampleRate(), 200) << "the main line before it was taken";
}

TEST_F(ConfigExchangeTest, StoreToOldFirmwareWarnsAndStillStoresTheMainLine)
{
    CSimBoardOptions o = Options(SimModel::Kappa, 210);
    // "*MESSAGE: Finished" comes in a read of its own, after the storing line.
    o.StoreDelayMs = 300;
    Serve(o);
    int version = 0;
    auto port = Open(version);
    m_Prompt.Clear();
    CBoardConfig config = Sample();
    // Firmware 210 supports neither expansion igniters nor GPS. Each such setting adds its own
    // warning, but the store still returns true and reports success last.
    config.SetExpansionIgniter(2, 4);
    config.SetGpsEnabled(true);
    ASSERT_TRUE(StoreConfiguration(*port, version, config, m_Prompt));
    EXPECT_THAT(m_Prompt.Texts(),
                ElementsAre("The current TVEX firmware does not support the extra igniter settings.\r\nPlease upgrade "
                            "to version 2.2 or later.",
                            "The current TVEX firmware does not support the GPS settings.\r\nPlease upgrade to version "
                            "3.0 or later.",
                            "Configuration data stored"));
    // Only the main line is sent. It is followed by the read-back query and then the commit, and
    // the board counts exactly one commit holding the stored pressure.
    EXPECT_THAT(ConfigLines(), ElementsAre("c 100 193 12 321 0 0 0 0 1 1 0", "c?", "c!"));
    EXPECT_EQ(m_Board->CommitCount(), 1);
    EXPECT_EQ(m_Board->CommittedConfiguration().Main[3], 321);
}

TEST_F(ConfigExchangeTest, StoreToZetaSendsEverythingReadsBackCommitsAndResets)
{
    Serve(Options(SimModel::Zeta, 400));
    int version = 0;
    auto port = Open(version);
    m_Prompt.Clear();
    CBoardConfig config = Sample();
    config.SetBoardParameter(3);
    config.SetIgniter(0, 1, 2000);
    config.SetXmitEnabled(true);
    config.SetXmitChannel(6);
    ASSERT_FALSE(config.GetDigitalInputs());
    ASSERT_TRUE(StoreConfiguration(*port, version, config, m_Prompt));
    EXPECT_THAT(m_Prompt.Texts(), ElementsAre("Configuration data stored"));
    EXPECT_EQ(m_Prompt.Messages()[0].icon, PromptIcon::Information);
    // A depth of 0 means the store left nothing waiting on the prompt.
    EXPECT_EQ(m_Prompt.WaitDepth(), 0);
    const std::vector<std::string> sent = {
        "c 100 193 12 321 0 0 1 0 1 1 0", // digital inputs on and the board parameter 12
        "c gps 0",
        "c xmit 4800 10 0",
        "c chan 6",
        "c pyro 1 2000 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0",
    };
    // The expected order is every setting line first, then the query for each line in the same
    // kind order, then the commit.
    std::vector<std::string> expected = sent;
    for (const char* q : {"c?", "c gps?", "c xmit?", "c chan?", "c pyro?", "c!"})
        expected.push_back(q);
    EXPECT_THAT(ConfigLines(), ElementsAreArray(expected));
    const auto all = m_Board->ReceivedLines();
    // The reset is searched for among all received lines, after the commit check above.
    EXPECT_NE(std::find(all.begin(), all.end(), "reset"), all.end());
    EXPECT_EQ(m_Board->CommitCount(), 1);
    EXPECT_EQ(m_Board->CommittedConfiguration().Pyro[1], 2000);
    EXPECT_FALSE(m_Board->InBootloader()) << "the reset ends with the application running";
}

TEST_F(ConfigExchangeTest, AFailedReadBackOrCommitIsAStoreErrorWithoutReset)
{
    struct Case {
        const char* name;
        bool badReadback;
        SimStoreFault fault;
        bool commitSent;
    } cases[] = {
        {"other third number read back", true, SimStoreFault::None, false},
        {"busy instead of storing", false, SimStoreFault::NoStoring, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CSimBoardOptions o = Options(SimModel::Sigma, 350);
        o.BadReadback = k.badReadback;
        o.StoreFault = k.fault;
        Serve(o);
        int version = 0;
        auto port = Open(version);
        m_Prompt.Clear();
        CBoardConfig config = Sample();
        EXPECT_FALSE(StoreConfiguration(*port, version, config, m_Prompt));
        EXPECT_THAT(m_Prompt.Texts(), ElementsAre("Error while storing configuration data"));
        EXPECT_EQ(m_Prompt.Messages()[0].icon, PromptIcon::Exclamation);
        const auto lines = m_Board->ReceivedLines();
        EXPECT_EQ(std::find(lines.begin(), lines.end(), "reset"), lines.end());
        EXPECT_EQ(std::find(lines.begin(), lines.end(), "c!") != lines.end(), k.commitSent);
        EXPECT_EQ(m_Board->CommitCount(), 0);
    }
}

TEST_F(ConfigExchangeTest, ModelMismatch)
{
    Serve(Options(SimModel::Sigma, 350));
    int version = 0;
    auto port = Open(version);
    m_Prompt.Clear();
    // A Sigma found while the configuration expects a Zeta gives an Ok-only message and closes the
    // port, so the caller cannot go on.
    EXPECT_FALSE(CheckBoardModel(*port, version, MODEL_ZETA, m_Prompt));
    EXPECT_FALSE(port->IsOpen());
    EXPECT_THAT(m_Prompt.Texts(),
                ElementsAre("Found an T-VEX Kappa or Sigma while the configuration is set for an T-VEX Zeta"));
    EXPECT_EQ(m_Prompt.Messages()[0].title, "Configuration/model mismatch");
    EXPECT_EQ(m_Prompt.Messages()[0].buttons, PromptButtons::Ok);

    Serve(Options(SimModel::Zeta, 415));
    // A Zeta found under a Kappa/Sigma configuration gives a question instead. Only Yes returns
    // true and keeps the port open, and the port is reopened each round because No and Cancel
    // close it.
    for (PromptAnswer answer : {PromptAnswer::No, PromptAnswer::Cancel, PromptAnswer::Yes}) {
        port = Open(version);
        m_Prompt.Clear();
        m_Prompt.Answer(answer);
        EXPECT_EQ(CheckBoardModel(*port, version, MODEL_KAPPA_SIGMA, m_Prompt), answer == PromptAnswer::Yes);
        EXPECT_EQ(port->IsOpen(), answer == PromptAnswer::Yes);
        ASSERT_EQ(m_Prompt.Messages().size(), 1u);
        EXPECT_THAT(m_Prompt.Messages()[0].text, HasSubstr("Found an T-VEX Zeta"));
        EXPECT_EQ(m_Prompt.Messages()[0].buttons, PromptButtons::YesNoCancel);
        EXPECT_EQ(m_Prompt.Messages()[0].icon, PromptIcon::Question);
    }
}
} // namespace
