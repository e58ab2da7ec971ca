// The configuration dialog on Qt's offscreen platform: its pages, the model switch, the
// always-on channels, the leave question, and Get and Store against the virtual board.

#include "config/ConfigDlg.h"

#include "config/ConfigBoard.h"
#include "gps/GpsMaintenancePanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <gmock/gmock.h>

namespace {
using ::testing::ElementsAre;

// The calibration handed to every dialog. DefaultConfiguration is built from the same values, and
// the altitude page converts its threshold using them.
constexpr double kS = 5.295, kO = 143.6;

class ConfigDlgTest : public ConfigBoardTest {
protected:
    void SetUp() override
    {
        ConfigBoardTest::SetUp();
        TestApp();
    }
    // Looks up a control by object name inside a named page, so that a control of the same name on
    // another page is not picked. A missing page or control fails the test, naming both.
    template <typename T>
    static T* Control(CConfigDlg& dlg, const char* page, const char* name)
    {
        QWidget* p = dlg.findChild<QWidget*>(QLatin1String(page));
        T* control = p ? p->findChild<T*>(QLatin1String(name)) : nullptr;
        EXPECT_NE(control, nullptr) << page << "/" << name;
        return control;
    }
    // setCurrentIndex does not emit activated, since Qt emits that only for user choices, so it is
    // emitted here to reach the dialog's handlers as a user's pick would.
    static void Choose(QComboBox* box, const QString& text)
    {
        box->setCurrentIndex(box->findText(text));
        box->activated(box->currentIndex());
    }
    // setText emits neither textEdited nor editingFinished, so both are emitted by hand, the way
    // typing and leaving the field would emit them.
    static void Type(QLineEdit* edit, const QString& text)
    {
        edit->setText(text);
        edit->textEdited(text);
        edit->editingFinished();
    }
};

TEST_F(ConfigDlgTest, StartsWithTheDefaultsOrTheFlightsConfiguration)
{
    CConfigDlg dlg(m_Prompt, kS, kO);
    EXPECT_EQ(dlg.windowTitle(), "TVEX Configuration");
    EXPECT_EQ(dlg.Model(), MODEL_KAPPA_SIGMA) << "the board port is COM1";
    EXPECT_EQ(dlg.ModelList()->itemText(0), "T-VEX Kappa / Sigma");
    EXPECT_EQ(dlg.ModelList()->itemText(1), "T-VEXZeta");
    ASSERT_EQ(dlg.Tabs()->count(), 4);
    EXPECT_EQ(dlg.Tabs()->tabText(3), "Downlink/OSD");
    // The pages store a timer whose option is off as "not set".
    CBoardConfig expected = CConfigDlg::DefaultConfiguration(kS, kO);
    // Both timers are off in the defaults, so the pages report them as 65535.
    expected.SetTimerDelay(0, 65535);
    expected.SetTimerDelay(1, 65535);
    EXPECT_EQ(dlg.Configuration(), expected);
    // 200 Hz, acceleration, pressure and digital inputs: 200 x (2 x 3 - 1) bytes a second.
    EXPECT_EQ(Control<QLabel>(dlg, "tvexKappa", "capacity")->text(), "393 seconds");
    QComboBox* unit = Control<QComboBox>(dlg, "tvexKappa", "unit");
    Choose(unit, "m");
    QLineEdit* altitude = Control<QLineEdit>(dlg, "tvexKappa", "altitude");
    const int metres = altitude->text().toInt();
    // The threshold is stored as whole pressure counts, so the metres shown may differ from 200 by
    // up to one count.
    EXPECT_NEAR(metres, 200, 8) << "the threshold is whole pressure counts of about 8 m";
    Choose(unit, "ft");
    // 3.2808 feet to the metre. Going back to metres gives the same number, so switching units
    // back and forth does not drift.
    EXPECT_NEAR(altitude->text().toInt(), metres * 3.2808, 4);
    Choose(unit, "m");
    EXPECT_EQ(altitude->text().toInt(), metres);

    CBoardConfig flight;
    flight.SetSampleRate(10);
    flight.SetChannel(7, true);
    flight.SetTimedDrogue(true);
    flight.SetTimerDelay(0, 8);
    flight.SetTimerDelay(1, 65535);
    // Firmware 310 keeps Kappa/Sigma, and 400 below selects Zeta.
    dlg.StartWithFlight(flight, 310);
    EXPECT_EQ(dlg.Model(), MODEL_KAPPA_SIGMA);
    QComboBox* rate = Control<QComboBox>(dlg, "tvexKappa", "rate");
    ASSERT_EQ(rate->count(), 4);
    // Rate 10 is not listed, so it is added in sorted order as the first of the 4 items and
    // selected.
    EXPECT_EQ(rate->itemText(0), "10") << "an unlisted rate is shown in its sorted place";
    EXPECT_EQ(rate->currentText(), "10");
    EXPECT_EQ(Control<QLineEdit>(dlg, "tvexKappa", "drogueSeconds")->text(), "8");
    EXPECT_EQ(Control<QLineEdit>(dlg, "tvexKappa", "mainSeconds")->text(), "") << "65535 shows empty";
    EXPECT_TRUE(Control<QCheckBox>(dlg, "tvexKappa", "timed")->isChecked());
    dlg.StartWithFlight(flight, 400);
    EXPECT_EQ(dlg.Model(), MODEL_ZETA);
    // Zeta splits the single timed option: drogue delay 8 checks timedDrogue, and a main delay of
    // 65535 leaves timedMain off.
    EXPECT_TRUE(Control<QCheckBox>(dlg, "tvexZeta", "timedDrogue")->isChecked());
    EXPECT_FALSE(Control<QCheckBox>(dlg, "tvexZeta", "timedMain")->isChecked());
}

TEST_F(ConfigDlgTest, SwitchingModelsKeepsTheConfiguration)
{
    CConfigDlg dlg(m_Prompt, kS, kO);
    Control<QCheckBox>(dlg, "tvexKappa", "adc2")->click();
    Control<QCheckBox>(dlg, "tvexKappa", "timed")->click();
    Type(Control<QLineEdit>(dlg, "tvexKappa", "drogueSeconds"), "6");
    Type(Control<QLineEdit>(dlg, "tvexKappa", "mainSeconds"), "14");
    Control<QCheckBox>(dlg, "tvexKappa", "breakwire")->click();
    Control<QCheckBox>(dlg, "tvexKappa", "inverted")->click();
    Type(Control<QLineEdit>(dlg, "ignKappa", "expansion3"), "7");
    Control<QCheckBox>(dlg, "gps", "enableGps")->click();
    const CBoardConfig before = dlg.Configuration();
    // Clicking breakwire and inverted together gives break wire setting 2.
    EXPECT_EQ(before.GetBreakWire(), 2);
    EXPECT_EQ(before.GetTimerDelay(1), 14);
    EXPECT_EQ(before.GetExpansionIgniter(3), 7);

    // The values are carried to the Zeta pages, and the model list follows to index 1.
    dlg.SetModel(MODEL_ZETA);
    EXPECT_EQ(dlg.ModelList()->currentIndex(), 1);
    EXPECT_TRUE(Control<QCheckBox>(dlg, "tvexZeta", "adc2")->isChecked());
    EXPECT_TRUE(Control<QCheckBox>(dlg, "tvexZeta", "timedDrogue")->isChecked());
    EXPECT_TRUE(Control<QCheckBox>(dlg, "tvexZeta", "timedMain")->isChecked());
    EXPECT_EQ(Control<QLineEdit>(dlg, "tvexZeta", "mainSeconds")->text(), "14");
    EXPECT_EQ(Control<QLineEdit>(dlg, "ignZeta", "expansion3")->text(), "7");
    EXPECT_EQ(dlg.Configuration(), before);

    // The Zeta page's own controls reach the configuration and come back on Kappa/Sigma.
    Control<QCheckBox>(dlg, "tvexZeta", "timedDrogue")->click();
    QComboBox* mode = Control<QComboBox>(dlg, "ignZeta", "mode3");
    // On the ignition page, mode3 and delay3 set igniter 0, and the typed 2 appears as 2000.
    Choose(mode, "drogue");
    Type(Control<QLineEdit>(dlg, "ignZeta", "delay3"), "2");
    const CBoardConfig zeta = dlg.Configuration();
    EXPECT_FALSE(zeta.GetTimedDrogue());
    EXPECT_EQ(zeta.GetTimerDelay(0), 65535) << "a timer whose option is off is not set";
    EXPECT_EQ(zeta.GetIgniter(0), (CBoardConfig::IgniterSetting{2, 2000}));
    dlg.SetModel(MODEL_KAPPA_SIGMA);
    // The single Kappa option stays checked because timedMain is still on.
    EXPECT_TRUE(Control<QCheckBox>(dlg, "tvexKappa", "timed")->isChecked());
    EXPECT_EQ(dlg.Configuration().GetIgniter(0), (CBoardConfig::IgniterSetting{2, 2000}));
}

TEST_F(ConfigDlgTest, AccelerationAndPressureCannotBeSwitchedOff)
{
    CConfigDlg dlg(m_Prompt, kS, kO);
    for (const char* page : {"tvexKappa", "tvexZeta"}) {
        SCOPED_TRACE(page);
        dlg.SetModel(std::string(page) == "tvexZeta" ? MODEL_ZETA : MODEL_KAPPA_SIGMA);
        for (const char* name : {"acceleration", "pressure"}) {
            QCheckBox* box = Control<QCheckBox>(dlg, page, name);
            // The partial check mark shows the channel as always on, and clicks do not change it,
            // so channels 6 and 7 stay set on both pages.
            EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);
            for (int i = 0; i < 3; ++i) {
                box->click();
                EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);
            }
        }
        EXPECT_TRUE(dlg.Configuration().GetChannel(6));
        EXPECT_TRUE(dlg.Configuration().GetChannel(7));
    }
}

