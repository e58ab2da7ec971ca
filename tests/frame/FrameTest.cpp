/*
 * Drives a whole main window through its public command interface. It covers enable and check
 * states for each document situation, menu and toolbar layout, page accelerators, closing rules,
 * USB device notices, recent files, dropped files, printing and the terminal page. The fixture
 * points the configuration home at a fresh temporary directory, and WriteFlight saves a small
 * built record for OpenFile to load. Commands run both through their actions and through
 * RunCommand. UpdateCommandUi is called before the actions' enabled or checked flags are read, so
 * they match the current state.
 */
#include "frame/FrameSupport.h"
#include "link/UsbWatch.h"
#include "record/TvexDoc.h"
#include "shell/MainWindow.h"
#include "support/RecordBuilder.h"
#include "support/TempDir.h"
#include "textviews/FakePort.h"
#include "views/DataTxtView.h"
#include "views/TerminalView.h"
#include "views/TvexView.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPrinter>
#include <QMimeData>
#include <QLabel>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QUrl>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <vector>

namespace {
// Each test gets its own temporary directory as the configuration home, and a recording prompt
// that collects the window's messages.
class FrameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }
    // A per-test configuration home keeps stored settings, such as the recent file list, from
    // leaking from one test into the next.
    void SetUp() override { dir.UseAsConfigHome(); }

    // Builds a small record in a separate document with its own prompt, so save messages never
    // reach the fixture's prompt, and saves it under the given name in the temporary directory.
    std::string WriteFlight(const std::string& name = "flight.tvx")
    {
        CRecordingPrompt p;
        CTvexDoc doc(p);
        doc.OnNewDocument();
        // The callback fills four words per point; the third falls by 7 per point, giving 800,
        // 793, 786 and so on, so the data are not flat.
        BuildRecord(doc, 10, 0xC1, true, -2, 3, [](int pt, uint16_t* w) {
            w[0] = 512; w[1] = 500; w[2] = static_cast<uint16_t>(800 - pt * 7); w[3] = 0x10;
        });
        const std::string path = dir.File(name);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
        // returning void; a failed save still returns the path.
        EXPECT_TRUE(doc.OnSaveDocument(path));
        return path;
    }

    CTempDir dir;
    CRecordingPrompt prompt;
};

// Lists a toolbar's command ids in order, with 0 for each separator, so a whole layout compares
// against one vector.
std::vector<int> ToolbarIds(QToolBar* bar)
{
    std::vector<int> ids;
    for (QAction* a : bar->actions())
        ids.push_back(a->isSeparator() ? 0 : a->data().toInt());
    return ids;
}

// Counters bumped by CountNotice: a non-zero first argument counts an arrival, zero counts a
// removal.
int arrivals = 0;
int removals = 0;
void CountNotice(int arrived, void*)
{
    ++(arrived ? arrivals : removals);
}
} // namespace

