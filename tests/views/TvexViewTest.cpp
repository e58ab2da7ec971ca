/*
 * Drives the flight graph view through synthetic Qt events and its actions, then checks what it
 * keeps: enabled and checked commands, zoom and pan, cursors, repaint regions, the drawn picture,
 * printing and image export. Each test gets an empty document and an 800 by 600 view, with a
 * temporary directory as the configuration home. Fill builds a record and sends the new-flight
 * update so the view takes it up. Results are read back through State(), Action(id), PlotRect()
 * and the view's other test accessors.
 */
#include "support/QtApp.h"
#include "views/TvexView.h"

#include "GraphTestSupport.h"
#include "record/TvexDoc.h"
#include "support/RecordBuilder.h"
#include "support/TempDir.h"
#include "views/ExportImageDlg.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPrinter>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <fstream>

namespace {
class TvexViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Called once for the whole suite, before SetUp creates any widget.
        TestApplication();
    }
    void SetUp() override
    {
        dir.UseAsConfigHome();
        doc.OnNewDocument();
        view = std::make_unique<CTvexView>(doc, prompt);
        view->resize(800, 600);
        // With no delay, zoom animations finish at once, and the tests still read their frames
        // through LastAnimation.
        view->SetAnimationDelay(0);
    }
    void TearDown() override { view.reset(); }

    // 20 s at 100 points per second: ADC0, acceleration, pressure, digital inputs.
    void Fill(int seconds = 20)
    {
        // At 100 points a second, word 0 is a sawtooth from 0 to 1023, word 1 drops from 500 to
        // 470 after 3 s, word 2 runs from 700 to 899 each 2 s, and word 3 changes from 1 << 4 to 2
        // << 4 after 10 s.
        BuildRecord(doc, 100, 0xC1, true, 0, seconds, [](int p, uint16_t* w) {
            w[0] = static_cast<uint16_t>(p % 1024);
            w[1] = static_cast<uint16_t>(p < 300 ? 500 : 470);
            w[2] = static_cast<uint16_t>(700 + (p % 200));
            w[3] = static_cast<uint16_t>((p < 1000 ? 1 : 2) << 4);
        });
        // Velocity is computed before the new-flight update, so the view finds it when it picks
        // its curves and scale.
        doc.ComputeVelocity();
        doc.UpdateAllViews(nullptr, UPDATE_NEW_FLIGHT, nullptr);
    }
    void Mouse(QEvent::Type type, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // Qt reports the buttons held after the event, so a release has none held while the button
        // that changed is still the left one.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, QPointF(at), view->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, mods);
        QApplication::sendEvent(view.get(), &e);
    }
    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        Mouse(QEvent::MouseButtonPress, from, mods);
        Mouse(QEvent::MouseMove, to, mods);
        Mouse(QEvent::MouseButtonRelease, to, mods);
    }
    // The modifiers are the state the event reports, so releasing Control passes NoModifier.
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, bool press = true)
    {
        QKeyEvent e(press ? QEvent::KeyPress : QEvent::KeyRelease, key, mods);
        QApplication::sendEvent(view.get(), &e);
    }
    bool Enabled(int id) { return view->Action(id)->isEnabled(); }
    bool Checked(int id) { return view->Action(id)->isChecked(); }

    CTempDir dir;
    CRecordingPrompt prompt;
    // Declared after prompt so that prompt is constructed first and can be handed to the document.
    CTvexDoc doc{prompt};
    std::unique_ptr<CTvexView> view;
};

