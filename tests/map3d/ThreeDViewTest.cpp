// The 3D page in the real frame and on its own, under Qt's offscreen platform.

#include "map3d/MapTestSupport.h"
#include "map3d/ThreeDView.h"
#include "record/Prompt.h"
#include "record/TvexDoc.h"
#include "shell/CommandIds.h"
#include "shell/MainWindow.h"
#include "support/QtApp.h"
#include "support/TempDir.h"
#include "views/ExportImageDlg.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProgressBar>
#include <QStatusBar>

#include <algorithm>
#include <functional>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace {
class ThreeDViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestApplication(); }
    void SetUp() override { dir.UseAsConfigHome(); }

    // A small flight near latitude 52, and a map with its calibration around it.
    static void AddTrack(CTvexDoc& doc)
    {
        doc.AllocateGpsPoints(40);
        for (int i = 0; i < 40; ++i) {
            GpsPoint p;
            p.Latitude = 52.0 + i * 0.00005;
            p.Longitude = 5.0 + i * 0.00008;
            p.Altitude = 30 + (i < 20 ? i * 20 : (40 - i) * 20);
            p.Gpio = i < 3 ? 0 : i < 10 ? 1 : i < 20 ? 2 : 3;
            doc.SetGpsPoint(i, p);
        }
    }
    std::string WriteMap()
    {
        std::filesystem::copy_file(MapFixture("photo-24.bmp"), dir.File("field.bmp"));
        std::ofstream(dir.File("field.mcf")) << "[REFERENCE]\n1 = 0, 0, 4.999, 52.003\n2 = 61, 0, 5.004, 52.003\n"
                                                "3 = 0, 47, 4.999, 51.999\n";
        return dir.File("field.bmp");
    }
    // Shows the view at 500 x 350 with the map of WriteMap selected; true when it is shown.
    bool ShowWithMap(C3dView& view)
    {
        view.resize(500, 350);
        view.show();
        const std::string map = WriteMap();
        view.SetChooseFile([map] { return map; });
        view.SelectMap();
        return view.IsMapShown();
    }
    // Processes events until done() or a generous deadline.
    template <typename Done>
    static bool WaitFor(Done done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }
    static void Key(QWidget& w, int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &press);
    }
    static void Drag(QWidget& w, QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        for (auto [type, at] : {std::pair{QEvent::MouseButtonPress, from}, std::pair{QEvent::MouseMove, to},
                                std::pair{QEvent::MouseButtonRelease, to}}) {
            const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
            QMouseEvent e(type, QPointF(at), w.mapToGlobal(QPointF(at)), Qt::LeftButton, held, mods);
            QCoreApplication::sendEvent(&w, &e);
        }
    }

    CTempDir dir;
    CRecordingPrompt prompt;
};

TEST_F(ThreeDViewTest, PageAndMapCommandsFollowTheRecordAndTheMap)
{
    CMainWindow window(prompt);
    CTabWnd* tabs = window.Tabs();
    auto* view = dynamic_cast<C3dView*>(tabs->FindPage("3D"));
    ASSERT_NE(view, nullptr);
    const int page = tabs->indexOf(view);
    EXPECT_TRUE(tabs->IsPageHidden(page)); // no GPS points
    window.UpdateCommandUi();
    EXPECT_FALSE(window.QueryCommand(ID_SELECT_GPS_MAP).enabled);

    AddTrack(window.Document());
    window.UpdateCommandUi();
    EXPECT_FALSE(tabs->IsPageHidden(page));
    EXPECT_TRUE(window.QueryCommand(ID_SELECT_GPS_MAP).enabled);
    EXPECT_FALSE(window.QueryCommand(ID_GPS_MAP).enabled); // no map yet
    EXPECT_FALSE(window.QueryCommand(ID_GPS_GRID).enabled);

    // A failed selection says why and leaves no map.
    view->SetChooseFile([this] { return dir.File("nothing.jpg"); });
    EXPECT_TRUE(window.RunCommand(ID_SELECT_GPS_MAP));
    ASSERT_EQ(prompt.Messages().size(), 1u);
    EXPECT_EQ(prompt.Messages()[0].text, "Could not open map calibration file " + dir.File("nothing.mcf"));
    EXPECT_EQ(prompt.Messages()[0].title, "Error");
    EXPECT_EQ(prompt.Messages()[0].icon, PromptIcon::Stop);

    const std::string map = WriteMap();
    view->SetChooseFile([map] { return map; });
    EXPECT_TRUE(window.RunCommand(ID_SELECT_GPS_MAP));
    EXPECT_EQ(prompt.Messages().size(), 1u);
    EXPECT_TRUE(window.QueryCommand(ID_GPS_MAP).enabled);
    EXPECT_TRUE(window.QueryCommand(ID_GPS_MAP).checked);
    EXPECT_TRUE(window.QueryCommand(ID_GPS_GRID).enabled);
    EXPECT_FALSE(window.QueryCommand(ID_GPS_GRID).checked);
    EXPECT_TRUE(window.RunCommand(ID_GPS_GRID));
    EXPECT_TRUE(window.QueryCommand(ID_GPS_GRID).checked);
    EXPECT_TRUE(window.RunCommand(ID_GPS_MAP)); // hides the map
    EXPECT_FALSE(window.QueryCommand(ID_GPS_MAP).checked);
    EXPECT_FALSE(window.QueryCommand(ID_GPS_GRID).enabled);

    // A failed calibration keeps the loaded map; a failed picture removes it.
    std::ofstream(dir.File("bad.mcf")) << "[REFERENCE]\n1 = 0, 0, 4.999, 52.003\n";
    std::ofstream(dir.File("bad.gif")) << "GIF";
    std::string error;
    EXPECT_FALSE(view->LoadMap(dir.File("bad.gif"), error));
    EXPECT_EQ(error, "definition of reference point 2 not found in map calibration file");
    EXPECT_TRUE(view->HasMap());
    std::ofstream(dir.File("bad.mcf")) << "[REFERENCE]\n1 = 0, 0, 4.999, 52.003\n2 = 61, 0, 5.004, 52.003\n"
                                          "3 = 0, 47, 4.999, 51.999\n";
    EXPECT_FALSE(view->LoadMap(dir.File("bad.gif"), error));
    EXPECT_EQ(error, "Error reading " + dir.File("bad.gif"));
    EXPECT_FALSE(view->HasMap());
}

