// The graph page: drawing through CGraphPainter, commands, gestures, keys and updates.

#include "views/TvexView.h"

#include "record/Prompt.h"
#include "record/TvexDoc.h"
#include "views/ExportImageDlg.h"
#include "views/GraphColorDlg.h"
#include "views/ImageWriter.h"
#include "views/ScaleSettingsDlg.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSvgRenderer>
#include <QThread>
#include <QWheelEvent>

#include <cmath>

namespace {
// Renders the SVG resource over the whole 32×32 transparent pixmap and uses the given hot spot. An
// unreadable resource gives the plain arrow cursor, so a missing file never leaves the view
// without a cursor.
QCursor LoadCursor(const char* resource, int hotX, int hotY)
{
    QSvgRenderer svg(QString::fromLatin1(resource));
    if (!svg.isValid())
        return QCursor(Qt::ArrowCursor);
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    svg.render(&p);
    p.end();
    return QCursor(pixmap, hotX, hotY);
}

// Turns a pixel position in doubles into an int. NaN, the only value for which v == v is false,
// gives 0. Other values are clamped to ±1e9 first, so the cast cannot overflow. The cast then
// drops the fraction toward zero: 2.7 gives 2 and -2.7 gives -2.
int Trunc(double v)
{
    if (!(v == v))
        return 0;
    return static_cast<int>(std::clamp(v, -1.0e9, 1.0e9));
}
} // namespace

// The order matters. The commands must exist before OnInitialUpdate, because UpdateCommands
// dereferences Action(id) without a null check. The view registers with the document before its
// first refresh.
CTvexView::CTvexView(CTvexDoc& doc, IPrompt& prompt, QWidget* parent)
    : QWidget(parent), m_Doc(doc), m_Prompt(prompt), m_Graph(doc)
{
    // paintEvent fills every exposed rectangle white itself, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::WheelFocus);
    // Move events arrive only while a button is held, and mouseMoveEvent also ignores them unless
    // a gesture is tracked.
    setMouseTracking(false);
    // The four cursors are stored in the order of CURSOR_DRAG..CURSOR_UNZOOM. UpdateCursor indexes
    // this array with id - CURSOR_DRAG, so this order must match that enum.
    m_Cursors[0] = LoadCursor(":/tvex/cursors/cursor-drag-open.svg", 13, 14);
    m_Cursors[1] = LoadCursor(":/tvex/cursors/cursor-drag-closed.svg", 14, 17);
    m_Cursors[2] = LoadCursor(":/tvex/cursors/cursor-zoom-in.svg", 12, 12);
    m_Cursors[3] = LoadCursor(":/tvex/cursors/cursor-zoom-out.svg", 12, 12);
    BuildCommands();
    m_Doc.AddView(this);
    OnInitialUpdate();
}

CTvexView::~CTvexView()
{
    m_Doc.RemoveView(this);
}

// The view owns each action as its Qt parent. After every trigger, UpdateCommands runs, so enable
// and check states follow the command at once. An id added twice replaces the earlier map entry.
QAction* CTvexView::AddCommand(int id, const QString& text, bool checkable, std::function<void()> run)
{
    auto* action = new QAction(text, this);
    action->setCheckable(checkable);
    action->setData(id);
    connect(action, &QAction::triggered, this, [this, run = std::move(run)] {
        run();
        UpdateCommands();
    });
    m_Actions[id] = action;
    return action;
}