TEST_F(TvexViewTest, CommandsFollowTheRecordAndTheState)
{
    for (int id : {ID_ZOOM_IN, ID_ZOOM_IN_X, ID_VIEW_ALL, ID_SHOW_ACCELERATION, ID_SCALE_ACC, ID_SHOW_FLIGHT_PHASE})
        EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_TRUE(Enabled(ID_EXPORT_PICTURE));
    EXPECT_TRUE(Enabled(ID_GRAPH_COLORS));
    EXPECT_FALSE(Enabled(ID_ROTATE_MODE));
    EXPECT_TRUE(Checked(ID_DRAG_MODE));

    Fill();
    EXPECT_TRUE(Enabled(ID_ZOOM_IN));
    EXPECT_FALSE(Enabled(ID_ZOOM_OUT));
    EXPECT_FALSE(Enabled(ID_ZOOM_OUT_X));
    EXPECT_TRUE(Checked(ID_SHOW_ACCELERATION));
    EXPECT_TRUE(Enabled(ID_SHOW_ADC0));
    EXPECT_FALSE(Checked(ID_SHOW_ADC0)); // ADC curves start hidden
    // ADC command ids are consecutive; channel 1 is not in the record, so its item stays disabled.
    EXPECT_FALSE(Enabled(ID_SHOW_ADC0 + 1)); // not recorded
    EXPECT_FALSE(Enabled(ID_SCALE_ADC));
    EXPECT_TRUE(Checked(ID_SCALE_VELOCITY));
    // Zooming only the time axis enables zoom-out X and the general zoom-out, but not zoom-out Y.
    view->Action(ID_ZOOM_IN_X)->trigger();
    EXPECT_TRUE(Enabled(ID_ZOOM_OUT_X));
    EXPECT_FALSE(Enabled(ID_ZOOM_OUT_Y));
    EXPECT_TRUE(Enabled(ID_ZOOM_OUT));
    view->Action(ID_SCALE_ALTITUDE)->trigger();
    EXPECT_TRUE(Checked(ID_SCALE_ALTITUDE));
    EXPECT_FALSE(Checked(ID_SCALE_VELOCITY));

    // The follow rule through the toggles: ADC alone, then back to acceleration.
    for (int id : {ID_SHOW_ALTITUDE, ID_SHOW_VELOCITY, ID_SHOW_ACCELERATION})
        view->Action(id)->trigger();
    // With altitude, velocity and acceleration hidden, showing ADC0 moves the y scale to the ADC
    // family; showing acceleration again keeps it; hiding ADC0 falls back to acceleration.
    view->Action(ID_SHOW_ADC0)->trigger();
    EXPECT_EQ(view->State().yScaleFamily, FAMILY_ADC);
    view->Action(ID_SHOW_ACCELERATION)->trigger();
    EXPECT_EQ(view->State().yScaleFamily, FAMILY_ADC);
    view->Action(ID_SHOW_ADC0)->trigger();
    EXPECT_EQ(view->State().yScaleFamily, FAMILY_ACC);

    // Without the digital-inputs word the flight phase item is disabled and unchecked.
    CRecordingPrompt p2;
    // A second document and view whose record lacks the digital-inputs word.
    CTvexDoc plain(p2);
    CTvexView other(plain, p2);
    BuildRecord(plain, 100, 0x40, false, 0, 2, [](int, uint16_t* w) { w[0] = 500; });
    plain.UpdateAllViews(nullptr, UPDATE_NEW_FLIGHT, nullptr);
    EXPECT_FALSE(other.Action(ID_SHOW_FLIGHT_PHASE)->isEnabled());
    EXPECT_FALSE(other.Action(ID_SHOW_FLIGHT_PHASE)->isChecked());
    EXPECT_TRUE(other.Action(ID_SHOW_ACCELERATION)->isEnabled());
}

