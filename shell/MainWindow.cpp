/*
 * Main application window: it owns the record, a tab window of pages, and one QAction per command.
 * Every menu item, toolbar button and accelerator ends in RunCommand, which asks QueryCommand
 * whether the command is enabled. It then hands the command to the active page's hook or to a
 * handler in m_Handlers. UpdateCommandUi recomputes all command states in one pass, either
 * directly or coalesced through ScheduleCommandUpdate. The file commands keep m_Path, the title,
 * the save prompt and the QSettings recent-file list in step.
 */
#include "shell/MainWindow.h"

#include "link/UsbDeviceNotifier.h"
#include "link/UsbWatch.h"
#include "record/DataInfo.h"
#include "record/TextExport.h"
#include "record/TvexDoc.h"
#include "shell/AboutDlg.h"
#include "shell/ProgressBar.h"
#include "views/ScaleSettingsDlg.h"
#include "views/DataTxtView.h"
#include "views/GpsTxtView.h"
#include "views/InfoView.h"
#include "views/TerminalView.h"
#include "views/TvexView.h"
#include "views/TxtView.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <algorithm>

namespace {
const char* const kFilter = "Tvex data files (*.tvx)";
const char* const kRecentSection = "Recent File List";

// The toolbar images, by command.
const std::map<int, const char*> kIcons = {
    {ID_DOWNLOAD, "download"},         {ID_RECEIVE, "receive"},
    {ID_FILE_OPEN, "open"},            {ID_FILE_SAVE, "save"},
    {ID_FILE_PRINT, "print"},          {ID_CONFIGURE, "configure"},
    {ID_INFO, "info"},                 {ID_APP_ABOUT, "about"},
    {ID_DRAG_MODE, "drag-mode"},       {ID_ZOOM_MODE, "zoom-mode"},
    {ID_ROTATE_MODE, "rotate-mode"},   {ID_ZOOM_IN, "zoom-in"},
    {ID_ZOOM_OUT, "zoom-out"},         {ID_ZOOM_IN_X, "zoom-in-x"},
    {ID_ZOOM_OUT_X, "zoom-out-x"},     {ID_ZOOM_IN_Y, "zoom-in-y"},
    {ID_ZOOM_OUT_Y, "zoom-out-y"},     {ID_VIEW_ALL, "view-all"},
    {ID_SCALE_ACC, "scale-acc"},       {ID_SCALE_ALTITUDE, "scale-altitude"},
    {ID_SCALE_VELOCITY, "scale-velocity"}, {ID_SCALE_ADC, "scale-adc"},
    {ID_SHOW_FLIGHT_PHASE, "show-phase"}, {ID_SHOW_ACCELERATION, "show-acc"},
    {ID_SHOW_ALTITUDE, "show-altitude"}, {ID_SHOW_VELOCITY, "show-velocity"},
    {ID_SHOW_ADC0, "show-adc0"},       {ID_SHOW_ADC0 + 1, "show-adc1"},
    {ID_SHOW_ADC0 + 2, "show-adc2"},   {ID_SHOW_ADC0 + 3, "show-adc3"},
    {ID_SHOW_ADC0 + 4, "show-adc4"},   {ID_SHOW_ADC0 + 5, "show-adc5"},
};

} // namespace

CMainWindow::CMainWindow(IPrompt& prompt, QWidget* parent)
    : QMainWindow(parent), m_Prompt(prompt), m_Doc(std::make_unique<CTvexDoc>(prompt))
{
    m_Doc->OnNewDocument();
    setAcceptDrops(true);
    // The order matters. InstallFeatures adds the pages queued by CreateClient. CreateActions
    // reads m_Graph and the complete m_FeatureCommands. Menus and toolbars need m_Actions.
    // LoadRecentFiles needs m_RecentMenu from CreateMenus, and UpdateCommandUi reads the toolbars.
    CreateClient();
    InstallFeatures();
    CreateActions();
    RegisterHandlers();
    CreateMenus();
    CreateToolbars();
    // The message pane shows "Ready" whenever no prompt or progress text stands in it.
    connect(statusBar(), &QStatusBar::messageChanged, this, [this](const QString& text) {
        // Clearing a temporary message empties the text, which lands here and puts Ready back.
        if (text.isEmpty())
            statusBar()->showMessage(QStringLiteral("Ready"));
    });
    statusBar()->showMessage(QStringLiteral("Ready"));
    LoadRecentFiles();
    // Device arrival and removal reach the USB watch table; without udev they are not heard.
    m_UsbNotifier = new CUsbDeviceNotifier(this);
    resize(900, 600);
    // This is paired with RemoveView in the destructor.
    m_Doc->AddView(this);
    UpdateTitle();
    UpdateCommandUi();
}