void CTvexView::BuildCommands()
{
    AddCommand(ID_ZOOM_IN, QStringLiteral("Zoom &in"), false, [this] { ZoomCommand(ID_ZOOM_IN); });
    AddCommand(ID_ZOOM_IN_X, QStringLiteral("Zoom in X"), false, [this] { ZoomCommand(ID_ZOOM_IN_X); });
    AddCommand(ID_ZOOM_IN_Y, QStringLiteral("Zoom in Y"), false, [this] { ZoomCommand(ID_ZOOM_IN_Y); });
    AddCommand(ID_ZOOM_OUT, QStringLiteral("Zoom &out"), false, [this] { ZoomCommand(ID_ZOOM_OUT); });
    AddCommand(ID_ZOOM_OUT_X, QStringLiteral("Zoom out X"), false, [this] { ZoomCommand(ID_ZOOM_OUT_X); });
    AddCommand(ID_ZOOM_OUT_Y, QStringLiteral("Zoom out Y"), false, [this] { ZoomCommand(ID_ZOOM_OUT_Y); });
    AddCommand(ID_VIEW_ALL, QStringLiteral("&View All"), false, [this] { ZoomCommand(ID_VIEW_ALL); });
    AddCommand(ID_SCALE_ACC, QStringLiteral("Scale a&cc."), true, [this] { SetScaleFamily(FAMILY_ACC); });
    AddCommand(ID_SCALE_ALTITUDE, QStringLiteral("Scale a&ltitude"), true, [this] { SetScaleFamily(FAMILY_ALT); });
    AddCommand(ID_SCALE_VELOCITY, QStringLiteral("Scale &velocity"), true, [this] { SetScaleFamily(FAMILY_VELOCITY); });
    AddCommand(ID_SCALE_ADC, QStringLiteral("Scale a&dc"), true, [this] { SetScaleFamily(FAMILY_ADC); });
    AddCommand(ID_SHOW_FLIGHT_PHASE, QStringLiteral("&Flight phase"), true, [this] { ToggleCurve(ID_SHOW_FLIGHT_PHASE); });
    AddCommand(ID_SHOW_ACCELERATION, QStringLiteral("A&cceleration"), true, [this] { ToggleCurve(ID_SHOW_ACCELERATION); });
    AddCommand(ID_SHOW_ALTITUDE, QStringLiteral("&Altitude"), true, [this] { ToggleCurve(ID_SHOW_ALTITUDE); });
    AddCommand(ID_SHOW_VELOCITY, QStringLiteral("&Velocity"), true, [this] { ToggleCurve(ID_SHOW_VELOCITY); });
    // Six ADC toggles take the consecutive ids ID_SHOW_ADC0..ID_SHOW_ADC0+5. Each lambda captures
    // its own i by value.
    for (int i = 0; i < 6; ++i)
        AddCommand(ID_SHOW_ADC0 + i, QStringLiteral("ADC &%1").arg(i), true, [this, i] { ToggleCurve(ID_SHOW_ADC0 + i); });
    AddCommand(ID_DRAG_MODE, QStringLiteral("&Drag-mode"), true, [this] { m_Mode = MODE_DRAG; UpdateCursor(); });
    AddCommand(ID_ZOOM_MODE, QStringLiteral("&Zoom-mode"), true, [this] { m_Mode = MODE_ZOOM; UpdateCursor(); });
    AddCommand(ID_UNZOOM_MODE, QStringLiteral("Unzoom-mode"), true, [this] { m_Mode = MODE_UNZOOM; UpdateCursor(); });
    AddCommand(ID_ROTATE_MODE, QStringLiteral("&Rotate-mode"), true, [] {});
    AddCommand(ID_EXPORT_PICTURE, QStringLiteral("Export p&icture..."), false, [this] { ExportPicture(); });
    AddCommand(ID_GRAPH_COLORS, QStringLiteral("Graph co&lors..."), false, [this] { ShowColourDialog(); });
    AddCommand(ID_SCALE_SETTINGS, QStringLiteral("Sc&ale Settings..."), false, [this] { ShowScaleSettings(); });
    // The printer is used only if the user accepts the print dialog.
    AddCommand(ID_FILE_PRINT, QStringLiteral("&Print..."), false, [this] {
        QPrinter printer;
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() == QDialog::Accepted)
            Print(&printer);
    });
    // Prints with a default-constructed QPrinter and no dialog.
    AddCommand(ID_FILE_PRINT_DIRECT, QStringLiteral("Print &direct"), false, [this] {
        QPrinter printer;
        Print(&printer);
    });
    // The preview asks for pages through paintRequested, which can fire more than once. Each time,
    // the whole graph is drawn again into the preview's printer.
    AddCommand(ID_FILE_PRINT_PREVIEW, QStringLiteral("Print Pre&view"), false, [this] {
        QPrinter printer;
        QPrintPreviewDialog preview(&printer, this);
        connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { Print(p); });
        preview.exec();
    });
}

// Returns nullptr for an id that BuildCommands never added.
QAction* CTvexView::Action(int id) const
{
    auto it = m_Actions.find(id);
    return it == m_Actions.end() ? nullptr : it->second;
}

// std::map iterates by key, so the list comes out in ascending id order, not in the order the
// commands were built.
QList<QAction*> CTvexView::Actions() const
{
    QList<QAction*> list;
    for (const auto& [id, action] : m_Actions)
        list.push_back(action);
    return list;
}

