/*
 * Edits a board configuration on four tabs: the TVEX and Igniters tabs each stack a Kappa/Sigma
 * and a Zeta page, and the GPS and Downlink pages serve both models. Every page loads its controls
 * from the shared m_Config and stores them back into it. WritePages stores the shown model's pages
 * plus GPS and Downlink, and ShowPages reloads all six. Get Config replaces m_Config with a
 * board's answers. Store Config runs CheckConfiguration and then sends a copy while events are
 * processed. The per-page Modified flags track user edits so that fetching or closing can warn
 * first.
 */
#include "config/ConfigDlg.h"

#include "config/ConfigExchange.h"
#include "gps/GpsMaintenancePanel.h"
#include "link/BoardSession.h"
#include "link/PortSettings.h"
#include "record/Prompt.h"
#include "record/QtExecutor.h"
#include "shell/HeadingStatic.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
// The exact reciprocal of kMetresPerFoot, so a conversion back and forth changes a value only by
// rounding.
constexpr double kFeetPerMetre = 3.280839895013123;
constexpr double kMetresPerFoot = 0.3048;
// Below this the board cannot tell the main altitude from the ground.
constexpr double kMinimumMainMetres = 7.0;
// The index of each name is the igniter mode stored in the configuration; index 0 also disables
// the delay field.
const char* const kIgniterModes[] = {"not used", "lift-off", "drogue", "main"};

// An empty or unreadable field, and 65535, mean "not set".
int SecondsFromText(const QString& text)
{
    // Out-of-range numbers are clamped rather than refused: "-3" gives 0 and "70000" gives 65535.
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        return CBoardConfig::NotSet;
    return std::clamp(v, 0, 65535);
}

QString SecondsText(int seconds)
{
    // NotSet shows as an empty field, which SecondsFromText reads back as NotSet.
    return seconds == CBoardConfig::NotSet ? QString() : QString::number(seconds);
}

// The validator limits typing to 0 to 65535; it is parented to the edit, which then owns it.
QLineEdit* SecondsEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setValidator(new QIntValidator(0, 65535, edit));
    edit->setMaximumWidth(70);
    return edit;
}

// An '&' in the text marks the keyboard mnemonic; the object name lets the box be found by name.
QCheckBox* Check(QWidget* parent, const char* text, const char* name)
{
    auto* box = new QCheckBox(QString::fromUtf8(text), parent);
    box->setObjectName(QLatin1String(name));
    return box;
}
} // namespace

// One page of the dialog: shows the configuration and writes its controls back into it.
class CConfigPage : public QWidget {
public:
    explicit CConfigPage(const char* name, QWidget* parent = nullptr) : QWidget(parent)
    {
        setObjectName(QLatin1String(name));
    }
    // Load must fill every control from the configuration; Store must write them back without
    // touching other pages' fields.
    virtual void Load(const CBoardConfig& config) = 0;
    virtual void Store(CBoardConfig& config) = 0;
    // The default null means Focus leaves the focus where it is for pages without such controls.
    virtual QWidget* FocusWidget(ConfigControl) { return nullptr; }

    // Set only by Changed; loading a configuration does not clear it, only the dialog's
    // ClearModified does.
    bool Modified = false;
    // Called after a click or selection on a TVEX page.
    std::function<void(CConfigPage*)> OnEvent;

protected:
    // Edits count as a change once the user has typed into them and left them.
    void WatchEdit(QLineEdit* edit)
    {
        // textEdited fires for typing but not for setText, so the flag keeps Load's own text
        // changes from counting as edits.
        connect(edit, &QLineEdit::textEdited, this, [edit] { edit->setProperty("edited", true); });
        connect(edit, &QLineEdit::editingFinished, this, [this, edit] {
            // Leaving an edit that was never typed into is not a change; the flag is reset so the
            // next leave needs new typing.
            if (!edit->property("edited").toBool())
                return;
            edit->setProperty("edited", false);
            Changed();
        });
    }
    // TVEX pages override this to also update the altitude unit and reload through OnEvent.
    virtual void Changed() { Modified = true; }
};

