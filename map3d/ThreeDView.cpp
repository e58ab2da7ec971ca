// The 3D page.

#include "map3d/ThreeDView.h"

#include "record/Prompt.h"
#include "record/QtExecutor.h"
#include "record/TvexDoc.h"
#include "shell/CommandIds.h"
#include "shell/ProgressBar.h"
#include "views/ExportImageDlg.h"
#include "views/GraphScale.h"
#include "views/ImageWriter.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QThread>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {
// Turn applied by each arrow key in rotate mode; kHalfDegree is the matching turn for each pixel
// of horizontal mouse movement in rotate mode.
constexpr double kStep5Degrees = 0.08726646259972222;
constexpr double kHalfDegree = 0.008726646259972222;
// The render thread resamples the whole picture: panning moves it without a new rendering.
const QRect kEverything(-(1 << 24), -(1 << 24), 1 << 25, 1 << 25);

// If the resource cannot be read, the pixmap is null and the stock shape is used, so a missing
// picture still leaves a usable cursor.
QCursor CursorFrom(const char* resource, int hotX, int hotY, Qt::CursorShape fallback)
{
    const QPixmap pixmap(QString::fromLatin1(resource));
    return pixmap.isNull() ? QCursor(fallback) : QCursor(pixmap, hotX, hotY);
}
} // namespace

// StrongFocus lets the arrow, page and Escape keys reach keyPressEvent. WA_OpaquePaintEvent holds
// because paintEvent fills the whole rectangle with white before drawing anything.
C3dView::C3dView(CTvexDoc& doc, IPrompt& prompt, QWidget* parent) : QWidget(parent), m_Doc(doc), m_Prompt(prompt)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The indices are fixed and UpdateCursor relies on them: 0 and 1 are drag mode idle and
    // pressed, 2 zoom in, 3 zoom out, 4 rotate.
    m_Cursors[0] = CursorFrom(":/tvex/cursors/cursor-drag-open.svg", 13, 14, Qt::OpenHandCursor);
    m_Cursors[1] = CursorFrom(":/tvex/cursors/cursor-drag-closed.svg", 13, 14, Qt::ClosedHandCursor);
    m_Cursors[2] = CursorFrom(":/tvex/cursors/cursor-zoom-in.svg", 12, 12, Qt::CrossCursor);
    m_Cursors[3] = CursorFrom(":/tvex/cursors/cursor-zoom-out.svg", 12, 12, Qt::CrossCursor);
    m_Cursors[4] = QCursor(Qt::SizeAllCursor); // rotate
    // The generation travels with the picture so MapArrived can discard pictures rendered for a
    // scene that has since changed. The posted lambda captures the picture by value.
    m_Renderer = std::make_unique<CMapRenderThread>([this](uint64_t generation, const CRenderedMap& map) {
        // Posted: the picture is taken on the user-interface thread; dropped if the view is gone.
        QMetaObject::invokeMethod(this, [this, generation, map] { MapArrived(generation, map); }, Qt::QueuedConnection);
    });

    // AddCommand runs UpdateCommands after every lambda, so these lambdas need not refresh the
    // enabled and checked states themselves.
    AddCommand(ID_ZOOM_IN, QStringLiteral("Zoom &in"), false, [this] { Zoom(true); });
    AddCommand(ID_ZOOM_OUT, QStringLiteral("Zoom &out"), false, [this] { Zoom(false); });
    AddCommand(ID_VIEW_ALL, QStringLiteral("&View All"), false, [this] {
        m_State.ViewAll();
        MapChanged();
    });
    // The flight phase only changes what DrawTrack paints, not the rendered map, so update() is
    // enough and no new render is requested.
    AddCommand(ID_SHOW_FLIGHT_PHASE, QStringLiteral("&Flight phase"), true, [this] {
        m_State.ShowFlightPhase = !m_State.ShowFlightPhase;
        update();
    });
    // UpdateCommands checks only the action that matches m_Mode, so these four checkable actions
    // behave as one exclusive group.
    AddCommand(ID_DRAG_MODE, QStringLiteral("&Drag-mode"), true, [this] { m_Mode = MODE_DRAG; UpdateCursor(); });
    AddCommand(ID_ZOOM_MODE, QStringLiteral("&Zoom-mode"), true, [this] { m_Mode = MODE_ZOOM; UpdateCursor(); });
    AddCommand(ID_UNZOOM_MODE, QStringLiteral("Unzoom-mode"), true, [this] { m_Mode = MODE_UNZOOM; UpdateCursor(); });
    AddCommand(ID_ROTATE_MODE, QStringLiteral("&Rotate-mode"), true, [this] { m_Mode = MODE_ROTATE; UpdateCursor(); });
    AddCommand(ID_EXPORT_PICTURE, QStringLiteral("Export p&icture..."), false, [this] { ExportPicture(); });
    // The page prints on the frame's printer (through its page hook); these say that it can.
    AddCommand(ID_FILE_PRINT, QStringLiteral("&Print..."), false, [] {});
    AddCommand(ID_FILE_PRINT_PREVIEW, QStringLiteral("Print Pre&view"), false, [] {});
    // UpdateCommands indexes m_Actions directly, so it must run only after all seven ids it
    // touches have been added above.
    UpdateCursor();
    UpdateCommands();
    m_Doc.AddView(this);
}