CMainWindow::~CMainWindow()
{
    m_Doc->RemoveView(this);
    // The terminal's port and reader go before the page they report to.
    m_Term->StopTerminal();
    // The pages read the record until they are gone; they go first.
    delete takeCentralWidget();
}

// ---- client area and pages ------------------------------------------------------------------

void CMainWindow::CreateClient()
{
    // AddPage only queues the pages built below. They reach the tab window in InstallFeatures,
    // sorted by their order keys together with the features' pages.
    m_Tabs = new CTabWnd(this);
    setCentralWidget(m_Tabs);

    m_Graph = new CTvexView(*m_Doc, m_Prompt, m_Tabs);
    // The graph calls this whenever it needs the path, so it sees m_Path as open, save and new
    // leave it.
    m_Graph->SetPathSource([this] { return m_Path; });
    CTabWnd::PageHooks graph;
    // A null action from the graph means the command is not the graph's, and QueryCommand falls
    // back to the frame's handlers.
    graph.command = [view = m_Graph](int id) { return view->Action(id); };
    AddPage(kPageGraph, QStringLiteral("Graph"), m_Graph, graph);

    m_Data = new CDataTxtView(*m_Doc, m_Tabs);
    AddPage(kPageData, QStringLiteral("Data"), m_Data, TextPageHooks(m_Data));
    m_InfoPage = new CInfoView(*m_Doc, m_Tabs);
    m_InfoPage->OnInitialUpdate();
    AddPage(kPageInfo, QStringLiteral("Info"), m_InfoPage);
    m_Gps = new CGpsTxtView(*m_Doc, m_Tabs);
    AddPage(kPageGps, QStringLiteral("Gps"), m_Gps, TextPageHooks(m_Gps));
    m_Term = new CTerminalView(m_Prompt, m_Tabs);
    AddPage(kPageTerminal, QStringLiteral("Term"), m_Term, TextPageHooks(m_Term));
    // Another command took the terminal's port: the window shows the graph.
    m_Term->SetShowGraphPage([this] { m_Tabs->ActivatePage(0); });
    // The terminal page starts left out. ID_ADD_TERMINAL toggles it through SetTerminalShown.
    m_Term->SetAdded(false);
    m_TerminalShown = false;

    // Switching pages changes which view answers the commands, so the command states are
    // recomputed.
    m_Tabs->SetActivationListener([this](QWidget*) { ScheduleCommandUpdate(); });
    // A view's own commands change state as it works; the frame's buttons follow.
    for (QAction* action : m_Graph->Actions())
        connect(action, &QAction::changed, this, &CMainWindow::ScheduleCommandUpdate);
}

void CMainWindow::InstallFeatures()
{
    for (const FeatureInfo& feature : CFeatureRegistry::Features())
        feature.install(*this);
    // The tab window takes the pages in their order; the frame's own keep theirs among equals.
    std::stable_sort(m_PendingPages.begin(), m_PendingPages.end(),
                     [](const PendingPage& a, const PendingPage& b) { return a.order < b.order; });
    for (PendingPage& page : m_PendingPages)
        m_Tabs->AddPage(page.name, page.view, std::move(page.hooks));
    // The queue is cleared so its moved-from hooks are not reused.
    m_PendingPages.clear();
}

void CMainWindow::AddPage(int order, const QString& name, QWidget* view, CTabWnd::PageHooks hooks)
{
    // The view is reparented now, so the tab window owns it even before InstallFeatures adds it.
    view->setParent(m_Tabs);
    m_PendingPages.push_back({order, name, view, std::move(hooks)});
}

void CMainWindow::AddCommand(Command command)
{
    m_FeatureCommands.push_back(std::move(command));
}

CTabWnd::PageHooks CMainWindow::TextPageHooks(CTxtView* view)
{
    CTabWnd::PageHooks hooks;
    hooks.isHidden = [view] { return view->IsPageHidden(); };
    hooks.shown = [view](bool shown, QWidget*) { view->OnPageShown(shown); };
    // The page's own commands. A text page prints and previews its lines; the frame carries
    // both out on its one printer (RunCommand), so these only say that the page can.
    auto* print = new QAction(view);
    auto* preview = new QAction(view);
    // For print and preview the hook hands back bare, view-owned actions. Their presence is enough
    // for RunCommand to print on the frame's printer, and their own triggers are never used.
    hooks.command = [view, print, preview](int id) -> QAction* {
        if (id == ID_FILE_PRINT)
            return print;
        if (id == ID_FILE_PRINT_PREVIEW)
            return preview;
        // The view refreshes its actions first, so the enabled and checked state read from them is
        // current.
        view->UpdateCommands();
        return view->Action(id);
    };
    // A text page that hides or shows itself tells the tab window, which then asks isHidden again.
    view->SetPageStateListener([this] { m_Tabs->PageStateChanged(); });
    return hooks;
}

