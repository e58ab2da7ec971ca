// A feature plugs into the frame through the registry alone: its page joins the tab window at
// its order, its command appears in its menu where it asked, its rule and facts decide the
// command's state, and the command reaches its handler through the frame's routing.
#include "frame/FrameSupport.h"
#include "record/TvexDoc.h"
#include "shell/Feature.h"
#include "shell/MainWindow.h"
#include "support/TempDir.h"
#include "views/GpsTxtView.h"
#include "views/TerminalView.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

namespace {
constexpr int kDummyCommand = ID_FEATURE_TEST;
constexpr int kDummyMenuCommand = ID_FEATURE_TEST + 1;

QMenu* MenuNamed(QMenuBar* bar, const QString& title)
{
    for (QAction* action : bar->actions())
        if (action->menu() && action->text() == title)
            return action->menu();
    return nullptr;
}

class FeatureRegistryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }
    void SetUp() override
    {
        dir.UseAsConfigHome();
        CFeatureRegistry::Add({"dummy", [this](IFrameHost& host) {
            page = new QLabel(QStringLiteral("dummy page"));
            CTabWnd::PageHooks hooks;
            hooks.isHidden = [this] { return !pageShown; };
            host.AddPage(IFrameHost::kPageGps + 50, QStringLiteral("Dummy"), page, hooks);
            host.AddFact("dummyArmed", [this] { return armed; });
            IFrameHost::Command command;
            command.info = {kDummyCommand, "&Tools", "&Dummy command", nullptr, "Run the dummy\nDummy",
                            CommandTarget::Frame, EnableRule::Data, CheckRule::None};
            command.after = ID_CONFIGURE;
            // Enabled only while the record holds data and the feature reports itself armed.
            command.rule = [](const CommandContext& c) { return CommandUi{c.data && c.Fact("dummyArmed"), false}; };
            host.AddCommand(command);
            host.Handle(kDummyCommand, [this] { ++runs; });
            IFrameHost::Command own;
            own.info = {kDummyMenuCommand, "&Dummy", "&Own menu item", nullptr, "In a menu of its own\nOwn",
                        CommandTarget::Frame, EnableRule::Always, CheckRule::None};
            host.AddCommand(own);
            host.Handle(kDummyMenuCommand, [this] { ++ownRuns; });
        }});
    }
    void TearDown() override { CFeatureRegistry::Remove("dummy"); }

    CTempDir dir;
    CRecordingPrompt prompt;
    QLabel* page = nullptr;
    bool pageShown = true;
    bool armed = false;
    int runs = 0;
    int ownRuns = 0;
};
} // namespace

TEST_F(FeatureRegistryTest, PageMenuItemRuleAndRoutingComeFromTheRegistryAlone)
{
    CMainWindow window(prompt);

    // The tab window: between the Gps page and the terminal, named as registered.
    CTabWnd* tabs = window.Tabs();
    const int at = tabs->indexOf(page);
    ASSERT_GE(at, 0);
    EXPECT_EQ(tabs->FindPage(QStringLiteral("dummy")), page);
    EXPECT_EQ(at, tabs->indexOf(window.GpsPage()) + 1);
    EXPECT_LT(at, tabs->indexOf(window.TerminalPage())); // the 3D page (order 500) may sit between
    tabs->ActivatePage(at);
    EXPECT_EQ(tabs->ActiveView(), page);

    // The menus: right after "Configure TVEX..." in Tools, and a menu of its own before Help.
    QMenu* tools = MenuNamed(window.menuBar(), QStringLiteral("&Tools"));
    ASSERT_NE(tools, nullptr);
    const QList<QAction*> items = tools->actions();
    const qsizetype configure = items.indexOf(window.CommandAction(ID_CONFIGURE));
    ASSERT_GE(configure, 0);
    ASSERT_LT(configure + 1, items.size());
    EXPECT_EQ(items[configure + 1], window.CommandAction(kDummyCommand));
    EXPECT_EQ(items[configure + 1]->text(), QStringLiteral("&Dummy command"));
    EXPECT_EQ(items[configure + 1]->statusTip(), QStringLiteral("Run the dummy"));
    QList<QAction*> bar = window.menuBar()->actions();
    ASSERT_GE(bar.size(), 2);
    EXPECT_EQ(bar[bar.size() - 2]->text(), QStringLiteral("&Dummy"));
    EXPECT_EQ(bar.last()->text(), QStringLiteral("&Help"));
    EXPECT_EQ(bar[bar.size() - 2]->menu()->actions().value(0), window.CommandAction(kDummyMenuCommand));

    // The rule reads the record and the feature's fact; routing reaches the handler.
    EXPECT_FALSE(window.QueryCommand(kDummyCommand).enabled);
    EXPECT_FALSE(window.RunCommand(kDummyCommand));
    armed = true;
    EXPECT_FALSE(window.QueryCommand(kDummyCommand).enabled);  // no data yet
    window.Document().ResetTimeRange(0);
    window.Document().ExtendTo(1);
    ASSERT_TRUE(window.Document().HasData());
    window.UpdateCommandUi();
    EXPECT_TRUE(window.CommandAction(kDummyCommand)->isEnabled());
    window.CommandAction(kDummyCommand)->trigger();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(window.RunCommand(kDummyMenuCommand));
    EXPECT_EQ(ownRuns, 1);

    // The page's hidden state comes from its hooks like the frame's own pages.
    pageShown = false;
    tabs->PageStateChanged();
    EXPECT_TRUE(tabs->IsPageHidden(at));
    EXPECT_NE(tabs->ActiveView(), page);
}

TEST_F(FeatureRegistryTest, ARemovedFeatureLeavesTheNextFrameUntouched)
{
    CFeatureRegistry::Remove("dummy");
    CMainWindow window(prompt);
    EXPECT_EQ(window.CommandAction(kDummyCommand), nullptr);
    EXPECT_EQ(window.Tabs()->FindPage(QStringLiteral("dummy")), nullptr);
    EXPECT_EQ(MenuNamed(window.menuBar(), QStringLiteral("&Dummy")), nullptr);
}
