/*
 * Tests the status-bar progress bar and the heading control, each first through its static layout
 * arithmetic and then as a live widget. CProgressBar::Place and CHeadingStatic::Layout are checked
 * with plain numbers and no window. The widget tests then confirm that the live objects agree with
 * that arithmetic. The bar sits in the status bar's content rectangle and leaves "Ready" behind
 * when destroyed. The rendered heading has black rules where Layout puts them.
 */
#include "support/QtApp.h"
#include "shell/HeadingStatic.h"
#include "shell/ProgressBar.h"

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QProgressBar>
#include <QStatusBar>
#include <gtest/gtest.h>

TEST(ProgressBar, PlacementArithmetic)
{
    // With text, the left edge is the pane's left plus the text width plus four blanks (0 + 80 +
    // 16 = 96, 10 + 300 + 20 = 330). The vertical inset is a tenth of the height, truncated (20
    // gives 2 and bottom 17, 25 gives 2 and bottom 22). With no room, the right edge is the left
    // edge minus one.
    struct Case {
        QRect pane;
        int text, blank;
        bool hasText;
        QRect expected;
    } cases[] = {
        // No text: from the pane's left edge, 40 % of its width, a tenth off top and bottom.
        {QRect(0, 0, 500, 20), 0, 4, false, QRect(QPoint(0, 2), QPoint(199, 17))},
        // Text of 80 px and blanks of 4: 96 px in; 40 % of the remaining 404 (161.6 -> 404 - 242).
        {QRect(0, 0, 500, 20), 80, 4, true, QRect(QPoint(96, 2), QPoint(257, 17))},
        // Text wider than the pane: no room, never a negative width.
        {QRect(10, 0, 100, 25), 300, 5, true, QRect(QPoint(330, 2), QPoint(329, 22))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CProgressBar::Place(c.pane, c.text, c.blank, c.hasText, 40), c.expected);
    }
}

TEST(ProgressBar, LivesInTheStatusBarAndLeavesReady)
{
    TestApplication();
    QMainWindow window;
    window.resize(600, 300);
    window.statusBar()->showMessage("Loading map");
    window.show();
    {
        // An empty text puts the bar at the pane's left edge, as in the first Place case; the
        // range here is 5, so SetPos(99) below is held at 5.
        CProgressBar bar(&window, "", 40, 5);
        ASSERT_NE(bar.Bar(), nullptr);
        EXPECT_TRUE(bar.Bar()->isVisible());
        const QRect pane = window.statusBar()->contentsRect();
        EXPECT_EQ(bar.LastRect().left(), pane.left());
        EXPECT_NEAR(bar.LastRect().width(), pane.width() * 0.4, pane.height() + 2.0);
        for (int i = 0; i < 3; ++i)
            bar.StepIt();
        EXPECT_EQ(bar.Pos(), 3);
        bar.SetPos(99);
        EXPECT_EQ(bar.Pos(), 5);
    }
    // Leaving the scope destroys the bar, which removes its QProgressBar and sets the message to
    // Ready, whatever was shown before.
    EXPECT_EQ(window.statusBar()->currentMessage(), "Ready");
    EXPECT_TRUE(window.statusBar()->findChildren<QProgressBar*>().isEmpty());

    window.statusBar()->showMessage("Something else");
    {
        // A non-empty text is shown while the bar lives and pushes the bar to the right of it, as
        // in the second Place case.
        CProgressBar bar(&window, "Exporting data", 40, 10);
        EXPECT_EQ(window.statusBar()->currentMessage(), "Exporting data");
        EXPECT_GT(bar.LastRect().left(), window.statusBar()->contentsRect().left());
    }
    EXPECT_EQ(window.statusBar()->currentMessage(), "Ready");
}

TEST(HeadingStatic, LayoutAndRules)
{
    // 96 dpi: gap 3 px, pen (96 + 24) / 48 = 2 px.
    HeadingLayout l = CHeadingStatic::Layout(300, 20, 100, 13, 96, 96, true);
    // Centred: (300 − 100) / 2 = 100; the left rule ends one gap before the text (100 − 3 = 97)
    // and the right rule starts one gap after it (100 + 100 + 3 = 203).
    EXPECT_EQ(l.textX, 100);
    EXPECT_EQ(l.textY, 3);
    EXPECT_EQ(l.ruleY, 3 + 8);
    EXPECT_EQ(l.penWidth, 2);
    EXPECT_TRUE(l.leftRule);
    EXPECT_EQ(l.leftEnd, 97);
    EXPECT_TRUE(l.rightRule);
    EXPECT_EQ(l.rightStart, 203);
    // Wider than the control: drawn from 0, no rules.
    l = CHeadingStatic::Layout(80, 20, 120, 13, 96, 96, true);
    EXPECT_EQ(l.textX, 0);
    EXPECT_FALSE(l.leftRule);
    EXPECT_FALSE(l.rightRule);
    // Not centred: from 0, a rule on the right only.
    l = CHeadingStatic::Layout(300, 20, 100, 13, 96, 96, false);
    EXPECT_EQ(l.textX, 0);
    EXPECT_FALSE(l.leftRule);
    EXPECT_TRUE(l.rightRule);
}

TEST(HeadingStatic, PaintsTheRulesBesideTheText)
{
    TestApplication();
    CHeadingStatic heading("Igniters");
    heading.resize(400, 24);
    QImage image(heading.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    heading.render(&image);
    // The layout is recomputed from the heading font at the widget's own DPI, so the sampled
    // pixels are where the widget drew.
    const QFontMetrics m(CHeadingStatic::HeadingFont(heading.logicalDpiY()));
    const HeadingLayout l = CHeadingStatic::Layout(400, 24, m.horizontalAdvance("Igniters"), m.height(),
                                                   heading.logicalDpiX(), heading.logicalDpiY(), true);
    ASSERT_TRUE(l.leftRule && l.rightRule);
    // Columns 2 and 397 lie inside the left and right rules of the 400 px control, and row 0 lies
    // above the rules.
    EXPECT_EQ(image.pixelColor(2, l.ruleY), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(397, l.ruleY), QColor(Qt::black));
    EXPECT_NE(image.pixelColor(l.leftEnd + 2, l.ruleY), QColor(Qt::black)); // the gap
    EXPECT_NE(image.pixelColor(2, 0), QColor(Qt::black));
}