C3dView::~C3dView()
{
    // Unregistering first stops document updates from reaching a view that is being torn down.
    m_Doc.RemoveView(this);
    m_Renderer.reset(); // joins the render thread before the fields it posts to go
}

// The action is parented to the view, so Qt deletes it with the widget; m_Actions holds non-owning
// pointers keyed by command id.
void C3dView::AddCommand(int id, const QString& text, bool checkable, std::function<void()> run)
{
    auto* action = new QAction(text, this);
    action->setCheckable(checkable);
    connect(action, &QAction::triggered, this, [this, run = std::move(run)] {
        run();
        UpdateCommands();
    });
    m_Actions[id] = action;
}

// Unknown ids give null here, unlike the operator[] used in UpdateCommands, which would insert an
// entry.
QAction* C3dView::Action(int id) const
{
    const auto it = m_Actions.find(id);
    return it == m_Actions.end() ? nullptr : it->second;
}

void C3dView::UpdateCommands()
{
    // These enable conditions match the guards in Zoom, so a command that would do nothing is
    // greyed out.
    m_Actions[ID_ZOOM_IN]->setEnabled(m_State.Zoom < kMaxZoom);
    m_Actions[ID_ZOOM_OUT]->setEnabled(m_State.Zoom > kMinZoom);
    m_Actions[ID_SHOW_FLIGHT_PHASE]->setChecked(m_State.ShowFlightPhase);
    m_Actions[ID_DRAG_MODE]->setChecked(m_Mode == MODE_DRAG);
    m_Actions[ID_ZOOM_MODE]->setChecked(m_Mode == MODE_ZOOM);
    m_Actions[ID_UNZOOM_MODE]->setChecked(m_Mode == MODE_UNZOOM);
    m_Actions[ID_ROTATE_MODE]->setChecked(m_Mode == MODE_ROTATE);
}

bool C3dView::HasGpsPoints() const
{
    return m_Doc.GetGpsCount() > 0;
}

// A call with neither info nor hint resets zoom, pan and map. GPS updates only mark the scene
// dirty; paintEvent rebuilds it, so several updates before one paint cost a single PrepareScene.
void C3dView::OnUpdate(ITvexView*, int hint, const CTvexUpdateInfo* info)
{
    if (!info && hint == 0)
        ResetView();
    if (!info || (info->Kind & (HINT_GPS | HINT_GPS_POINT))) {
        m_SceneDirty = true;
        update();
    }
}

