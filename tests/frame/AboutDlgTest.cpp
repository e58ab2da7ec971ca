/*
 * Checks the about dialog and its hyperlink widget through their public accessors. It covers the
 * dialog's title, version text, icon and link styling, and the Ctrl+OK icon toggle that keeps the
 * box open. For the link it covers the text colour as focus, visiting and hovering change it, and
 * the message and beep that a failed open produces. Each test first makes sure an application
 * exists and gives the widgets a recording prompt, so their messages are captured rather than
 * shown.
 */
#include "frame/FrameSupport.h"
#include "record/Prompt.h"
#include "shell/AboutDlg.h"
#include "shell/HyperLink.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

TEST(AboutDlgTest, ShowsTheVersionAndTheLink)
{
    EnsureApplication();
    // The recording prompt collects every message the widgets would raise, so later checks read
    // Messages() and Texts() instead of a real box.
    CRecordingPrompt prompt;
    CAboutDlg dlg(prompt);
    EXPECT_EQ(dlg.windowTitle(), "About TVEX");
    // Only the first line of the version label is pinned; anything after its newline is left
    // unchecked.
    EXPECT_TRUE(dlg.VersionText()->text().startsWith("Version 4.2\n"));
    EXPECT_FALSE(dlg.Icon()->pixmap().isNull());
    CHyperLink* link = dlg.Link();
    EXPECT_EQ(link->Style(), 21u);
    EXPECT_TRUE(link->font().underline());
    // The tooltip repeats the full address, so hovering shows where the link leads.
    EXPECT_EQ(link->toolTip(), link->Address());
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    // The link leads to the user manual that comes with the program.
    EXPECT_TRUE(link->Address().startsWith("file:///")) << link->Address().toStdString();
    EXPECT_TRUE(link->Address().endsWith("/manual/index.html"));
}