// In each id list, 0 marks a separator, so no command may use id 0. Commands left out of these
// lists, such as Unzoom-mode, are reached only through Actions().
void CTvexView::AddMenus(QMenuBar* bar)
{
    auto add = [this](QMenu* menu, std::initializer_list<int> ids) {
        for (int id : ids) {
            if (id == 0)
                menu->addSeparator();
            else
                menu->addAction(Action(id));
        }
        // Enable and check states are brought up to date as a menu opens.
        connect(menu, &QMenu::aboutToShow, this, &CTvexView::UpdateCommands);
    };
    add(bar->addMenu(QStringLiteral("&Zoom")),
        {ID_ZOOM_IN, ID_ZOOM_IN_X, ID_ZOOM_IN_Y, 0, ID_ZOOM_OUT, ID_ZOOM_OUT_X, ID_ZOOM_OUT_Y, 0, ID_VIEW_ALL, 0,
         ID_SCALE_ACC, ID_SCALE_ALTITUDE, ID_SCALE_VELOCITY, ID_SCALE_ADC, 0, ID_DRAG_MODE, ID_ZOOM_MODE, ID_ROTATE_MODE});
    add(bar->addMenu(QStringLiteral("&Show")),
        {ID_SHOW_FLIGHT_PHASE, ID_SHOW_ACCELERATION, ID_SHOW_ALTITUDE, ID_SHOW_VELOCITY, 0, ID_SHOW_ADC0,
         ID_SHOW_ADC0 + 1, ID_SHOW_ADC0 + 2, ID_SHOW_ADC0 + 3, ID_SHOW_ADC0 + 4, ID_SHOW_ADC0 + 5});
    add(bar->addMenu(QStringLiteral("&Graph")),
        {ID_SCALE_SETTINGS, ID_GRAPH_COLORS, 0, ID_EXPORT_PICTURE, 0, ID_FILE_PRINT, ID_FILE_PRINT_PREVIEW});
}

// Enable states depend on whether the record has data, which channels the board has and which
// families are shown. Check states come from m_State and m_Mode.
void CTvexView::UpdateCommands()
{
    const bool data = m_Doc.HasData();
    const CBoardConfig& config = m_Doc.GetConfig();
    // These are the families whose curves are shown now. A scale command can only be enabled for a
    // family that is visible.
    const CShownFamilies shown = ShownFamilies(m_Doc, m_State);
    auto set = [this](int id, bool enabled, bool checked) {
        QAction* a = Action(id);
        a->setEnabled(enabled);
        // A disabled toggle shows no check mark.
        a->setChecked(enabled && checked);
    };
    set(ID_ZOOM_IN, data, false);
    set(ID_ZOOM_IN_X, data, false);
    set(ID_ZOOM_IN_Y, data, false);
    set(ID_ZOOM_OUT, data && (m_State.zoomX > 1 || m_State.zoomY > 1), false);
    set(ID_ZOOM_OUT_X, data && m_State.zoomX > 1, false);
    set(ID_ZOOM_OUT_Y, data && m_State.zoomY > 1, false);
    set(ID_VIEW_ALL, data, false);
    // The scale items are no toggles: each is checked while the grid follows its family, enabled
    // or not.
    auto scale = [this](int id, bool enabled, int family) {
        // Unlike set(), this checks the item even when it is disabled, so the current scale family
        // stays marked after its curves are hidden.
        QAction* a = Action(id);
        a->setEnabled(enabled);
        a->setChecked(m_State.yScaleFamily == family);
    };
    // A family's scale can be chosen only while that family is shown, as ShownFamilies reports.
    scale(ID_SCALE_ACC, data && shown.acc, FAMILY_ACC);
    scale(ID_SCALE_ALTITUDE, data && shown.alt, FAMILY_ALT);
    scale(ID_SCALE_ADC, data && shown.adc, FAMILY_ADC);
    scale(ID_SCALE_VELOCITY, data && shown.vel, FAMILY_VELOCITY);
    set(ID_SHOW_FLIGHT_PHASE, data && config.GetDigitalInputs(), m_State.showFlightPhase);
    set(ID_SHOW_ACCELERATION, data && config.GetChannel(CHANNEL_ACC), m_State.showAcceleration);
    set(ID_SHOW_ALTITUDE, data && config.GetChannel(CHANNEL_PRESSURE), m_State.showAltitude);
    set(ID_SHOW_VELOCITY, data && m_Doc.HasVelocity(), m_State.showVelocity);
    // Each ADC toggle is enabled only if the board config reports that channel.
    for (int i = 0; i < 6; ++i)
        set(ID_SHOW_ADC0 + i, data && config.GetChannel(i), m_State.showAdc[i]);
    set(ID_DRAG_MODE, true, m_Mode == MODE_DRAG);
    set(ID_ZOOM_MODE, true, m_Mode == MODE_ZOOM);
    set(ID_UNZOOM_MODE, true, m_Mode == MODE_UNZOOM);
    // Rotate mode stays disabled, yet its check mark still follows m_Mode.
    Action(ID_ROTATE_MODE)->setEnabled(false);
    Action(ID_ROTATE_MODE)->setChecked(m_Mode == MODE_ROTATE);
}

// The plot area depends on which families are shown and on the screen DPI, so it can change
// whenever a curve is toggled.
CRectL CTvexView::PlotRect() const
{
    return GetPlotRect(ShownFamilies(m_Doc, m_State), logicalDpiX(), logicalDpiY(), {0, 0, width(), height()});
}

void CTvexView::RepaintAll()
{
    update();
}