// The loaded map and calibration picture are dropped too, not only the view state. MapChanged
// bumps the generation so a picture still being rendered is ignored when it arrives.
void C3dView::ResetView()
{
    m_State = C3dViewState();
    m_MapShown = false;
    m_GridOnTop = false;
    m_Map.reset();
    m_Rendered = CRenderedMap();
    MapChanged();
    UpdateCommands();
}

// Every change that alters the projection comes here. Say job 5 is out and the user zooms: the
// generation becomes 6, the next paint sends a new job, and the picture tagged 5 is rejected.
void C3dView::MapChanged()
{
    m_MapDirty = true;
    ++m_Generation;
    m_Requested = false;
    update();
}

// The picture is loaded into a fresh object, so m_Map and any render job sharing it stay untouched
// until loading has succeeded.
bool C3dView::LoadMap(const std::string& picturePath, std::string& error)
{
    CWaitCursor wait(m_Prompt);
    CMapCalibration calibration;
    if (!ReadMapCalibration(MapCalibrationPath(picturePath), calibration, error))
        return false; // the old map stays
    auto picture = std::make_shared<CMapPicture>();
    bool loaded = false;
    {
        // A large map takes seconds to read: it is read on a worker while the window keeps
        // painting, and the status bar shows how far it has come.
        CProgressBar progress(qobject_cast<QMainWindow*>(window()), QStringLiteral("Processing image data"), 40,
                              kMapProgressEnd);
        // The progress callback runs on the worker, so it posts SetPos to the bar instead of
        // calling it directly. The bar's scope closes before the map is swapped in.
        RunWhileProcessingEvents([&] {
            loaded = LoadMapImage(picturePath, *picture, error, [&progress](int position) {
                QMetaObject::invokeMethod(&progress, [&progress, position] { progress.SetPos(position); },
                                          Qt::QueuedConnection);
            });
        });
    }
    // The map and its calibration are replaced together. A failed picture drops the old map and
    // turns showing off, so HasMap() becomes false.
    if (loaded) {
        m_Map = std::move(picture);
        m_Calibration = calibration;
    } else {
        m_Map.reset();
        m_MapShown = false;
        m_GridOnTop = false;
    }
    MapChanged();
    return loaded;
}

void C3dView::SelectMap()
{
    // When m_ChooseFile is set it replaces the file dialog. An empty path, as from a cancelled
    // dialog, changes nothing.
    const std::string path =
        m_ChooseFile ? m_ChooseFile()
                     : QFileDialog::getOpenFileName(this, QStringLiteral("Select GPS Map"), QString(),
                                                    QStringLiteral("Image files (*.jpg *.gif *.bmp *.JPG *.GIF *.BMP);;All files (*)"))
                           .toStdString();
    if (path.empty())
        return;
    std::string error;
    // LoadMap has already invalidated the picture; this call does so again after the flags change,
    // so the next render uses map-shown, grid-under settings.
    if (LoadMap(path, error)) {
        m_MapShown = true;
        m_GridOnTop = false;
        MapChanged();
    } else {
        // An empty error text is replaced by a generic message.
        m_Prompt.Message(error.empty() ? "Error while loading map" : error, "Error", PromptIcon::Stop);
    }
}

// Turning the map on always invalidates the picture and puts the grid under it, but shows it only
// if a map is loaded. Turning it off keeps the rendered picture; painting simply stops using it.
void C3dView::ShowMap(bool on)
{
    if (on) {
        m_GridOnTop = false;
        MapChanged();
        if (HasMap())
            m_MapShown = true;
    } else if (m_MapShown) {
        m_MapShown = false;
        update();
    }
}

// The grid's position is part of the rendered picture (job.GridOnTop), so only a real change with
// a map loaded triggers a new render.
void C3dView::SetGridOnTop(bool on)
{
    if (on != m_GridOnTop && HasMap()) {
        m_GridOnTop = on;
        MapChanged();
    }
}

