#pragma once
// A fixed-pitch text window over lines that a derived class makes on demand: H header lines,
// then L data lines. Only the visible lines are asked for, so the view scrolls through millions
// of lines at the cost of one screen. The vertical scroll bar holds at most 32767 steps; with
// more lines one step stands for k lines. Selection by mouse (with auto-scroll), keys, wheel,
// Copy, a context menu and printing are shared by the data, GPS and terminal pages.

#include "shell/CommandIds.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QTimer>

#include <functional>
#include <map>
#include <string>

class QAction;
class QMenu;
class QPrinter;

class CTxtView : public QAbstractScrollArea {
public:
    static constexpr int kMaxScrollSteps = 32767;
    static constexpr int kMaxCopyLine = 1023;
    static constexpr int kAutoScrollMs = 100;
    static constexpr int kWheelUnitsPerLine = 40;

    struct Place {
        int line = -1;
        int column = -1;
        bool operator==(const Place&) const = default;
    };

    explicit CTxtView(QWidget* parent = nullptr);
    ~CTxtView() override;

    // ---- what the derived view supplies ---------------------------------------------------
    virtual int GetHeaderLineCount() { return 1; }
    virtual void GetHeaderLine(std::string& text, int index);
    virtual int GetLineCount() { return 10; }
    virtual void GetLine(std::string& text, int index);
    virtual int GetMaxLineLength();
    virtual bool CanSelect() { return true; }
    virtual int GetContextMenuId() { return IDR_TXT_POPUP; }

    // ---- tab window -----------------------------------------------------------------------
    // Whether the page's tab is hidden (the GPS page without points, the terminal not added).
    virtual bool IsPageHidden() { return false; }
    // The page was shown or hidden by the tab window.
    virtual void OnPageShown(bool /*shown*/) {}
    // Called when IsPageHidden may have changed.
    void SetPageStateListener(std::function<void()> listener) { m_PageStateListener = std::move(listener); }

    void OnInitialUpdate();
    // Document width and both scroll bars from the virtual operations.
    void UpdateScrollSizes();
    // Repaints document lines first..last as far as they are inside the window.
    void InvalidateLines(int first, int last);
    // Scrolls so that data line n - 1 is the bottom line of the window (the top line when
    // fewer lines than a window's height exist) and repaints it.
    void MakeLineVisible(int n);
    // A scroll request: dx pixels, dy lines; the top line is clamped to the scroll range.
    void ScrollBy(int dx, int dy);

    // The text of document line n (header or data), empty past the end.
    std::string LineText(int n);
    int TotalLines() { return GetHeaderLineCount() + GetLineCount(); }
    int TopLine() const { return m_TopLine; }
    int HorizontalPos() const { return m_HPos; }
    int LinesPerStep() const { return m_LinesPerStep; }
    int ScrollSteps() const { return m_ScrollSteps; }
    int PageSteps() const { return m_PageSteps; }
    int LineHeight() const { return m_LineHeight; }
    int CharWidth() const { return m_CharWidth; }
    int DocumentWidth() const { return m_DocWidth; }
    // Lines that fit whole into the window.
    int VisibleLines() const;
    bool IsLineInWindow(int n) const;

    // ---- selection and commands ---------------------------------------------------------
    Place SelectionStart() const { return m_SelStart; }
    Place SelectionEnd() const { return m_SelEnd; }
    void SetSelection(Place start, Place end);
    void ClearSelection();
    bool HasSelection() const;
    // What Copy puts on the clipboard: the selected text with "\r\n" between lines.
    std::string SelectedText();
    void Copy();
    // Where a point of the window falls, line and column clamped to the text.
    Place PlaceAt(QPoint point);
    bool AutoScrolling() const { return m_AutoScroll.isActive(); }
    void OnAutoScrollTimer();

    QAction* Action(int id) const;
    virtual void UpdateCommands();
    // The context menu of GetContextMenuId with its items' states brought up to date.
    QMenu* CreateContextMenu(QWidget* parent);

    // Prints the header lines at the top of each page and the data lines (all, or those of the
    // selection); returns the number of pages.
    int PrintTo(QPrinter& printer, bool selectionOnly);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

    QAction* AddCommand(int id, const QString& text, std::function<void()> run);
    void NotifyPageState();
    QFont TextFont() const;

private:
    void MeasureFont();
    void ExtendSelectionTo(QPoint point);
    void InvalidateSelectionLines(Place a0, Place a1, Place b0, Place b1);

    QFont m_Font;
    int m_LineHeight = 1;
    int m_CharWidth = 1;
    int m_Ascent = 0;
    int m_DocWidth = 0;
    int m_LinesPerStep = 1;
    int m_ScrollSteps = 0;
    int m_PageSteps = 0;
    int m_TopLine = 0;
    int m_HPos = 0;
    int m_WheelAccumulator = 0;
    bool m_InScrollUpdate = false;
    bool m_Selecting = false;
    Place m_Anchor, m_SelStart, m_SelEnd;
    QPoint m_LastMouse;
    QTimer m_AutoScroll;
    std::map<int, QAction*> m_Actions;
    std::function<void()> m_PageStateListener;
};