void CMainWindow::SetTerminalShown(bool shown)
{
    // The flag and the page's added state change first, so the tab window sees the new state when
    // it re-queries. The page is activated only when it is shown.
    m_TerminalShown = shown;
    m_Term->SetAdded(shown);
    m_Tabs->PageStateChanged();
    if (shown)
        m_Tabs->ActivatePage(m_Tabs->indexOf(m_Term));
}

// ---- commands -------------------------------------------------------------------------------

void CMainWindow::CreateActions()
{
    // The frame's table comes first, then the feature commands. m_Actions keeps the last action
    // made for an id.
    std::vector<CommandInfo> all(Commands().begin(), Commands().end());
    for (const Command& command : m_FeatureCommands)
        all.push_back(command.info);
    for (const CommandInfo& command : all) {
        auto* action = new QAction(QString::fromLatin1(command.text), this);
        const QString prompt = QString::fromLatin1(command.prompt);
        // The prompt "Open an existing file\nOpen" gives the status tip "Open an existing file"
        // and the tool tip "Open". Without a newline, left(-1) returns the whole prompt and the
        // tool tip keeps Qt's default.
        const qsizetype newline = prompt.indexOf(QLatin1Char('\n'));
        action->setStatusTip(prompt.left(newline));
        if (newline >= 0)
            action->setToolTip(prompt.mid(newline + 1));
        QAction* graphAction = m_Graph->Action(command.id);
        // Without being checkable, the action would ignore the setChecked calls in UpdateCommandUi
        // and in the trigger handler.
        action->setCheckable(command.check != CheckRule::None || (graphAction && graphAction->isCheckable()));
        action->setData(command.id);
        auto icon = kIcons.find(command.id);
        if (icon != kIcons.end())
            action->setIcon(QIcon(QStringLiteral(":/tvex/toolbar/%1.svg").arg(QLatin1String(icon->second))));
        for (const Command& feature : m_FeatureCommands)
            if (feature.info.id == command.id && feature.icon)
                action->setIcon(QIcon(QString::fromUtf8(feature.icon)));
        const int id = command.id;
        connect(action, &QAction::triggered, this, [this, id, action] {
            // The action's own check toggle is undone: the handler decides, the update shows it.
            RunCommand(id);
            action->setChecked(QueryCommand(id).checked);
        });
        m_Actions[id] = action;
        addAction(action);
    }
    // The accelerator table: every key, the secondary ones too, sends its command.
    for (const Accelerator& accelerator : Accelerators()) {
        // Each entry gets its own shortcut, so several keys for one command all run it through
        // RunCommand, which first checks that the command is enabled.
        auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(accelerator.key)), this);
        const int id = accelerator.id;
        connect(shortcut, &QShortcut::activated, this, [this, id] { RunCommand(id); });
    }
}

void CMainWindow::RegisterHandlers()
{
    // Application.
    Handle(ID_FILE_NEW, [this] { FileNew(); });
    Handle(ID_FILE_OPEN, [this] { FileOpen(); });
    Handle(ID_FILE_PRINT_SETUP, [this] { PrintSetup(); });
    // This empty handler keeps the placeholder's id registered. QueryCommand answers a default
    // state for ids without a handler.
    Handle(ID_FILE_MRU_FILE1, [] {});  // the entries themselves carry their files
    Handle(ID_APP_EXIT, [this] { close(); });
    Handle(ID_APP_ABOUT, [this] { ShowAbout(); });
    // Record.
    Handle(ID_FILE_SAVE, [this] { FileSave(); });
    Handle(ID_FILE_SAVE_AS, [this] { FileSaveAs(); });
    Handle(ID_EXPORT_RAW, [this] { ExportCommand(true); });
    Handle(ID_EXPORT_INTERPRETED, [this] { ExportCommand(false); });
    Handle(ID_INFO, [this] { ShowInfo(); });
    Handle(ID_SCALE_SETTINGS_DLG, [this] {
        // The dialog is modal and local, and works on the record directly.
        CScaleSettingsDlg dialog(*m_Doc, m_Prompt, this);
        dialog.exec();
    });
    // Frame.
    Handle(ID_VIEW_TOOLBAR, [this] { ToggleBar(m_StandardBar); });
    Handle(ID_ZOOM_TOOLBAR, [this] { ToggleBar(m_ZoomBar); });
    Handle(ID_CURVE_TOOLBAR, [this] { ToggleBar(m_CurveBar); });
    Handle(ID_VIEW_STATUS_BAR, [this] { ToggleBar(statusBar()); });
    // This toggles the terminal page.
    Handle(ID_ADD_TERMINAL, [this] { SetTerminalShown(!m_TerminalShown); });
    Handle(ID_NEXT_PAGE, [this] { m_Tabs->NextPage(); });
    Handle(ID_PREVIOUS_PAGE, [this] { m_Tabs->PreviousPage(); });
}

