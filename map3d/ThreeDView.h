#pragma once
// The page "3D": the GPS track in perspective over its ground square, optionally over a
// calibrated map. The cheap parts (grid, track, labels) are painted at once; the map's
// perspective resampling runs on the render thread (CMapRenderThread), which is abandoned
// whenever the scene changes, and its picture is painted when it arrives.

#include "map3d/MapRenderThread.h"
#include "map3d/Scene3d.h"
#include "record/TvexUpdateInfo.h"
#include "views/GraphScale.h"

#include <QAction>
#include <QCursor>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CExportImageDlg;
class CTvexDoc;
class IPrompt;
class QPrinter;

class C3dView : public QWidget, public ITvexView {
public:
    C3dView(CTvexDoc& doc, IPrompt& prompt, QWidget* parent = nullptr);
    ~C3dView() override;

    void OnUpdate(ITvexView* sender, int hint, const CTvexUpdateInfo* info) override;

    // The map: its calibration first, then the picture. On failure the text the user sees;
    // a failed calibration leaves the old map, a failed picture leaves none.
    bool LoadMap(const std::string& picturePath, std::string& error);
    // "Select GPS &Map...": the file dialog (or chooseFile, in tests), then LoadMap.
    void SelectMap();
    void SetChooseFile(std::function<std::string()> choose) { m_ChooseFile = std::move(choose); }
    void SetRunExportDialog(std::function<bool(CExportImageDlg&)> run) { m_RunExportDialog = std::move(run); }
    void SetPathSource(std::function<std::string()> source) { m_PathSource = std::move(source); }

    void ShowMap(bool on);
    bool IsMapShown() const { return m_MapShown; }
    bool HasMap() const { return m_Map && !m_Map->Empty(); }
    bool HasGpsPoints() const;
    bool CanShowMap() const { return HasMap() && HasGpsPoints(); }
    void SetGridOnTop(bool on);
    bool IsGridOnTop() const { return m_GridOnTop; }

    QAction* Action(int id) const;
    void UpdateCommands();
    void Print(QPrinter* printer);
    void ExportPicture();

    const C3dViewState& State() const { return m_State; }
    // Milliseconds between the 24 frames of the zoom animation (tests set 0), and the frames
    // of the last one.
    void SetAnimationDelay(int ms) { m_AnimationDelay = ms; }
    const std::vector<QRect>& LastAnimation() const { return m_Animation; }
    // The rendered map arrived for the scene as it is now (tests wait for it).
    bool MapUpToDate() const { return !m_MapDirty && !m_Rendered.Image.isNull(); }

    enum MouseMode { MODE_DRAG = 0, MODE_ZOOM = 1, MODE_UNZOOM = 2, MODE_ROTATE = 3 };
    // Ends a gesture as when another window takes the mouse: nothing changes, the zoom
    // rectangle goes and the cursor is the mode's again.
    void CaptureLost();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void AddCommand(int id, const QString& text, bool checkable, std::function<void()> run);
    void ResetView();
    void MapChanged(); // the rendered map no longer fits the scene
    void Zoom(bool in);
    void SetZoomKeepingPoint(double zoom, QPoint at);
    void EndZoomGesture(bool control);
    void AnimateZoom(const CRectL& band, bool in);
    void UpdateCursor();
    void RequestMap();
    void MapArrived(uint64_t generation, const CRenderedMap& map);

    CTvexDoc& m_Doc;
    IPrompt& m_Prompt;
    C3dViewState m_State;
    C3dScene m_Scene;
    bool m_SceneDirty = true;
    std::shared_ptr<const CMapPicture> m_Map;
    CMapCalibration m_Calibration;
    bool m_MapShown = false;
    bool m_GridOnTop = false;
    bool m_MapDirty = true;
    uint64_t m_Generation = 1;
    bool m_Requested = false;
    CRenderedMap m_Rendered;
    int m_WheelAccumulator = 0;
    bool m_Tracking = false;
    QPoint m_DragStart, m_LastPoint;
    // The zoom rectangle, from the start towards the mouse: its width and height are the
    // mouse's movement (a click moves 5 pixels or less).
    CRectL m_ZoomBand;
    QRect m_AnimationFrame; // the moving frame while the zoom animation runs
    int m_AnimationDelay = 10;
    std::vector<QRect> m_Animation;
    int m_Mode = MODE_ROTATE;
    QCursor m_Cursors[5];
    std::map<int, QAction*> m_Actions;
    std::function<std::string()> m_ChooseFile;
    std::function<bool(CExportImageDlg&)> m_RunExportDialog;
    std::function<std::string()> m_PathSource;
    std::unique_ptr<CMapRenderThread> m_Renderer;
};
