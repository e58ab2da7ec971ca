#pragma once
// The workbench's main window: one flight record, shown as a table of its points and as its
// board configuration. Later commands and pages hang off this window.

#include "record/TvexUpdateInfo.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <string>

class CTvexDoc;
class CTvexView;
class CFlightTableModel;
class CProgressBar;
class IPrompt;
class QAction;
class QPlainTextEdit;
class QTabWidget;
class QTableView;

class CMainWindow : public QMainWindow, public ITvexView {
public:
    // prompt receives every message box of the window and its record; it must outlive it.
    explicit CMainWindow(IPrompt& prompt, QWidget* parent = nullptr);
    ~CMainWindow() override;

    CTvexDoc& Document() { return *m_Doc; }
    // Opens a data file; on a damaged file shows what could be read, without taking its name
    // (so that Save cannot overwrite the original with the part that was read).
    bool OpenFile(const std::string& path);
    bool SaveFile(const std::string& path);
    // File > Info: the "TVEX data info" box.
    void ShowInfo();
    // The export commands after their file dialog: wait cursor, progress in the status bar.
    bool ExportTo(bool raw, const std::string& path);
    // Called after every exported second with the status bar's progress (for tests).
    void SetExportObserver(std::function<void(const CProgressBar&)> observer) { m_ExportObserver = std::move(observer); }
    const std::string& FilePath() const { return m_Path; }
    // File > Download...: offers to save a modified flight, starts a new record, opens the board
    // port, runs the download dialog and finishes the record. True when a flight arrived.
    bool DownloadFromBoard();
    // Tools > Configure TVEX: the configuration dialog for the record's pressure calibration,
    // showing the record's configuration when it holds a flight.
    void ConfigureBoard();
    // Tools > Calibration values: OK hands the dialog's values to the record.
    void EditCalibration();

    QTabWidget* Tabs() const { return m_Tabs; }
    CTvexView* GraphView() const { return m_Graph; }
    QTableView* DataTable() const { return m_Table; }
    QPlainTextEdit* ConfigurationText() const { return m_Config; }

    void OnUpdate(ITvexView* sender, int hint, const CTvexUpdateInfo* info) override;

private:
    void BuildMenus();
    void UpdateCommands();
    void ExportCommand(bool raw);
    void Refresh();
    void UpdateTitle();
    QString ConfigurationSummary() const;

    IPrompt& m_Prompt;
    std::unique_ptr<CTvexDoc> m_Doc;
    std::string m_Path;
    QTabWidget* m_Tabs = nullptr;
    QTableView* m_Table = nullptr;
    CFlightTableModel* m_Model = nullptr;
    QPlainTextEdit* m_Config = nullptr;
    CTvexView* m_Graph = nullptr;
    QAction* m_Info = nullptr;
    QAction* m_Download = nullptr;
    QAction* m_ExportRaw = nullptr;
    QAction* m_ExportInterpreted = nullptr;
    QAction* m_Configure = nullptr;
    QAction* m_Calibration = nullptr;
    std::function<void(const CProgressBar&)> m_ExportObserver;

public:
    QAction* InfoAction() const { return m_Info; }
    QAction* ExportRawAction() const { return m_ExportRaw; }
    QAction* DownloadAction() const { return m_Download; }
    QAction* ConfigureAction() const { return m_Configure; }
    QAction* CalibrationAction() const { return m_Calibration; }
};