void CMainWindow::CreateMenus()
{
    // Separators between the groups of each menu.
    static const std::map<int, bool> kSeparatorBefore = {
        {ID_DOWNLOAD, true},      {ID_EXPORT_RAW, true},   {ID_INFO, true},          {ID_FILE_PRINT, true},
        {ID_FILE_MRU_FILE1, true}, {ID_APP_EXIT, true},    {ID_EDIT_CUT, true},      {ID_CLIP_DATA, true},
        {ID_SIMULATE_TELEMETRY, true}, {ID_DRAG_MODE, true}, {ID_SCALE_ACC, true},   {ID_SCALE_SETTINGS_DLG, true},
        {ID_ZOOM_OUT, true},      {ID_VIEW_ALL, true},     {ID_SHOW_ADC0, true},     {ID_GPS_MAP, true},
        {ID_SERIAL_PORT_SETUP, true}, {ID_ADD_TERMINAL, true},
    };
    // The frame's table in menu order; a feature's command follows the one it names, or ends
    // its menu; a menu only features use comes before Help.
    std::map<QString, QMenu*> menus;
    // Menus are made on first use by title. Each one is connected once, at creation, to
    // UpdateCommandUi.
    auto menuFor = [&](const char* title) {
        const QString name = QString::fromLatin1(title);
        auto it = menus.find(name);
        if (it != menus.end())
            return it->second;
        QMenu* made = new QMenu(name, menuBar());
        menus[name] = made;
        // The update handlers run before a menu opens, as the platform does.
        connect(made, &QMenu::aboutToShow, this, &CMainWindow::UpdateCommandUi);
        return made;
    };
    std::vector<QString> order;
    // Feature commands with after == 0 go at the end of the menu they name. They are added when
    // the walk leaves that menu.
    auto addFeatureCommands = [&](const QString& menuName, int after) {
        for (const Command& feature : m_FeatureCommands)
            if (feature.info.menu && feature.after == after && QString::fromLatin1(feature.info.menu) == menuName)
                menuFor(feature.info.menu)->addAction(m_Actions[feature.info.id]);
    };
    QString current;
    for (const CommandInfo& command : Commands()) {
        if (!command.menu)
            continue;
        const QString name = QString::fromLatin1(command.menu);
        QMenu* menu = menuFor(command.menu);
        // A menu ends when the name changes between consecutive table entries, and its trailing
        // feature commands are added then. A separator is added only within a menu, never before
        // its first entry.
        if (name != current) {
            if (!current.isEmpty())
                addFeatureCommands(current, 0);
            order.push_back(name);
            current = name;
        } else if (kSeparatorBefore.count(command.id)) {
            menu->addSeparator();
        }
        menu->addAction(m_Actions[command.id]);
        if (command.id == ID_FILE_MRU_FILE1)
            m_RecentMenu = menu;
        // A feature placed after a command goes into its own menu, which may differ from the menu
        // of the command it follows.
        for (const Command& feature : m_FeatureCommands)
            if (feature.after == command.id && feature.info.menu)
                menuFor(feature.info.menu)->addAction(m_Actions[feature.info.id]);
    }
    addFeatureCommands(current, 0);
    for (const Command& feature : m_FeatureCommands) {
        const QString name = feature.info.menu ? QString::fromLatin1(feature.info.menu) : QString();
        if (!name.isEmpty() && std::find(order.begin(), order.end(), name) == order.end()) {
            // A menu used only by features goes before the last menu: the order File, View, Help
            // plus Tools becomes File, View, Tools, Help. With no menus at all, it is simply
            // appended.
            order.insert(order.end() - (order.empty() ? 0 : 1), name);
            addFeatureCommands(name, 0);
        }
    }
    for (const QString& name : order)
        menuBar()->addMenu(menus[name]);
}