namespace {

class CTvexPage : public CConfigPage {
public:
    // The sensitivity and offset are held by reference to the dialog's members, so they must
    // outlive the page; they turn the main altitude into the stored pressure and back.
    CTvexPage(bool zeta, const double& sensitivity, const double& offset)
        : CConfigPage(zeta ? "tvexZeta" : "tvexKappa"), m_Zeta(zeta), m_S(sensitivity), m_O(offset)
    {
        // Four columns; headings span all of them.
        auto* layout = new QGridLayout(this);
        int row = 0;
        layout->addWidget(new CHeadingStatic(QStringLiteral("Trigger"), this), row++, 0, 1, 4);
        m_GSwitch = Check(this, "G-s&witch", "gswitch");
        m_BreakWire = Check(this, "&Break-wire", "breakwire");
        m_Inverted = Check(this, "I&nverted bw", "inverted");
        layout->addWidget(m_GSwitch, row, 0);
        layout->addWidget(m_BreakWire, row, 1);
        layout->addWidget(m_Inverted, row++, 2);

        layout->addWidget(new CHeadingStatic(QStringLiteral("Recovery"), this), row++, 0, 1, 4);
        m_Altitude = new QLineEdit(this);
        m_Altitude->setObjectName(QStringLiteral("altitude"));
        m_Altitude->setValidator(new QIntValidator(0, 99999, m_Altitude));
        m_Altitude->setMaximumWidth(70);
        m_Unit = new QComboBox(this);
        m_Unit->setObjectName(QStringLiteral("unit"));
        m_Unit->addItems({QStringLiteral("ft"), QStringLiteral("m")});
        // A metric locale starts in metres (index 1), any other in feet.
        m_Unit->setCurrentIndex(QLocale().measurementSystem() == QLocale::MetricSystem ? 1 : 0);
        // Records the unit the altitude text is written in, so a unit change can convert from it.
        m_UnitShown = m_Unit->currentIndex();
        m_DrogueSeconds = SecondsEdit(this, "drogueSeconds");
        m_MainSeconds = SecondsEdit(this, "mainSeconds");
        // Kappa/Sigma has one smart and one timed box driving both chutes; the Zeta has a box per
        // chute and per kind.
        if (!zeta) {
            m_Smart = Check(this, "Smart &recovery", "smart");
            m_Timed = Check(this, "&Timed recovery", "timed");
            layout->addWidget(m_Smart, row, 0);
            layout->addWidget(new QLabel(QStringLiteral("Main at"), this), row, 1);
            layout->addWidget(m_Altitude, row, 2);
            layout->addWidget(m_Unit, row++, 3);
            layout->addWidget(m_Timed, row, 0);
            auto* drogue = new QLabel(QStringLiteral("Dr&ogue"), this);
            drogue->setBuddy(m_DrogueSeconds);
            auto* main = new QLabel(QStringLiteral("Ma&in"), this);
            main->setBuddy(m_MainSeconds);
            layout->addWidget(drogue, row, 1);
            layout->addWidget(m_DrogueSeconds, row++, 2);
            layout->addWidget(main, row, 1);
            layout->addWidget(m_MainSeconds, row++, 2);
        } else {
            m_DrogueApogee = Check(this, "Drogue at apogee", "drogueApogee");
            m_MainAt = Check(this, "Main at", "mainAt");
            m_TimedDrogue = Check(this, "Dr&ogue", "timedDrogue");
            m_TimedMain = Check(this, "&Main", "timedMain");
            layout->addWidget(m_DrogueApogee, row++, 0);
            layout->addWidget(m_MainAt, row, 0);
            layout->addWidget(m_Altitude, row, 1);
            layout->addWidget(m_Unit, row++, 2);
            layout->addWidget(m_TimedDrogue, row, 0);
            layout->addWidget(m_DrogueSeconds, row, 1);
            layout->addWidget(new QLabel(QStringLiteral("s"), this), row++, 2);
            layout->addWidget(m_TimedMain, row, 0);
            layout->addWidget(m_MainSeconds, row, 1);
            layout->addWidget(new QLabel(QStringLiteral("s"), this), row++, 2);
        }

        layout->addWidget(new CHeadingStatic(QStringLiteral("Logging"), this), row++, 0, 1, 4);
        // Two columns of three: ADC 0 to 2 go down column 0 and ADC 3 to 5 down column 1.
        for (int i = 0; i < 6; ++i) {
            const QByteArray name = "adc" + QByteArray::number(i);
            m_Adc[i] = Check(this, ("ADC &" + QByteArray::number(i)).constData(), name.constData());
            layout->addWidget(m_Adc[i], row + i % 3, i / 3);
        }
        m_Acceleration = Check(this, "&Acceleration", "acceleration");
        m_Pressure = Check(this, "&Pressure", "pressure");
        // Tristate so that Load can show them greyed-on; after a click OnTvexPageEvent forces both
        // channels back on and reloads, so the user cannot switch them off.
        m_Acceleration->setTristate(true);
        m_Pressure->setTristate(true);
        layout->addWidget(m_Acceleration, row, 2);
        layout->addWidget(m_Pressure, row + 1, 2);
        if (!zeta) {
            m_Digital = Check(this, "&Digital Inputs", "digital");
            layout->addWidget(m_Digital, row + 2, 2);
        }
        // Skips the three rows the logging boxes used.
        row += 3;
        auto* rateLabel = new QLabel(QStringLiteral("Sampling &Frequency"), this);
        m_Rate = new QComboBox(this);
        m_Rate->setObjectName(QStringLiteral("rate"));
        rateLabel->setBuddy(m_Rate);
        layout->addWidget(rateLabel, row, 0);
        layout->addWidget(m_Rate, row, 1);
        layout->addWidget(new QLabel(QStringLiteral("Hz"), this), row++, 2);
        // Only Kappa/Sigma shows the data capacity.
        if (!zeta) {
            m_Capacity = new QLabel(this);
            m_Capacity->setObjectName(QStringLiteral("capacity"));
            layout->addWidget(new QLabel(QStringLiteral("Data capacity:"), this), row, 0);
            layout->addWidget(m_Capacity, row++, 1);
        }
        layout->setRowStretch(row, 1);

        // Runs after every box exists, so each of them, the inverted box included, counts as a
        // change when clicked.
        for (QCheckBox* box : findChildren<QCheckBox*>())
            connect(box, &QCheckBox::clicked, this, [this] { Changed(); });
        // activated fires only for a user's choice, not for Load's setCurrentIndex.
        connect(m_Rate, &QComboBox::activated, this, [this] { Changed(); });
        // The conversion must come first: Changed sets m_UnitShown to the new index, after which
        // ConvertAltitudeUnit would see no change and skip.
        connect(m_Unit, &QComboBox::activated, this, [this] {
            ConvertAltitudeUnit();
            Changed();
        });
        WatchEdit(m_Altitude);
        WatchEdit(m_DrogueSeconds);
        WatchEdit(m_MainSeconds);
    }