// Repaints only when the zoom state reports a change. UpdateCommands always runs, because keys
// call this method directly without the action wrapper.
void CTvexView::ZoomCommand(int id)
{
    bool changed = false;
    switch (id) {
    case ID_ZOOM_IN:
        changed = m_State.ZoomIn();
        break;
    case ID_ZOOM_IN_X:
        changed = m_State.ZoomInX();
        break;
    case ID_ZOOM_IN_Y:
        changed = m_State.ZoomInY();
        break;
    case ID_ZOOM_OUT:
        changed = m_State.ZoomOut();
        break;
    case ID_ZOOM_OUT_X:
        changed = m_State.ZoomOutX();
        break;
    case ID_ZOOM_OUT_Y:
        changed = m_State.ZoomOutY();
        break;
    case ID_VIEW_ALL:
        changed = m_State.ViewAll();
        break;
    default:
        break;
    }
    if (changed)
        RepaintAll();
    UpdateCommands();
}

// The shift is measured as a change of whole pixels in pan × zoom × size, taken before and after
// the pan. Example: w = 500, zoomX = 2, and panX moves from -0.1 to -0.11. The offset goes from
// -100 to -110, so shiftX = -10. Y is negated to turn the change in panY into Qt's downward screen
// direction.
void CTvexView::PanBy(int dx, int dy)
{
    const CRectL plot = PlotRect();
    const int w = plot.Width(), h = plot.Height();
    const int oldX = Trunc(w * m_State.panX * m_State.zoomX);
    const int oldY = Trunc(h * m_State.panY * m_State.zoomY);
    m_State.PanBy(dx, dy, w, h);
    const int shiftX = Trunc(w * m_State.panX * m_State.zoomX) - oldX;
    const int shiftY = -(Trunc(h * m_State.panY * m_State.zoomY) - oldY);
    // A pan too small to move a whole pixel changes nothing on screen.
    if (shiftX == 0 && shiftY == 0)
        return;
    // Only the plot's inside moves: its left edge and its bottom edge stay where they are.
    const QRect inside(plot.left + 1, plot.top, std::max(0, w - 1), std::max(0, h - 1));
    // scroll() copies the pixels still in view and repaints only the exposed strip. A shift as
    // large as the area leaves nothing to reuse, so the whole inside is repainted.
    if (std::abs(shiftX) < inside.width() && std::abs(shiftY) < inside.height())
        scroll(shiftX, shiftY, inside);
    else
        update(inside);
    // The labels depend on the pan position, so both margins are redrawn after every pan.
    update(QRect(0, plot.bottom, width(), height() - plot.bottom)); // time labels
    update(QRect(0, 0, plot.left + 1, plot.bottom));                 // value labels
}

// Choosing the current family again causes no repaint. The action wrapper still refreshes the
// check marks.
void CTvexView::SetScaleFamily(int family)
{
    if (m_State.yScaleFamily == family)
        return;
    m_State.yScaleFamily = family;
    RepaintAll();
}

// A toggle has effect only if the board or record has that curve; otherwise it is ignored. The
// flight phase belongs to no scale family, so FollowSwitch is skipped for it.
void CTvexView::ToggleCurve(int id)
{
    const CBoardConfig& config = m_Doc.GetConfig();
    int family = -1;
    bool on = false;
    if (id == ID_SHOW_FLIGHT_PHASE) {
        if (config.GetDigitalInputs())
            m_State.showFlightPhase = !m_State.showFlightPhase;
    } else if (id == ID_SHOW_ACCELERATION) {
        if (config.GetChannel(CHANNEL_ACC)) {
            on = m_State.showAcceleration = !m_State.showAcceleration;
            family = FAMILY_ACC;
        }
    } else if (id == ID_SHOW_ALTITUDE) {
        if (config.GetChannel(CHANNEL_PRESSURE)) {
            on = m_State.showAltitude = !m_State.showAltitude;
            family = FAMILY_ALT;
        }
    } else if (id == ID_SHOW_VELOCITY) {
        if (m_Doc.HasVelocity()) {
            on = m_State.showVelocity = !m_State.showVelocity;
            family = FAMILY_VELOCITY;
        }
    } else if (id >= ID_SHOW_ADC0 && id < ID_SHOW_ADC0 + 6) {
        const int i = id - ID_SHOW_ADC0;
        if (config.GetChannel(i)) {
            on = m_State.showAdc[i] = !m_State.showAdc[i];
            family = FAMILY_ADC;
        }
    }
    // update() is deferred, so the paint that follows already sees any change FollowSwitch makes
    // to the scale family.
    RepaintAll();
    // The shown families are computed after the toggle, so FollowSwitch sees the new set of
    // visible curves.
    if (family >= 0)
        m_State.FollowSwitch(family, on, ShownFamilies(m_Doc, m_State));
}

// Runs only when the record is empty. It resets the scale, turns the ADC curves off, and turns
// acceleration, altitude and flight phase on. showVelocity is left unchanged.
void CTvexView::EmptyRecordReset()
{
    if (m_Doc.HasData())
        return;
    m_State.ResetScale();
    for (bool& a : m_State.showAdc)
        a = false;
    m_State.showAcceleration = m_State.showAltitude = m_State.showFlightPhase = true;
}

