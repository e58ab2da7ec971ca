#pragma once
// Every command of the workbench in one table: its id, menu text, accelerator, status-bar
// prompt, the object that carries it out and the rule that enables and checks it.
//
// A command travels from menu, toolbar or accelerator to the active page view, then to the
// record, then to the frame, then to the application; the first of them that has a handler
// carries it out, and the same order decides which enable rule applies. A command that no
// object along the route handles (a command whose feature is not in this build) is disabled.

#include <span>

// Command ids shared by menus, toolbars and accelerators.
enum : int {
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_SAVE = 57603,
    ID_FILE_SAVE_AS = 57604,
    ID_FILE_PRINT_SETUP = 57606,
    ID_FILE_MRU_FILE1 = 57616,  // to 57619 for the fourth entry
    ID_EDIT_UNDO = 57643,
    ID_EDIT_CUT = 57635,
    ID_EDIT_SELECT_ALL = 57642,
    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_STATUS_BAR = 59393,
    ID_CALIBRATION_VALUES = 32771,
    ID_ADD_TERMINAL = 32772,
    ID_CONFIGURE = 32775,
    ID_CLIP_DATA = 32776,
    ID_CLIP_GPS = 32777,
    ID_DOWNLOAD = 32779,
    ID_DOWNLOAD_GPS = 32780,
    ID_EXPORT_RAW = 32781,
    ID_EXPORT_GPS = 32782,
    ID_EXPORT_INTERPRETED = 32783,
    ID_INFO = 32785,
    ID_RECEIVE = 32786,
    ID_SIMULATE_TELEMETRY = 32787,
    ID_SELECT_GPS_MAP = 32788,
    ID_GPS_SATELLITE_VIEW = 32789,
    ID_SCALE_SETTINGS_DLG = 32790,
    ID_SERIAL_PORT_SETUP = 32791,
    ID_GPS_GRID = 32799,
    ID_SIMULATE_OSD = 32803,
    ID_UPGRADE_FIRMWARE = 32808,
    ID_CURVE_TOOLBAR = 32810,
    ID_GPS_MAP = 32814,
    ID_NEXT_PAGE = 32816,
    ID_PREVIOUS_PAGE = 32817,
    ID_ZOOM_TOOLBAR = 32827,
    ID_CONFIGURE_OSD = 32835,
};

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
    bool has3dPage = false;
    bool mapLoaded = false;
    bool mapShown = false;
    bool gridShown = true;
};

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