void CMainWindow::CreateToolbars()
{
    auto make = [this](const QString& title, const QString& name, std::span<const int> buttons) {
        auto* bar = new QToolBar(title, this);
        bar->setObjectName(name);
        bar->setIconSize(QSize(16, 16));
        bar->setAllowedAreas(Qt::AllToolBarAreas);
        for (int id : buttons) {
            // An id of 0 in a toolbar list stands for a separator.
            if (id == 0)
                bar->addSeparator();
            else
                bar->addAction(m_Actions[id]);
        }
        return bar;
    };
    m_StandardBar = make(QStringLiteral("Standard"), QStringLiteral("StandardToolbar"), StandardToolbar());
    m_ZoomBar = make(QStringLiteral("Zoom"), QStringLiteral("ZoomToolbar"), ZoomToolbar());
    m_CurveBar = make(QStringLiteral("Curves"), QStringLiteral("CurveToolbar"), CurveToolbar());
    // Standard at the top with the curve toolbar on its row, right of it; zoom at the left.
    addToolBar(Qt::TopToolBarArea, m_StandardBar);
    addToolBar(Qt::TopToolBarArea, m_CurveBar);
    addToolBar(Qt::LeftToolBarArea, m_ZoomBar);
}

QAction* CMainWindow::CommandAction(int id) const
{
    auto it = m_Actions.find(id);
    return it == m_Actions.end() ? nullptr : it->second;
}

QAction* CMainWindow::RouteToView(int id) const
{
    const int active = m_Tabs->ActiveIndex();
    // No active page means no view action, so every command falls to the frame's handlers.
    if (active < 0)
        return nullptr;
    const CTabWnd::PageHooks& hooks = m_Tabs->Hooks(active);
    return hooks.command ? hooks.command(id) : nullptr;
}

CommandContext CMainWindow::Context() const
{
    CommandContext c;
    c.receiving = !m_Doc->IsIdle();
    c.data = m_Doc->HasData();
    c.gpsCount = m_Doc->GetGpsCount();
    c.recentFiles = !m_Recent.isEmpty();
    c.standardBar = !m_StandardBar->isHidden();
    c.zoomBar = !m_ZoomBar->isHidden();
    c.curveBar = !m_CurveBar->isHidden();
    c.statusBar = !statusBar()->isHidden();
    c.terminalShown = m_TerminalShown;
    // Each fact callback is called afresh every time a Context is built, and QueryCommand builds
    // one per query.
    for (const auto& [name, fact] : m_Facts)
        c.facts[name] = fact();
    return c;
}

CommandUi CMainWindow::QueryCommand(int id) const
{
    // Active view first, then the record, the frame and the application: each command has its
    // handler in one of them, registered in m_Handlers for the last three.
    const CommandInfo* command = FindCommandInfo(id);
    if (QAction* viewAction = RouteToView(id)) {
        // A view's action is enabled only if both the view and the table rule allow it. The
        // checked state comes from the view alone.
        const bool rule = !command || EvaluateRule(*command, Context()).enabled;
        return {viewAction->isEnabled() && rule, viewAction->isChecked()};
    }
    // This gives the default CommandUi for unknown ids, for view-only commands whose page is not
    // active, and for ids without a handler.
    if (!command || command->target == CommandTarget::View || !m_Handlers.count(id))
        return {};
    for (const Command& feature : m_FeatureCommands)
        if (feature.info.id == id && feature.rule)
            return feature.rule(Context());
    return EvaluateRule(*command, Context());
}

const CommandInfo* CMainWindow::FindCommandInfo(int id) const
{
    // The frame's table is searched first, so a feature entry reusing a table id is never returned
    // here.
    if (const CommandInfo* command = FindCommand(id))
        return command;
    for (const Command& feature : m_FeatureCommands)
        if (feature.info.id == id)
            return &feature.info;
    return nullptr;
}

void CMainWindow::ForgetPath()
{
    m_Path.clear();
    UpdateTitle();
}

void CMainWindow::Refresh()
{
    UpdateTitle();
    UpdateCommandUi();
}

bool CMainWindow::RunCommand(int id)
{
    // A disabled command does nothing and reports false, whatever calls it.
    if (!QueryCommand(id).enabled)
        return false;
    if (QAction* viewAction = RouteToView(id)) {
        // Print and preview on the graph, on text pages and on pages with a print hook go to the
        // frame's printer instead of the page's action.
        if ((id == ID_FILE_PRINT || id == ID_FILE_PRINT_PREVIEW) && PrintsOnFramePrinter(m_Tabs->ActiveView()))
            PrintActivePage(id == ID_FILE_PRINT_PREVIEW);
        else
            viewAction->trigger();
    } else {
        // The handler exists here, because QueryCommand only enables a command without a view
        // action when m_Handlers has its id.
        m_Handlers[id]();
    }
    // Running a command often changes other commands' states, so one deferred update follows.
    ScheduleCommandUpdate();
    return true;
}