void C3dView::RequestMap()
{
    // With m_Requested, at most one job goes out per generation however often the view repaints.
    // Nothing is sent without a map or while the widget has no area.
    if (m_Requested || !m_Map || width() <= 0 || height() <= 0)
        return;
    CMapRenderThread::Job job;
    // The job carries its own scene, state and calibration, and shares the picture through the
    // shared pointer, so later edits here do not disturb a render in progress.
    job.Scene = m_Scene;
    job.State = m_State;
    job.Map = m_Map;
    job.Calibration = m_Calibration;
    job.Width = width();
    job.Height = height();
    // Vertical over horizontal dots per inch, for example 96/96 = 1.0; it falls back to 1.0 when
    // the horizontal value is not positive.
    job.Aspect = logicalDpiX() > 0 ? double(logicalDpiY()) / logicalDpiX() : 1.0;
    job.GridOnTop = m_GridOnTop;
    job.Generation = m_Generation;
    m_Renderer->Request(std::move(job), kEverything);
    m_Requested = true;
}

void C3dView::MapArrived(uint64_t generation, const CRenderedMap& map)
{
    if (generation != m_Generation)
        return; // rendered for a scene that has changed since
    // paintEvent draws this picture only while m_MapDirty stays false, that is, until the next
    // MapChanged.
    m_Rendered = map;
    m_MapDirty = false;
    update();
}

// Paints in this order: rebuild a dirty scene, then the map or the ground grid, the track, the
// label, and last the zoom frame on top. If PrepareScene reports a change, the picture is marked
// stale before it is used.
void C3dView::paintEvent(QPaintEvent*)
{
    if (m_SceneDirty) {
        m_SceneDirty = false;
        if (PrepareScene(m_Doc, m_State, m_Scene))
            MapChanged();
    }
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // 96 is used when the device reports no positive resolution.
    const int dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
    const double aspect = logicalDpiX() > 0 ? double(logicalDpiY()) / logicalDpiX() : 1.0;
    const C3dProjection projection(m_Scene, m_State, rect(), aspect);
    bool mapDrawn = false;
    if (m_MapShown && HasMap()) {
        // A stale picture is never drawn. The grid stands in and a render is requested; its
        // arrival calls update() and the picture is painted then.
        if (!m_MapDirty && !m_Rendered.Image.isNull()) {
            // The picture sits at its own offset plus the projection's pan shift, which is how
            // panning moves it without a new render.
            painter.drawImage(m_Rendered.Position + QPoint(projection.Dx(), projection.Dy()), m_Rendered.Image);
            mapDrawn = true;
        } else {
            RequestMap();
        }
    }
    if (!mapDrawn)
        DrawGroundGrid(painter, projection, m_Scene, dpi);
    DrawTrack(painter, projection, m_Scene, m_State, dpi, aspect, rect());
    DrawGridLabel(painter, rect(), m_Scene, dpi, aspect);
    const CRectL& band = m_ZoomBand;
    // A running zoom animation takes precedence. Otherwise the band shows only while a zoom or
    // unzoom drag is tracked, at least 1 pixel wide and high so that a click still shows a frame.
    const QRect frame = !m_AnimationFrame.isNull() ? m_AnimationFrame
                        : m_Tracking && (m_Mode == MODE_ZOOM || m_Mode == MODE_UNZOOM)
                            ? QRect(band.left, band.top, std::max(1, band.Width()), std::max(1, band.Height()))
                            : QRect();
    if (!frame.isNull()) {
        // XOR drawing keeps the white frame visible over both light and dark pixels.
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.setPen(QPen(Qt::white, 2));
        painter.drawRect(frame);
    }
}

// A new size changes both the projection and the size of the picture the render must produce.
void C3dView::resizeEvent(QResizeEvent*)
{
    MapChanged();
}