TEST_F(TvexViewTest, ZoomGestures)
{
    Fill();
    view->Action(ID_ZOOM_MODE)->trigger();
    const CRectL plot = view->PlotRect();
    const QPoint p(300, 250);

    // 5 x 3 pixels is a click: zoom in by 2 about the button-up point.
    Drag(p, p + QPoint(5, 3));
    // Movements this small count as a click and zoom both axes by 2.
    EXPECT_DOUBLE_EQ(view->State().zoomX, 2.0);
    EXPECT_DOUBLE_EQ(view->State().zoomY, 2.0);
    const QPoint up = p + QPoint(5, 3);
    // The equation holds only when panX is -f / 2, where f is the release point's fraction of the
    // plot width; for f = 0.5, panX is -0.25, keeping that point under the cursor.
    EXPECT_NEAR((up.x() - plot.left) / 2.0 / plot.Width() - view->State().panX,
                (up.x() - plot.left) / double(plot.Width()), 1e-12);
    // The zoom animation has 24 frames, and its last one is the whole client area.
    ASSERT_EQ(view->LastAnimation().size(), 24u);
    EXPECT_EQ(view->LastAnimation().back(), (CRectL{0, 0, 800, 600})); // grows to the window
    EXPECT_FALSE(view->Tracking());

    // A real rectangle: the region fills the plot.
    view->Action(ID_VIEW_ALL)->trigger();
    Drag({plot.left + 100, plot.top + 50}, {plot.left + 300, plot.top + 250});
    // A 200 by 200 pixel band is stretched to the plot, so each zoom is the plot size over 200; a
    // 600-pixel-wide plot gives 3.
    EXPECT_NEAR(view->State().zoomX, plot.Width() / 200.0, 1e-9);
    EXPECT_NEAR(view->State().zoomY, plot.Height() / 200.0, 1e-9);

    // Control inverts the mode: a Control-drag in zoom mode zooms out ...
    view->Action(ID_VIEW_ALL)->trigger();
    Drag({plot.left + 100, plot.top + 50}, {plot.left + 300, plot.top + 250}, Qt::ControlModifier);
    EXPECT_LT(view->State().zoomX, 1.0);
    // The frame shrinks from the window to one step off the rectangle.
    EXPECT_EQ(view->LastAnimation().front(), (CRectL{0, 0, 800, 600}));
    const CRectL band{plot.left + 100, plot.top + 50, plot.left + 300, plot.top + 250};
    // The last frame stops one 24th of the way short of the band on each side, with integer
    // division; a left edge at 150 gives 150 - 150 / 24 = 144.
    EXPECT_EQ(view->LastAnimation().back(), (CRectL{band.left - band.left / 24, band.top - band.top / 24,
                                                    band.right + (800 - band.right) / 24,
                                                    band.bottom + (600 - band.bottom) / 24}));
    // ... and in unzoom mode zooms in.
    view->Action(ID_VIEW_ALL)->trigger();
    view->Action(ID_UNZOOM_MODE)->trigger();
    Drag(p, p + QPoint(2, 2), Qt::ControlModifier);
    // In unzoom mode a Control-click zooms in, and the plain click that follows zooms back out to
    // 1.
    EXPECT_DOUBLE_EQ(view->State().zoomX, 2.0);
    Drag(p, p + QPoint(2, 2));
    EXPECT_DOUBLE_EQ(view->State().zoomX, 1.0);

    // Losing the capture in the middle erases the rectangle and changes nothing.
    view->Action(ID_ZOOM_MODE)->trigger();
    Mouse(QEvent::MouseButtonPress, p);
    Mouse(QEvent::MouseMove, p + QPoint(100, 80));
    // The rubber band runs from the press point to the latest move point.
    EXPECT_EQ(view->RubberBand(), (CRectL{p.x(), p.y(), p.x() + 100, p.y() + 80}));
    // Ending capture mid-drag stops tracking without applying a zoom.
    view->CaptureLost();
    EXPECT_FALSE(view->Tracking());
    EXPECT_DOUBLE_EQ(view->State().zoomX, 1.0);
    // Escape cancels as well.
    Mouse(QEvent::MouseButtonPress, p);
    Mouse(QEvent::MouseMove, p + QPoint(100, 80));
    Key(Qt::Key_Escape);
    EXPECT_FALSE(view->Tracking());
    // After Escape has ended tracking, the release applies no zoom.
    Mouse(QEvent::MouseButtonRelease, p + QPoint(100, 80));
    EXPECT_DOUBLE_EQ(view->State().zoomX, 1.0);
}

