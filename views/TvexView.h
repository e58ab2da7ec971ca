#pragma once
// The "Graph" page: the flight record drawn as curves against time, with zoom and pan by
// mouse, wheel and keys, the curve and scale commands, colours, printing and picture export.

#include "record/TvexUpdateInfo.h"
#include "shell/CommandIds.h"
#include "views/GraphPainter.h"
#include "views/GraphScale.h"

#include <QCursor>
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

class CTvexDoc;
class CExportImageDlg;
class IPrompt;
class QAction;
class QMenuBar;
class QPrinter;

class CTvexView : public QWidget, public ITvexView {
public:
    enum : int { MODE_DRAG = 0, MODE_ZOOM = 1, MODE_UNZOOM = 2, MODE_ROTATE = 3 };
    // Cursor ids: 0 is the platform's default.
    enum : int { CURSOR_DRAG = 500, CURSOR_DRAGGING = 501, CURSOR_ZOOM = 502, CURSOR_UNZOOM = 503 };

    CTvexView(CTvexDoc& doc, IPrompt& prompt, QWidget* parent = nullptr);
    ~CTvexView() override;

    void OnInitialUpdate();
    void OnUpdate(ITvexView* sender, int hint, const CTvexUpdateInfo* info) override;

    CGraphState& State() { return m_State; }
    const CGraphState& State() const { return m_State; }
    CGraphPainter& Graph() { return m_Graph; }
    int Mode() const { return m_Mode; }
    bool Tracking() const { return m_Tracking; }
    CRectL PlotRect() const;
    CRectL RubberBand() const { return m_Band; }
    int CursorId() const { return m_CursorId; }

    // The commands, by id, with their enable and check states kept current.
    QAction* Action(int id) const;
    QList<QAction*> Actions() const;
    // The view's menus ("&Zoom", "&Show", "&Graph") on a menu bar.
    void AddMenus(QMenuBar* bar);
    void UpdateCommands();

    // Zoom and pan with the repaint each needs.
    void ZoomCommand(int id);
    void PanBy(int dx, int dy);

    // The picture export command. The record's path gives the suggested file name.
    void ExportPicture();
    void SetPathSource(std::function<std::string()> source) { m_PathSource = std::move(source); }
    // Tests run the dialog themselves: return true for OK.
    void SetExportDialogRunner(std::function<bool(CExportImageDlg&)> runner) { m_RunExportDialog = std::move(runner); }
    void ShowColourDialog();
    void ShowScaleSettings();
    // Draws one page for print and print preview.
    void Print(QPrinter* printer);

    // Milliseconds between the 24 frames of the zoom animation (tests set 0) and the frames
    // last shown.
    void SetAnimationDelay(int ms) { m_AnimationDelay = ms; }
    const std::vector<CRectL>& LastAnimation() const { return m_Animation; }
    // Ends a gesture as if the mouse capture had been lost.
    void CaptureLost();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QAction* AddCommand(int id, const QString& text, bool checkable, std::function<void()> run);
    void BuildCommands();
    void ToggleCurve(int id);
    void SetScaleFamily(int family);
    void EmptyRecordReset();
    void EndGesture(QPoint point, bool cancelled, bool control);
    void Animate(bool zoomIn);
    void UpdateCursor();
    // What an update of the record changes in the view (all of OnUpdate but the cursor).
    void ApplyUpdate(ITvexView* sender, int hint, const CTvexUpdateInfo* info);
    void SetBand(const CRectL& band);
    void RepaintAll();

    CTvexDoc& m_Doc;
    IPrompt& m_Prompt;
    CGraphState m_State;
    CGraphPainter m_Graph;
    int m_Mode = MODE_DRAG;
    bool m_Tracking = false;
    bool m_ControlDown = false;
    QPoint m_Anchor;
    CRectL m_Band;
    bool m_BandShown = false;
    int m_CursorId = 0;
    QCursor m_Cursors[4];
    std::map<int, QAction*> m_Actions;
    std::function<std::string()> m_PathSource;
    std::function<bool(CExportImageDlg&)> m_RunExportDialog;
    int m_AnimationDelay = 10;
    std::vector<CRectL> m_Animation;
};