void C3dView::Zoom(bool in)
{
    // Steps by a factor of 1.1 each way, clamped to the limits; 0.90909… is 1/1.1, so in then out
    // returns to the same zoom. At a limit the method returns without invalidating anything.
    if (in && m_State.Zoom < kMaxZoom)
        m_State.Zoom = std::min(m_State.Zoom * 1.1, kMaxZoom);
    else if (!in && m_State.Zoom > kMinZoom)
        m_State.Zoom = std::max(m_State.Zoom * 0.9090909090909091, kMinZoom);
    else
        return;
    MapChanged();
    UpdateCommands();
}

void C3dView::SetZoomKeepingPoint(double zoom, QPoint at)
{
    // The value is clamped before it is compared, so a wheel turn at a limit does nothing.
    const double z0 = m_State.Zoom, z1 = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (z1 == z0 || width() <= 0)
        return;
    const double w = width();
    // u and v are screen positions as fractions of the width, with v measured up from the bottom.
    // Keeping the ground point (u−0.5−PanX)/Zoom fixed gives the new pan. For example, width 100,
    // x = 75, PanX 0, zoom 1→2: u = 0.75, and PanX becomes 0.25−0.25·2 = −0.25.
    const double u = at.x() / w, v = (rect().bottom() - at.y()) / w;
    m_State.PanX = u - 0.5 - (u - 0.5 - m_State.PanX) * z1 / z0;
    m_State.PanY = (v + m_State.PanY) * z1 / z0 - v;
    m_State.Zoom = z1;
    MapChanged();
    UpdateCommands();
}

void C3dView::keyPressEvent(QKeyEvent* event)
{
    const bool drag = m_Mode == MODE_DRAG;
    switch (event->key()) {
    // Ctrl swaps the zoom and unzoom cursors, so the cursor is refreshed on Ctrl's press and its
    // release.
    case Qt::Key_Control: UpdateCursor(); return;
    case Qt::Key_Escape:
        // Escape cancels only a zoom-band drag; drag and rotate gestures go on.
        if (m_Tracking && (m_Mode == MODE_ZOOM || m_Mode == MODE_UNZOOM))
            CaptureLost();
        return;
    case Qt::Key_PageUp: Zoom(true); return;
    case Qt::Key_PageDown: Zoom(false); return;
    case Qt::Key_Home:
        m_State.ViewAll();
        MapChanged();
        UpdateCommands();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (drag) {
            // Pan is measured in widget widths, so one key press moves 1% of the width. Only
            // update() is needed because panning shifts the existing picture.
            m_State.PanX += event->key() == Qt::Key_Left ? -0.01 : 0.01;
            update(); // panning moves the rendered map
        } else {
            // Outside drag mode, left and right turn the view and up and down raise or lower the
            // eye by 10. Both change the perspective, so the map must be rendered again.
            m_State.Turn(event->key() == Qt::Key_Left ? kStep5Degrees : -kStep5Degrees);
            MapChanged();
        }
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (drag) {
            m_State.PanY += event->key() == Qt::Key_Up ? -0.01 : 0.01;
            update();
        } else {
            m_State.EyeHeight += event->key() == Qt::Key_Up ? 10 : -10;
            // Called after every EyeHeight change, here and in mouse rotation, so the derived
            // value stays in step with the height.
            m_State.RecomputeEyeCos();
            MapChanged();
        }
        return;
    default: QWidget::keyPressEvent(event);
    }
}

void C3dView::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Control)
        UpdateCursor();
    QWidget::keyReleaseEvent(event);
}

void C3dView::wheelEvent(QWheelEvent* event)
{
    // Small deltas from fine-grained wheels add up to whole 120-unit notches, and the remainder is
    // kept. For example, −240 gives steps −2 and a factor of 1.1² = 1.21, so the view zooms in.
    m_WheelAccumulator += event->angleDelta().y();
    if (m_WheelAccumulator > 119 || m_WheelAccumulator < -119) {
        const int steps = m_WheelAccumulator / 120;
        m_WheelAccumulator -= steps * 120;
        // Turning the wheel towards the user (negative) zooms in.
        const double factor = steps < 0 ? std::pow(1.1, -steps) : std::pow(0.9090909090909091, steps);
        SetZoomKeepingPoint(m_State.Zoom * factor, event->position().toPoint());
    }
    // Accepted even below a whole notch, so the event is not passed to the parent.
    event->accept();
}