    void Load(const CBoardConfig& c) override
    {
        m_GSwitch->setChecked(c.GetGSwitch());
        m_BreakWire->setChecked(c.GetBreakWire() != 0);
        // Break-wire 2 is the inverted wire; the inverted box is only usable while a break-wire is
        // selected.
        m_Inverted->setChecked(c.GetBreakWire() == 2);
        m_Inverted->setEnabled(c.GetBreakWire() != 0);

        const bool smartMain = c.GetSmartMain();
        bool altitudeOn = smartMain;
        if (!m_Zeta) {
            // Either smart flag ticks the single Kappa/Sigma box, and the altitude is usable while
            // it is ticked.
            m_Smart->setChecked(c.GetSmartDrogue() || smartMain);
            altitudeOn = m_Smart->isChecked();
            const bool timed = c.GetTimedDrogue() || c.GetTimedMain();
            m_Timed->setChecked(timed);
            m_DrogueSeconds->setEnabled(timed);
            m_MainSeconds->setEnabled(timed);
        } else {
            m_DrogueApogee->setChecked(c.GetSmartDrogue());
            m_MainAt->setChecked(smartMain);
            m_TimedDrogue->setChecked(c.GetTimedDrogue());
            m_TimedMain->setChecked(c.GetTimedMain());
            m_DrogueSeconds->setEnabled(c.GetTimedDrogue());
            m_MainSeconds->setEnabled(c.GetTimedMain());
        }
        m_Altitude->setEnabled(altitudeOn);
        m_Unit->setEnabled(altitudeOn);
        // The altitude text is filled only for smart main, in the unit currently shown.
        m_Altitude->setText(smartMain ? AltitudeText(c.GetMainAltitude(m_S, m_O)) : QString());
        m_DrogueSeconds->setText(SecondsText(c.GetTimerDelay(0)));
        m_MainSeconds->setText(SecondsText(c.GetTimerDelay(1)));

        for (int i = 0; i < 6; ++i)
            m_Adc[i]->setChecked(c.GetChannel(i));
        // Acceleration and pressure are always logged: shown greyed-on rather than ticked.
        m_Acceleration->setCheckState(c.GetChannel(6) ? Qt::PartiallyChecked : Qt::Unchecked);
        m_Pressure->setCheckState(c.GetChannel(7) ? Qt::PartiallyChecked : Qt::Unchecked);
        if (m_Digital)
            m_Digital->setChecked(c.GetDigitalInputs());

        // The list is rebuilt on each load, since the rate it must include can differ per
        // configuration.
        m_Rate->clear();
        QList<int> rates{50, 100, 200};
        if (m_Zeta)
            rates.append(500);
        // A rate the list does not offer (10 Hz from telemetry data) is shown as it is, so
        // that the store check can refuse it rather than the list silently changing it.
        if (!rates.contains(c.GetSampleRate())) {
            // Example: 10 Hz gives 10, 50, 100, 200 with 10 selected.
            rates.append(c.GetSampleRate());
            std::sort(rates.begin(), rates.end());
        }
        for (int r : rates)
            m_Rate->addItem(QString::number(r));
        m_Rate->setCurrentIndex(static_cast<int>(rates.indexOf(c.GetSampleRate())));

        if (m_Capacity) {
            // The label stays empty when no positive capacity is returned.
            const int seconds = c.FlashCapacitySeconds(300, 393216);
            m_Capacity->setText(seconds > 0 ? QStringLiteral("%1 seconds").arg(seconds) : QString());
        }
    }