TEST(AboutDlgTest, ControlOkTwiceHidesAndShowsTheIconAndKeepsTheBoxOpen)
{
    EnsureApplication();
    CRecordingPrompt prompt;
    CAboutDlg dlg(prompt);
    dlg.show();
    dlg.move(200, 400);  // room below the top of the screen for the flight
    // Waiting for exposure makes the clicks and the timer-driven movement act on a mapped window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // Ctrl+OK does not accept the dialog: it hides the static icon and starts a flying copy of it.
    QTest::mouseClick(dlg.OkButton(), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_TRUE(dlg.Icon()->isHidden());
    ASSERT_NE(dlg.FlyingIcon(), nullptr);
    // The flying icon's y is sampled, then 60 ms of event processing lets it move; a smaller y
    // afterwards proves it rose.
    const int start = dlg.FlyingIcon()->y();
    QTest::qWait(60);
    ASSERT_NE(dlg.FlyingIcon(), nullptr);
    EXPECT_LT(dlg.FlyingIcon()->y(), start);  // it rises
    EXPECT_TRUE(dlg.isVisible());
    // result() is still 0 because neither accept nor reject has run.
    EXPECT_EQ(dlg.result(), 0);

    // A second Ctrl+OK ends the flight: the flying widget is gone and the static icon is shown
    // again.
    QTest::mouseClick(dlg.OkButton(), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_FALSE(dlg.Icon()->isHidden());
    EXPECT_EQ(dlg.FlyingIcon(), nullptr);
    EXPECT_TRUE(dlg.isVisible());

    // A plain click, without the modifier, finally accepts and hides the dialog.
    QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST(HyperLinkTest, ColoursFollowFocusVisitAndHover)
{
    EnsureApplication();
    CRecordingPrompt prompt;
    // The extra button gives the focus somewhere to go, which turns the link from the active
    // colour to the visited colour.
    QWidget box;
    auto* other = new QPushButton("other", &box);
    other->move(0, 40);
    auto* link = new CHyperLink(prompt, &box);
    link->setText("manual");
    link->Attach("file:///nowhere/index.html", CHyperLink::kAboutStyle);
    std::vector<QString> opened;
    // The injected opener records each address and returns 42; the link counts that as a success,
    // marking itself visited and raising no message.
    link->SetOpener([&](const QString& address) {
        opened.push_back(address);
        return 42;
    });
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    box.activateWindow();
    // Focus changes take effect only in an active window, so the test waits for activation before
    // clicking.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    EXPECT_EQ(link->TextColour(), CHyperLink::kNormalColour);
    EXPECT_EQ(link->width(), link->fontMetrics().horizontalAdvance("manual"));  // sized to its text

    // A click gives it the focus (teal) and opens it on release.
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(link->hasFocus());
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_TRUE(link->Visited());
    EXPECT_EQ(link->TextColour(), CHyperLink::kActiveColour);
    // Space opens it again while it has the focus.
    QTest::keyClick(link, Qt::Key_Space);
    EXPECT_EQ(opened.size(), 2u);
    // Once the focus has moved on it is purple.
    other->setFocus();
    EXPECT_FALSE(link->Active());
    EXPECT_EQ(link->TextColour(), CHyperLink::kVisitedColour);

    // The hover colour only with its style bit.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    // A synthetic enter event stands for the pointer moving over the link; without HL_HOVER in its
    // style the colour stays purple.
    QApplication::sendEvent(link, &enter);
    EXPECT_EQ(link->TextColour(), CHyperLink::kVisitedColour);
    // Re-attaching with the hover bit added switches to the hover colour at once, while the
    // pointer is still counted as inside.
    link->Attach("file:///nowhere/index.html", CHyperLink::kAboutStyle | CHyperLink::HL_HOVER);
    EXPECT_EQ(link->TextColour(), CHyperLink::kHoverColour);
    // None of the successful opens raised a message.
    EXPECT_TRUE(prompt.Texts().empty());
}

TEST(HyperLinkTest, AFailedOpenBeepsAndSaysWhy)
{
    EnsureApplication();
    CRecordingPrompt prompt;
    CHyperLink link(prompt);
    link.setText("manual");
    link.Attach("file:///nowhere/at/all/index.html", CHyperLink::kAboutStyle);
    int beeps = 0;
    // The injected beeper counts beeps instead of sounding them.
    link.SetBeeper([&] { ++beeps; });
    // The real opener: a manual that is not there is "file not found".
    link.FollowLink();
    EXPECT_EQ(beeps, 1);
    EXPECT_FALSE(link.Visited());
    ASSERT_EQ(prompt.Messages().size(), 1u);
    // The message is a fixed prefix, a blank line, then the reason for the failure.
    EXPECT_EQ(prompt.Messages()[0].text, "Can't open link:\n\nThe specified file was not found.");
    EXPECT_EQ(prompt.Messages()[0].icon, PromptIcon::Exclamation);

    // Each case pairs a result returned by the opener with the reason text that the link must
    // append after the prefix.
    struct Case {
        int code;
        const char* text;
    };
    // Codes without a known text, including a negative one, fall back to an Unknown Error line
    // that repeats the number; the trailing space after the 26 text is part of the expected
    // string.
    const Case cases[] = {
        {0, "The operating system is out\nof memory or resources."},
        {26, "A sharing violation occurred. "},
        {31, "There is no application associated\nwith the given filename extension."},
        {32, "The specified dynamic-link library was not found."},
        {4, "Unknown Error (4) occurred."},
        {-7, "Unknown Error (-7) occurred."},
    };
    for (const Case& c : cases) {
        // Clearing the prompt before each case keeps the size check at exactly one message per
        // failed open.
        prompt.Clear();
        // The lambda captures the loop element by reference and is replaced on the next pass, so
        // it never reads a stale case.
        link.SetOpener([&](const QString&) { return c.code; });
        link.FollowLink();
        ASSERT_EQ(prompt.Messages().size(), 1u);
        EXPECT_EQ(prompt.Messages()[0].text, std::string("Can't open link:\n\n") + c.text);
    }
    // None of the failing opens marked the link visited.
    EXPECT_FALSE(link.Visited());
}