TEST_F(TvexViewTest, DragPansAndCursorsFollowTheMode)
{
    // With no data the view shows the default cursor, id 0.
    EXPECT_EQ(view->CursorId(), 0); // no data: the default cursor
    Fill();
    view->Action(ID_ZOOM_IN_X)->trigger();
    view->Action(ID_DRAG_MODE)->trigger();
    EXPECT_EQ(view->CursorId(), CTvexView::CURSOR_DRAG);
    const double pan = view->State().panX;
    Mouse(QEvent::MouseButtonPress, {400, 300});
    EXPECT_EQ(view->CursorId(), CTvexView::CURSOR_DRAGGING);
    Mouse(QEvent::MouseMove, {450, 300});
    // At zoomX 2, moving 50 pixels to the right raises panX by 50 / plot width / 2, so pan is a
    // fraction of the full time range.
    EXPECT_DOUBLE_EQ(view->State().panX, pan + 50.0 / view->PlotRect().Width() / 2.0);
    Mouse(QEvent::MouseButtonRelease, {450, 300});
    EXPECT_EQ(view->CursorId(), CTvexView::CURSOR_DRAG);

    view->Action(ID_ZOOM_MODE)->trigger();
    EXPECT_EQ(view->CursorId(), CTvexView::CURSOR_ZOOM);
    // Holding Control shows the cursor of the opposite mode, and releasing it restores the mode's
    // own cursor.
    Key(Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(view->CursorId(), CTvexView::CURSOR_UNZOOM);
    Key(Qt::Key_Control, Qt::NoModifier, false);
    EXPECT_EQ(view->CursorId(), CTvexView::CURSOR_ZOOM);
    view->Action(ID_UNZOOM_MODE)->trigger();
    EXPECT_EQ(view->CursorId(), CTvexView::CURSOR_UNZOOM);
    Key(Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(view->CursorId(), CTvexView::CURSOR_ZOOM);
}

TEST_F(TvexViewTest, KeysAndWheel)
{
    Fill();
    // Shift with PageUp zooms only x, and Control with PageUp only y.
    Key(Qt::Key_PageUp, Qt::ShiftModifier);
    EXPECT_EQ(view->State().zoomX, 2.0);
    EXPECT_EQ(view->State().zoomY, 1.0);
    Key(Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(view->State().zoomY, 2.0);
    Key(Qt::Key_PageUp, Qt::ShiftModifier | Qt::ControlModifier); // Shift is tested first
    EXPECT_EQ(view->State().zoomX, 4.0);
    EXPECT_EQ(view->State().zoomY, 2.0);
    // PageDown with no modifier halves both zooms: 4 and 2 become 2 and 1.
    Key(Qt::Key_PageDown);
    EXPECT_EQ(view->State().zoomX, 2.0);
    EXPECT_EQ(view->State().zoomY, 1.0);
    const double pan = view->State().panX;
    // Left raises panX, and Right takes it back to the same value.
    Key(Qt::Key_Left);
    EXPECT_GT(view->State().panX, pan);
    Key(Qt::Key_Right);
    EXPECT_DOUBLE_EQ(view->State().panX, pan);
    Key(Qt::Key_Home);
    EXPECT_EQ(view->State().zoomX, 1.0);
    EXPECT_EQ(view->State().panX, 0.0);

    const QPointF at(400, 300);
    // The angle delta is -600 in eighths of a degree (five 120-unit notches), and it takes zoomX
    // from 1 to 2.
    QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, -600), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &wheel);
    EXPECT_DOUBLE_EQ(view->State().zoomX, 2.0);
}

// Counts the paint events of the view and keeps their rectangles.
class CPaintSpy : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            rects.push_back(static_cast<QPaintEvent*>(e)->rect());
        // Returning false lets the paint event reach the view, so the spy only watches.
        return false;
    }
    std::vector<QRect> rects;
};

TEST_F(TvexViewTest, LiveReceptionRedrawsTheNewestSecondOnly)
{
    // 60 s on a plot about 600 pixels wide: 10 pixels a second, so a redraw every fifth
    // of a second of samples (every 20 points at 100 per second).
    view->resize(102 + 600 + 11, 400); // three label families: a 27.1 mm margin
    // 60 s over 600 pixels is 10 pixels a second, and the plot-width assertion confirms the margin
    // arithmetic.
    Fill(60);
    const CRectL plot = view->PlotRect();
    ASSERT_EQ(plot.Width(), 600);
    // Showing the view and processing events lets its first paints finish before the spy is
    // installed, so only reception repaints are counted.
    view->show();
    QApplication::processEvents();
    CPaintSpy spy;
    view->installEventFilter(&spy);
    // Points 2000 to 2099 are the samples from 20 s up to 21 s; a redraw every 20 points gives the
    // five repaints asserted.
    for (int point = 2000; point < 2100; ++point) {
        CTvexUpdateInfo info(HINT_POINT_ADDED);
        info.Point = point;
        doc.UpdateAllViews(nullptr, UPDATE_REFRESH, &info);
    }
    ASSERT_EQ(spy.rects.size(), 5u);
    // Each repaint covers the second of the point (20 s) with a little margin.
    for (const QRect& r : spy.rects) {
        // At 10 pixels a second the second from 20 s to 21 s lies from plot.left + 200 to
        // plot.left + 210, and each repaint must span it while staying under 20 pixels wide.
        EXPECT_LE(r.left(), plot.left + plot.Width() * 20 / 60);
        EXPECT_GE(r.right(), plot.left + plot.Width() * 21 / 60);
        EXPECT_LT(r.width(), plot.Width() / 60 * 2);
        EXPECT_EQ(r.top(), plot.top);
    }
    view->removeEventFilter(&spy);
}