void CMainWindow::UpdateCommandUi()
{
    // The flag is cleared first, so a timer already queued by ScheduleCommandUpdate finds it false
    // and does nothing.
    m_UpdatePending = false;
    for (auto& [id, action] : m_Actions) {
        const CommandUi ui = QueryCommand(id);
        action->setEnabled(ui.enabled);
        action->setChecked(ui.checked);
    }
    UpdateRecentMenu();
}

void CMainWindow::ScheduleCommandUpdate()
{
    // Many changes come in one burst (a zoom changes a dozen view commands); one update follows.
    if (m_UpdatePending)
        return;
    m_UpdatePending = true;
    // When a zoom changes a dozen actions, only the first schedule call starts the timer. A single
    // UpdateCommandUi runs once control returns to the event loop.
    QTimer::singleShot(0, this, [this] {
        if (m_UpdatePending)
            UpdateCommandUi();
    });
}

void CMainWindow::ToggleBar(QWidget* bar)
{
    // This flips the visibility of a toolbar or the status bar.
    bar->setVisible(bar->isHidden());
}

// ---- file commands --------------------------------------------------------------------------

bool CMainWindow::SaveModified()
{
    if (!m_Doc->IsModified())
        return true;
    const std::string name =
        m_Path.empty() ? "Untitled" : QFileInfo(QString::fromStdString(m_Path)).fileName().toStdString();
    const PromptAnswer answer =
        m_Prompt.Message("Save changes to " + name + "?", "TVEX", PromptIcon::Exclamation, PromptButtons::YesNoCancel);
    if (answer == PromptAnswer::Cancel)
        return false;
    // Yes saves. If the Save As dialog is then cancelled, FileSave returns false and the caller
    // stops as if Cancel had been chosen.
    if (answer == PromptAnswer::Yes)
        return FileSave();
    return true;
}

void CMainWindow::FileNew()
{
    if (!SaveModified())
        return;
    m_Doc->SetModifiedFlag(false);
    m_Doc->OnNewDocument();
    m_Path.clear();
    UpdateTitle();
}

void CMainWindow::FileOpen()
{
    const QString path = QFileDialog::getOpenFileName(this, QString(), QString(), QString::fromLatin1(kFilter));
    // The file dialog comes first, so cancelling it never brings up the save prompt.
    if (path.isEmpty() || !SaveModified())
        return;
    OpenFile(path.toStdString());
}

bool CMainWindow::FileSave()
{
    if (m_Path.empty())
        return FileSaveAs();
    return SaveFile(m_Path);
}

bool CMainWindow::FileSaveAs()
{
    QString path = QFileDialog::getSaveFileName(this, QString(), QString::fromStdString(m_Path), QString::fromLatin1(kFilter));
    if (path.isEmpty())
        return false;
    // The name "flight" becomes "flight.tvx", while "flight.dat" is kept as typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".tvx");
    return SaveFile(path.toStdString());
}

bool CMainWindow::OpenFile(const std::string& path)
{
    const CTvexDoc::LoadResult result = m_Doc->OnOpenDocument(path);
    // A failed load clears the path, so the title shows Untitled and the next Save asks for a
    // name.
    m_Path = result == CTvexDoc::LoadResult::Ok ? path : std::string();
    if (result == CTvexDoc::LoadResult::Ok)
        AddRecentFile(path);
    UpdateTitle();
    UpdateCommandUi();
    return result == CTvexDoc::LoadResult::Ok;
}

bool CMainWindow::SaveFile(const std::string& path)
{
    // When the save fails, the modified flag, the path and the recent list stay as they were.
    if (!m_Doc->OnSaveDocument(path))
        return false;
    m_Doc->SetModifiedFlag(false);
    m_Path = path;
    AddRecentFile(path);
    UpdateTitle();
    return true;
}

void CMainWindow::LoadRecentFiles()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(kRecentSection));
    m_Recent.clear();
    // The keys are File1 to FilekRecentFiles. Missing or empty values are skipped, so the
    // remaining entries close up.
    for (int i = 1; i <= kRecentFiles; ++i) {
        const QString file = settings.value(QStringLiteral("File%1").arg(i)).toString();
        if (!file.isEmpty())
            m_Recent.append(file);
    }
    UpdateRecentMenu();
}