TEST_F(FrameTest, EnableRulesFollowTheRecordTheReceptionAndTheActivePage)
{
    // These are the five document situations, one per column of the table; Cases is their count
    // and sizes each row.
    enum Case { Empty, Data, Receiving, GpsOnly, TextPage, Cases };
    struct Row {
        int id;
        bool enabled[Cases];
    };
    // A feature's command follows its rule once the feature is installed (Receive and Upgrade
    // firmware: not while receiving).
    const Row rows[] = {
        //                              Empty  Data   Recv   Gps    Text page
        {ID_FILE_NEW,                  {true,  true,  false, true,  true}},
        {ID_FILE_OPEN,                 {true,  true,  false, true,  true}},
        {ID_FILE_SAVE,                 {true,  true,  false, true,  true}},
        {ID_FILE_SAVE_AS,              {true,  true,  false, true,  true}},
        {ID_DOWNLOAD,                  {true,  true,  false, true,  true}},
        {ID_RECEIVE,                   {true,  true,  false, true,  true}},
        {ID_EXPORT_RAW,                {false, true,  false, false, true}},
        {ID_EXPORT_INTERPRETED,        {false, true,  false, false, true}},
        {ID_EXPORT_PICTURE,            {true,  true,  true,  true,  false}},
        {ID_EXPORT_GPS,                {false, false, false, true,  false}},
        {ID_INFO,                      {false, true,  true,  true,  true}},
        {ID_FILE_PRINT,                {true,  true,  false, true,  true}},  // a text page prints its lines
        {ID_FILE_PRINT_PREVIEW,        {true,  true,  true,  true,  true}},   // a text page previews its lines
        {ID_FILE_PRINT_SETUP,          {true,  true,  true,  true,  true}},
        {ID_EDIT_UNDO,                 {false, false, false, false, false}},
        {ID_EDIT_CUT,                  {false, false, false, false, false}},
        {ID_EDIT_SELECT_ALL,           {false, false, false, false, false}},
        {ID_CLIP_DATA,                 {false, true,  false, false, true}},
        {ID_CLIP_GPS,                  {false, false, false, true,  false}},
        {ID_SCALE_SETTINGS_DLG,        {true,  true,  true,  true,  true}},
        {ID_ZOOM_IN,                   {false, true,  true,  false, false}},
        {ID_VIEW_ALL,                  {false, true,  true,  false, false}},
        {ID_DRAG_MODE,                 {true,  true,  true,  true,  false}},
        {ID_GRAPH_COLORS,              {true,  true,  true,  true,  false}},
        {ID_CONFIGURE,                 {true,  true,  false, true,  true}},
        {ID_CALIBRATION_VALUES,        {true,  true,  false, true,  true}},
        {ID_SERIAL_PORT_SETUP,         {true,  true,  true,  true,  true}},
        {ID_UPGRADE_FIRMWARE,          {true,  true,  false, true,  true}},
        {ID_SELECT_GPS_MAP,            {false, false, false, true,  false}},  // the 3D page with GPS points
        {ID_VIEW_TOOLBAR,              {true,  true,  true,  true,  true}},
        {ID_APP_ABOUT,                 {true,  true,  true,  true,  true}},
        {ID_NEXT_PAGE,                 {true,  true,  true,  true,  true}},
    };
    // One file written up front serves every case that opens a record.
    const std::string flight = WriteFlight();
    int receiveWindow = 0;
    for (int c = 0; c < Cases; ++c) {
        // A fresh window for each case keeps the active page and the receive state from carrying
        // into the next column.
        CMainWindow window(prompt);
        CTvexDoc& doc = window.Document();
        // Empty and GpsOnly start without an opened file; every other case loads the flight.
        if (c != Empty && c != GpsOnly) {
            ASSERT_TRUE(window.OpenFile(flight));
        }
        // GpsOnly holds one zeroed GPS point and no flight data, which is why the GPS export, GPS
        // clip and map commands are enabled only in that column.
        if (c == GpsOnly) {
            GpsPoint point{};
            ASSERT_TRUE(doc.AllocateGpsPoints(1));
            doc.SetGpsPoint(0, point);
        }
        // A non-null receive window marks the document as receiving; the int itself is never read
        // here.
        if (c == Receiving)
            doc.SetReceiveWindow(&receiveWindow);
        // One step forward from the graph page lands on a text page, where the picture, zoom and
        // graph-colour commands are disabled.
        if (c == TextPage)
            window.Tabs()->NextPage();
        // Refreshing first makes each action's enabled flag match this case, so it can be compared
        // with QueryCommand.
        window.UpdateCommandUi();
        for (const Row& row : rows) {
            QAction* action = window.CommandAction(row.id);
            ASSERT_NE(action, nullptr) << row.id;
            EXPECT_EQ(action->isEnabled(), row.enabled[c]) << "command " << row.id << " case " << c;
            EXPECT_EQ(window.QueryCommand(row.id).enabled, row.enabled[c]) << "command " << row.id << " case " << c;
        }
        // A disabled command does nothing when sent anyway (an accelerator, a stale button).
        if (c == Receiving) {
            EXPECT_FALSE(window.RunCommand(ID_DOWNLOAD));
        }
        doc.SetReceiveWindow(nullptr);
    }
}