// The refresh runs first. The defaults are then set whether or not there is data: all ADC curves
// off, and velocity, acceleration, altitude and flight phase on.
void CTvexView::OnInitialUpdate()
{
    OnUpdate(nullptr, UPDATE_REFRESH, nullptr);
    for (bool& a : m_State.showAdc)
        a = false;
    m_State.showAcceleration = m_State.showAltitude = m_State.showFlightPhase = m_State.showVelocity = true;
    RepaintAll();
    UpdateCommands();
}

void CTvexView::OnUpdate(ITvexView* sender, int hint, const CTvexUpdateInfo* info)
{
    ApplyUpdate(sender, hint, info);
    // Whether there is data to drag or zoom may have changed with any update: the cursor
    // follows at once, not at the next click.
    UpdateCursor();
}

// With no info, the hint alone describes a change to the whole record. With info, the Kind bits
// tell what changed: the data set, channels, clipping, or points and seconds added while
// recording.
void CTvexView::ApplyUpdate(ITvexView*, int hint, const CTvexUpdateInfo* info)
{
    if (!info) {
        // Calibration, units and velocity may all have changed: the tables start again.
        m_Graph.DataChanged();
        // A refresh applies the empty-record defaults. A new flight switches the grid to the
        // velocity scale.
        if (hint == UPDATE_REFRESH)
            EmptyRecordReset();
        else if (hint == UPDATE_NEW_FLIGHT)
            m_State.yScaleFamily = FAMILY_VELOCITY;
        RepaintAll();
        UpdateCommands();
        return;
    }
    const CRectL plot = PlotRect();
    const int kind = info->Kind;
    if (kind & (HINT_DATA | HINT_CHANNELS | HINT_CLIPPED)) {
        m_Graph.DataChanged();
        if (kind & HINT_DATA)
            EmptyRecordReset();
        // When the record is clipped, the view state is told the old and new end seconds, measured
        // from the record's start second.
        if (kind & HINT_CLIPPED)
            m_State.ChangeEnd(m_Doc.GetStartSecond(), info->OldEndSecond, info->NewEndSecond);
        // A changed data set or channel set is drawn afresh as a whole.
        RepaintAll();
    }
    const int rate = m_Doc.GetSampleRate();
    const int seconds = m_Doc.GetSeconds();
    bool redraw = false;
    int t = 0;
    // This is the live path. Sample rate and length must both be positive, since both are divisors
    // below.
    if (rate > 0 && seconds > 0 && (kind & (HINT_POINT_ADDED | HINT_SECONDS_ADDED))) {
        // Pixels per second, rounded. Example: a 600-pixel plot, zoomX = 1 and 50 seconds give
        // trunc(12.5) = 12.
        const double pixelsPerSecond = std::trunc(plot.Width() * m_State.zoomX / seconds + 0.5);
        // g is the number of points between partial redraws. At 11 or more pixels per second, the
        // strip is redrawn every tenth of a second; at 6 to 10, every fifth; otherwise every
        // second. Example: rate 100 at 12 pixels per second gives g = 10, so points 9, 19, 29 and
        // so on trigger a redraw.
        int g = rate;
        if (pixelsPerSecond >= 11)
            g = rate / 10;
        else if (pixelsPerSecond >= 6)
            g = rate / 5;
        // Keeps g at 1 or more for rates below 10, where rate / 10 is 0 and the modulo below would
        // divide by zero.
        g = std::max(g, 1);
        if ((kind & HINT_POINT_ADDED) && info->Point >= 0 && info->Point % g == g - 1) {
            // t is the absolute second that holds the point. An added second, handled next,
            // overrides it.
            t = info->Point / rate + m_Doc.GetStartSecond();
            redraw = true;
        }
        if (kind & HINT_SECONDS_ADDED) {
            t = info->Second;
            redraw = true;
        }
        // The newest points changed: the tables are brought up to date from there on.
        const int from = (kind & HINT_SECONDS_ADDED) ? (info->Second - m_Doc.GetStartSecond()) * rate : info->Point;
        m_Graph.DataChangedFrom(std::max(0, from));
    }
    // When nothing needs a partial redraw, a new flight still forces the velocity scale.
    if (!redraw) {
        if (hint == UPDATE_NEW_FLIGHT && m_State.yScaleFamily != FAMILY_VELOCITY) {
            m_State.yScaleFamily = FAMILY_VELOCITY;
            RepaintAll();
        }
        UpdateCommands();
        return;
    }
    // While visible, only a strip is repainted, synchronously. It spans 0.1 s before to 1.1 s
    // after second t, plus a pixel each side, and ends at the plot's right edge. Example: start 0,
    // 60 seconds, plot.left 40, width 600, zoom 1, pan 0 and t = 30 give x0 = 338 and x1 = 352.
    if (t != 0) {
        if (isVisible()) {
            const double span = seconds;
            const double w = plot.Width() * m_State.zoomX;
            const int x0 = plot.left + Trunc(((t - 0.1 - m_Doc.GetStartSecond()) / span + m_State.panX) * w - 1.0);
            const int x1 = std::min(plot.right,
                                    plot.left + Trunc(((t + 1.1 - m_Doc.GetStartSecond()) / span + m_State.panX) * w + 1.0));
            if (x0 <= x1)
                repaint(QRect(x0, plot.top, x1 - x0 + 1, plot.Height()));
        } else {
            // A hidden view only schedules a full repaint.
            RepaintAll();
        }
    } else {
        // t stays 0 when the added point or second comes to absolute second zero. The scale family
        // is then chosen by priority: velocity, then acceleration, then altitude, each only if
        // present and shown, and ADC otherwise.
        const CBoardConfig& config = m_Doc.GetConfig();
        if (m_Doc.HasVelocity() && m_State.showVelocity)
            m_State.yScaleFamily = FAMILY_VELOCITY;
        else if (config.GetChannel(CHANNEL_ACC) && m_State.showAcceleration)
            m_State.yScaleFamily = FAMILY_ACC;
        else if (config.GetChannel(CHANNEL_PRESSURE) && m_State.showAltitude)
            m_State.yScaleFamily = FAMILY_ALT;
        else
            m_State.yScaleFamily = FAMILY_ADC;
        RepaintAll();
    }
    // A new flight always ends on the velocity scale, whatever was chosen above.
    if (hint == UPDATE_NEW_FLIGHT && m_State.yScaleFamily != FAMILY_VELOCITY) {
        m_State.yScaleFamily = FAMILY_VELOCITY;
        RepaintAll();
    }
    UpdateCommands();
}

