#pragma once
// "TVEX Configuration": the board configuration on tabbed pages, read from a board with
// "&Get Config" and written back with "&Store Config" after the plausibility checks. The
// dialog edits a configuration of its own; it never writes into the flight record.

#include "config/BoardConfig.h"
#include "config/ConfigChecks.h"

#include <QDialog>

#include <functional>
#include <memory>

class CBoardPort;
class CConfigPage;
class IPrompt;
class QComboBox;
class QStackedWidget;
class QTabWidget;

class CConfigDlg : public QDialog {
public:
    // Opens the board for Get and Store; version receives its firmware. The default opens the
    // board of the port settings (OpenBoard).
    using BoardOpener = std::function<std::unique_ptr<CBoardPort>(int* version)>;

    // Starts with the default configuration, for a Zeta when the board port setting is USB,
    // else for a Kappa/Sigma. pressSensitivity (mV/mbar) and pressOffset (mbar) convert the
    // main deployment altitude.
    CConfigDlg(IPrompt& prompt, double pressSensitivity, double pressOffset, QWidget* parent = nullptr);
    ~CConfigDlg() override;

    // Shows the configuration a flight was recorded with instead (a Zeta's from firmware 4.0).
    void StartWithFlight(const CBoardConfig& config, int firmwareVersion);
    void SetBoardOpener(BoardOpener opener) { m_Opener = std::move(opener); }

    // The button commands.
    void GetConfig();
    bool StoreConfig();

    // Switching the model keeps the configuration: the old model's pages write it, the new
    // model's pages show it.
    void SetModel(int model);
    int Model() const { return m_Model; }
    // The configuration as the shown pages hold it.
    const CBoardConfig& Configuration();
    bool IsModified() const;

    // The default configuration of a new dialog.
    static CBoardConfig DefaultConfiguration(double pressSensitivity, double pressOffset);

    QTabWidget* Tabs() const { return m_Tabs; }
    QComboBox* ModelList() const { return m_ModelList; }

    // Leaving with unsaved page changes asks first; only Yes closes.
    void reject() override;

private:
    void WritePages();
    void ShowPages();
    void ClearModified();
    void OnTvexPageEvent(CConfigPage* page);
    void Focus(ConfigControl control);
    CConfigPage* TvexPage() const;
    CConfigPage* IgniterPage() const;

    IPrompt& m_Prompt;
    double m_PressSensitivity;
    double m_PressOffset;
    CBoardConfig m_Config;
    int m_Model = MODEL_KAPPA_SIGMA;
    BoardOpener m_Opener;

    QComboBox* m_ModelList = nullptr;
    QTabWidget* m_Tabs = nullptr;
    QStackedWidget* m_TvexStack = nullptr;
    QStackedWidget* m_IgniterStack = nullptr;
    // Both models' pages exist all the time; only the selected model's are shown and exchanged.
    CConfigPage* m_TvexKappa = nullptr;
    CConfigPage* m_TvexZeta = nullptr;
    CConfigPage* m_IgniterKappa = nullptr;
    CConfigPage* m_IgniterZeta = nullptr;
    CConfigPage* m_Gps = nullptr;
    CConfigPage* m_Downlink = nullptr;
};