TEST_F(ConfigDlgTest, LeavingWithChangesAsksFirst)
{
    CConfigDlg dlg(m_Prompt, kS, kO);
    // The dialog must be shown so that isVisible tells whether reject closed it.
    dlg.show();
    dlg.reject();
    EXPECT_FALSE(dlg.isVisible()) << "nothing changed: no question";
    EXPECT_TRUE(m_Prompt.Texts().empty());

    dlg.show();
    Control<QCheckBox>(dlg, "tvexKappa", "adc0")->click();
    EXPECT_TRUE(dlg.IsModified());
    // No answers the leave question, so the dialog stays open. Yes below lets it close.
    m_Prompt.Answer(PromptAnswer::No);
    dlg.reject();
    EXPECT_TRUE(dlg.isVisible());
    ASSERT_EQ(m_Prompt.Messages().size(), 1u);
    EXPECT_EQ(m_Prompt.Messages()[0].text, "The changes you made to the configuration have \nnot been written to an "
                                           "TVEX board.\n\nAre you sure you want to exit?");
    EXPECT_EQ(m_Prompt.Messages()[0].title, "Warning");
    m_Prompt.Answer(PromptAnswer::Yes);
    dlg.reject();
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(ConfigDlgTest, AStoreCheckShowsTheFirstTabAndFocusesTheControl)
{
    // The virtual board is a Sigma with firmware 350, so the flight below opens the Kappa/Sigma
    // pages.
    Serve(Options(SimModel::Sigma, 350));
    CConfigDlg dlg(m_Prompt, kS, kO);
    CBoardConfig config = CConfigDlg::DefaultConfiguration(kS, kO);
    config.SetSampleRate(500);
    dlg.StartWithFlight(config, 350);
    // Tab 2 is current before the store, so the move to tab 0 is caused by the failed check.
    dlg.Tabs()->setCurrentIndex(2);
    EXPECT_FALSE(dlg.StoreConfig());
    EXPECT_THAT(m_Prompt.Texts(), ElementsAre("The TVEX does not support this sample rate.\nSelect 50, 100 or 200 Hz."));
    EXPECT_EQ(m_Prompt.Messages()[0].title, "Configuration error");
    EXPECT_EQ(dlg.Tabs()->currentIndex(), 0);
    EXPECT_EQ(dlg.focusWidget(), Control<QComboBox>(dlg, "tvexKappa", "rate"));
    // The check fails before the port is used, so the board received no lines.
    EXPECT_TRUE(ConfigLines().empty()) << "the board is not opened";

    // A refused question stops the store too.
    Choose(Control<QComboBox>(dlg, "tvexKappa", "rate"), "200");
    // Switching digital inputs raises a question with Yes/No/Cancel. Answering No stops the store,
    // and focus goes to the control that raised it.
    Control<QCheckBox>(dlg, "tvexKappa", "digital")->click();
    m_Prompt.Clear();
    m_Prompt.Answer(PromptAnswer::No);
    EXPECT_FALSE(dlg.StoreConfig());
    ASSERT_EQ(m_Prompt.Messages().size(), 1u);
    EXPECT_EQ(m_Prompt.Messages()[0].title, "Configuration");
    EXPECT_EQ(m_Prompt.Messages()[0].buttons, PromptButtons::YesNoCancel);
    EXPECT_EQ(dlg.focusWidget(), Control<QCheckBox>(dlg, "tvexKappa", "digital"));
    EXPECT_TRUE(ConfigLines().empty());
}

TEST_F(ConfigDlgTest, GetAndStoreThroughTheBoardPort)
{
    CSimBoardOptions o = Options(SimModel::Zeta, 415);
    o.HaveInitialConfig = true;
    // The board starts with 500 Hz and a main line whose second value is 195. After adc0 is
    // clicked below, 194 is committed.
    const long long main[11] = {500, 195, 12, 300, 0, 0, 1, 1, 1, 7, 0};
    std::copy(main, main + 11, o.InitialConfig.Main);
    // Pyro[2] = 3 shows as mode4 "main", and Pyro[3] = 4000 shows as delay4 "4".
    o.InitialConfig.Pyro[2] = 3;
    o.InitialConfig.Pyro[3] = 4000;
    Serve(o);
    CConfigDlg dlg(m_Prompt, kS, kO);
    Control<QCheckBox>(dlg, "tvexKappa", "adc5")->click();
    // The pages have changes, so Get asks first. No keeps the changes and leaves the board
    // unasked.
    m_Prompt.Answer(PromptAnswer::No);
    dlg.GetConfig();
    EXPECT_EQ(m_Prompt.Messages().size(), 1u) << "changes on the pages: asked first, and No keeps them";
    EXPECT_TRUE(ConfigLines().empty());

    m_Prompt.Clear();
    dlg.GetConfig(); // unscripted: Yes
    EXPECT_EQ(m_Prompt.Texts().back(), "Retrieved configuration from TVEX");
    EXPECT_EQ(dlg.Model(), MODEL_ZETA);
    EXPECT_FALSE(dlg.IsModified());
    EXPECT_EQ(Control<QComboBox>(dlg, "tvexZeta", "rate")->currentText(), "500");
    EXPECT_FALSE(Control<QCheckBox>(dlg, "tvexZeta", "drogueApogee")->isChecked());
    EXPECT_TRUE(Control<QCheckBox>(dlg, "tvexZeta", "mainAt")->isChecked());
    EXPECT_EQ(Control<QComboBox>(dlg, "ignZeta", "mode4")->currentText(), "main");
    EXPECT_EQ(Control<QLineEdit>(dlg, "ignZeta", "delay4")->text(), "4");

    // Store it back with the drogue at apogee added: the checks pass without a question.
    Control<QCheckBox>(dlg, "tvexZeta", "drogueApogee")->click();
    Control<QCheckBox>(dlg, "tvexZeta", "adc0")->click();
    // The received lines are cleared so that only the lines this store sends are on the board.
    m_Board->ClearReceivedLines();
    m_Prompt.Clear();
    ASSERT_TRUE(dlg.StoreConfig()) << ::testing::PrintToString(m_Prompt.Texts());
    EXPECT_THAT(m_Prompt.Texts(), ElementsAre("Configuration data stored"));
    EXPECT_FALSE(dlg.IsModified());
    EXPECT_EQ(m_Board->CommittedConfiguration().Main[1], 194);
    // The drogue at apogee added to main-at changes Main[9] from 7 to 1. Pyro[3] is stored
    // unchanged.
    EXPECT_EQ(m_Board->CommittedConfiguration().Main[9], 1) << "smart drogue and main";
    EXPECT_EQ(m_Board->CommittedConfiguration().Pyro[3], 4000);
}

TEST_F(ConfigDlgTest, TheWindowKeepsProcessingEventsWhileTheBoardStores)
{
    CSimBoardOptions o = Options(SimModel::Zeta, 415);
    // The board takes its time to write its flash, as a real one does.
    o.StoreDelayMs = 1500;
    Serve(o);
    CConfigDlg dlg(m_Prompt, kS, kO);
    dlg.SetModel(MODEL_ZETA);
    dlg.show();
    int ticks = 0;
    // The timer ticks every 10 ms while the store takes 1500 ms. Ticks are counted only if events
    // are dispatched during the store.
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    m_Prompt.Clear();
    const bool stored = dlg.StoreConfig();
    // Counted before anything else may run the event loop: only what ran during the store.
    const int ticksDuringStore = ticks;
    timer.stop();
    ASSERT_TRUE(stored) << ::testing::PrintToString(m_Prompt.Texts());
    EXPECT_THAT(m_Prompt.Texts(), ElementsAre("Configuration data stored"));
    EXPECT_GT(ticksDuringStore, 0) << "the timer never fired while the board stored";
    EXPECT_EQ(m_Board->CommitCount(), 1);
    // Every wait cursor shown is taken down again, and at least one was shown.
    EXPECT_EQ(m_Prompt.WaitDepth(), 0);
    EXPECT_GE(m_Prompt.WaitCount(), 1) << "the wait cursor is shown during the store";
}

TEST_F(ConfigDlgTest, TheGpsPageAsksTheUnitThroughTheBoardPort)
{
    // A GPS unit with 1000000 bytes of flash, 280000 of them already used by the log.
    CSimGpsOptions gps;
    gps.Present = true;
    gps.FlashEnd = 1000000;
    gps.LogBase = 0;
    gps.LogUsed = 280000;
    Serve(Options(SimModel::Sigma, 350), &gps);
    CConfigDlg dlg(m_Prompt, kS, kO);
    dlg.show();
    // The maintenance panel is found inside the "gps" page.
    auto* panel = dlg.findChild<QWidget*>(QStringLiteral("gps"))->findChild<CGpsMaintenancePanel*>();
    ASSERT_NE(panel, nullptr);
    panel->CapacityButton()->click();
    QElapsedTimer timer;
    timer.start();
    // The capacity query runs while events are processed, so the loop processes events in 20 ms
    // slices. It stops once GetMode returns 0 and the panel has let go of the port, or after 60 s.
    while ((panel->Engine().GetMode() != 0 || panel->HoldsPort()) && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(panel->LogEdit()->toPlainText().toStdString(),
              "The GPS unit has enough free flash memory to hold at least 500 minutes of logging data.");
}
} // namespace