TEST_F(TvexViewTest, UpdatesResetAndRescale)
{
    Fill();
    view->Action(ID_ZOOM_IN)->trigger();
    view->Action(ID_SCALE_ACC)->trigger();
    // A cut end keeps the pixels per second.
    CTvexUpdateInfo clipped(HINT_CLIPPED);
    // At zoomX 2 over 20 s the plot shows width / 10 pixels a second; after the cut to 10 s, zoomX
    // 1 gives the same rate.
    clipped.OldEndSecond = 20;
    clipped.NewEndSecond = 10;
    doc.UpdateAllViews(nullptr, UPDATE_REFRESH, &clipped);
    EXPECT_DOUBLE_EQ(view->State().zoomX, 1.0);
    // A new flight selects velocity.
    doc.UpdateAllViews(nullptr, UPDATE_NEW_FLIGHT, nullptr);
    EXPECT_EQ(view->State().yScaleFamily, FAMILY_VELOCITY);
    // An emptied record resets zoom, pan and curves.
    view->Action(ID_SHOW_ADC0)->trigger();
    view->Action(ID_ZOOM_IN)->trigger();
    // Emptying the record and refreshing with no hint resets zoom, pan and ADC curves and disables
    // zooming.
    doc.OnNewDocument();
    doc.UpdateAllViews(nullptr, UPDATE_REFRESH, nullptr);
    EXPECT_EQ(view->State().zoomX, 1.0);
    EXPECT_EQ(view->State().panY, 0.0);
    EXPECT_FALSE(view->State().showAdc[0]);
    EXPECT_FALSE(view->Action(ID_ZOOM_IN)->isEnabled());
}

TEST_F(TvexViewTest, TheWidgetShowsTheGraphAsDrawn)
{
    Fill();
    view->Action(ID_SHOW_ADC0)->trigger();
    view->Action(ID_ZOOM_IN_X)->trigger();
    view->PanBy(-37, 0);
    // Converted to RGB32 so the grabbed image and the reference image have the same format and can
    // be compared pixel for pixel.
    const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage expected(view->size(), QImage::Format_RGB32);
    expected.fill(Qt::white);
    QPainter p(&expected);
    CGraphPainter graph(doc);
    const CRectL client{0, 0, view->width(), view->height()};
    // The reference uses 96 dots per inch on both axes and the client rectangle for both rectangle
    // arguments; the widget must paint exactly these pixels.
    graph.DrawGraph(p, view->State(), 96, 96, client, true, client);
    p.end();
    EXPECT_TRUE(shown == expected);
}

TEST_F(TvexViewTest, PrintsOnePageAtThePrintersResolution)
{
    Fill();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(dir.File("graph.pdf")));
    view->Print(&printer);
    std::ifstream pdf(dir.File("graph.pdf"), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(pdf)), {});
    // rfind from position 0 only matches at the start, so this checks that the file begins with
    // the PDF header.
    EXPECT_EQ(text.rfind("%PDF", 0), 0u);
    EXPECT_NE(text.find("/Count 1"), std::string::npos); // exactly one page
    EXPECT_GT(text.size(), 5000u);                       // with the curves and labels on it
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Reads a little-endian 32-bit value; the top byte is widened first because shifting an
// int-promoted byte of 128 or more by 24 would overflow.
uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

