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

    // 300 x 200 keeps the window's proportions: the band is the dragged rectangle itself.
    Drag(view, {150, 100}, {450, 300});
    ASSERT_EQ(view.LastAnimation().size(), 24u);
    EXPECT_EQ(view.LastAnimation().front(), QRect(QPoint(144, 96), QPoint(456, 304))); // one step out
    EXPECT_EQ(view.LastAnimation().back(), QRect(0, 0, 600, 400));                    // the window
    EXPECT_NEAR(view.State().Zoom, 600.0 / 301, 1e-12);

    // Control turns zoom mode into unzoom: the frame runs from the window in to the band.
    Key(view, Qt::Key_Home);
    Drag(view, {150, 100}, {450, 300}, Qt::ControlModifier);
    ASSERT_EQ(view.LastAnimation().size(), 24u);
    EXPECT_EQ(view.LastAnimation().front(), QRect(0, 0, 600, 400));
    EXPECT_EQ(view.LastAnimation().back(), QRect(QPoint(144, 96), QPoint(456, 304)));
    EXPECT_NEAR(view.State().Zoom, 301 / 600.0, 1e-12);
}

TEST_F(ThreeDViewTest, MapArrivesFromTheRenderThreadAndExportsWithEightBits)
{
    CTvexDoc doc(prompt);
    AddTrack(doc);
    C3dView view(doc, prompt);
    view.resize(500, 350);
    view.show();
    const std::string map = WriteMap();
    view.SetChooseFile([map] { return map; });
    view.SelectMap();
    ASSERT_TRUE(view.IsMapShown());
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
} // namespace