TEST_F(ThreeDViewTest, KeysZoomTurnRaiseAndPanWithinTheirLimits)
{
    CTvexDoc doc(prompt);
    AddTrack(doc);
    C3dView view(doc, prompt);
    view.resize(600, 400);
    view.show();
    const double eye = view.State().EyeHeight;
    for (int i = 0; i < 40; ++i)
        Key(view, Qt::Key_PageUp);
    EXPECT_DOUBLE_EQ(view.State().Zoom, 5.0);
    EXPECT_FALSE(view.Action(ID_ZOOM_IN)->isEnabled());
    for (int i = 0; i < 60; ++i)
        Key(view, Qt::Key_PageDown);
    EXPECT_DOUBLE_EQ(view.State().Zoom, 0.1);
    Key(view, Qt::Key_Home);
    EXPECT_DOUBLE_EQ(view.State().Zoom, 1.0);

    Key(view, Qt::Key_Left); // rotate mode: turn by 5 degrees
    EXPECT_NEAR(view.State().Rotation, 0.08726646259972222, 1e-12);
    Key(view, Qt::Key_Right);
    Key(view, Qt::Key_Right);
    EXPECT_NEAR(view.State().Rotation, 6.28318530718 - 0.08726646259972222, 1e-9);
    Key(view, Qt::Key_Up);
    EXPECT_EQ(view.State().EyeHeight, static_cast<int>(eye) + 10);

    view.Action(ID_DRAG_MODE)->trigger();
    const double panX = view.State().PanX, panY = view.State().PanY;
    Key(view, Qt::Key_Right);
    Key(view, Qt::Key_Up);
    EXPECT_NEAR(view.State().PanX, panX + 0.01, 1e-12);
    EXPECT_NEAR(view.State().PanY, panY - 0.01, 1e-12);
    EXPECT_TRUE(view.Action(ID_DRAG_MODE)->isChecked());
    EXPECT_FALSE(view.Action(ID_ROTATE_MODE)->isChecked());
}

TEST_F(ThreeDViewTest, AZoomRectangleAnimatesBetweenItAndTheWindowThenZooms)
{
    CTvexDoc doc(prompt);
    AddTrack(doc);
    C3dView view(doc, prompt);
    view.SetAnimationDelay(0);
    view.resize(600, 400);
    view.show();
    view.Action(ID_ZOOM_MODE)->trigger();

    // A movement of 300 x 200 keeps the window's proportions: the band is 300 x 200 pixels.
    Drag(view, {150, 100}, {450, 300});
    ASSERT_EQ(view.LastAnimation().size(), 24u);
    EXPECT_EQ(view.LastAnimation().front(), QRect(144, 96, 312, 208)); // one step out
    EXPECT_EQ(view.LastAnimation().back(), QRect(0, 0, 600, 400));    // the window
    EXPECT_DOUBLE_EQ(view.State().Zoom, 600.0 / 300);

    // Control turns zoom mode into unzoom: the frame runs from the window in to the band.
    Key(view, Qt::Key_Home);
    Drag(view, {150, 100}, {450, 300}, Qt::ControlModifier);
    ASSERT_EQ(view.LastAnimation().size(), 24u);
    EXPECT_EQ(view.LastAnimation().front(), QRect(0, 0, 600, 400));
    EXPECT_EQ(view.LastAnimation().back(), QRect(144, 96, 312, 208));
    EXPECT_DOUBLE_EQ(view.State().Zoom, 300 / 600.0);

    // A movement of five pixels is a click (a fixed step in); six make a rectangle, whose
    // 600 / 6 is held at the largest zoom.
    struct Case {
        int dx;
        double zoom;
    };
    for (const Case c : {Case{5, 1.331}, Case{6, 5.0}}) {
        SCOPED_TRACE(c.dx);
        Key(view, Qt::Key_Home);
        Drag(view, {300, 200}, {300 + c.dx, 202});
        EXPECT_DOUBLE_EQ(view.State().Zoom, c.zoom);
    }
}