TEST_F(FrameTest, MenusToolbarsAndAccelerators)
{
    CMainWindow window(prompt);
    std::vector<QString> menus;
    for (QAction* a : window.menuBar()->actions())
        menus.push_back(a->text());
    // Menu titles keep their ampersand mnemonics, so the comparison is on the raw text.
    EXPECT_EQ(menus, (std::vector<QString>{"&File", "&Edit", "&View", "&Zoom", "&Show", "&Tools", "&Help"}));
    QMenu* file = window.menuBar()->actions().front()->menu();
    ASSERT_NE(file, nullptr);
    // The first File item carries its shortcut after a tab in its text.
    EXPECT_EQ(file->actions().front()->text(), "&New\tCtrl+N");
    EXPECT_EQ(window.CommandAction(ID_EXPORT_INTERPRETED)->text(), "E&xport interpreted data...");
    EXPECT_EQ(window.CommandAction(ID_GPS_SATELLITE_VIEW)->statusTip(), "Check GPS reception");
    EXPECT_EQ(window.CommandAction(ID_APP_ABOUT)->text(), "&About TVEX...");

    // The toolbar layouts are pinned as raw command ids in order, with 0 marking a separator.
    EXPECT_EQ(ToolbarIds(window.StandardBar()),
              (std::vector<int>{32779, 32786, 57601, 57603, 57607, 32775, 32785, 57664, 0, 32812, 32831, 32819}));
    EXPECT_EQ(ToolbarIds(window.ZoomBar()),
              (std::vector<int>{32829, 32833, 32828, 32832, 32830, 32834, 32826, 0, 32822, 32820, 32823, 32821}));
    EXPECT_EQ(ToolbarIds(window.CurveBar()),
              (std::vector<int>{32801, 32792, 32800, 32802, 32793, 32794, 32795, 32796, 32797, 32798}));
    // The standard and curve bars dock at the top; the zoom bar docks on the left.
    EXPECT_EQ(window.toolBarArea(window.StandardBar()), Qt::TopToolBarArea);
    EXPECT_EQ(window.toolBarArea(window.CurveBar()), Qt::TopToolBarArea);
    EXPECT_EQ(window.toolBarArea(window.ZoomBar()), Qt::LeftToolBarArea);
    // Every non-separator button on the standard bar must have an icon that renders at 16 by 16.
    for (QAction* a : window.StandardBar()->actions()) {
        if (!a->isSeparator()) {
            EXPECT_FALSE(a->icon().pixmap(16, 16).isNull()) << a->text().toStdString();
        }
    }

    // F6 and Shift+F6 through the accelerator table.
    window.show();
    // Key clicks reach the accelerators only once the window is active, hence the wait.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(window.Tabs()->ActiveIndex(), 0);
    QTest::keyClick(&window, Qt::Key_F6);
    // F6 steps forward through the visible pages and wraps from index 2 back to 0; Shift+F6 goes
    // the other way, from 0 to 2.
    EXPECT_EQ(window.Tabs()->ActiveIndex(), 1);
    QTest::keyClick(&window, Qt::Key_F6);
    EXPECT_EQ(window.Tabs()->ActiveIndex(), 2); // "Info"
    QTest::keyClick(&window, Qt::Key_F6);  // the hidden pages after "Info" are skipped
    EXPECT_EQ(window.Tabs()->ActiveIndex(), 0);
    QTest::keyClick(&window, Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_EQ(window.Tabs()->ActiveIndex(), 2);
}

TEST_F(FrameTest, ToolbarAndStatusBarToggles)
{
    CMainWindow window(prompt);
    window.show();
    // Each toggle starts checked, and two triggers must uncheck it and then check it again, with a
    // refresh after each trigger before the mark is read.
    for (int id : {ID_VIEW_TOOLBAR, ID_ZOOM_TOOLBAR, ID_CURVE_TOOLBAR, ID_VIEW_STATUS_BAR}) {
        QAction* action = window.CommandAction(id);
        window.UpdateCommandUi();
        EXPECT_TRUE(action->isChecked()) << id;
        action->trigger();
        window.UpdateCommandUi();
        EXPECT_FALSE(action->isChecked()) << id;
        action->trigger();
        window.UpdateCommandUi();
        EXPECT_TRUE(action->isChecked()) << id;
    }
    // After the loop every bar is shown again; one more trigger hides only the zoom bar and leaves
    // the standard bar alone.
    window.CommandAction(ID_ZOOM_TOOLBAR)->trigger();
    EXPECT_TRUE(window.ZoomBar()->isHidden());
    EXPECT_FALSE(window.StandardBar()->isHidden());
}

TEST_F(FrameTest, ClosingIsRefusedDuringReceptionOtherwiseTheSavePromptDecides)
{
    CMainWindow window(prompt);
    window.show();
    int receiveWindow = 0;
    // While a receive window is set, close() is refused with an exclamation message, whatever the
    // document's modified state.
    window.Document().SetReceiveWindow(&receiveWindow);
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    ASSERT_EQ(prompt.Messages().size(), 1u);
    EXPECT_EQ(prompt.Messages()[0].title, "Receive in progress!");
    EXPECT_EQ(prompt.Messages()[0].text, "Before closing the application, first stop the receive operation.");
    EXPECT_EQ(prompt.Messages()[0].icon, PromptIcon::Exclamation);
    window.Document().SetReceiveWindow(nullptr);

    prompt.Clear();
    // With the document modified, the save question decides: Cancel keeps the window, No lets it
    // close.
    window.Document().SetModifiedFlag(true);
    prompt.Answer(PromptAnswer::Cancel);
    EXPECT_FALSE(window.close());
    ASSERT_EQ(prompt.Messages().size(), 1u);
    // An unsaved document is named Untitled in the question.
    EXPECT_EQ(prompt.Messages()[0].text, "Save changes to Untitled?");
    EXPECT_EQ(prompt.Messages()[0].buttons, PromptButtons::YesNoCancel);
    prompt.Answer(PromptAnswer::No);
    EXPECT_TRUE(window.close());
}

TEST_F(FrameTest, DeviceInterfaceNoticesReachTheUsbWatchTable)
{
    CMainWindow window(prompt);
    // The watch table is global, so it is cleared before and after the test and the counters are
    // reset, keeping other registrations out.
    UsbWatchClear();
    arrivals = removals = 0;
    // Registers vendor, product and serial number with CountNotice; the test needs a positive
    // return before it goes on.
    ASSERT_GT(UsbWatchRegister(0x0403, 0x6001, "FT1234AB", &CountNotice, nullptr), 0);
    // The interface name carries the vendor and product ids and the serial number between '#'
    // separators, followed by a braced suffix.
    const std::string name = "\\\\?\\USB#VID_0403&PID_6001#FT1234AB#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
    // An interface arrival is answered true, and the matching serial number reaches CountNotice
    // once.
    EXPECT_TRUE(window.OnDeviceChange(CMainWindow::kDeviceArrival, CMainWindow::kDeviceTypeInterface, name));
    EXPECT_EQ(arrivals, 1);
    // A completed removal of the same name reaches the same entry and is counted as a removal.
    window.OnDeviceChange(CMainWindow::kDeviceRemoveComplete, CMainWindow::kDeviceTypeInterface, name);
    EXPECT_EQ(removals, 1);
    // A volume (2) or a port (3), another event (query remove 0x8001), a name whose first "#"
    // stands fewer than 19 characters before its end: ignored, and still answered.
    EXPECT_TRUE(window.OnDeviceChange(CMainWindow::kDeviceArrival, 2, name));
    window.OnDeviceChange(CMainWindow::kDeviceArrival, 3, name);
    window.OnDeviceChange(0x8001, CMainWindow::kDeviceTypeInterface, name);
    window.OnDeviceChange(CMainWindow::kDeviceArrival, CMainWindow::kDeviceTypeInterface, "\\\\?\\USB#VID_0403&PID_6001");
    window.OnDeviceChange(CMainWindow::kDeviceArrival, CMainWindow::kDeviceTypeInterface, "\\\\?\\USB#VID_0403&PID_6001#FT12#");
    // Neither counter moved, so each of these notices stopped before reaching the table.
    EXPECT_EQ(arrivals, 1);
    EXPECT_EQ(removals, 1);
    // Another serial number is another board.
    window.OnDeviceChange(CMainWindow::kDeviceArrival, CMainWindow::kDeviceTypeInterface,
                          "\\\\?\\usb#vid_0403&pid_6001#FT9999ZZ#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
    EXPECT_EQ(arrivals, 1);
    UsbWatchClear();
}

TEST_F(FrameTest, AnOpenedFileFillsTheGraphPageAndTheRecentList)
{
    // An empty window's graph, grabbed at the same size, is the reference that proves the loaded
    // record drew something.
    CMainWindow empty(prompt);
    empty.resize(800, 500);
    empty.show();
    const QImage blank = empty.GraphView()->grab().toImage();

    CMainWindow window(prompt);
    window.resize(800, 500);
    window.show();
    const std::string first = WriteFlight("first.tvx");
    const std::string second = WriteFlight("second.tvx");
    // Opening two files puts the later one in the title and first in the recent list.
    ASSERT_TRUE(window.OpenFile(first));
    ASSERT_TRUE(window.OpenFile(second));
    EXPECT_EQ(window.windowTitle(), "second.tvx - TVEX");
    EXPECT_NE(window.GraphView()->grab().toImage(), blank);
    EXPECT_TRUE(window.GraphView()->Action(ID_ZOOM_IN)->isEnabled());

    EXPECT_EQ(window.RecentFiles(), (QStringList{QString::fromStdString(second), QString::fromStdString(first)}));
    QSettings settings;
    // The list is written to settings at once, with File1 holding the newest entry.
    EXPECT_EQ(settings.value("Recent File List/File1").toString().toStdString(), second);
    // After six opens in all, the list holds four entries, newest first.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(window.OpenFile(WriteFlight("more" + std::to_string(i) + ".tvx")));
    EXPECT_EQ(window.RecentFiles().size(), 4);
    // A second window (the next start) reads the list back.
    CMainWindow next(prompt);
    EXPECT_EQ(next.RecentFiles(), window.RecentFiles());
    // The entries stand in the File menu in place of the greyed "Recent File".
    QMenu* file = next.menuBar()->actions().front()->menu();
    QStringList entries;
    for (QAction* a : file->actions()) {
        // Recent entries are told apart from ordinary items by a boolean recentEntry property on
        // their actions.
        if (a->property("recentEntry").toBool())
            entries.append(a->text());
    }
    ASSERT_EQ(entries.size(), 4);
    // Entries are numbered from 1 with a mnemonic and show only the file name; more3 was opened
    // last.
    EXPECT_EQ(entries.front(), "&1 more3.tvx");
    EXPECT_FALSE(next.CommandAction(ID_FILE_MRU_FILE1)->isVisible());
    // With the settings group removed, a new window starts with no entries and a disabled
    // placeholder.
    QSettings().remove("Recent File List");
    CMainWindow fresh(prompt);
    EXPECT_TRUE(fresh.RecentFiles().isEmpty());
    EXPECT_FALSE(fresh.CommandAction(ID_FILE_MRU_FILE1)->isEnabled());
    // None of the opens raised a message.
    EXPECT_TRUE(prompt.Texts().empty());
}

TEST_F(FrameTest, ADroppedFileOpens)
{
    CMainWindow window(prompt);
    window.show();
    const std::string path = WriteFlight();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    // The platform sends the drop to the widget that accepted the drag's entry.
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    // The dropped URL's local path is opened as the document's file, and it loads data.
    EXPECT_EQ(window.FilePath(), path);
    EXPECT_TRUE(window.Document().HasData());
}

TEST_F(FrameTest, VirtualBoardRunIsShownInTheStatusBar)
{
    CMainWindow window(prompt);
    // The label puts COM before the number and the device path in brackets, so 7 and /dev/pts/9
    // give the text checked below.
    window.ShowVirtualBoard(7, "/dev/pts/9");
    auto* label = window.statusBar()->findChild<QLabel*>("VirtualBoardLabel");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Virtual board on COM7 (/dev/pts/9)");
}

TEST_F(FrameTest, TheTerminalPageComesAndGoesWithItsCommand)
{
    CMainWindow window(prompt);
    // The terminal page is in the tabs from the start; the command activates it, a second run
    // moves away from it, and the check mark follows.
    const int term = window.Tabs()->indexOf(window.TerminalPage());
    ASSERT_GT(term, 0);
    EXPECT_FALSE(window.CommandAction(ID_ADD_TERMINAL)->isChecked());
    EXPECT_TRUE(window.RunCommand(ID_ADD_TERMINAL));
    EXPECT_EQ(window.Tabs()->ActiveIndex(), term);
    window.UpdateCommandUi();
    EXPECT_TRUE(window.CommandAction(ID_ADD_TERMINAL)->isChecked());
    EXPECT_TRUE(window.RunCommand(ID_ADD_TERMINAL));
    EXPECT_NE(window.Tabs()->ActiveIndex(), term);
    window.UpdateCommandUi();
    EXPECT_FALSE(window.CommandAction(ID_ADD_TERMINAL)->isChecked());
}

// The edit keys reach the active page through the frame's accelerators: a page's own
// shortcut for the same key would make both ambiguous, and neither would run.
TEST_F(FrameTest, EditKeysReachTheActivePage)
{
    CMainWindow window(prompt);
    window.resize(800, 500);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(window.OpenFile(WriteFlight()));
    // One page forward from the graph is the data text page, as the index check confirms.
    ASSERT_TRUE(window.RunCommand(ID_NEXT_PAGE));
    CDataTxtView* data = window.DataPage();
    ASSERT_EQ(window.Tabs()->ActiveIndex(), window.Tabs()->indexOf(data));
    data->setFocus();
    // Selecting between two positions gives text to copy; the test only needs it to be non-empty.
    data->SetSelection({0, 0}, {1, 0});
    const std::string selected = data->SelectedText();
    ASSERT_FALSE(selected.empty());
    // Both Ctrl+C and Ctrl+Insert must copy; the clipboard is cleared first, so text left from the
    // previous key cannot pass the check.
    for (const QKeyCombination key : {Qt::CTRL | Qt::Key_C, Qt::CTRL | Qt::Key_Insert}) {
        QGuiApplication::clipboard()->clear();
        window.UpdateCommandUi();
        QTest::keyClick(data->viewport(), key.key(), key.keyboardModifiers());
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), selected) << key.key();
    }

    // The terminal sends the clipboard on Ctrl+V and Shift+Ins.
    CTerminalView* term = window.TerminalPage();
    CFakePort* port = nullptr;
    // The factory hands the terminal a fake port and keeps a raw pointer to it, while the terminal
    // owns the port through the unique pointer.
    term->SetPortFactory([&](bool, ReleaseCallback, void*) {
        auto made = std::make_unique<CFakePort>(prompt);
        port = made.get();
        return made;
    });
    ASSERT_TRUE(window.RunCommand(ID_ADD_TERMINAL));
    // If showing the terminal page did not open a port, the terminal is started directly so that
    // one exists.
    if (!port)
        term->StartTerminal(true);
    ASSERT_NE(port, nullptr);
    term->setFocus();
    QGuiApplication::clipboard()->setText(QStringLiteral("v\r"));
    for (const QKeyCombination key : {Qt::CTRL | Qt::Key_V, Qt::SHIFT | Qt::Key_Insert}) {
        window.UpdateCommandUi();
        QTest::keyClick(term->viewport(), key.key(), key.keyboardModifiers());
    }
    // Each paste sends the clipboard's two characters, so the two keys yield four bytes in order.
    EXPECT_EQ(port->WaitWritten(4), "v\rv\r");
    // Running the command again switches the terminal page off before the window is destroyed.
    window.RunCommand(ID_ADD_TERMINAL);
}