void C3dView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // grabMouse keeps move and release events coming when the pointer leaves the widget. In zoom
    // modes the band starts with zero size at the press point.
    m_DragStart = m_LastPoint = event->position().toPoint();
    m_Tracking = true;
    grabMouse();
    if (m_Mode == MODE_ZOOM || m_Mode == MODE_UNZOOM)
        m_ZoomBand = {m_DragStart.x(), m_DragStart.y(), m_DragStart.x(), m_DragStart.y()};
    UpdateCursor();
}

void C3dView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_Tracking)
        return;
    if (!(event->buttons() & Qt::LeftButton)) {
        // The button came up where this window did not hear it.
        CaptureLost();
        return;
    }
    const QPoint at = event->position().toPoint();
    // Movement is taken from the previous event, not the start, so rotation and panning add up
    // step by step.
    const int mx = at.x() - m_LastPoint.x(), my = at.y() - m_LastPoint.y();
    m_LastPoint = at;
    const double w = std::max(1, width());
    if (m_Mode == MODE_ROTATE) {
        m_State.Turn(mx * kHalfDegree);
        if (my != 0)
            m_State.EyeHeight -= (my > 0 ? 1 : -1) * static_cast<int>(std::ceil(m_State.EyeDistance * std::abs(my) / 200.0));
        m_State.RecomputeEyeCos();
        MapChanged();
    } else if (m_Mode == MODE_DRAG) {
        // Horizontal pan is kept within ±(0.45·Zoom+0.5) widths, for example ±1.4 at zoom 2.
        // Vertical pan is bounded only from below.
        const double bound = m_State.Zoom * 0.45 + 0.5;
        m_State.PanX = std::clamp(m_State.PanX + mx / w, -bound, bound);
        m_State.PanY = std::max(m_State.PanY + my / w, -bound);
        update();
    } else {
        // The band keeps the widget's aspect, and the axis with the larger relative movement
        // decides its size. For example, widget 400×200 moved (40, 50): 40·200 ≤ 50·400, so height
        // 50 sets width 50·400/200 = 100.
        const int mx0 = at.x() - m_DragStart.x(), my0 = at.y() - m_DragStart.y();
        const int cw = std::max(1, width()), ch = std::max(1, height());
        QPoint corner;
        if (std::abs(mx0) * ch <= std::abs(my0) * cw)
            corner = QPoint(m_DragStart.x() + (mx0 < 0 ? -1 : 1) * std::abs(my0) * cw / ch, at.y());
        else
            corner = QPoint(at.x(), m_DragStart.y() + (my0 < 0 ? -1 : 1) * std::abs(mx0) * ch / cw);
        m_ZoomBand = {std::min(m_DragStart.x(), corner.x()), std::min(m_DragStart.y(), corner.y()),
                      std::max(m_DragStart.x(), corner.x()), std::max(m_DragStart.y(), corner.y())};
        update();
    }
}

void C3dView::mouseReleaseEvent(QMouseEvent* event)
{
    // A release after a cancelled gesture is ignored.
    if (event->button() != Qt::LeftButton || !m_Tracking)
        return;
    m_Tracking = false;
    releaseMouse();
    // Holding Ctrl at release reverses the zoom direction.
    if (m_Mode == MODE_ZOOM || m_Mode == MODE_UNZOOM)
        EndZoomGesture(event->modifiers() & Qt::ControlModifier);
    UpdateCursor();
}

void C3dView::CaptureLost()
{
    if (!m_Tracking)
        return;
    m_Tracking = false;
    releaseMouse();
    // Clearing the band without applying it means a cancelled gesture leaves zoom and pan
    // untouched.
    m_ZoomBand = {};
    update();
    UpdateCursor();
}