TEST_F(ThreeDViewTest, LosingTheMouseEndsTheGestureAndRestoresTheCursor)
{
    CTvexDoc doc(prompt);
    AddTrack(doc);
    C3dView view(doc, prompt);
    view.SetAnimationDelay(0);
    view.resize(600, 400);
    view.show();
    auto mouse = [&](QEvent::Type type, QPoint at) {
        QMouseEvent e(type, QPointF(at), view.mapToGlobal(QPointF(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &e);
    };
    auto sameCursor = [](const QCursor& a, const QCursor& b) {
        return a.shape() == b.shape() && a.pixmap().toImage() == b.pixmap().toImage();
    };
    auto focusLost = [&] {
        QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QCoreApplication::sendEvent(&view, &out);
    };

    // A zoom drag: the band is drawn, then another window takes the mouse.
    view.Action(ID_ZOOM_MODE)->trigger();
    const QImage before = view.grab().toImage();
    mouse(QEvent::MouseButtonPress, {200, 150});
    mouse(QEvent::MouseMove, {320, 230});
    EXPECT_NE(view.grab().toImage(), before);
    focusLost();
    EXPECT_EQ(view.grab().toImage(), before);  // the band is gone
    mouse(QEvent::MouseButtonRelease, {320, 230});
    EXPECT_DOUBLE_EQ(view.State().Zoom, 1.0);  // and nothing was zoomed
    EXPECT_TRUE(view.LastAnimation().empty());

    // A pan: the closed hand while dragging, the open hand again once the mouse is lost.
    view.Action(ID_DRAG_MODE)->trigger();
    const QCursor open = view.cursor();
    mouse(QEvent::MouseButtonPress, {200, 150});
    EXPECT_FALSE(sameCursor(view.cursor(), open));
    focusLost();
    EXPECT_TRUE(sameCursor(view.cursor(), open));
    const double panX = view.State().PanX;
    mouse(QEvent::MouseMove, {260, 150});
    EXPECT_EQ(view.State().PanX, panX);  // no longer dragging
}

// Map pictures are read on a worker: the window keeps handling its events, and the status bar
// shows "Processing image data" with a bar from 0 to 200 until the reading is done.
TEST_F(ThreeDViewTest, AMapLoadsWithItsProgressWhileTheWindowKeepsWorking)
{
    CMainWindow window(prompt);
    window.show();
    AddTrack(window.Document());
    window.UpdateCommandUi();
    auto* view = dynamic_cast<C3dView*>(window.Tabs()->FindPage("3D"));
    ASSERT_NE(view, nullptr);
    const std::string map = WriteMap();
    view->SetChooseFile([map] { return map; });

    QStatusBar* status = window.statusBar();
    std::vector<int> positions;
    std::vector<QString> texts;
    int maximum = 0;
    // A child widget is whole (and can be told as a bar) once it is polished, as it is shown.
    struct CWatch : QObject {
        std::function<void(QProgressBar*)> added;
        std::vector<QObject*> seen;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::ChildPolished)
                if (auto* bar = qobject_cast<QProgressBar*>(static_cast<QChildEvent*>(e)->child()))
                    if (std::find(seen.begin(), seen.end(), bar) == seen.end()) {
                        seen.push_back(bar);
                        added(bar);
                    }
            return false;
        }
    } watch;
    watch.added = [&](QProgressBar* bar) {
        QObject::connect(bar, &QProgressBar::valueChanged, &watch, [&, bar](int value) {
            positions.push_back(value);
            texts.push_back(status->currentMessage());
            maximum = bar->maximum();
        });
    };
    status->installEventFilter(&watch);
    // A posted call runs only inside an event loop: during the reading when the window keeps
    // working, otherwise only after the command.
    bool commandDone = false, ranDuringTheReading = false;
    std::function<void()> probe = [&] {
        if (status->findChild<QProgressBar*>())
            ranDuringTheReading = true;
        else if (!commandDone)
            QMetaObject::invokeMethod(&watch, probe, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(&watch, probe, Qt::QueuedConnection);

    EXPECT_TRUE(window.RunCommand(ID_SELECT_GPS_MAP));
    commandDone = true;
    QCoreApplication::processEvents();
    status->removeEventFilter(&watch);
    EXPECT_TRUE(view->IsMapShown());
    EXPECT_TRUE(prompt.Messages().empty());
    EXPECT_TRUE(ranDuringTheReading);
    EXPECT_EQ(maximum, 200);
    ASSERT_FALSE(positions.empty());
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_EQ(positions.back(), 200);
    EXPECT_GT(positions.size(), 10u);  // a 24-bit picture's rows, two passes
    for (const QString& text : texts)
        EXPECT_EQ(text, "Processing image data");
    EXPECT_EQ(status->findChild<QProgressBar*>(), nullptr);  // gone with the reading
}

TEST_F(ThreeDViewTest, MapArrivesFromTheRenderThreadAndExportsWithEightBits)
{
    CTvexDoc doc(prompt);
    AddTrack(doc);
    C3dView view(doc, prompt);
    ASSERT_TRUE(ShowWithMap(view));
    view.repaint();
    ASSERT_TRUE(WaitFor([&] { return view.MapUpToDate(); }));
    const QImage screen = view.grab().toImage();
    // Some of the picture's colours reached the screen (it is shades of many colours; the
    // scene without the map is black, grey, blue and red on white only).
    int coloured = 0;
    for (int y = 0; y < screen.height(); y += 4)
        for (int x = 0; x < screen.width(); x += 4) {
            const QColor c = screen.pixelColor(x, y);
            coloured += c.saturation() > 40 && c != QColor(255, 0, 0) && c != QColor(0, 0, 255);
        }
    EXPECT_GT(coloured, 50);

    // A turn makes the rendered map stale until the thread has made it again.
    Key(view, Qt::Key_Left);
    EXPECT_FALSE(view.MapUpToDate());
    view.repaint();
    ASSERT_TRUE(WaitFor([&] { return view.MapUpToDate(); }));

    view.SetPathSource([this] { return dir.File("flight.tvx"); });
    std::string chosen;
    view.SetRunExportDialog([&](CExportImageDlg& dialog) {
        chosen = dialog.fileName;
        dialog.fileName = dir.File("scene.bmp");
        return true;
    });
    view.Action(ID_EXPORT_PICTURE)->trigger();
    EXPECT_EQ(chosen, dir.File("flight-3D.gif"));
    const std::vector<uint8_t> bmp = ReadBytes(dir.File("scene.bmp"));
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(bmp[28], 8); // bits per pixel with the map
    EXPECT_TRUE(prompt.Messages().empty());
}

// Zoomed in, a wide export would need a rendering of the map too large to be had: the memory
// message, and the dialog again with the user's values; never a picture without the map.
TEST_F(ThreeDViewTest, AnExportWhoseMapCannotBeRenderedAsksAgain)
{
    CTvexDoc doc(prompt);
    AddTrack(doc);
    C3dView view(doc, prompt);
    ASSERT_TRUE(ShowWithMap(view));
    for (int i = 0; i < 20; ++i)
        Key(view, Qt::Key_PageUp);
    ASSERT_DOUBLE_EQ(view.State().Zoom, 5.0);

    int asked = 0;
    view.SetRunExportDialog([&](CExportImageDlg& dialog) {
        if (++asked == 1) {
            dialog.fileName = dir.File("wide.gif");
            dialog.resolution = 800;
            dialog.widthInches = 12.0;  // 9600 pixels: the map's rendering spans five times that
            dialog.heightInches = 0.5;
            return true;
        }
        EXPECT_EQ(dialog.widthInches, 12.0);
        EXPECT_EQ(dialog.fileName, dir.File("wide.gif"));
        return false;  // the user gives up
    });
    view.Action(ID_EXPORT_PICTURE)->trigger();
    EXPECT_EQ(asked, 2);
    ASSERT_EQ(prompt.Messages().size(), 1u);
    EXPECT_EQ(prompt.Messages()[0].text,
              "Could not allocate the memory for the bitmap.\nTry reducing the width and height or resolution.");
    EXPECT_EQ(prompt.Messages()[0].title, "Memory allocation failure");
    EXPECT_EQ(prompt.Messages()[0].icon, PromptIcon::Stop);
    EXPECT_FALSE(std::filesystem::exists(dir.File("wide.gif")));
}
} // namespace