void CMainWindow::StoreRecentFiles() const
{
    QSettings settings;
    settings.beginGroup(QLatin1String(kRecentSection));
    for (int i = 1; i <= kRecentFiles; ++i) {
        const QString key = QStringLiteral("File%1").arg(i);
        // Keys beyond the list's length are removed, so shorter lists do not leave stale entries.
        if (i <= m_Recent.size())
            settings.setValue(key, m_Recent[i - 1]);
        else
            settings.remove(key);
    }
}

void CMainWindow::AddRecentFile(const std::string& path)
{
    // Storing the absolute path lets a file opened through different relative paths dedupe to one
    // entry, which then moves to the top.
    const QString file = QFileInfo(QString::fromStdString(path)).absoluteFilePath();
    m_Recent.removeAll(file);
    m_Recent.prepend(file);
    while (m_Recent.size() > kRecentFiles)
        m_Recent.removeLast();
    StoreRecentFiles();
    UpdateRecentMenu();
}

void CMainWindow::UpdateRecentMenu()
{
    if (!m_RecentMenu)
        return;
    // Other actions of the recent-file menu stay. Only entries tagged with the recentEntry
    // property are rebuilt.
    QAction* placeholder = m_Actions[ID_FILE_MRU_FILE1];
    // The entries follow the placeholder, which stands alone (greyed) while the list is empty.
    for (QAction* action : m_RecentMenu->actions())
        if (action->property("recentEntry").toBool()) {
            m_RecentMenu->removeAction(action);
            action->deleteLater();
        }
    // The placeholder is visible only while the list is empty.
    placeholder->setVisible(m_Recent.isEmpty());
    const QList<QAction*> actions = m_RecentMenu->actions();
    const qsizetype at = actions.indexOf(placeholder);
    // Each entry is inserted before the action that followed the placeholder, so the entries keep
    // their order 1..n. With nothing after the placeholder, they go at the end of the menu.
    QAction* before = at + 1 < actions.size() ? actions[at + 1] : nullptr;
    for (qsizetype i = 0; i < m_Recent.size(); ++i) {
        const QString file = m_Recent[i];
        auto* entry = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(QFileInfo(file).fileName()), m_RecentMenu);
        entry->setStatusTip(file);
        entry->setProperty("recentEntry", true);
        // Entries are enabled only while the record is idle. UpdateCommandUi calls this, so they
        // follow the record's state.
        entry->setEnabled(m_Doc->IsIdle());
        connect(entry, &QAction::triggered, this, [this, file] {
            // The current record is offered for saving first. An entry is dropped only when its
            // open fails and the file no longer exists, so an existing file that fails to load
            // stays listed.
            if (SaveModified() && !OpenFile(file.toStdString()) && !QFileInfo::exists(file)) {
                // A file that has gone leaves the list.
                m_Recent.removeAll(file);
                StoreRecentFiles();
                UpdateRecentMenu();
            }
        });
        m_RecentMenu->insertAction(before, entry);
    }
}

// ---- other commands -------------------------------------------------------------------------

void CMainWindow::ShowAbout()
{
    CAboutDlg dialog(m_Prompt, this);
    dialog.exec();
}

void CMainWindow::PrintSetup()
{
    QPageSetupDialog dialog(&m_Printer, this);
    dialog.exec();
}

bool CMainWindow::PrintsOnFramePrinter(QWidget* page) const
{
    // The graph, every text page and any page with a print hook print on the frame's printer.
    if (page == m_Graph || dynamic_cast<CTxtView*>(page) != nullptr)
        return true;
    const int index = m_Tabs->indexOf(page);
    return index >= 0 && m_Tabs->Hooks(index).print != nullptr;
}

bool CMainWindow::PaintActivePage(QPrinter* printer, bool selectionOnly)
{
    QWidget* page = m_Tabs->ActiveView();
    if (page == m_Graph) {
        m_Graph->Print(printer);
        return true;
    }
    // A text page that printed no pages counts as a failure.
    if (auto* text = dynamic_cast<CTxtView*>(page))
        return text->PrintTo(*printer, selectionOnly) > 0;
    // A feature's page that prints on the frame's printer.
    const int index = m_Tabs->indexOf(page);
    if (index >= 0 && m_Tabs->Hooks(index).print) {
        m_Tabs->Hooks(index).print(printer);
        return true;
    }
    return false;
}

