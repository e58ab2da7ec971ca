/*
 * Holds the workbench's command table, accelerator table and toolbar layouts as constant arrays,
 * and evaluates the enable and check rules that the record, frame and application use. The
 * accessors hand out spans over the static arrays, valid for the program's lifetime. FindCommand
 * searches the command table from front to back. EvaluateRule reads a CommandContext: its enable
 * switch picks one boolean from the context's flags, GPS count and named facts, and its check
 * switch does the same for the checked state, both starting from false.
 */
#include "shell/CommandTable.h"


#include <algorithm>

namespace {
using T = CommandTarget;
using E = EnableRule;
using C = CheckRule;

// Entries run in menu order, grouped by top-level menu. In each text, the part after the tab is
// the displayed accelerator, and the shortcut field repeats the primary key in portable form. The
// prompt splits at "\n" into the status-bar text and the tool tip. Undo, Cut and Select All use
// Never, so their rule never holds even though keys are bound to them. ID_SHOW_ADC0 + 0 to + 5
// fill ids 32793 to 32798. The page switches have a null menu and are reached only by key. Ids
// must stay distinct, because FindCommand returns the first match.
const CommandInfo kCommands[] = {
    // ---- File -------------------------------------------------------------------------------
    {ID_FILE_NEW, "&File", "&New\tCtrl+N", "Ctrl+N", "Start a new, empty flight record\nNew", T::App, E::NotReceiving, C::None},
    {ID_FILE_OPEN, "&File", "&Open...\tCtrl+O", "Ctrl+O", "Open a flight data file\nOpen", T::App, E::NotReceiving, C::None},
    {ID_FILE_SAVE, "&File", "&Save\tCtrl+S", "Ctrl+S", "Save the flight record\nSave", T::Doc, E::NotReceiving, C::None},
    {ID_FILE_SAVE_AS, "&File", "Save &As...", nullptr, "Save the flight record under a new name\nSave As", T::Doc, E::NotReceiving, C::None},
    {ID_DOWNLOAD, "&File", "&Download...", nullptr, "Download the recorded flight from the TVEX board\nDownload", T::Doc, E::NotReceiving, C::None},
    {ID_DOWNLOAD_GPS, "&File", "Download &GPS...", nullptr, "Download a flight track from the GPS unit\nDownload GPS", T::Doc, E::NotReceiving, C::None},
    {ID_RECEIVE, "&File", "Re&ceive...", nullptr, "Receive live telemetry from the radio receiver\nReceive", T::Doc, E::NotReceiving, C::None},
    {ID_EXPORT_RAW, "&File", "&Export raw data...", nullptr, "Export the raw converter counts as text\nExport raw data", T::Doc, E::DataNotReceiving, C::None},
    {ID_EXPORT_INTERPRETED, "&File", "E&xport interpreted data...", nullptr, "Export the physical values as text\nExport interpreted data", T::Doc, E::DataNotReceiving, C::None},
    {ID_EXPORT_PICTURE, "&File", "Export p&icture...", nullptr, "Export the graph as a GIF or BMP picture\nExport picture", T::View, E::ViewDecides, C::None},
    {ID_EXPORT_GPS, "&File", "Expor&t gps data...", nullptr, "Export the GPS track as GPX or text\nExport GPS data", T::Doc, E::GpsRecord, C::None},
    {ID_INFO, "&File", "In&fo...", nullptr, "Show a summary of the flight\nInfo", T::Doc, E::DataOrGps, C::None},
    {ID_FILE_PRINT, "&File", "&Print...\tCtrl+P", "Ctrl+P", "Print the active page\nPrint", T::View, E::NotReceiving, C::None},
    {ID_FILE_PRINT_PREVIEW, "&File", "Print Pre&view", nullptr, "Show the printed page on the screen\nPrint Preview", T::View, E::Always, C::None},
    {ID_FILE_PRINT_SETUP, "&File", "P&rint Setup...", nullptr, "Choose the printer and its options\nPrint Setup", T::App, E::Always, C::None},
    {ID_FILE_MRU_FILE1, "&File", "Recent File", nullptr, "Open this file again\nRecent file", T::App, E::RecentFiles, C::None},
    {ID_APP_EXIT, "&File", "E&xit", nullptr, "Quit the workbench; offers to save the flight\nExit", T::App, E::Always, C::None},
    // ---- Edit -------------------------------------------------------------------------------
    {ID_EDIT_UNDO, "&Edit", "&Undo\tCtrl+Z", "Ctrl+Z", "Undo the last action\nUndo", T::View, E::Never, C::None},
    {ID_EDIT_CUT, "&Edit", "Cu&t\tCtrl+X", "Ctrl+X", "Cut the selection to the clipboard\nCut", T::View, E::Never, C::None},
    {ID_EDIT_COPY, "&Edit", "&Copy\tCtrl+C", "Ctrl+C", "Copy the selected text to the clipboard\nCopy", T::View, E::ViewDecides, C::None},
    {ID_EDIT_PASTE, "&Edit", "&Paste\tCtrl+V", "Ctrl+V", "Send the clipboard's text to the terminal\nPaste", T::View, E::ViewDecides, C::None},
    {ID_EDIT_SELECT_ALL, "&Edit", "Select A&ll\tCtrl+A", "Ctrl+A", "Select everything\nSelect All", T::View, E::Never, C::None},
    {ID_CLIP_DATA, "&Edit", "Clip &data...", nullptr, "Cut the end of the flight or remove channels\nClip data", T::Doc, E::DataNotReceiving, C::None},
    {ID_CLIP_GPS, "&Edit", "Clip &GPS...", nullptr, "Thin out the GPS track\nClip GPS", T::Doc, E::GpsRecord, C::None},
    {ID_SIMULATE_TELEMETRY, "&Edit", "Si&mulate telemetry", nullptr, "Play the flight through the receive window\nSimulate telemetry", T::Doc, E::Data, C::None},
    {ID_SIMULATE_OSD, "&Edit", "Simulate &OSD data...", nullptr, "Play the flight to the overlay board\nSimulate OSD data", T::Doc, E::Data, C::None},
    // ---- View -------------------------------------------------------------------------------
    {ID_VIEW_TOOLBAR, "&View", "Standard &Toolbar", nullptr, "Show or hide the standard toolbar\nStandard toolbar", T::Frame, E::Always, C::StandardBar},
    {ID_ZOOM_TOOLBAR, "&View", "Z&oom Toolbar", nullptr, "Show or hide the zoom toolbar\nZoom toolbar", T::Frame, E::Always, C::ZoomBar},
    {ID_CURVE_TOOLBAR, "&View", "&Curve Toolbar", nullptr, "Show or hide the curve toolbar\nCurve toolbar", T::Frame, E::Always, C::CurveBar},
    {ID_VIEW_STATUS_BAR, "&View", "&Status Bar", nullptr, "Show or hide the status bar\nStatus bar", T::Frame, E::Always, C::StatusBar},
    {ID_DRAG_MODE, "&View", "&Drag-mode", nullptr, "Drag the graph with the mouse\nDrag mode", T::View, E::ViewDecides, C::None},
    {ID_ZOOM_MODE, "&View", "&Zoom-mode", nullptr, "Zoom into a rectangle drawn with the mouse\nZoom mode", T::View, E::ViewDecides, C::None},
    {ID_ROTATE_MODE, "&View", "&Rotate-mode", nullptr, "Rotate the 3D track with the mouse\nRotate mode", T::View, E::ViewDecides, C::None},
    {ID_SCALE_ACC, "&View", "Scale a&cc.", nullptr, "Label the vertical axis in G\nScale acceleration", T::View, E::ViewDecides, C::None},
    {ID_SCALE_ALTITUDE, "&View", "Scale a&ltitude", nullptr, "Label the vertical axis in altitude\nScale altitude", T::View, E::ViewDecides, C::None},
    {ID_SCALE_VELOCITY, "&View", "Scale &velocity", nullptr, "Label the vertical axis in velocity\nScale velocity", T::View, E::ViewDecides, C::None},
    {ID_SCALE_ADC, "&View", "Scale a&dc", nullptr, "Label the vertical axis in volts\nScale ADC", T::View, E::ViewDecides, C::None},
    {ID_SCALE_SETTINGS_DLG, "&View", "Sc&ale Settings...", nullptr, "Set the axis ranges and the altitude unit\nScale Settings", T::Doc, E::Always, C::None},
    {ID_SELECT_GPS_MAP, "&View", "Select GPS &Map...", nullptr, "Choose the map picture under the 3D track\nSelect GPS map", T::Frame, E::ThreeDWithGps, C::None},
    // ---- Zoom -------------------------------------------------------------------------------
    {ID_ZOOM_IN, "&Zoom", "Zoom &in", nullptr, "Zoom in on both axes\nZoom in", T::View, E::ViewDecides, C::None},
    {ID_ZOOM_IN_X, "&Zoom", "Zoom in X", nullptr, "Zoom in on the time axis\nZoom in X", T::View, E::ViewDecides, C::None},
    {ID_ZOOM_IN_Y, "&Zoom", "Zoom in Y", nullptr, "Zoom in on the vertical axis\nZoom in Y", T::View, E::ViewDecides, C::None},
    {ID_ZOOM_OUT, "&Zoom", "Zoom &out", nullptr, "Zoom out on both axes\nZoom out", T::View, E::ViewDecides, C::None},
    {ID_ZOOM_OUT_X, "&Zoom", "Zoom out X", nullptr, "Zoom out on the time axis\nZoom out X", T::View, E::ViewDecides, C::None},
    {ID_ZOOM_OUT_Y, "&Zoom", "Zoom out Y", nullptr, "Zoom out on the vertical axis\nZoom out Y", T::View, E::ViewDecides, C::None},
    {ID_VIEW_ALL, "&Zoom", "&View All", nullptr, "Show the whole flight\nView all", T::View, E::ViewDecides, C::None},
    // ---- Show -------------------------------------------------------------------------------
    {ID_SHOW_FLIGHT_PHASE, "&Show", "&Flight phase", nullptr, "Show or hide the flight-phase markers\nFlight phase", T::View, E::ViewDecides, C::None},
    {ID_SHOW_ACCELERATION, "&Show", "A&cceleration", nullptr, "Show or hide the acceleration curve\nAcceleration", T::View, E::ViewDecides, C::None},
    {ID_SHOW_ALTITUDE, "&Show", "&Altitude", nullptr, "Show or hide the altitude curve\nAltitude", T::View, E::ViewDecides, C::None},
    {ID_SHOW_VELOCITY, "&Show", "&Velocity", nullptr, "Show or hide the velocity curve\nVelocity", T::View, E::ViewDecides, C::None},
    {ID_SHOW_ADC0 + 0, "&Show", "ADC &0", nullptr, "Show or hide analogue input 0\nADC 0", T::View, E::ViewDecides, C::None},
    {ID_SHOW_ADC0 + 1, "&Show", "ADC &1", nullptr, "Show or hide analogue input 1\nADC 1", T::View, E::ViewDecides, C::None},
    {ID_SHOW_ADC0 + 2, "&Show", "ADC &2", nullptr, "Show or hide analogue input 2\nADC 2", T::View, E::ViewDecides, C::None},
    {ID_SHOW_ADC0 + 3, "&Show", "ADC &3", nullptr, "Show or hide analogue input 3\nADC 3", T::View, E::ViewDecides, C::None},
    {ID_SHOW_ADC0 + 4, "&Show", "ADC &4", nullptr, "Show or hide analogue input 4\nADC 4", T::View, E::ViewDecides, C::None},
    {ID_SHOW_ADC0 + 5, "&Show", "ADC &5", nullptr, "Show or hide analogue input 5\nADC 5", T::View, E::ViewDecides, C::None},
    {ID_GPS_MAP, "&Show", "GPS &Map", nullptr, "Show or hide the map under the 3D track\nGPS map", T::Frame, E::MapLoadedWithGps, C::MapShown},
    {ID_GPS_GRID, "&Show", "GPS &Grid", nullptr, "Show or hide the grid over the map\nGPS grid", T::Frame, E::MapShown, C::GridShown},
    // ---- Tools ------------------------------------------------------------------------------
    {ID_CONFIGURE, "&Tools", "&Configure TVEX...", nullptr, "Read, edit and store the board's configuration\nConfigure", T::Frame, E::NotReceiving, C::None},
    {ID_UPGRADE_FIRMWARE, "&Tools", "&Upgrade firmware...", nullptr, "Load new firmware into the board or an expansion board\nUpgrade firmware", T::Frame, E::NotReceiving, C::None},
    {ID_CALIBRATION_VALUES, "&Tools", "Calibration &values...", nullptr, "Edit, load, save or exchange the calibration values\nCalibration values", T::Doc, E::NotReceiving, C::None},
    {ID_SERIAL_PORT_SETUP, "&Tools", "&Serial port setup...", nullptr, "Choose the ports of the board and the receiver\nSerial port setup", T::Frame, E::Always, C::None},
    {ID_GPS_SATELLITE_VIEW, "&Tools", "&GPS Satellite view...", nullptr, "Check GPS reception", T::Frame, E::Always, C::None},
    {ID_ADD_TERMINAL, "&Tools", "Add &terminal window", nullptr, "Show or hide the terminal page\nTerminal", T::Frame, E::Always, C::TerminalShown},
    {ID_GRAPH_COLORS, "&Tools", "Graph co&lors...", nullptr, "Choose the colours of the graph\nGraph colors", T::View, E::ViewDecides, C::None},
    {ID_CONFIGURE_OSD, "&Tools", "Configure &OSD...", nullptr, "Read, edit and store the overlay board's layout\nConfigure OSD", T::Frame, E::Always, C::None},
    // ---- Help -------------------------------------------------------------------------------
    {ID_APP_ABOUT, "&Help", "&About TVEX...", nullptr, "Show the program's name, version and web link\nAbout", T::App, E::Always, C::None},
    // ---- no menu item -----------------------------------------------------------------------
    {ID_NEXT_PAGE, nullptr, "Next page", "F6", "Show the next page\nNext page", T::Frame, E::Always, C::None},
    {ID_PREVIOUS_PAGE, nullptr, "Previous page", "Shift+F6", "Show the previous page\nPrevious page", T::Frame, E::Always, C::None},
};

// Copy, Paste, Cut and Undo each have two keys here (Ctrl+C and Ctrl+Ins, Ctrl+V and Shift+Ins,
// Ctrl+X and Shift+Del, Ctrl+Z and Alt+Backspace), while the command table's shortcut field names
// only the Ctrl one. F6 and Shift+F6 are the only route to the page switches, which have no menu
// item.
const Accelerator kAccelerators[] = {
    {"Ctrl+A", ID_EDIT_SELECT_ALL}, {"Ctrl+C", ID_EDIT_COPY},         {"Ctrl+N", ID_FILE_NEW},
    {"Ctrl+O", ID_FILE_OPEN},       {"Ctrl+P", ID_FILE_PRINT},     {"Ctrl+S", ID_FILE_SAVE},
    {"Ctrl+V", ID_EDIT_PASTE},         {"Alt+Backspace", ID_EDIT_UNDO}, {"Shift+Del", ID_EDIT_CUT},
    {"F6", ID_NEXT_PAGE},           {"Shift+F6", ID_PREVIOUS_PAGE}, {"Ctrl+Ins", ID_EDIT_COPY},
    {"Shift+Ins", ID_EDIT_PASTE},      {"Ctrl+X", ID_EDIT_CUT},       {"Ctrl+Z", ID_EDIT_UNDO},
};

// A 0 is a separator. The standard bar puts one between About and the three mouse-mode buttons,
// and the zoom bar puts one between View All and the scale buttons. The curve bar has none and
// lists ADC 0 to 5 as offsets from ID_SHOW_ADC0.
const int kStandardToolbar[] = {ID_DOWNLOAD, ID_RECEIVE,      ID_FILE_OPEN, ID_FILE_SAVE,  ID_FILE_PRINT, ID_CONFIGURE,
                                ID_INFO,     ID_APP_ABOUT,    0,            ID_DRAG_MODE,  ID_ZOOM_MODE,  ID_ROTATE_MODE};
const int kZoomToolbar[] = {ID_ZOOM_IN,   ID_ZOOM_OUT,       ID_ZOOM_IN_X,      ID_ZOOM_OUT_X,
                            ID_ZOOM_IN_Y, ID_ZOOM_OUT_Y,     ID_VIEW_ALL,       0,
                            ID_SCALE_ACC, ID_SCALE_ALTITUDE, ID_SCALE_VELOCITY, ID_SCALE_ADC};
const int kCurveToolbar[] = {ID_SHOW_FLIGHT_PHASE, ID_SHOW_ACCELERATION, ID_SHOW_ALTITUDE, ID_SHOW_VELOCITY,
                             ID_SHOW_ADC0,         ID_SHOW_ADC0 + 1,     ID_SHOW_ADC0 + 2, ID_SHOW_ADC0 + 3,
                             ID_SHOW_ADC0 + 4,     ID_SHOW_ADC0 + 5};
} // namespace

