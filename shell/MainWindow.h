#pragma once
// The workbench's main frame: one flight record shown by the pages of the tab window, the
// standard, zoom and curve toolbars, the status bar, and every command of the command table
// routed along active page, record, frame and application.

#include "record/TvexUpdateInfo.h"
#include "shell/CommandTable.h"
#include "shell/Feature.h"
#include "shell/TabWnd.h"

#include <QMainWindow>
#include <QPrinter>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CTvexDoc;
class CTvexView;
class CDataTxtView;
class CGpsTxtView;
class CInfoView;
class CTerminalView;
class CTxtView;
class CProgressBar;
class CUsbDeviceNotifier;
class IPrompt;
class QAction;
class QMenu;
class QToolBar;

class CMainWindow : public QMainWindow, public ITvexView, public IFrameHost {
public:
    static constexpr int kRecentFiles = 4;
    // Device-change events and the device type of a device interface, as the platform's
    // notices carry them.
    static constexpr unsigned kDeviceArrival = 0x8000;
    static constexpr unsigned kDeviceRemoveComplete = 0x8004;
    static constexpr unsigned kDeviceTypeInterface = 5;

    // prompt receives every message box of the window and its record; it must outlive it.
    explicit CMainWindow(IPrompt& prompt, QWidget* parent = nullptr);
    ~CMainWindow() override;

    CTvexDoc& Document() { return *m_Doc; }

    // ---- the frame as the features see it --------------------------------------------------
    CTvexDoc& Doc() override { return *m_Doc; }
    IPrompt& Prompt() override { return m_Prompt; }
    QWidget* Window() override { return this; }
    CTabWnd* Tabs() override { return m_Tabs; }
    const std::string& Path() const override { return m_Path; }
    void ForgetPath() override;
    void Refresh() override;
    void AddPage(int order, const QString& name, QWidget* view, CTabWnd::PageHooks hooks = {}) override;
    void Handle(int id, std::function<void()> handler) override { m_Handlers[id] = std::move(handler); }
    void AddFact(const std::string& name, std::function<bool()> fact) override { m_Facts[name] = std::move(fact); }
    void AddCommand(Command command) override;
    // Opens a data file; on a damaged file shows what could be read, without taking its name
    // (so that Save cannot overwrite the original with the part that was read).
    bool OpenFile(const std::string& path);
    bool SaveFile(const std::string& path);
    // Offers to save a modified record: false when the user cancels or the save fails.
    bool SaveModified() override;
    // File > Info: the "TVEX data info" box.
    void ShowInfo();
    // The export commands after their file dialog: wait cursor, progress in the status bar.
    bool ExportTo(bool raw, const std::string& path);
    // Called after every exported second with the status bar's progress (for tests).
    void SetExportObserver(std::function<void(const CProgressBar&)> observer) { m_ExportObserver = std::move(observer); }
    const std::string& FilePath() const { return m_Path; }

    // ---- command routing ------------------------------------------------------------------
    // The menu and toolbar action of a command of the table.
    QAction* CommandAction(int id) const;
    // Evaluates the command along the route (active page, record, frame, application).
    CommandUi QueryCommand(int id) const;
    // Carries the command out when it is enabled; false when nothing did.
    bool RunCommand(int id);
    // Brings every action's enabled and checked state up to date (the update handlers).
    void UpdateCommandUi();
    CommandContext Context() const;
    // The command of the frame's table or of a feature with this id, or null.
    const CommandInfo* FindCommandInfo(int id) const;

    // ---- pages ----------------------------------------------------------------------------
    CTvexView* GraphView() const { return m_Graph; }
    CDataTxtView* DataPage() const { return m_Data; }
    CInfoView* InfoPage() const { return m_InfoPage; }
    CGpsTxtView* GpsPage() const { return m_Gps; }
    CTerminalView* TerminalPage() const { return m_Term; }
    QWidget* ActiveView() const { return m_Tabs->ActiveView(); }
    bool TerminalShown() const { return m_TerminalShown; }
    QToolBar* StandardBar() const { return m_StandardBar; }
    QToolBar* ZoomBar() const { return m_ZoomBar; }
    QToolBar* CurveBar() const { return m_CurveBar; }

