#include "support/QtApp.h"
#include "record/TvexDoc.h"
#include "support/RecordBuilder.h"
#include "views/DataTxtView.h"
#include "views/GpsTxtView.h"
#include "views/InfoView.h"
#include "views/TxtView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {
class TextViews : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        TestApplication();
    }
};

void Mouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    // The changing button is always Left; buttons carries the held state, which is empty on
    // release.
    QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

void Key(QWidget* target, int key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

// The middle of character column c of window row r.
QPoint At(const CTxtView& view, int row, int column)
{
    // One pixel past the cell's left edge and half a line down keeps the point inside the intended
    // character.
    return {column * view.CharWidth() + 1, row * view.LineHeight() + view.LineHeight() / 2};
}

void BuildGps(CTvexDoc& doc, int count)
{
    ASSERT_TRUE(doc.AllocateGpsPoints(count));
    for (int i = 0; i < count; ++i) {
        GpsPoint p;
        // Altitudes 100 + i identify each point, so after deletions the remaining altitudes show
        // which ones went.
        p.Time = 1370163907 + i;
        p.Altitude = 100 + i;
        p.FixType = 2;
        doc.SetGpsPoint(i, p);
    }
}
} // namespace

TEST_F(TextViews, CopyFromTheMiddleOfLineFiveToTheMiddleOfLineSeven)
{
    CTxtView view;
    view.resize(400, 300);
    view.show();
    view.OnInitialUpdate();
    ASSERT_EQ(view.LineText(5), "Line 4");
    // Dragging with the mouse from column 2 of line 5 to column 3 of line 7.
    Mouse(view.viewport(), QEvent::MouseButtonPress, At(view, 5, 2), Qt::LeftButton);
    Mouse(view.viewport(), QEvent::MouseMove, At(view, 7, 3), Qt::LeftButton);
    Mouse(view.viewport(), QEvent::MouseButtonRelease, At(view, 7, 3), Qt::NoButton);
    EXPECT_EQ(view.SelectionStart(), (CTxtView::Place{5, 2}));
    EXPECT_EQ(view.SelectionEnd(), (CTxtView::Place{7, 3}));
    view.UpdateCommands();
    ASSERT_TRUE(view.Action(ID_EDIT_COPY)->isEnabled());
    view.Action(ID_EDIT_COPY)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "ne 4\r\nLine 5\r\nLin");

    // Backwards from the anchor, one line, and nothing selected.
    view.SetSelection({3, 4}, {3, 1});
    EXPECT_EQ(view.SelectedText(), "ine");
    view.ClearSelection();
    view.UpdateCommands();
    EXPECT_FALSE(view.Action(ID_EDIT_COPY)->isEnabled());
    EXPECT_EQ(view.SelectedText(), "");
}

TEST_F(TextViews, DraggingBelowTheWindowScrollsAndExtendsTheSelection)
{
    CTxtView view;
    view.resize(300, 100);
    view.show();
    view.OnInitialUpdate();
    Mouse(view.viewport(), QEvent::MouseButtonPress, At(view, 0, 1), Qt::LeftButton);
    // The point is two line heights below the viewport's bottom edge, which starts auto-scrolling.
    const QPoint below(5, view.viewport()->height() + view.LineHeight() * 2);
    Mouse(view.viewport(), QEvent::MouseMove, below, Qt::LeftButton);
    ASSERT_TRUE(view.AutoScrolling());
    const int top = view.TopLine();
    view.OnAutoScrollTimer();  // three lines down: two below the bottom plus one
    EXPECT_EQ(view.TopLine(), top + 3);
    // The selection runs to the bottom line of the window.
    EXPECT_EQ(view.SelectionEnd().line, view.TopLine() + (view.viewport()->height() - 1) / view.LineHeight());
    Mouse(view.viewport(), QEvent::MouseButtonRelease, below, Qt::NoButton);
    EXPECT_FALSE(view.AutoScrolling());
}