// Each rectangle of the exposed region is cleared and drawn under its own clip. Because of
// WA_OpaquePaintEvent, nothing else paints the background.
void CTvexView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const CRectL client{0, 0, width(), height()};
    for (const QRect& r : event->region()) {
        painter.setClipRect(r);
        painter.fillRect(r, Qt::white);
        m_Graph.DrawGraph(painter, m_State, logicalDpiX(), logicalDpiY(), client, true,
                          {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()});
    }
    // The band is drawn after the graph and without the clip, so it appears over every part just
    // drawn.
    painter.setClipping(false);
    if (m_BandShown) {
        // The zoom rectangle: a frame two pixels wide in the inverse of what lies under it.
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        // With the XOR composition mode, a white pen inverts each pixel it covers. A band of zero
        // size still draws a 1×1 rectangle.
        painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(m_Band.left, m_Band.top, std::max(1, m_Band.Width()), std::max(1, m_Band.Height())));
    }
}

// The invalidated area reaches 2 pixels beyond the band on every side, which covers the 2-pixel
// pen. The old area is repainted first, which erases the old frame. Since the graph under each
// frame is drawn afresh, the XOR frames never build up.
void CTvexView::SetBand(const CRectL& band)
{
    auto area = [](const CRectL& r) { return QRect(r.left - 2, r.top - 2, r.Width() + 5, r.Height() + 5); };
    if (m_BandShown)
        update(area(m_Band));
    m_Band = band;
    m_BandShown = true;
    update(area(m_Band));
}

// Gestures start only with the left button, and only when the record has data. Control is taken at
// the press, and grabMouse keeps moves coming in when the pointer leaves the widget.
void CTvexView::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton || !m_Doc.HasData())
        return;
    m_ControlDown = event->modifiers() & Qt::ControlModifier;
    m_Tracking = true;
    m_Anchor = event->position().toPoint();
    grabMouse();
    // In drag mode, m_Tracking now selects the closed-hand cursor. In the zoom modes, a band of
    // zero size starts at the press point.
    if (m_Mode == MODE_DRAG)
        UpdateCursor();
    else
        SetBand({m_Anchor.x(), m_Anchor.y(), m_Anchor.x(), m_Anchor.y()});
}

void CTvexView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_Tracking)
        return;
    // The button was released without a release event reaching the view. Tracking stops without
    // zooming, and the band is erased.
    if (!(event->buttons() & Qt::LeftButton)) {
        m_Tracking = false;
        releaseMouse();
        if (m_BandShown) {
            m_BandShown = false;
            update();
        }
        UpdateCursor();
        return;
    }
    const QPoint point = event->position().toPoint();
    if (point == m_Anchor)
        return;
    // Dragging pans by the step since the last event, and the anchor moves with the pointer. A
    // zoom band instead always spans from the fixed anchor and is normalised so that left ≤ right
    // and top ≤ bottom.
    if (m_Mode == MODE_DRAG) {
        PanBy(point.x() - m_Anchor.x(), point.y() - m_Anchor.y());
        m_Anchor = point;
    } else {
        SetBand({std::min(m_Anchor.x(), point.x()), std::min(m_Anchor.y(), point.y()), std::max(m_Anchor.x(), point.x()),
                 std::max(m_Anchor.y(), point.y())});
    }
}

