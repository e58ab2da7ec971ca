#pragma once
// Every command id of the workbench in one place: menus, toolbars, accelerators, the pages'
// own commands and the features that plug into the frame all use these numbers. The values
// follow the platform's conventions for the standard commands (file, edit, print) and keep the
// numbers the rest of the workbench has always used for its own, so recorded key bindings and
// tests stay valid.

enum : int {
    // ---- application, file and edit (the platform's standard numbers) ----------------------
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_SAVE = 57603,
    ID_FILE_SAVE_AS = 57604,
    ID_FILE_PRINT_SETUP = 57606,
    ID_FILE_PRINT = 57607,
    ID_FILE_PRINT_DIRECT = 57608,
    ID_FILE_PRINT_PREVIEW = 57609,
    ID_FILE_MRU_FILE1 = 57616,  // to 57619 for the fourth entry
    ID_EDIT_CLEAR = 57633,
    ID_EDIT_COPY = 57634,
    ID_EDIT_CUT = 57635,
    ID_EDIT_PASTE = 57637,
    ID_EDIT_SELECT_ALL = 57642,
    ID_EDIT_UNDO = 57643,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_STATUS_BAR = 59393,

    // ---- the workbench's own commands -------------------------------------------------------
    ID_CALIBRATION_VALUES = 32771,
    ID_ADD_TERMINAL = 32772,
    ID_GRAPH_COLORS = 32773,
    ID_CONFIGURE = 32775,
    ID_CLIP_DATA = 32776,
    ID_CLIP_GPS = 32777,
    ID_GPS_DELETE = 32778,
    ID_DOWNLOAD = 32779,
    ID_DOWNLOAD_GPS = 32780,
    ID_EXPORT_RAW = 32781,
    ID_EXPORT_GPS = 32782,
    ID_EXPORT_INTERPRETED = 32783,
    ID_EXPORT_PICTURE = 32784,
    ID_INFO = 32785,
    ID_RECEIVE = 32786,
    ID_SIMULATE_TELEMETRY = 32787,
    ID_SELECT_GPS_MAP = 32788,
    ID_GPS_SATELLITE_VIEW = 32789,
    ID_SCALE_SETTINGS_DLG = 32790,
    ID_SERIAL_PORT_SETUP = 32791,
    ID_SHOW_ACCELERATION = 32792,
    ID_SHOW_ADC0 = 32793,  // to 32798 for ADC 5
    ID_GPS_GRID = 32799,
    ID_SHOW_ALTITUDE = 32800,
    ID_SHOW_FLIGHT_PHASE = 32801,
    ID_SHOW_VELOCITY = 32802,
    ID_SIMULATE_OSD = 32803,
    ID_TERM_ASCII = 32804,
    ID_TERM_HEX = 32805,
    ID_TERM_TVEX_PORT = 32806,
    ID_TERM_RECEIVER_PORT = 32807,
    ID_UPGRADE_FIRMWARE = 32808,
    ID_CURVE_TOOLBAR = 32810,
    ID_DRAG_MODE = 32812,
    ID_GPS_MAP = 32814,
    ID_NEXT_PAGE = 32816,
    ID_PREVIOUS_PAGE = 32817,
    ID_ROTATE_MODE = 32819,
    ID_SCALE_ALTITUDE = 32820,
    ID_SCALE_ADC = 32821,
    ID_SCALE_ACC = 32822,
    ID_SCALE_VELOCITY = 32823,
    ID_UNZOOM_MODE = 32825,
    ID_VIEW_ALL = 32826,
    ID_ZOOM_TOOLBAR = 32827,
    ID_ZOOM_IN_X = 32828,
    ID_ZOOM_IN = 32829,
    ID_ZOOM_IN_Y = 32830,
    ID_ZOOM_MODE = 32831,
    ID_ZOOM_OUT_X = 32832,
    ID_ZOOM_OUT = 32833,
    ID_ZOOM_OUT_Y = 32834,
    ID_CONFIGURE_OSD = 32835,

    // Commands that features add beyond the frame's table take ids from here on, each listed
    // here so that no two features take the same.
    ID_FEATURE_FIRST = 33000,
    ID_EXPORT_CSV = 33000,  // "Export &CSV...", after "Expor&t gps data..."
    ID_EXPORT_KML = 33001,  // "Export &KML..."
    ID_FEATURE_TEST = 33900,  // from here on: commands that tests register

    // ---- not commands: the graph's record command and the context menus --------------------
    ID_SCALE_SETTINGS = 1,  // the record's "Sc&ale Settings..." (no id of its own in the graph)
    IDR_TERM_POPUP = 211,
    IDR_TXT_POPUP = 212,
};
