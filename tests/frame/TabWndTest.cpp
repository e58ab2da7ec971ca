#include "frame/FrameSupport.h"
#include "shell/TabWnd.h"

#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Six pages like the frame's; each page's hidden state is a flag the test flips.
struct Pages {
    std::vector<QWidget*> views;
    bool hidden[6] = {false, false, false, false, false, false};
    std::vector<std::string> notices;
    int beeps = 0;
    CTabWnd tabs;  // last: it tells the active page goodbye when it goes

    explicit Pages(std::initializer_list<bool> hiddenPages)
    {
        int i = 0;
        for (bool h : hiddenPages)
            hidden[i++] = h;
        const char* names[] = {"Graph", "Data", "Info", "Gps", "3D", "Term"};
        for (int p = 0; p < 6; ++p) {
            auto* view = new QWidget(&tabs);
            views.push_back(view);
            CTabWnd::PageHooks hooks;
            hooks.isHidden = [this, p] { return hidden[p]; };
            hooks.shown = [this, p](bool shown, QWidget* other) {
                int o = -1;
                for (int k = 0; k < 6; ++k)
                    if (views[k] == other)
                        o = k;
                notices.push_back(std::to_string(p) + (shown ? " shown after " : " hidden for ") + std::to_string(o));
            };
            tabs.AddPage(names[p], view, hooks);
        }
        tabs.SetBeeper([this] { ++beeps; });
        tabs.resize(500, 300);
    }
};
} // namespace

TEST(TabWndTest, PagesInOrderFirstActiveOthersDisabled)
{
    EnsureApplication();
    Pages p({false, false, true, true, true, true});
    ASSERT_EQ(p.tabs.PageCount(), 6);
    EXPECT_EQ(p.tabs.tabText(4), "3D");
    EXPECT_EQ(p.tabs.ActiveIndex(), 0);
    EXPECT_TRUE(p.views[0]->isEnabled());
    EXPECT_FALSE(p.views[1]->isEnabled());
    EXPECT_EQ(p.tabs.FindPage("gps"), p.views[3]);
    EXPECT_EQ(p.tabs.FindPage("Map"), nullptr);
    EXPECT_FALSE(p.tabs.tabBar()->isTabVisible(2));
    EXPECT_TRUE(p.tabs.tabBar()->isTabVisible(1));
}

TEST(TabWndTest, NextAndPreviousSkipHiddenPagesAndWrap)
{
    EnsureApplication();
    // The terminal not added, no GPS points, no 3D page: Graph, Data and Info remain.
    Pages p({false, false, false, true, true, true});
    p.tabs.NextPage();
    EXPECT_EQ(p.tabs.ActiveIndex(), 1);
    EXPECT_EQ(p.notices, (std::vector<std::string>{"0 hidden for 1", "1 shown after 0"}));
    EXPECT_FALSE(p.views[0]->isEnabled());
    EXPECT_TRUE(p.views[1]->isEnabled());
    p.tabs.NextPage();
    EXPECT_EQ(p.tabs.ActiveIndex(), 2);
    p.tabs.NextPage();  // past Gps, 3D and Term back to Graph
    EXPECT_EQ(p.tabs.ActiveIndex(), 0);
    p.tabs.PreviousPage();
    EXPECT_EQ(p.tabs.ActiveIndex(), 2);

    Pages only({false, true, true, true, true, true});
    only.tabs.NextPage();
    EXPECT_EQ(only.tabs.ActiveIndex(), 0);
    only.tabs.PreviousPage();
    EXPECT_EQ(only.tabs.ActiveIndex(), 0);
    EXPECT_TRUE(only.notices.empty());
}

TEST(TabWndTest, ClicksOnTabs)
{
    EnsureApplication();
    Pages p({false, false, false, true, true, true});
    p.tabs.show();
    QTabBar* bar = p.tabs.tabBar();
    // A visible tab is chosen by a click.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
    EXPECT_EQ(p.tabs.ActiveIndex(), 2);
    EXPECT_EQ(p.beeps, 0);
    // A page that has hidden itself without telling the strip yet: its tab beeps, nothing changes.
    p.hidden[1] = true;
    const std::vector<std::string> before = p.notices;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    EXPECT_EQ(p.beeps, 1);
    EXPECT_EQ(p.tabs.ActiveIndex(), 2);
    EXPECT_EQ(p.tabs.currentIndex(), 2);
    EXPECT_EQ(p.notices, before);
    // Told, the strip drops the tab.
    p.tabs.PageStateChanged();
    EXPECT_FALSE(bar->isTabVisible(1));
    EXPECT_EQ(p.tabs.ActiveIndex(), 2);
}

TEST(TabWndTest, AnActivePageThatHidesItselfGivesWayToTheFirstVisiblePage)
{
    EnsureApplication();
    Pages p({false, false, false, false, true, false});
    p.tabs.ActivatePage(5);
    ASSERT_EQ(p.tabs.ActiveIndex(), 5);
    p.hidden[5] = true;  // the terminal is taken away
    p.tabs.PageStateChanged();
    EXPECT_EQ(p.tabs.ActiveIndex(), 0);
    EXPECT_EQ(p.tabs.currentIndex(), 0);
    EXPECT_TRUE(p.views[0]->isEnabled());
    EXPECT_FALSE(p.views[5]->isEnabled());
    // Out of range, active or hidden: nothing.
    p.notices.clear();
    p.tabs.ActivatePage(6);
    p.tabs.ActivatePage(0);
    p.tabs.ActivatePage(4);
    EXPECT_TRUE(p.notices.empty());
}