    void Store(CBoardConfig& c) override
    {
        c.SetGSwitch(m_GSwitch->isChecked());
        // Break-wire off gives 0, on gives 1, on and inverted gives 2.
        c.SetBreakWire(!m_BreakWire->isChecked() ? 0 : m_Inverted->isChecked() ? 2 : 1);
        bool timedDrogue = false, timedMain = false;
        if (!m_Zeta) {
            c.SetSmartDrogue(m_Smart->isChecked());
            // On Kappa/Sigma one box sets both smart flags and one box both timed flags.
            c.SetSmartMain(m_Smart->isChecked());
            timedDrogue = timedMain = m_Timed->isChecked();
        } else {
            c.SetSmartDrogue(m_DrogueApogee->isChecked());
            c.SetSmartMain(m_MainAt->isChecked());
            timedDrogue = m_TimedDrogue->isChecked();
            timedMain = m_TimedMain->isChecked();
        }
        if (c.GetSmartMain()) {
            // An empty or unreadable field reads as 0; feet are turned into metres before storing.
            double metres = m_Altitude->text().trimmed().toInt();
            if (FeetShown())
                metres *= kMetresPerFoot;
            // Values under 7 m are raised to it: 20 ft becomes 6.096 m and so 7 m; 300 ft stores
            // 91.44 m.
            c.SetMainAltitude(std::max(metres, kMinimumMainMetres), m_S, m_O);
        } else {
            c.SetMainAltitude(0, m_S, m_O);
        }
        c.SetTimedDrogue(timedDrogue);
        c.SetTimedMain(timedMain);
        // A timer is kept only while it is timed; an empty field stores NotSet, which the store
        // check then refuses.
        c.SetTimerDelay(0, timedDrogue ? static_cast<uint16_t>(SecondsFromText(m_DrogueSeconds->text())) : CBoardConfig::NotSet);
        c.SetTimerDelay(1, timedMain ? static_cast<uint16_t>(SecondsFromText(m_MainSeconds->text())) : CBoardConfig::NotSet);

        for (int i = 0; i < 6; ++i)
            c.SetChannel(i, m_Adc[i]->isChecked());
        // Greyed-on counts as logged, so Load's partial state stores the channel as on.
        c.SetChannel(6, m_Acceleration->checkState() != Qt::Unchecked);
        c.SetChannel(7, m_Pressure->checkState() != Qt::Unchecked);
        if (m_Digital)
            c.SetDigitalInputs(m_Digital->isChecked());
        bool ok = false;
        // A rate text that is not a number in 0 to 65535 leaves the configuration's rate as it
        // was.
        const int rate = m_Rate->currentText().toInt(&ok);
        if (ok && rate >= 0 && rate <= 65535)
            c.SetSampleRate(static_cast<uint16_t>(rate));
    }

    // Controls the model lacks come back null (m_Smart and m_Digital on a Zeta, m_DrogueApogee and
    // m_MainAt on Kappa/Sigma).
    QWidget* FocusWidget(ConfigControl control) override
    {
        switch (control) {
        case ConfigControl::SampleRate:
            return m_Rate;
        case ConfigControl::GSwitch:
            return m_GSwitch;
        case ConfigControl::SmartRecovery:
            return m_Smart;
        case ConfigControl::DrogueAtApogee:
            return m_DrogueApogee;
        case ConfigControl::MainAt:
            return m_MainAt;
        case ConfigControl::Altitude:
            return m_Altitude;
        case ConfigControl::DrogueSeconds:
            return m_DrogueSeconds;
        case ConfigControl::MainSeconds:
            return m_MainSeconds;
        case ConfigControl::DigitalInputs:
            return m_Digital;
        case ConfigControl::None:
            break;
        }
        return nullptr;
    }

protected:
    void Changed() override
    {
        // The altitude text is now in the unit shown, so later conversions start from it.
        m_UnitShown = m_Unit->currentIndex();
        Modified = true;
        // The dialog's handler stores and reloads this page, updating which fields are enabled.
        if (OnEvent)
            OnEvent(this);
    }

private:
    bool FeetShown() const { return m_Unit->currentIndex() == 0; }

    QString AltitudeText(double metres) const
    {
        // Rounds half up: 200 m shows as 656.17 ft, so "656".
        const double shown = FeetShown() ? metres * kFeetPerMetre : metres;
        const double cut = std::trunc(shown + 0.5);
        // A result below 1, NaN or above a billion shows as an empty field.
        if (!(cut >= 1.0) || cut > 1e9)
            return QString();
        return QString::number(static_cast<long long>(cut));
    }

    // The number shown is read in the unit it was shown in and shown again in the new one.
    void ConvertAltitudeUnit()
    {
        // Nothing to convert when the unit did not change or the field is empty.
        if (m_Unit->currentIndex() == m_UnitShown || m_Altitude->text().trimmed().isEmpty())
            return;
        // Example: "300" in feet is 91.44 m and shows as "91"; switching back gives 298.56 ft,
        // shown as "299".
        double metres = m_Altitude->text().trimmed().toInt();
        if (m_UnitShown == 0)
            metres *= kMetresPerFoot;
        m_Altitude->setText(AltitudeText(metres));
    }