TEST_F(FrameTest, EveryPageThatPrintsPreviewsAndPrintsOnTheFramesPrinter)
{
    CMainWindow window(prompt);
    ASSERT_TRUE(window.OpenFile(WriteFlight()));
    ASSERT_TRUE(window.RunCommand(ID_ADD_TERMINAL));
    // The graph, data and terminal pages are activated in turn, and each must be able to both
    // preview and print.
    for (QWidget* page : {static_cast<QWidget*>(window.GraphView()), static_cast<QWidget*>(window.DataPage()),
                          static_cast<QWidget*>(window.TerminalPage())}) {
        window.Tabs()->ActivateView(page);
        ASSERT_EQ(window.ActiveView(), page);
        window.UpdateCommandUi();
        EXPECT_TRUE(window.CommandAction(ID_FILE_PRINT_PREVIEW)->isEnabled()) << page->metaObject()->className();
        EXPECT_TRUE(window.CommandAction(ID_FILE_PRINT)->isEnabled()) << page->metaObject()->className();
        // What the preview and the print dialog hand to the printer: the page itself.
        const std::string pdf = dir.File("page.pdf");
        // Output goes to a PDF file, so no physical printer is needed; the file is removed first,
        // so its size proves this page wrote it.
        std::filesystem::remove(pdf);
        window.Printer().setOutputFormat(QPrinter::PdfFormat);
        window.Printer().setOutputFileName(QString::fromStdString(pdf));
        EXPECT_TRUE(window.PaintActivePage(&window.Printer(), false)) << page->metaObject()->className();
        // More than 500 bytes is taken as evidence that the page painted content, not just an
        // empty document.
        EXPECT_GT(std::filesystem::file_size(pdf), 500u) << page->metaObject()->className();
    }
}