void CTvexView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_Tracking)
        return;
    // The direction is set by Control at the moment of release, not by the state stored at the
    // press.
    EndGesture(event->position().toPoint(), false, event->modifiers() & Qt::ControlModifier);
}

// Ends a tracked gesture as cancelled at the anchor, so no zoom is applied.
void CTvexView::CaptureLost()
{
    if (m_Tracking)
        EndGesture(m_Anchor, true, false);
}

void CTvexView::focusOutEvent(QFocusEvent* event)
{
    // Another window took the mouse: the gesture is over.
    CaptureLost();
    QWidget::focusOutEvent(event);
}

// In drag mode, ending only releases the mouse and restores the open-hand cursor.
void CTvexView::EndGesture(QPoint point, bool cancelled, bool control)
{
    m_Tracking = false;
    releaseMouse();
    if (m_Mode != MODE_ZOOM && m_Mode != MODE_UNZOOM) {
        UpdateCursor();
        return;
    }
    // Control reverses the mode. Zoom mode with Control zooms out, and unzoom mode with Control
    // zooms in.
    const bool zoomIn = (m_Mode == MODE_ZOOM) != control;
    m_BandShown = false;
    update();
    // A cancelled band is erased without any animation or zoom.
    if (!cancelled) {
        Animate(zoomIn);
        const CRectL plot = PlotRect();
        // A band wider or taller than 5 pixels zooms to that region. Anything smaller counts as a
        // click and zooms about the release point.
        if (m_Band.Width() > 5 || m_Band.Height() > 5)
            m_State.ZoomRegion(m_Band, zoomIn, plot);
        else
            m_State.ZoomAtPoint(point.x(), point.y(), zoomIn, plot);
        RepaintAll();
    }
    UpdateCursor();
    UpdateCommands();
}

// The animation runs synchronously and blocks the event loop. Each frame is set as the band,
// painted at once with repaint(), and followed by a pause.
void CTvexView::Animate(bool zoomIn)
{
    const CRectL band = m_Band;
    m_Animation = ZoomAnimationFrames(band, CRectL{0, 0, width(), height()}, zoomIn);
    for (const CRectL& frame : m_Animation) {
        SetBand(frame);
        repaint();
        if (m_AnimationDelay > 0)
            QThread::msleep(static_cast<unsigned long>(m_AnimationDelay));
    }
    m_BandShown = false;
    // SetBand overwrote m_Band during the frames. The user's band is restored here because
    // EndGesture zooms to it after this method returns.
    m_Band = band;
    update();
}

void CTvexView::wheelEvent(QWheelEvent* event)
{
    const QPoint p = event->position().toPoint();
    // Repaints only if the wheel step changed the zoom. The event is always accepted, so the wheel
    // never scrolls a parent widget.
    if (m_State.WheelZoom(event->angleDelta().y(), p.x(), p.y(), PlotRect())) {
        RepaintAll();
        UpdateCommands();
    }
    event->accept();
}

void CTvexView::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Pressing Control flips the zoom cursor at once, even with no gesture in progress.
    if (key == Qt::Key_Control) {
        m_ControlDown = true;
        UpdateCursor();
        return;
    }
    // While tracking, only Escape is handled, and only for a zoom band: it cancels the gesture.
    // Other keys go to the base class.
    if (m_Tracking) {
        if (key == Qt::Key_Escape && (m_Mode == MODE_ZOOM || m_Mode == MODE_UNZOOM))
            EndGesture(m_Anchor, true, false);
        else
            QWidget::keyPressEvent(event);
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    switch (key) {
    case Qt::Key_PageUp:
        // Shift takes precedence over Control: Shift zooms X only, Control zooms Y only, and
        // neither zooms both axes.
        ZoomCommand(mods & Qt::ShiftModifier ? ID_ZOOM_IN_X : mods & Qt::ControlModifier ? ID_ZOOM_IN_Y : ID_ZOOM_IN);
        break;
    case Qt::Key_PageDown:
        ZoomCommand(mods & Qt::ShiftModifier ? ID_ZOOM_OUT_X : mods & Qt::ControlModifier ? ID_ZOOM_OUT_Y : ID_ZOOM_OUT);
        break;
    case Qt::Key_Home:
        ZoomCommand(ID_VIEW_ALL);
        break;
    // Arrow keys pan by 10 pixels, with the same sign a mouse drag would use. Left gives +10, as
    // if dragging the graph to the right.
    case Qt::Key_Left:
        PanBy(10, 0);
        break;
    case Qt::Key_Up:
        PanBy(0, 10);
        break;
    case Qt::Key_Right:
        PanBy(-10, 0);
        break;
    case Qt::Key_Down:
        PanBy(0, -10);
        break;
    default:
        QWidget::keyPressEvent(event);
        break;
    }
}