    bool m_Zeta;
    // References to the dialog's pressure sensitivity and offset; see the constructor.
    const double& m_S;
    const double& m_O;
    int m_UnitShown = 0;
    QCheckBox* m_GSwitch = nullptr;
    QCheckBox* m_BreakWire = nullptr;
    QCheckBox* m_Inverted = nullptr;
    // Widgets of the other model stay null, which Load, Store and FocusWidget rely on.
    QCheckBox* m_Smart = nullptr;
    QCheckBox* m_Timed = nullptr;
    QCheckBox* m_DrogueApogee = nullptr;
    QCheckBox* m_MainAt = nullptr;
    QCheckBox* m_TimedDrogue = nullptr;
    QCheckBox* m_TimedMain = nullptr;
    QLineEdit* m_Altitude = nullptr;
    QComboBox* m_Unit = nullptr;
    QLineEdit* m_DrogueSeconds = nullptr;
    QLineEdit* m_MainSeconds = nullptr;
    QCheckBox* m_Adc[6] = {};
    QCheckBox* m_Acceleration = nullptr;
    QCheckBox* m_Pressure = nullptr;
    QCheckBox* m_Digital = nullptr;
    QComboBox* m_Rate = nullptr;
    QLabel* m_Capacity = nullptr;
};

class CIgniterPage : public CConfigPage {
public:
    // Only the Zeta page has the two on-board igniters, numbered 3 and 4; both models have the
    // expansion boards.
    explicit CIgniterPage(bool zeta) : CConfigPage(zeta ? "ignZeta" : "ignKappa"), m_Zeta(zeta)
    {
        auto* layout = new QGridLayout(this);
        int row = 0;
        if (zeta) {
            layout->addWidget(new CHeadingStatic(QStringLiteral("On board extra igniters"), this), row++, 0, 1, 4);
            for (int i = 0; i < 2; ++i) {
                const QByteArray n = QByteArray::number(i + 3);
                auto* label = new QLabel(QStringLiteral("Igniter ") + QString::number(i + 3), this);
                m_Mode[i] = new QComboBox(this);
                m_Mode[i]->setObjectName(QLatin1String("mode" + n));
                for (const char* mode : kIgniterModes)
                    m_Mode[i]->addItem(QLatin1String(mode));
                label->setBuddy(m_Mode[i]);
                m_Delay[i] = SecondsEdit(this, ("delay" + n).constData());
                layout->addWidget(label, row, 0);
                layout->addWidget(m_Mode[i], row, 1);
                layout->addWidget(new QLabel(QStringLiteral("+"), this), row, 2);
                layout->addWidget(m_Delay[i], row, 3);
                layout->addWidget(new QLabel(QStringLiteral("s"), this), row++, 4);
                // i is captured by value, so each combo enables its own delay field.
                connect(m_Mode[i], &QComboBox::activated, this, [this, i] {
                    m_Delay[i]->setEnabled(m_Mode[i]->currentIndex() != 0);
                    Changed();
                });
                WatchEdit(m_Delay[i]);
            }
        }
        // Spans five columns because the on-board igniter rows use column 4 for the "s" label.
        layout->addWidget(new CHeadingStatic(QStringLiteral("Optional extra igniter expansion boards"), this), row++, 0,
                          1, 5);
        for (int board = 0; board < 4; ++board) {
            layout->addWidget(new QLabel(QStringLiteral("Igniter expansion board &%1").arg(board + 1), this), row, 0);
            for (int j = 0; j < 2; ++j) {
                // k runs 0 to 7, so the expansion array must hold at least eight edits.
                const int k = board * 2 + j;
                m_Expansion[k] = SecondsEdit(this, ("expansion" + QByteArray::number(k)).constData());
                layout->addWidget(new QLabel(QStringLiteral("Igniter %1").arg(j + 1), this), row, 1 + j * 2);
                layout->addWidget(m_Expansion[k], row, 2 + j * 2);
                WatchEdit(m_Expansion[k]);
            }
            // The board's label leads to its first igniter.
            static_cast<QLabel*>(layout->itemAtPosition(row, 0)->widget())->setBuddy(m_Expansion[board * 2]);
            ++row;
        }
        layout->setRowStretch(row, 1);
    }

    void Load(const CBoardConfig& c) override
    {
        if (m_Zeta) {
            for (int i = 0; i < 2; ++i) {
                const CBoardConfig::IgniterSetting ign = c.GetIgniter(i);
                // A mode outside 0 to 3 is shown as "not used".
                const int mode = ign.Mode >= 0 && ign.Mode <= 3 ? ign.Mode : 0;
                m_Mode[i]->setCurrentIndex(mode);
                // The delay is held in milliseconds and shown in whole seconds: 2500 shows as 2.
                m_Delay[i]->setText(QString::number(ign.Delay / 1000));
                m_Delay[i]->setEnabled(mode != 0);
            }
        }
        for (int k = 0; k < CBoardConfig::ExpansionIgniterCount; ++k)
            m_Expansion[k]->setText(SecondsText(c.GetExpansionIgniter(k)));
    }