void C3dView::focusOutEvent(QFocusEvent* event)
{
    // Another window took the mouse: the gesture is over.
    CaptureLost();
    QWidget::focusOutEvent(event);
}

void C3dView::EndZoomGesture(bool control)
{
    // Mode and Ctrl together decide the direction: zoom mode without Ctrl, or unzoom mode with
    // Ctrl, zooms in.
    const bool in = (m_Mode == MODE_ZOOM && !control) || (m_Mode == MODE_UNZOOM && control);
    const CRectL r = m_ZoomBand;
    m_ZoomBand = {};
    // Runs before the state changes, while the band is still in current screen coordinates.
    AnimateZoom(r, in);
    const double w = std::max(1, width());
    // A band of 5 pixels or less both ways counts as a click. A click zooms by 1.331 (1.1³) or its
    // inverse around the press point. Otherwise the band's width is scaled to the widget's: width
    // 800 with a 200-pixel band zooms in by a factor of 4.
    const bool click = r.Width() <= 5 && r.Height() <= 5;
    const QPoint centre = click ? m_DragStart : QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    const double u = centre.x() / w, v = (rect().bottom() - centre.y()) / w;
    // The ground point under the centre, using the same mapping as SetZoomKeepingPoint.
    const double gx = (u - 0.5 - m_State.PanX) / m_State.Zoom, gy = (v + m_State.PanY) / m_State.Zoom;
    double zoom = m_State.Zoom;
    if (click)
        zoom *= in ? 1.331 : 0.7513148009015777;
    else
        zoom *= in ? w / std::max(1, r.Width()) : std::max(1, r.Width()) / w;
    m_State.Zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    // Puts that ground point at the horizontal centre (u = 0.5) and at height/2 measured in
    // widths, which is the vertical middle.
    m_State.PanX = -gx * m_State.Zoom;
    m_State.PanY = gy * m_State.Zoom - (height() / 2) / w;
    MapChanged();
    UpdateCommands();
}

// Runs synchronously: repaint() paints each frame at once and the thread sleeps between frames, so
// events wait. The frames are kept for LastAnimation, and clearing m_AnimationFrame afterwards
// returns painting to the band.
void C3dView::AnimateZoom(const CRectL& band, bool in)
{
    m_Animation.clear();
    for (const CRectL& f : ZoomAnimationFrames(band, CRectL{0, 0, width(), height()}, in)) {
        m_AnimationFrame = QRect(f.left, f.top, f.Width(), f.Height());
        m_Animation.push_back(m_AnimationFrame);
        repaint();
        if (m_AnimationDelay > 0)
            QThread::msleep(static_cast<unsigned long>(m_AnimationDelay));
    }
    m_AnimationFrame = QRect();
}

void C3dView::UpdateCursor()
{
    // Reads the live keyboard state, since it is called from command and mouse handlers that have
    // no key event.
    const bool control = QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;
    switch (m_Mode) {
    case MODE_ROTATE: setCursor(m_Cursors[4]); break;
    case MODE_DRAG: setCursor(m_Cursors[m_Tracking ? 1 : 0]); break;
    case MODE_ZOOM: setCursor(m_Cursors[control ? 3 : 2]); break;
    default: setCursor(m_Cursors[control ? 2 : 3]); break;
    }
}