TEST_F(TextViews, AHundredThousandPointsScrollInStepsOfFourLinesAndEndShowsTheLastPoint)
{
    CRecordingPrompt prompt;
    CTvexDoc doc(prompt);
    doc.OnNewDocument();
    BuildRecord(doc, 100, 0x40, false, 0, 1000, [](int, uint16_t* w) { w[0] = 512; });
    CDataTxtView view(doc);
    view.resize(500, 400);
    view.show();
    view.UpdateScrollSizes();
    ASSERT_EQ(view.GetLineCount(), 100000);
    // A document of 100000 lines is scrolled in steps of four lines, so the scroll bar range stays
    // within kMaxScrollSteps.
    EXPECT_EQ(view.LinesPerStep(), 4);
    EXPECT_LE(view.verticalScrollBar()->maximum(), CTxtView::kMaxScrollSteps);
    Key(&view, Qt::Key_End);
    EXPECT_TRUE(view.IsLineInWindow(view.TotalLines() - 1));
    // End puts the top on a whole step. Up then moves by a single line, which leaves a remainder
    // of 3.
    EXPECT_EQ(view.TopLine() % 4, 0);
    Key(&view, Qt::Key_Up);
    EXPECT_EQ(view.TopLine() % 4, 3);  // a line remainder beyond the whole steps
    Key(&view, Qt::Key_Home);
    EXPECT_EQ(view.TopLine(), 0);
    Key(&view, Qt::Key_PageDown);
    // PageDown moves by PageSteps steps of four lines each.
    EXPECT_EQ(view.TopLine(), 4 * view.PageSteps());
    // Wheel: 40 units a line, upwards for a positive delta; remainders add up.
    QWheelEvent notch(QPointF(10, 10), view.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.viewport(), &notch);
    EXPECT_EQ(view.TopLine(), 4 * view.PageSteps() + 3);
    QWheelEvent bit(QPointF(10, 10), view.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 30), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.viewport(), &bit);
    EXPECT_EQ(view.TopLine(), 4 * view.PageSteps() + 3);
    QCoreApplication::sendEvent(view.viewport(), &bit);
    EXPECT_EQ(view.TopLine(), 4 * view.PageSteps() + 2);
}

TEST_F(TextViews, NewSecondsScrollTheDataPageToTheirLastPoint)
{
    CRecordingPrompt prompt;
    CTvexDoc doc(prompt);
    doc.OnNewDocument();
    BuildRecord(doc, 50, 0x40, false, 0, 2, [](int, uint16_t* w) { w[0] = 512; });
    CDataTxtView view(doc);
    view.resize(500, 200);
    view.show();
    doc.ExtendTo(10);
    std::vector<uint16_t> second(50, 600);
    for (int s = 2; s < 10; ++s)
        doc.StoreSeconds(s, second.data(), true, false);
    // The last point of second 9 is the bottom line.
    EXPECT_TRUE(view.IsLineInWindow(2 + 499));
    // One window height above is out of view, so the newest point is the bottom line, not just
    // somewhere visible.
    EXPECT_FALSE(view.IsLineInWindow(2 + 499 - view.VisibleLines()));
}

TEST_F(TextViews, DeletingGpsRecordsUnderTheSelection)
{
    CRecordingPrompt prompt;
    CTvexDoc doc(prompt);
    doc.OnNewDocument();
    BuildGps(doc, 5);
    CGpsTxtView view(doc);
    view.resize(700, 300);
    view.show();
    EXPECT_FALSE(view.IsPageHidden());

    // Only header lines: nothing is asked or removed.
    view.SetSelection({0, 0}, {1, 10});
    view.DeleteSelection();
    EXPECT_TRUE(prompt.Texts().empty());
    EXPECT_EQ(doc.GetGpsCount(), 5);

    // The two header lines and the first GPS line remove one point, after the question.
    view.SetSelection({0, 3}, {2, 5});
    view.UpdateCommands();
    ASSERT_TRUE(view.Action(ID_GPS_DELETE)->isEnabled());
    prompt.Answer(PromptAnswer::Yes);
    view.Action(ID_GPS_DELETE)->trigger();
    ASSERT_EQ(prompt.Messages().size(), 1u);
    EXPECT_EQ(prompt.Messages()[0].text, "Remove the selected GPS records?");
    EXPECT_EQ(prompt.Messages()[0].title, "TVEX");
    EXPECT_EQ(prompt.Messages()[0].buttons, PromptButtons::YesNoCancel);
    EXPECT_EQ(prompt.Messages()[0].icon, PromptIcon::Question);
    ASSERT_EQ(doc.GetGpsCount(), 4);
    EXPECT_EQ(doc.GetGpsPoint(0)->Altitude, 101);
    EXPECT_FALSE(view.HasSelection());
    EXPECT_TRUE(doc.IsModified());

    // No keeps the points; a selection ending at column 0 still includes that line (Delete key).
    prompt.Answer(PromptAnswer::No);
    view.SetSelection({3, 4}, {4, 0});
    Key(&view, Qt::Key_Delete);
    EXPECT_EQ(doc.GetGpsCount(), 4);
    prompt.Answer(PromptAnswer::Yes);
    view.SetSelection({3, 4}, {4, 0});
    Key(&view, Qt::Key_Backspace);
    ASSERT_EQ(doc.GetGpsCount(), 2);
    EXPECT_EQ(doc.GetGpsPoint(0)->Altitude, 101);
    EXPECT_EQ(doc.GetGpsPoint(1)->Altitude, 104);

    // The page hides when the last point goes.
    int stateChanges = 0;
    view.SetPageStateListener([&] { ++stateChanges; });
    prompt.Answer(PromptAnswer::Yes);
    view.SetSelection({2, 0}, {3, 3});
    view.DeleteSelection();
    EXPECT_EQ(doc.GetGpsCount(), 0);
    EXPECT_TRUE(view.IsPageHidden());
    EXPECT_GE(stateChanges, 1);
}