std::span<const CommandInfo> Commands()
{
    return kCommands;
}

const CommandInfo* FindCommand(int id)
{
    // A linear search. An id that is not in the table, such as a feature's own command from
    // ID_FEATURE_FIRST upward or ID_SCALE_SETTINGS, gives null, so callers must check before
    // dereferencing.
    auto it = std::find_if(std::begin(kCommands), std::end(kCommands), [id](const CommandInfo& c) { return c.id == id; });
    return it == std::end(kCommands) ? nullptr : &*it;
}

std::span<const Accelerator> Accelerators()
{
    return kAccelerators;
}

std::span<const int> StandardToolbar()
{
    return kStandardToolbar;
}

std::span<const int> ZoomToolbar()
{
    return kZoomToolbar;
}

std::span<const int> CurveToolbar()
{
    return kCurveToolbar;
}

bool CommandContext::Fact(const std::string& name) const
{
    // find is used rather than operator[], so the const map is never changed, and a name that was
    // never registered reads false, just like a fact reported false.
    auto it = facts.find(name);
    return it != facts.end() && it->second;
}

CommandUi EvaluateRule(const CommandInfo& command, const CommandContext& c)
{
    // Both fields start false, so CheckRule::None leaves the item unchecked, and a rule value that
    // no case covers leaves it disabled and unchecked.
    CommandUi ui;
    // Any positive count means GPS is present: gpsCount 0 with data true enables DataOrGps but not
    // GpsRecord, and gpsCount 3 enables both.
    const bool gps = c.gpsCount > 0;
    // Exactly one case runs for each rule; the combined rules are conjunctions or disjunctions of
    // the simpler ones above them.
    switch (command.enable) {
    case EnableRule::Always: ui.enabled = true; break;
    case EnableRule::Never: ui.enabled = false; break;
    case EnableRule::NotReceiving: ui.enabled = !c.receiving; break;
    // Example: data true while receiving gives false, so the exports and Clip data wait until
    // reception ends; with data false they stay off whatever the reception state.
    case EnableRule::DataNotReceiving: ui.enabled = c.data && !c.receiving; break;
    case EnableRule::Data: ui.enabled = c.data; break;
    case EnableRule::GpsRecord: ui.enabled = gps; break;
    case EnableRule::DataOrGps: ui.enabled = c.data || gps; break;
    case EnableRule::RecentFiles: ui.enabled = c.recentFiles; break;
    // Both the 3D-page fact and a GPS record are needed: a 3D page with gpsCount 0 still disables
    // Select GPS Map.
    case EnableRule::ThreeDWithGps: ui.enabled = c.Fact(kFact3dPage) && gps; break;
    // All three must hold: the 3D page and a loaded map with gpsCount 2 enable GPS Map, and the
    // same with gpsCount 0 disables it.
    case EnableRule::MapLoadedWithGps: ui.enabled = c.Fact(kFact3dPage) && c.Fact(kFactMapLoaded) && gps; break;
    case EnableRule::MapShown: ui.enabled = c.Fact(kFactMapShown); break;
    // True here, so this rule never disables the command by itself, and the page view's own state
    // decides.
    case EnableRule::ViewDecides: ui.enabled = true; break;
    }
    // Each check rule copies a single context flag or fact, except GridShown, which combines two
    // facts.
    switch (command.check) {
    case CheckRule::None: break;
    case CheckRule::StandardBar: ui.checked = c.standardBar; break;
    case CheckRule::ZoomBar: ui.checked = c.zoomBar; break;
    case CheckRule::CurveBar: ui.checked = c.curveBar; break;
    case CheckRule::StatusBar: ui.checked = c.statusBar; break;
    case CheckRule::TerminalShown: ui.checked = c.terminalShown; break;
    case CheckRule::MapShown: ui.checked = c.Fact(kFactMapShown); break;
    // Checked unless the map is shown with the grid off.
    case CheckRule::GridShown: ui.checked = !(c.Fact(kFactMapShown) && !c.Fact(kFactGridShown)); break;
    }
    return ui;
}
