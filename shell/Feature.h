#pragma once
// How a subsystem plugs into the frame from its own folder.
//
// A feature is an install function that the frame calls once while it builds itself, after
// its own pages exist and before its menus, toolbars and accelerators are made. Through the
// IFrameHost it is given, the feature adds its pages (placed in the tab window by their order
// number), the handlers of the commands it carries out (commands of the frame's table or
// commands of its own with their menu place, texts, rule and toolbar image), and the facts
// its rules read (a loaded map, a page that exists). The frame then routes and enables the
// feature's commands exactly like its own.
//
// The built-in features are listed by the build: a folder's CMakeLists.txt says
// `tvex_add_feature(<name> <sources>)` and its sources define `void InstallFeature_<name>
// (IFrameHost&)`. Tests add features of their own with CFeatureRegistry::Add and remove them
// with Remove.

#include "shell/CommandTable.h"
#include "shell/TabWnd.h"

#include <functional>
#include <string>
#include <vector>

class CTvexDoc;
class IPrompt;
class QWidget;

// The frame as a feature sees it. Every call happens on the user-interface thread.
class IFrameHost {
public:
    virtual ~IFrameHost() = default;

    virtual CTvexDoc& Doc() = 0;
    virtual IPrompt& Prompt() = 0;
    // The parent of the feature's dialogs.
    virtual QWidget* Window() = 0;
    virtual CTabWnd* Tabs() = 0;
    // The record's file, empty while it has none.
    virtual const std::string& Path() const = 0;
    // The record no longer belongs to a file (a download or reception replaced it).
    virtual void ForgetPath() = 0;
    // Offers to save a modified record: false when the user cancels or the save fails.
    virtual bool SaveModified() = 0;
    // The title and every command's enabled and checked state follow the record again.
    virtual void Refresh() = 0;

    // Installation only. Pages are placed by order, lowest first; the frame's own pages use
    // kPageGraph to kPageTerminal, so a feature's page finds its place between them.
    virtual void AddPage(int order, const QString& name, QWidget* view, CTabWnd::PageHooks hooks = {}) = 0;
    // The handler of a command carried out by the record, the frame or the application; the
    // command's rule decides when it runs.
    virtual void Handle(int id, std::function<void()> handler) = 0;
    // A fact the rules read by name (see CommandContext::Fact); asked at every update.
    virtual void AddFact(const std::string& name, std::function<bool()> fact) = 0;

    // A command of the feature's own, beyond the frame's table.
    struct Command {
        CommandInfo info;           // id (ID_FEATURE_FIRST and up), menu, texts, target, rule
        int after = 0;              // its menu item follows this command's; 0: end of its menu
        const char* icon = nullptr; // a toolbar image (resource path), or none
        // When set, decides enabled and checked instead of info's rules.
        std::function<CommandUi(const CommandContext&)> rule;
    };
    virtual void AddCommand(Command command) = 0;

    // The order numbers of the frame's own pages.
    static constexpr int kPageGraph = 100;
    static constexpr int kPageData = 200;
    static constexpr int kPageInfo = 300;
    static constexpr int kPageGps = 400;
    static constexpr int kPage3d = 500;
    static constexpr int kPageTerminal = 600;
};

struct FeatureInfo {
    std::string name;
    std::function<void(IFrameHost&)> install;
};

class CFeatureRegistry {
public:
    // The built-in features followed by those added at run time, in that order.
    static std::vector<FeatureInfo> Features();
    // Adds a feature for every frame built from now on; Remove takes it out again.
    static void Add(FeatureInfo feature);
    static void Remove(const std::string& name);
};

// The features of this build (generated from the folders' tvex_add_feature lines).
std::vector<FeatureInfo> BuiltInFeatures();