TEST_F(FrameTest, TheGraphCursorFollowsTheRecordAtOnce)
{
    CMainWindow window(prompt);
    CTvexView* graph = window.GraphView();
    EXPECT_EQ(graph->CursorId(), 0);  // nothing to drag yet
    ASSERT_TRUE(window.OpenFile(WriteFlight()));
    // Opening a record switches the graph to the drag cursor and sets it on the widget at once.
    EXPECT_EQ(graph->CursorId(), CTvexView::CURSOR_DRAG);
    EXPECT_TRUE(graph->testAttribute(Qt::WA_SetCursor));
    // A new empty document clears both the cursor id and the widget's own cursor.
    ASSERT_TRUE(window.RunCommand(ID_FILE_NEW));
    EXPECT_FALSE(window.Document().HasData());
    EXPECT_EQ(graph->CursorId(), 0);
    EXPECT_FALSE(graph->testAttribute(Qt::WA_SetCursor));
}

TEST_F(FrameTest, TheScaleItemsKeepTheirCheckMarkWhenDisabled)
{
    // The two arrays run in parallel: each scale command belongs to the family at the same index.
    const int scales[] = {ID_SCALE_ACC, ID_SCALE_ALTITUDE, ID_SCALE_ADC, ID_SCALE_VELOCITY};
    const int families[] = {FAMILY_ACC, FAMILY_ALT, FAMILY_ADC, FAMILY_VELOCITY};
    CMainWindow window(prompt);
    ASSERT_TRUE(window.OpenFile(WriteFlight()));
    // A record without data: every item disabled, the one whose family the grid follows checked.
    ASSERT_TRUE(window.RunCommand(ID_SCALE_ALTITUDE));
    ASSERT_TRUE(window.RunCommand(ID_FILE_NEW));
    window.UpdateCommandUi();
    const int family = window.GraphView()->State().yScaleFamily;
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(window.CommandAction(scales[i])->isEnabled()) << scales[i];
        EXPECT_EQ(window.CommandAction(scales[i])->isChecked(), families[i] == family) << scales[i];
        EXPECT_EQ(window.QueryCommand(scales[i]).checked, families[i] == family) << scales[i];
    }
    // The family stays within 0 to 3.
    EXPECT_GE(family, 0);
    EXPECT_LT(family, 4);
}