    void Store(CBoardConfig& c) override
    {
        if (m_Zeta) {
            for (int i = 0; i < 2; ++i) {
                bool ok = false;
                const int seconds = std::clamp(m_Delay[i]->text().trimmed().toInt(&ok), 0, 65535);
                // The mode index is stored as the mode; an unreadable delay stores 0, else seconds
                // times 1000 in milliseconds.
                c.SetIgniter(i, m_Mode[i]->currentIndex(), static_cast<uint32_t>(ok ? seconds : 0) * 1000u);
            }
        }
        // An empty expansion field stores NotSet.
        for (int k = 0; k < CBoardConfig::ExpansionIgniterCount; ++k)
            c.SetExpansionIgniter(k, SecondsFromText(m_Expansion[k]->text()));
    }

private:
    bool m_Zeta;
    QComboBox* m_Mode[2] = {};
    QLineEdit* m_Delay[2] = {};
    QLineEdit* m_Expansion[CBoardConfig::ExpansionIgniterCount] = {};
};

class CGpsPage : public CConfigPage {
public:
    CGpsPage(IPrompt& prompt, CGpsMaintenancePanel::BoardOpener opener) : CConfigPage("gps")
    {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new CHeadingStatic(QStringLiteral("Optional GPS expansion board"), this));
        m_Enable = Check(this, "&Enable GPS unit", "enableGps");
        layout->addWidget(m_Enable);
        // Capacity and erase of the unit's log flash, through the GPS link.
        layout->addWidget(new CGpsMaintenancePanel(prompt, std::move(opener), this), 1);
        // Only the checkbox counts as a change; the maintenance panel works on the unit directly.
        connect(m_Enable, &QCheckBox::clicked, this, [this] { Changed(); });
    }
    void Load(const CBoardConfig& c) override { m_Enable->setChecked(c.GetGpsEnabled()); }
    void Store(CBoardConfig& c) override { c.SetGpsEnabled(m_Enable->isChecked()); }

private:
    QCheckBox* m_Enable;
};

class CDownlinkPage : public CConfigPage {
public:
    CDownlinkPage() : CConfigPage("downlink")
    {
        auto* layout = new QGridLayout(this);
        layout->addWidget(new CHeadingStatic(QStringLiteral("Optional transmitter and OSD expansion boards"), this), 0,
                          0, 1, 2);
        m_Enable = Check(this, "&Enable transmitter / OSD", "enableXmit");
        layout->addWidget(m_Enable, 1, 0, 1, 2);
        auto* label = new QLabel(QStringLiteral("&Channel"), this);
        m_Channel = new QComboBox(this);
        m_Channel->setObjectName(QStringLiteral("channel"));
        for (int i = 0; i < 8; ++i)
            m_Channel->addItem(QString::number(i));
        label->setBuddy(m_Channel);
        layout->addWidget(label, 2, 0);
        layout->addWidget(m_Channel, 2, 1);
        layout->setRowStretch(3, 1);
        connect(m_Enable, &QCheckBox::clicked, this, [this] { Changed(); });
        connect(m_Channel, &QComboBox::activated, this, [this] { Changed(); });
    }
    void Load(const CBoardConfig& c) override
    {
        m_Enable->setChecked(c.GetXmitEnabled());
        // A channel outside 0 to 7 is shown at the nearest end.
        m_Channel->setCurrentIndex(std::clamp(c.GetXmitChannel(), 0, 7));
    }
    void Store(CBoardConfig& c) override
    {
        c.SetXmitEnabled(m_Enable->isChecked());
        // Every store sets the downlink baud to 4800, whatever was loaded.
        c.SetXmitBaud(4800);
        c.SetXmitChannel(std::clamp(m_Channel->currentIndex(), 0, 7));
    }

private:
    QCheckBox* m_Enable;
    QComboBox* m_Channel;
};

} // namespace

// Starts from a cleared configuration, then turns on the g-switch, smart drogue and main at 200 m,
// acceleration and pressure, digital inputs and 200 Hz.
CBoardConfig CConfigDlg::DefaultConfiguration(double pressSensitivity, double pressOffset)
{
    CBoardConfig c;
    c.Clear(true);
    c.SetGSwitch(true);
    c.SetSmartDrogue(true);
    c.SetSmartMain(true);
    c.SetMainAltitude(200.0, pressSensitivity, pressOffset);
    c.SetChannel(6, true);
    c.SetChannel(7, true);
    c.SetDigitalInputs(true);
    c.SetSampleRate(200);
    return c;
}