TEST_F(TextViews, SelectionAndDeletionAreRefusedDuringReception)
{
    CRecordingPrompt prompt;
    CTvexDoc doc(prompt);
    doc.OnNewDocument();
    BuildGps(doc, 3);
    CGpsTxtView view(doc);
    view.resize(700, 300);
    view.show();
    int receiving = 0;
    // A non-null receive window marks the document as receiving. It is reset to null at the end so
    // the document holds no pointer to the local.
    doc.SetReceiveWindow(&receiving);
    Mouse(view.viewport(), QEvent::MouseButtonPress, At(view, 2, 1), Qt::LeftButton);
    Mouse(view.viewport(), QEvent::MouseMove, At(view, 3, 5), Qt::LeftButton);
    EXPECT_FALSE(view.HasSelection());
    view.SetSelection({2, 0}, {3, 3});
    view.UpdateCommands();
    EXPECT_FALSE(view.Action(ID_GPS_DELETE)->isEnabled());
    EXPECT_FALSE(view.Action(ID_EDIT_COPY)->isEnabled());
    view.DeleteSelection();
    EXPECT_EQ(doc.GetGpsCount(), 3);
    doc.SetReceiveWindow(nullptr);
}

TEST_F(TextViews, TheInfoPageStoresItsTextAfterAOneSecondPause)
{
    CRecordingPrompt prompt;
    CTvexDoc doc(prompt);
    doc.OnNewDocument();
    CInfoView info(doc);
    info.show();
    EXPECT_TRUE(info.toPlainText().startsWith("You can enter extra information here, e.g."));
    EXPECT_FALSE(info.StoreTimer().isActive());  // loading the template is no edit

    info.selectAll();
    info.insertPlainText("Rocket: Test 1");
    EXPECT_TRUE(info.StoreTimer().isActive());
    // The interval is 1000 ms and restarts with each edit.
    EXPECT_EQ(info.StoreTimer().interval(), 1000);
    EXPECT_FALSE(doc.IsModified());
    // Switching to another page keeps the timer running.
    info.hide();
    EXPECT_TRUE(info.StoreTimer().isActive());

    QEventLoop loop;
    // The loop ends when the store timer fires, or after 3 seconds as a fallback.
    QObject::connect(&info.StoreTimer(), &QTimer::timeout, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_STREQ(doc.GetInfoText(), "Rocket: Test 1");
    EXPECT_TRUE(doc.IsModified());
    // After storing, the editor's own modified flag is cleared, so the same text is not stored
    // again.
    EXPECT_FALSE(info.document()->isModified());

    // A new record's notes replace the text; a pending store is dropped with the old text.
    info.insertPlainText("x");
    ASSERT_TRUE(info.StoreTimer().isActive());
    doc.SetModifiedFlag(false);
    // A new document reloads the template text and cancels the pending store, so the old "x" is
    // never written into it.
    doc.OnNewDocument();
    EXPECT_FALSE(info.StoreTimer().isActive());
    EXPECT_TRUE(info.toPlainText().startsWith("You can enter extra information here"));
    EXPECT_FALSE(doc.IsModified());

    // Live data, GPS points and display settings arrive while the user types: the typing stays
    // and is stored.
    info.selectAll();
    info.insertPlainText("Typed during reception");
    CTvexUpdateInfo point(HINT_POINT_ADDED);
    // Point, GPS and display-setting updates must leave the typed text alone and keep the timer
    // running.
    doc.UpdateAllViews(nullptr, UPDATE_REFRESH, &point);
    CTvexUpdateInfo gps(HINT_GPS_POINT);
    doc.UpdateAllViews(nullptr, UPDATE_REFRESH, &gps);
    doc.UpdateAllViews(nullptr, UPDATE_DISPLAY_SETTINGS, nullptr);
    EXPECT_EQ(info.toPlainText(), "Typed during reception");
    ASSERT_TRUE(info.StoreTimer().isActive());
    QEventLoop again;
    QObject::connect(&info.StoreTimer(), &QTimer::timeout, &again, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer::singleShot(3000, &again, &QEventLoop::quit);
    again.exec();
    EXPECT_STREQ(doc.GetInfoText(), "Typed during reception");
}