    // ---- recent files ---------------------------------------------------------------------
    QStringList RecentFiles() const { return m_Recent; }

    // A device arrival or removal notice: only arrivals and completed removals of device
    // interfaces whose name carries "#Vid_xxxx&Pid_xxxx#serial#" reach the USB watch table.
    // Answers true, as every device-change notice is answered.
    bool OnDeviceChange(unsigned event, unsigned deviceType, std::string_view interfaceName);

    // The status-bar message of a run that uses the virtual board.
    void ShowVirtualBoard(int portNumber, const QString& ptyPath);

    void OnUpdate(ITvexView* sender, int hint, const CTvexUpdateInfo* info) override;

    // Prints the active page (the graph, or a text page's lines: all or the selection) on
    // printer, as Print and Print Preview do; false when the page prints nothing.
    bool PaintActivePage(QPrinter* printer, bool selectionOnly);
    // The printer of Print Setup, which every page prints on.
    QPrinter& Printer() { return m_Printer; }

    // Compatibility accessors of the commands the dialogs' tests use.
    QAction* InfoAction() const { return CommandAction(ID_INFO); }
    QAction* ExportRawAction() const { return CommandAction(ID_EXPORT_RAW); }
    QAction* DownloadAction() const { return CommandAction(ID_DOWNLOAD); }
    QAction* ConfigureAction() const { return CommandAction(ID_CONFIGURE); }
    QAction* CalibrationAction() const { return CommandAction(ID_CALIBRATION_VALUES); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateClient();
    void InstallFeatures();
    CTabWnd::PageHooks TextPageHooks(CTxtView* view);
    void SetTerminalShown(bool shown);
    void CreateActions();
    void CreateMenus();
    void CreateToolbars();
    void RegisterHandlers();
    QAction* RouteToView(int id) const;
    void ScheduleCommandUpdate();
    void UpdateRecentMenu();
    void AddRecentFile(const std::string& path);
    void LoadRecentFiles();
    void StoreRecentFiles() const;

    void FileNew();
    void FileOpen();
    bool FileSave();
    bool FileSaveAs();
    void ExportCommand(bool raw);
    void PrintActivePage(bool preview);
    bool PrintsOnFramePrinter(QWidget* page) const;
    void PrintSetup();
    void ShowAbout();
    void ToggleBar(QWidget* bar);
    void UpdateTitle();

    IPrompt& m_Prompt;
    std::unique_ptr<CTvexDoc> m_Doc;
    std::string m_Path;
    CTabWnd* m_Tabs = nullptr;
    CTvexView* m_Graph = nullptr;
    CDataTxtView* m_Data = nullptr;
    CInfoView* m_InfoPage = nullptr;
    CGpsTxtView* m_Gps = nullptr;
    CTerminalView* m_Term = nullptr;
    QToolBar* m_StandardBar = nullptr;
    QToolBar* m_ZoomBar = nullptr;
    QToolBar* m_CurveBar = nullptr;
    QMenu* m_RecentMenu = nullptr;
    QStringList m_Recent;
    bool m_TerminalShown = false;
    bool m_UpdatePending = false;
    std::map<int, QAction*> m_Actions;
    std::map<int, std::function<void()>> m_Handlers;
    std::map<std::string, std::function<bool()>> m_Facts;
    std::vector<Command> m_FeatureCommands;
    struct PendingPage {
        int order;
        QString name;
        QWidget* view;
        CTabWnd::PageHooks hooks;
    };
    // Pages collected while the frame and its features install; placed by order afterwards.
    std::vector<PendingPage> m_PendingPages;
    QPrinter m_Printer;
    CUsbDeviceNotifier* m_UsbNotifier = nullptr;
    std::function<void(const CProgressBar&)> m_ExportObserver;
};