CConfigDlg::CConfigDlg(IPrompt& prompt, double pressSensitivity, double pressOffset, QWidget* parent)
    : QDialog(parent), m_Prompt(prompt), m_PressSensitivity(pressSensitivity), m_PressOffset(pressOffset)
{
    setWindowTitle(QStringLiteral("TVEX Configuration"));
    // Board access goes through m_Opener, so the GPS page's lambda below uses whatever m_Opener
    // holds when it is called.
    m_Opener = [this](int* version) { return OpenBoard(m_Prompt, version); };
    m_Config = DefaultConfiguration(m_PressSensitivity, m_PressOffset);
    // A USB port setting starts the dialog on the Zeta model.
    m_Model = GetBoardPortSetting() == PORT_USB ? MODEL_ZETA : MODEL_KAPPA_SIGMA;

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    m_ModelList = new QComboBox(this);
    // The list order matches ConfigModel, and the stacks below get their pages in the same order,
    // so one index selects the model everywhere.
    m_ModelList->addItems({QStringLiteral("T-VEX Kappa / Sigma"), QStringLiteral("T-VEXZeta")});
    top->addWidget(m_ModelList);
    top->addStretch(1);
    auto* get = new QPushButton(QStringLiteral("&Get Config"), this);
    auto* store = new QPushButton(QStringLiteral("&Store Config"), this);
    get->setAutoDefault(false);
    store->setAutoDefault(false);
    top->addWidget(get);
    top->addWidget(store);
    layout->addLayout(top);

    m_TvexKappa = new CTvexPage(false, m_PressSensitivity, m_PressOffset);
    m_TvexZeta = new CTvexPage(true, m_PressSensitivity, m_PressOffset);
    m_IgniterKappa = new CIgniterPage(false);
    m_IgniterZeta = new CIgniterPage(true);
    m_Gps = new CGpsPage(m_Prompt, [this](int* version) { return m_Opener(version); });
    m_Downlink = new CDownlinkPage;
    m_TvexStack = new QStackedWidget;
    m_TvexStack->addWidget(m_TvexKappa);
    m_TvexStack->addWidget(m_TvexZeta);
    m_IgniterStack = new QStackedWidget;
    m_IgniterStack->addWidget(m_IgniterKappa);
    m_IgniterStack->addWidget(m_IgniterZeta);
    m_Tabs = new QTabWidget(this);
    m_Tabs->addTab(m_TvexStack, QStringLiteral("TVEX"));
    m_Tabs->addTab(m_IgniterStack, QStringLiteral("Igniters"));
    m_Tabs->addTab(m_Gps, QStringLiteral("GPS"));
    m_Tabs->addTab(m_Downlink, QStringLiteral("Downlink/OSD"));
    layout->addWidget(m_Tabs);

    // Only the TVEX pages reload on each event; the other pages just mark themselves modified.
    for (CConfigPage* page : {m_TvexKappa, m_TvexZeta})
        page->OnEvent = [this](CConfigPage* p) { OnTvexPageEvent(p); };

    // Setting the index does not emit activated, so SetModel does not run here; ShowPages loads
    // all six pages.
    m_ModelList->setCurrentIndex(m_Model);
    m_TvexStack->setCurrentIndex(m_Model);
    m_IgniterStack->setCurrentIndex(m_Model);
    ShowPages();
    connect(m_ModelList, &QComboBox::activated, this, [this](int index) { SetModel(index); });
    connect(get, &QPushButton::clicked, this, [this] { GetConfig(); });
    connect(store, &QPushButton::clicked, this, [this] { StoreConfig(); });
}

CConfigDlg::~CConfigDlg() = default;

// Firmware 400 or later means a Zeta; the Modified flags are left as they were.
void CConfigDlg::StartWithFlight(const CBoardConfig& config, int firmwareVersion)
{
    m_Config = config;
    m_Model = firmwareVersion >= 400 ? MODEL_ZETA : MODEL_KAPPA_SIGMA;
    m_ModelList->setCurrentIndex(m_Model);
    m_TvexStack->setCurrentIndex(m_Model);
    m_IgniterStack->setCurrentIndex(m_Model);
    ShowPages();
}

CConfigPage* CConfigDlg::TvexPage() const
{
    return m_Model == MODEL_ZETA ? m_TvexZeta : m_TvexKappa;
}

CConfigPage* CConfigDlg::IgniterPage() const
{
    return m_Model == MODEL_ZETA ? m_IgniterZeta : m_IgniterKappa;
}

// Only the shown model's pages write, so edits left on the hidden model's pages are not stored.
void CConfigDlg::WritePages()
{
    TvexPage()->Store(m_Config);
    IgniterPage()->Store(m_Config);
    m_Gps->Store(m_Config);
    m_Downlink->Store(m_Config);
}

void CConfigDlg::ShowPages()
{
    // Loads the hidden model's pages too, so switching model shows the same configuration.
    for (CConfigPage* page : {m_TvexKappa, m_TvexZeta, m_IgniterKappa, m_IgniterZeta, m_Gps, m_Downlink})
        page->Load(m_Config);
}

void CConfigDlg::ClearModified()
{
    for (CConfigPage* page : {m_TvexKappa, m_TvexZeta, m_IgniterKappa, m_IgniterZeta, m_Gps, m_Downlink})
        page->Modified = false;
}

bool CConfigDlg::IsModified() const
{
    for (CConfigPage* page : {m_TvexKappa, m_TvexZeta, m_IgniterKappa, m_IgniterZeta, m_Gps, m_Downlink})
        if (page->Modified)
            return true;
    return false;
}

// Not const because the shown pages are written into m_Config first.
const CBoardConfig& CConfigDlg::Configuration()
{
    WritePages();
    return m_Config;
}

void CConfigDlg::OnTvexPageEvent(CConfigPage* page)
{
    // Storing and reloading lets one click update what depends on it, such as the enabled timer
    // fields or the inverted box.
    page->Store(m_Config);
    // Acceleration and pressure are what the board's own recovery works from.
    m_Config.SetChannel(6, true);
    m_Config.SetChannel(7, true);
    page->Load(m_Config);
}