void CMainWindow::PrintActivePage(bool preview)
{
    // Every page prints on the printer that Print Setup chose.
    if (preview) {
        QPrintPreviewDialog dialog(&m_Printer, this);
        // The preview repaints the active page each time it asks, always in full.
        connect(&dialog, &QPrintPreviewDialog::paintRequested, this,
                [this](QPrinter* printer) { PaintActivePage(printer, false); });
        dialog.exec();
        return;
    }
    QPrintDialog dialog(&m_Printer, this);
    // A text page offers to print only its selection.
    auto* text = dynamic_cast<CTxtView*>(m_Tabs->ActiveView());
    // Selection printing is offered only by a text page that has a selection.
    if (text && text->HasSelection()) {
        dialog.setOption(QAbstractPrintDialog::PrintSelection);
        dialog.setPrintRange(QAbstractPrintDialog::Selection);
    }
    // The selection is printed only when the user keeps the Selection range.
    if (dialog.exec() == QDialog::Accepted)
        PaintActivePage(&m_Printer, dialog.printRange() == QAbstractPrintDialog::Selection);
}

void CMainWindow::ShowInfo()
{
    m_Prompt.Message(FormatDataInfo(*m_Doc), kDataInfoTitle, PromptIcon::None, PromptButtons::Ok);
}

void CMainWindow::ExportCommand(bool raw)
{
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.setNameFilters({QStringLiteral("Text Files (*.txt)"), QStringLiteral("All Files (*.*)")});
    // A cancelled dialog or no chosen file exports nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    ExportTo(raw, dialog.selectedFiles().first().toStdString());
}

bool CMainWindow::ExportTo(bool raw, const std::string& path)
{
    // The window is repainted now, because the export runs in this call and holds the event loop.
    repaint();
    CWaitCursor wait(m_Prompt);
    // The export callback steps the bar once per call, and m_ExportObserver, when set, sees it
    // after each step.
    CProgressBar progress(this, QStringLiteral("Exporting data"), 40, ExportProgressRange(*m_Doc));
    return ExportText(*m_Doc, raw, path, m_Prompt, [&] {
        progress.StepIt();
        if (m_ExportObserver)
            m_ExportObserver(progress);
    });
}

// ---- frame events ---------------------------------------------------------------------------

bool CMainWindow::OnDeviceChange(unsigned event, unsigned deviceType, std::string_view interfaceName)
{
    // Other events and device types are ignored but still answered with true.
    if ((event != kDeviceArrival && event != kDeviceRemoveComplete) || deviceType != kDeviceTypeInterface)
        return true;
    int vendorId = 0;
    int productId = 0;
    std::string serial;
    // An interface name that cannot be parsed notifies nothing.
    if (ParseUsbInterfaceName(interfaceName, vendorId, productId, serial))
        UsbWatchNotify(vendorId, productId, serial, event == kDeviceArrival ? 1 : 0);
    return true;
}

void CMainWindow::ShowVirtualBoard(int portNumber, const QString& ptyPath)
{
    auto* label = new QLabel(QStringLiteral("Virtual board on COM%1 (%2)").arg(portNumber).arg(ptyPath), statusBar());
    label->setObjectName(QStringLiteral("VirtualBoardLabel"));
    // A permanent widget stays at the right of the status bar, beside the message pane.
    statusBar()->addPermanentWidget(label);
}

void CMainWindow::closeEvent(QCloseEvent* event)
{
    // The record is asked first, so a refused close never brings up the save prompt.
    if (!m_Doc->CanCloseFrame() || !SaveModified()) {
        event->ignore();
        return;
    }
    event->accept();
}

void CMainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    // Only the first URL is checked, and it must be a local file.
    if (data->hasUrls() && !data->urls().isEmpty() && data->urls().first().isLocalFile())
        event->acceptProposedAction();
}

void CMainWindow::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return;
    event->acceptProposedAction();
    activateWindow();
    // A drop while the record is busy is accepted but opens nothing.
    if (m_Doc->IsIdle() && SaveModified())
        OpenFile(urls.first().toLocalFile().toStdString());
}

void CMainWindow::OnUpdate(ITvexView*, int, const CTvexUpdateInfo*)
{
    UpdateTitle();
    // This updates the title and schedules a command update.
    ScheduleCommandUpdate();
}

void CMainWindow::UpdateTitle()
{
    // Only the file name is shown, so "/data/f1.tvx" gives the title "f1.tvx - TVEX".
    const QString name = m_Path.empty() ? QStringLiteral("Untitled") : QFileInfo(QString::fromStdString(m_Path)).fileName();
    setWindowTitle(name + QStringLiteral(" - TVEX"));
}