void CTvexView::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Control) {
        m_ControlDown = false;
        UpdateCursor();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

// With no data, or in rotate mode, id stays 0 and the widget falls back to its default cursor.
// Otherwise id - CURSOR_DRAG maps 500..503 to m_Cursors[0..3].
void CTvexView::UpdateCursor()
{
    int id = 0;
    if (m_Doc.HasData()) {
        if (m_Mode == MODE_DRAG)
            id = m_Tracking ? CURSOR_DRAGGING : CURSOR_DRAG;
        else if (m_Mode == MODE_ZOOM)
            id = m_ControlDown ? CURSOR_UNZOOM : CURSOR_ZOOM;
        else if (m_Mode == MODE_UNZOOM)
            id = m_ControlDown ? CURSOR_ZOOM : CURSOR_UNZOOM;
    }
    m_CursorId = id;
    if (id == 0)
        unsetCursor();
    else
        setCursor(m_Cursors[id - CURSOR_DRAG]);
}

// The six ADC colours are copied back only when the dialog is accepted.
void CTvexView::ShowColourDialog()
{
    CGraphColorDlg dialog(m_State.adcColor, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    for (int i = 0; i < 6; ++i)
        m_State.adcColor[i] = dialog.Colour(i);
    RepaintAll();
}

void CTvexView::ShowScaleSettings()
{
    CScaleSettingsDlg dialog(m_Doc, m_Prompt, this);
    dialog.exec();
}

void CTvexView::ExportPicture()
{
    // A logical DPI of zero or less falls back to 96, so the sizes in inches below never divide by
    // zero.
    const double dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
    CExportImageDlg dialog(m_Prompt, this);
    dialog.widthInches = width() / dpi;
    dialog.heightInches = height() / dpi;
    dialog.resolution = static_cast<int>(dpi);
    dialog.fileName = DefaultPictureName(m_PathSource ? m_PathSource() : std::string(), ".gif");
    // After a size or memory error, the dialog opens again with the values the user entered.
    // Cancel leaves the loop.
    for (;;) {
        const bool ok = m_RunExportDialog ? m_RunExportDialog(dialog) : dialog.exec() == QDialog::Accepted;
        if (!ok)
            return;
        // The view is redrawn before the render, so the area the dialog covered is not left blank
        // while the picture is rendered.
        repaint();
        CWaitCursor wait(m_Prompt);
        // Pixels are rounded from resolution × inches. Example: 300 dpi × 2.5 in gives 750.
        // Written as !(w >= 1), the test also rejects NaN.
        const double w = std::trunc(dialog.resolution * dialog.widthInches + 0.5);
        const double h = std::trunc(dialog.resolution * dialog.heightInches + 0.5);
        if (!(w >= 1) || !(h >= 1)) {
            m_Prompt.Message("The picture would have no pixels: its width and height must come to at least one pixel "
                             "each.\nTry a larger width and height or resolution.",
                             "Wrong picture size", PromptIcon::Exclamation);
            continue;
        }
        QImage image;
        // Sizes beyond any picture count as a failed allocation (RenderGraphImage has its own limit).
        if (w <= 1e6 && h <= 1e6)
            image = RenderGraphImage(m_Doc, m_State, static_cast<int>(w), static_cast<int>(h), dialog.resolution, &m_Graph);
        // An image that stays null, either because it was too large to attempt or because it
        // failed to render, counts as an allocation failure.
        if (image.isNull()) {
            m_Prompt.Message("Could not allocate the memory for the bitmap.\nTry reducing the width and height or "
                             "resolution.",
                             "Memory allocation failure", PromptIcon::Stop);
            continue;
        }
        std::string fileError;
        // A write error is reported once, and then the command ends without reopening the dialog.
        // A specific message from WriteImageFile is preferred over the generic one.
        if (!WriteImageFile(image, dialog.resolution, 4, dialog.fileName, &fileError)) {
            if (!fileError.empty())
                m_Prompt.Message(fileError, "TVEX", PromptIcon::Exclamation);
            else
                m_Prompt.Message("Error writing the image file", "TVEX", PromptIcon::Stop);
        }
        return;
    }
}

// If the printer cannot be opened for painting, nothing is printed. The whole page serves both as
// the area to lay out and as the area to draw.
void CTvexView::Print(QPrinter* printer)
{
    QPainter painter;
    if (!painter.begin(printer))
        return;
    const CRectL page{0, 0, printer->width(), printer->height()};
    m_Graph.DrawGraph(painter, m_State, printer->logicalDpiX(), printer->logicalDpiY(), page, false, page);
    painter.end();
}