// Values other than the two models are ignored.
void CConfigDlg::SetModel(int model)
{
    if (model != MODEL_KAPPA_SIGMA && model != MODEL_ZETA)
        return;
    if (model != m_Model) {
        // The old model's pages are written before the switch, so their settings carry over to the
        // new model's pages.
        WritePages();
        m_Model = model;
        m_TvexStack->setCurrentIndex(m_Model);
        m_IgniterStack->setCurrentIndex(m_Model);
        for (CConfigPage* page : {TvexPage(), IgniterPage(), m_Gps, m_Downlink})
            page->Load(m_Config);
    }
    m_ModelList->setCurrentIndex(m_Model);
    m_Tabs->setCurrentIndex(m_Tabs->currentIndex());
}

void CConfigDlg::Focus(ConfigControl control)
{
    // All focus targets are on the TVEX tab, so it is shown first.
    if (m_Tabs->currentIndex() != 0)
        m_Tabs->setCurrentIndex(0);
    if (QWidget* widget = TvexPage()->FocusWidget(control))
        widget->setFocus(Qt::OtherFocusReason);
}

void CConfigDlg::GetConfig()
{
    // Keeps the shown edits in m_Config in case the user cancels the fetch.
    WritePages();
    if (IsModified()) {
        const PromptAnswer answer =
            m_Prompt.Message("The changes you made to the displayed settings will \nbe lost by retrieving a "
                             "configuration from an attached \nTVEX-board.\n\nDo you wish to continue?",
                             "Warning", PromptIcon::Exclamation, PromptButtons::YesNoCancel);
        // No and Cancel both keep the shown settings.
        if (answer != PromptAnswer::Yes)
            return;
    }
    int version = 0;
    std::unique_ptr<CBoardPort> port = m_Opener(&version);
    // A board that is not there leaves the dialog with what it had.
    if (!port || !port->IsOpen())
        return;
    // Cleared first so that anything the board does not answer keeps the cleared value.
    m_Config.Clear(true);
    ConfigAnswers answers;
    {
        // The queries run on a worker so that the window keeps painting meanwhile.
        CWaitCursor wait(m_Prompt);
        RunWhileProcessingEvents([&] { answers = QueryConfiguration(*port, version); });
    }
    // The pages of the board's model show what it answered; the configuration they would write
    // is replaced by the answers anyway.
    m_Model = version >= 400 ? MODEL_ZETA : MODEL_KAPPA_SIGMA;
    m_ModelList->setCurrentIndex(m_Model);
    m_TvexStack->setCurrentIndex(m_Model);
    m_IgniterStack->setCurrentIndex(m_Model);
    ParseConfigAnswers(answers, m_Config, m_Prompt);
    // The port is closed before the pages are reloaded and the edits marked as unchanged.
    port.reset();
    ClearModified();
    ShowPages();
}

bool CConfigDlg::StoreConfig()
{
    WritePages();
    // An error focuses its control, shows the message and ends the store; a question ends it with
    // the focus moved unless answered Yes.
    for (const ConfigCheck& check : CheckConfiguration(m_Config, m_Model, m_PressSensitivity, m_PressOffset)) {
        if (!check.Question) {
            Focus(check.Focus);
            m_Prompt.Message(check.Text, check.Title, PromptIcon::Exclamation, PromptButtons::Ok);
            return false;
        }
        if (m_Prompt.Message(check.Text, check.Title, PromptIcon::Exclamation, PromptButtons::YesNoCancel) !=
            PromptAnswer::Yes) {
            Focus(check.Focus);
            return false;
        }
    }
    int version = 0;
    std::unique_ptr<CBoardPort> port = m_Opener(&version);
    if (!port || !port->IsOpen())
        return false;
    // A board of a different model than the one set refuses the store.
    if (!CheckBoardModel(*port, version, m_Model, m_Prompt))
        return false;
    // A store takes up to 15 s while the board writes its flash: it runs on a worker so that
    // the window keeps painting, on a copy so that nothing the window does meanwhile touches
    // what is being sent. Its messages reach the user through the prompt as before.
    CBoardConfig config = m_Config;
    bool stored = false;
    {
        CWaitCursor wait(m_Prompt);
        RunWhileProcessingEvents(
            [&] { stored = static_cast<bool>(StoreConfiguration(*port, version, config, m_Prompt)); });
    }
    // The store sets the board parameter and (on a Zeta) the digital inputs in what it sent.
    m_Config = config;
    port.reset();
    // After a failure the Modified flags stay set, so closing still warns.
    if (stored) {
        ClearModified();
        ShowPages();
    }
    return stored;
}

void CConfigDlg::reject()
{
    // Closing with unsent edits asks first; anything but Yes keeps the dialog open.
    if (IsModified()) {
        const PromptAnswer answer =
            m_Prompt.Message("The changes you made to the configuration have \nnot been written to an TVEX "
                             "board.\n\nAre you sure you want to exit?",
                             "Warning", PromptIcon::Exclamation, PromptButtons::YesNoCancel);
        if (answer != PromptAnswer::Yes)
            return;
    }
    QDialog::reject();
}
