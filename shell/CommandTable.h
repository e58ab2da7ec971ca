#pragma once
// Every command of the workbench in one table: its id, menu text, accelerator, status-bar
// prompt, the object that carries it out and the rule that enables and checks it.
//
// A command travels from menu, toolbar or accelerator to the active page view, then to the
// record, then to the frame, then to the application; the first of them that has a handler
// carries it out, and the same order decides which enable rule applies. A command that no
// object along the route handles (a command whose feature is not in this build) is disabled.

#include "shell/CommandIds.h"

#include <map>
#include <span>
#include <string>

// Who carries a command out (the first that has a handler along the route).
enum class CommandTarget { View, Doc, Frame, App };

// When a command is enabled. A command of the page views is enabled when its view enables it
// and, unless the rule is ViewDecides, the rule holds as well.
enum class EnableRule {
    Always,
    Never,
    NotReceiving,
    DataNotReceiving,        // the record has data and no reception runs
    Data,
    GpsRecord,               // at least one GPS record
    DataOrGps,
    RecentFiles,             // the recent-file list has entries
    ThreeDWithGps,           // the 3D page exists and there is a GPS record
    MapLoadedWithGps,        // the 3D page exists, a map is loaded and there is a GPS record
    MapShown,
    ViewDecides,
};

enum class CheckRule { None, StandardBar, ZoomBar, CurveBar, StatusBar, TerminalShown, MapShown, GridShown };

struct CommandInfo {
    int id;
    const char* menu;        // the top-level menu it sits in; null for commands without an item
    const char* text;        // the item's text with its mnemonic and accelerator after a tab
    const char* shortcut;    // the primary key in portable form ("Ctrl+N"), or null
    const char* prompt;      // the status-bar prompt, then "\n" and the tool tip
    CommandTarget target;
    EnableRule enable;
    CheckRule check;
};

// What the update of one command finds.
struct CommandUi {
    bool enabled = false;
    bool checked = false;
};

// The state the rules of the record, frame and application read.
struct CommandContext {
    bool receiving = false;
    bool data = false;
    int gpsCount = 0;
    bool recentFiles = false;
    bool standardBar = true;
    bool zoomBar = true;
    bool curveBar = true;
    bool statusBar = true;
    bool terminalShown = false;
    // What the features report through the facts they registered, by name; a fact no feature
    // reports reads false.
    std::map<std::string, bool> facts;
    bool Fact(const std::string& name) const;
};

// The facts the frame's own rules read; the 3D view's feature reports them.
inline const char* const kFact3dPage = "3dPage";
inline const char* const kFactMapLoaded = "mapLoaded";
inline const char* const kFactMapShown = "mapShown";
inline const char* const kFactGridShown = "gridShown";

// The table in menu order.
std::span<const CommandInfo> Commands();
const CommandInfo* FindCommand(int id);
// The rule of a command carried out by the record, the frame or the application.
CommandUi EvaluateRule(const CommandInfo& command, const CommandContext& context);
// The accelerator table: keys and the command each one sends, the secondary keys included.
struct Accelerator {
    const char* key;
    int id;
};
std::span<const Accelerator> Accelerators();

// The toolbars' buttons in order; 0 is a separator.
std::span<const int> StandardToolbar();
std::span<const int> ZoomToolbar();
std::span<const int> CurveToolbar();