// Renders the map synchronously at 100 dots per inch and scales it onto the page. For example, a
// page 4800 pixels wide at 600 dpi gives w100 = 800 and k = 6.
void C3dView::Print(QPrinter* printer)
{
    QPainter painter;
    if (!painter.begin(printer))
        return;
    // Rebuilds a dirty scene the same way paintEvent does, so a print made before any paint still
    // uses current data.
    if (m_SceneDirty) {
        m_SceneDirty = false;
        if (PrepareScene(m_Doc, m_State, m_Scene))
            MapChanged();
    }
    const QRect page(0, 0, printer->width(), printer->height());
    const int dpi = std::max(1, printer->logicalDpiX());
    const double aspect = double(printer->logicalDpiY()) / dpi;
    const C3dProjection projection(m_Scene, m_State, page, aspect);
    CRenderedMap rendered;
    // The map at 100 dots per inch, stretched onto the page.
    const int w100 = page.width() * 100 / dpi, h100 = page.height() * 100 / dpi;
    // If the map is hidden, absent, or fails to render, the ground grid is drawn in its place.
    if (m_MapShown && HasMap() &&
        RenderMap(*m_Map, m_Calibration, m_Scene, m_State, w100, h100, aspect, m_GridOnTop, rendered)) {
        const double k = double(page.width()) / std::max(1, w100);
        // The pan offset is computed for the 100-dpi width, and the whole placement is then scaled
        // by k.
        const QPoint at = rendered.Position + QPoint(C3dProjection::PanDx(m_State, w100), C3dProjection::PanDy(m_State, w100));
        painter.drawImage(QRectF(at.x() * k, at.y() * k, rendered.Image.width() * k, rendered.Image.height() * k),
                          rendered.Image);
    } else {
        DrawGroundGrid(painter, projection, m_Scene, dpi);
    }
    DrawTrack(painter, projection, m_Scene, m_State, dpi, aspect, page);
    DrawGridLabel(painter, page, m_Scene, dpi, aspect);
    painter.end();
}

void C3dView::ExportPicture()
{
    const double dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
    CExportImageDlg dialog(m_Prompt, this);
    // Seeded with the widget's size at screen resolution: 960×480 pixels at 96 dpi gives 10×5
    // inches.
    dialog.widthInches = width() / dpi;
    dialog.heightInches = height() / dpi;
    dialog.resolution = static_cast<int>(dpi);
    dialog.fileName = DefaultPictureName(m_PathSource ? m_PathSource() : std::string(), "-3D.gif");
    // The loop reopens the dialog only after a failed render, so the user can lower the size;
    // cancelling or writing the file ends it.
    for (;;) {
        const bool ok = m_RunExportDialog ? m_RunExportDialog(dialog) : dialog.exec() == QDialog::Accepted;
        if (!ok)
            return;
        // Repaints the window where the dialog was before the long render starts.
        repaint();
        CWaitCursor wait(m_Prompt);
        // Rounded to the nearest pixel: 300 dpi × 10 inches gives 3000.
        const double w = std::trunc(dialog.resolution * dialog.widthInches + 0.5);
        const double h = std::trunc(dialog.resolution * dialog.heightInches + 0.5);
        QImage image;
        // Each side must be 1 to 100000 pixels and the total at most 2^28 pixels. Outside these
        // limits the image stays null and is reported as a memory failure.
        if (w >= 1 && h >= 1 && w <= 1e5 && h <= 1e5 && w * h <= double(1 << 28)) {
            // A copy, so the render cannot disturb the view's own state.
            C3dViewState state = m_State;
            const bool map = m_MapShown && HasMap();
            image = Render3dImage(m_Doc, state, map ? m_Map.get() : nullptr, map ? &m_Calibration : nullptr, m_GridOnTop,
                                  static_cast<int>(w), static_cast<int>(h), dialog.resolution);
        }
        if (image.isNull()) {
            m_Prompt.Message("Could not allocate the memory for the bitmap.\nTry reducing the width and height or "
                             "resolution.",
                             "Memory allocation failure", PromptIcon::Stop);
            continue;
        }
        std::string fileError;
        // A write failure is reported once and the export ends without reopening the dialog.
        if (!WriteImageFile(image, dialog.resolution, m_MapShown && HasMap() ? 8 : 4, dialog.fileName, &fileError))
            m_Prompt.Message(fileError.empty() ? "Error writing the image file" : fileError, "TVEX", PromptIcon::Stop);
        return;
    }
}