TEST_F(TvexViewTest, ExportAtDoubleResolution)
{
    Fill();
    // The expected sizes, 800 / 96 inches and twice 800 by 600 pixels, depend on 96 dpi.
    ASSERT_EQ(view->logicalDpiX(), 96);
    view->SetPathSource([] { return std::string("/data/flights/first.flight.tvx"); });
    const std::string out = dir.File("graph.bmp");
    int runs = 0;
    view->SetExportDialogRunner([&](CExportImageDlg& dialog) {
        ++runs;
        // The default name swaps only the last extension of the record path for .gif.
        EXPECT_EQ(dialog.fileName, "/data/flights/first.flight.gif");
        EXPECT_EQ(dialog.resolution, 96);
        EXPECT_DOUBLE_EQ(dialog.widthInches, 800 / 96.0);
        dialog.resolution = 192;
        dialog.fileName = out;
        return true;
    });
    view->ExportPicture();
    EXPECT_EQ(runs, 1);
    const std::vector<uint8_t> b = ReadBytes(out);
    ASSERT_GT(b.size(), 54u);
    EXPECT_EQ(U32(b, 18), 1600u);
    EXPECT_EQ(U32(b, 22), 1200u);
    // 192 dpi / 0.0254 m gives 7559 pixels per metre, and doubling the resolution doubles 800 by
    // 600 to 1600 by 1200.
    EXPECT_EQ(U32(b, 38), 7559u);
    EXPECT_TRUE(prompt.Messages().empty());

    // A size of 0 pixels is refused and the dialog comes back; no record path gives "Untitled.gif".
    view->SetPathSource(nullptr);
    runs = 0;
    view->SetExportDialogRunner([&](CExportImageDlg& dialog) {
        // On its second run the dialog keeps the name chosen on the first.
        EXPECT_EQ(dialog.fileName, runs == 0 ? "Untitled.gif" : dir.File("zero.gif"));
        // 0.001 inch at 96 dpi rounds to 0 pixels, which is refused; the runner returns false on
        // its second call, so the export ends with no file written.
        dialog.widthInches = 0.001;
        dialog.fileName = dir.File("zero.gif");
        return ++runs == 1;
    });
    view->ExportPicture();
    EXPECT_EQ(runs, 2);
    ASSERT_EQ(prompt.Messages().size(), 1u);
    EXPECT_EQ(prompt.Messages()[0].title, "Wrong picture size");
    EXPECT_FALSE(std::ifstream(dir.File("zero.gif")).good());

    // A picture too large to allocate: the message, and the dialog comes back.
    prompt.Clear();
    runs = 0;
    view->SetExportDialogRunner([&](CExportImageDlg& dialog) {
        // 100 inches at 600 dpi is 60000 pixels a side, 3.6 billion pixels, which cannot be
        // allocated.
        dialog.widthInches = dialog.heightInches = 100;
        dialog.resolution = 600;
        dialog.fileName = dir.File("huge.gif");
        return ++runs == 1;
    });
    view->ExportPicture();
    EXPECT_EQ(runs, 2);
    ASSERT_EQ(prompt.Messages().size(), 1u);
    EXPECT_EQ(prompt.Messages()[0].text,
              "Could not allocate the memory for the bitmap.\nTry reducing the width and height or resolution.");
    EXPECT_EQ(prompt.Messages()[0].title, "Memory allocation failure");
    EXPECT_EQ(prompt.Messages()[0].icon, PromptIcon::Stop);

    // A file that cannot be created: "Error writing the image file".
    prompt.Clear();
    // The folder does not exist, so creating the file fails after the dialog is accepted.
    view->SetExportDialogRunner([&](CExportImageDlg& dialog) {
        dialog.fileName = dir.File("no/such/folder/x.gif");
        return true;
    });
    view->ExportPicture();
    ASSERT_EQ(prompt.Messages().size(), 1u);
    EXPECT_EQ(prompt.Messages()[0].text, "Error writing the image file");
    EXPECT_EQ(prompt.Messages()[0].title, "TVEX");
    EXPECT_EQ(prompt.Messages()[0].icon, PromptIcon::Stop);
}
} // namespace
