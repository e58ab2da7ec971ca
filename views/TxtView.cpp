/*
 * A scroll area that draws fixed-pitch text lines produced by virtual methods (header lines first,
 * then data lines) and adds scrolling, mouse selection with auto-scroll, clipboard copy, context
 * menus and printing on top. Position is kept as m_TopLine, a document line, and m_HPos in pixels;
 * the vertical bar counts steps of m_LinesPerStep lines each. The bars' valueChanged signals feed
 * ScrollBy, and m_InScrollUpdate stops that feedback whenever the code sets the bars itself.
 * MeasureFont must run before UpdateScrollSizes, which must run again whenever line counts or the
 * window size change. Selections are kept ordered as m_SelStart before m_SelEnd, with m_Anchor
 * marking where a drag began.
 */
#include "views/TxtView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cstdio>

namespace {
bool Before(const CTxtView::Place& a, const CTxtView::Place& b)
{
    // Orders places by line, then by column within a line.
    return a.line < b.line || (a.line == b.line && a.column < b.column);
}

// The items of the two context menus; 0 is a separator.
std::vector<int> ContextMenuItems(int menuId)
{
    // The terminal menu has its own item list; every other id gets the Copy/Delete menu.
    if (menuId == IDR_TERM_POPUP)
        return {ID_EDIT_COPY, ID_EDIT_PASTE, ID_EDIT_CLEAR, 0, ID_TERM_TVEX_PORT, ID_TERM_RECEIVER_PORT, 0,
                ID_TERM_ASCII, ID_TERM_HEX};
    return {ID_EDIT_COPY, ID_GPS_DELETE};
}
} // namespace

CTxtView::CTxtView(QWidget* parent) : QAbstractScrollArea(parent)
{
    m_Font = QFont(QStringLiteral("Courier New"));
    m_Font.setPointSize(10);
    m_Font.setWeight(QFont::Normal);
    m_Font.setStyleHint(QFont::TypeWriter);
    // Columns are placed at column * m_CharWidth, so the layout depends on a font whose characters
    // all share one advance; the style hint lets Qt pick another fixed-pitch font when this family
    // is missing.
    m_Font.setFixedPitch(true);
    viewport()->setAutoFillBackground(false);
    // paintEvent fills the background of every row it touches, so Qt need not erase the viewport
    // first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    m_AutoScroll.setInterval(kAutoScrollMs);
    connect(&m_AutoScroll, &QTimer::timeout, this, [this] { OnAutoScrollTimer(); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int step) {
        if (!m_InScrollUpdate)
            ScrollBy(0, step * m_LinesPerStep - m_TopLine);
    });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int x) {
        if (!m_InScrollUpdate)
            ScrollBy(x - m_HPos, 0);
    });
    // Its keys (Ctrl+C, Ctrl+Ins) are the frame's accelerators, routed to the active page; a
    // shortcut of the page's own would make the key ambiguous and run neither.
    AddCommand(ID_EDIT_COPY, QStringLiteral("&Copy"), [this] { Copy(); });
    // Registered disabled and doing nothing; a derived view can register its own action under this
    // id, since AddCommand replaces an existing one.
    AddCommand(ID_GPS_DELETE, QStringLiteral("&Delete"), [] {})->setEnabled(false);
}

CTxtView::~CTxtView() = default;

QFont CTxtView::TextFont() const
{
    return m_Font;
}

void CTxtView::GetHeaderLine(std::string& text, int)
{
    // Placeholder text; derived pages override these two methods.
    text = "Header";
}

void CTxtView::GetLine(std::string& text, int index)
{
    char line[32];
    std::snprintf(line, sizeof line, "Line %d", index);
    text = line;
}

int CTxtView::GetMaxLineLength()
{
    std::string text;
    GetHeaderLine(text, 0);
    return static_cast<int>(text.size());
}

QAction* CTxtView::AddCommand(int id, const QString& text, std::function<void()> run)
{
    auto* action = new QAction(text, this);
    // The shortcut only fires while focus is inside this view, so several pages can hold the same
    // key.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    addAction(action);
    auto old = m_Actions.find(id);
    // A second AddCommand with the same id removes and deletes the earlier action, so the map
    // keeps one action per id.
    if (old != m_Actions.end()) {
        removeAction(old->second);
        delete old->second;
    }
    m_Actions[id] = action;
    return action;
}

QAction* CTxtView::Action(int id) const
{
    auto it = m_Actions.find(id);
    return it == m_Actions.end() ? nullptr : it->second;
}

void CTxtView::UpdateCommands()
{
    // Copy is enabled only for a non-empty selection on a page that allows selection.
    if (QAction* copy = Action(ID_EDIT_COPY))
        copy->setEnabled(HasSelection() && CanSelect());
}

QMenu* CTxtView::CreateContextMenu(QWidget* parent)
{
    UpdateCommands();
    auto* menu = new QMenu(parent);
    for (int id : ContextMenuItems(GetContextMenuId())) {
        if (id == 0)
            menu->addSeparator();
        else if (QAction* action = Action(id))
            menu->addAction(action);
    }
    return menu;
}

void CTxtView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = CreateContextMenu(this);
    menu->exec(event->globalPos());
    // The actions belong to the view, so deleting the menu leaves them intact.
    delete menu;
}

void CTxtView::NotifyPageState()
{
    if (m_PageStateListener)
        m_PageStateListener();
}

void CTxtView::MeasureFont()
{
    const QFontMetrics fm(m_Font);
    // Both are kept at least 1 because scrolling, painting and hit-testing divide by them.
    m_CharWidth = std::max(1, fm.horizontalAdvance(QLatin1Char('X')));
    m_LineHeight = std::max(1, fm.height());
    m_Ascent = fm.ascent();
}

void CTxtView::OnInitialUpdate()
{
    m_TopLine = 0;
    m_HPos = 0;
    // The font is measured before UpdateScrollSizes, which divides by the line height.
    MeasureFont();
    UpdateScrollSizes();
    ClearSelection();
    viewport()->update();
}

std::string CTxtView::LineText(int n)
{
    std::string text;
    const int h = GetHeaderLineCount();
    // Negative lines and lines past the last data line give an empty string.
    if (n < 0)
        return text;
    if (n < h)
        GetHeaderLine(text, n);
    else if (n - h < GetLineCount())
        GetLine(text, n - h);
    return text;
}

int CTxtView::VisibleLines() const
{
    // Counts only whole lines; a partly shown bottom line is not included.
    return viewport()->height() / m_LineHeight;
}

bool CTxtView::IsLineInWindow(int n) const
{
    // At least one line counts as in the window even when the window is shorter than a line.
    return n >= m_TopLine && n < m_TopLine + std::max(1, VisibleLines());
}

void CTxtView::UpdateScrollSizes()
{
    const int lines = std::max(0, TotalLines());
    // k grows with the line count so the step count stays within kMaxScrollSteps: 100000 lines
    // give k = 100000 / 32767 + 1 = 4 and 25000 steps.
    m_LinesPerStep = lines / kMaxScrollSteps + 1;
    const int k = m_LinesPerStep;
    m_ScrollSteps = static_cast<int>((static_cast<long long>(lines) + k - 1) / k);
    // Whole steps per window, e.g. a 400-pixel window with 16-pixel lines and k = 4 gives 6.
    m_PageSteps = viewport()->height() / (m_LineHeight * k);
    // The last step leaves a full window of steps visible rather than scrolling past the end.
    const int maxStep = std::max(0, m_ScrollSteps - m_PageSteps);
    m_DocWidth = GetMaxLineLength() * m_CharWidth;
    const int maxH = std::max(0, m_DocWidth - viewport()->width());
    m_TopLine = std::clamp(m_TopLine, 0, maxStep * k);
    m_HPos = std::clamp(m_HPos, 0, maxH);

    // Setting range and value below would emit valueChanged; the flag keeps the lambdas from
    // calling ScrollBy in the middle of this update.
    m_InScrollUpdate = true;
    QScrollBar* v = verticalScrollBar();
    v->setRange(0, maxStep);
    v->setPageStep(std::max(1, m_PageSteps));
    v->setSingleStep(1);
    // The top line divided by k rounds down when it is not on a step boundary.
    v->setValue(m_TopLine / k);
    QScrollBar* hbar = horizontalScrollBar();
    hbar->setRange(0, maxH);
    hbar->setPageStep(std::max(1, viewport()->width()));
    hbar->setSingleStep(m_CharWidth);
    hbar->setValue(m_HPos);
    m_InScrollUpdate = false;
}

void CTxtView::ScrollBy(int dx, int dy)
{
    const int k = m_LinesPerStep;
    const int maxTop = verticalScrollBar()->maximum() * k;
    // Computed in long long so large requests, such as INT_MAX / 2 from the End key, cannot
    // overflow before the clamp.
    const int newTop = static_cast<int>(std::clamp<long long>(static_cast<long long>(m_TopLine) + dy, 0, maxTop));
    const int newH = static_cast<int>(
        std::clamp<long long>(static_cast<long long>(m_HPos) + dx, 0, horizontalScrollBar()->maximum()));
    const int lines = newTop - m_TopLine;
    const int pixels = newH - m_HPos;
    if (lines == 0 && pixels == 0)
        return;
    m_TopLine = newTop;
    m_HPos = newH;
    m_InScrollUpdate = true;
    verticalScrollBar()->setValue(m_TopLine / k);
    horizontalScrollBar()->setValue(m_HPos);
    m_InScrollUpdate = false;
    // A shift of at most a window moves the existing pixels and lets Qt repaint the exposed strip;
    // larger jumps repaint everything.
    if (std::abs(lines) <= VisibleLines() && std::abs(pixels) < viewport()->width())
        viewport()->scroll(-pixels, -lines * m_LineHeight);
    else
        viewport()->update();
}

// Left empty so the base class does not move the viewport a second time after ScrollBy has already
// done it.
void CTxtView::scrollContentsBy(int, int)
{
    // Scrolling is driven by ScrollBy through the scroll bars' valueChanged.
}

void CTxtView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new size changes the visible lines, page steps and horizontal range.
    UpdateScrollSizes();
}

void CTxtView::InvalidateLines(int first, int last)
{
    if (last < first)
        std::swap(first, last);
    first = std::max(first, m_TopLine);
    // Clipped to the window, with one extra line for a partly shown row at the bottom.
    last = std::min(last, m_TopLine + VisibleLines() + 1);
    if (last < first)
        return;
    viewport()->update(QRect(0, (first - m_TopLine) * m_LineHeight, viewport()->width(),
                             (last - first + 1) * m_LineHeight));
}

void CTxtView::MakeLineVisible(int n)
{
    // n counts data lines from 1, so this is the document line of data line n - 1 once the headers
    // are added.
    const int line = GetHeaderLineCount() + n - 1;
    const int newTop = std::max(0, line - (std::max(1, VisibleLines()) - 1));
    ScrollBy(0, newTop - m_TopLine);
    InvalidateLines(line, line);
}

void CTxtView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.setFont(m_Font);
    const QPalette& pal = palette();
    const QColor base = pal.color(QPalette::Base);
    const QColor ink = pal.color(QPalette::Text);
    const QColor highlight = pal.color(QPalette::Highlight);
    const QColor highlightInk = pal.color(QPalette::HighlightedText);
    const QRect clip = event->rect();
    const int width = viewport()->width();
    const int total = TotalLines();
    // Only the lines crossing the clip rectangle are drawn; last is capped at the final line, and
    // the space below it is filled after the loop.
    const int first = m_TopLine + std::max(0, clip.top()) / m_LineHeight;
    const int last = std::min(total - 1, m_TopLine + clip.bottom() / m_LineHeight);
    const bool selection = HasSelection();
    std::string text;
    int y = (first - m_TopLine) * m_LineHeight;
    for (int line = first; line <= last; ++line, y += m_LineHeight) {
        text = LineText(line);
        const int length = static_cast<int>(text.size());
        painter.fillRect(QRect(0, y, width, m_LineHeight), base);
        int a = 0, b = 0;
        // The start line is selected from its start column, the end line up to its end column and
        // the lines between completely, each clamped to the line's length.
        if (selection && line >= m_SelStart.line && line <= m_SelEnd.line) {
            a = line == m_SelStart.line ? m_SelStart.column : 0;
            b = line == m_SelEnd.line ? m_SelEnd.column : length;
            a = std::clamp(a, 0, length);
            b = std::clamp(b, a, length);
        }
        const int x0 = -m_HPos;
        const int baseline = y + m_Ascent;
        // Each piece starts at its column * m_CharWidth, so the highlighted part sits exactly over
        // its characters.
        auto draw = [&](int from, int to, const QColor& color) {
            if (to <= from)
                return;
            painter.setPen(color);
            painter.drawText(QPoint(x0 + from * m_CharWidth, baseline),
                             QString::fromLatin1(text.data() + from, to - from));
        };
        if (b > a) {
            // The highlight background goes down before the text drawn over it.
            painter.fillRect(QRect(x0 + a * m_CharWidth, y, (b - a) * m_CharWidth, m_LineHeight), highlight);
            draw(0, a, ink);
            draw(a, b, highlightInk);
            draw(b, length, ink);
        } else {
            draw(0, length, ink);
        }
    }
    // Because the viewport is opaque, the area below the last line must be filled here or it would
    // keep stale pixels.
    if (y < clip.bottom() + 1)
        painter.fillRect(QRect(0, y, width, clip.bottom() + 1 - y), base);
}

// ---- selection ----------------------------------------------------------------------------

bool CTxtView::HasSelection() const
{
    // m_SelEnd.line of -1 means no selection; equal start and end, as after a click, also counts
    // as none.
    return m_SelEnd.line >= 0 &&
           (m_SelEnd.line > m_SelStart.line || (m_SelEnd.line == m_SelStart.line && m_SelEnd.column > m_SelStart.column));
}

void CTxtView::SetSelection(Place start, Place end)
{
    // Start and end are swapped when given in reverse, so m_SelStart never comes after m_SelEnd.
    if (Before(end, start))
        std::swap(start, end);
    const Place oldStart = m_SelStart, oldEnd = m_SelEnd;
    m_SelStart = start;
    m_SelEnd = end;
    // Repaints the lines of both the old and new selection, so a shrinking selection clears too.
    InvalidateSelectionLines(oldStart, oldEnd, start, end);
}

void CTxtView::ClearSelection()
{
    const Place oldStart = m_SelStart, oldEnd = m_SelEnd;
    // Back to the default places with line -1, which HasSelection reads as empty.
    m_SelStart = m_SelEnd = m_Anchor = Place{};
    if (oldEnd.line >= 0)
        InvalidateLines(oldStart.line, oldEnd.line);
}

void CTxtView::InvalidateSelectionLines(Place a0, Place a1, Place b0, Place b1)
{
    int first = INT_MAX, last = -1;
    // Places with line -1 (no selection) are ignored; with none left nothing is repainted.
    for (const Place& p : {a0, a1, b0, b1}) {
        if (p.line < 0)
            continue;
        first = std::min(first, p.line);
        last = std::max(last, p.line);
    }
    if (last >= 0)
        InvalidateLines(first, last);
}

CTxtView::Place CTxtView::PlaceAt(QPoint point)
{
    Place place;
    const int total = TotalLines();
    // Document y in pixels, in long long because top line times line height can exceed int.
    const long long y = static_cast<long long>(m_TopLine) * m_LineHeight + point.y();
    place.line = static_cast<int>(std::clamp<long long>(y / m_LineHeight, 0, std::max(0, total - 1)));
    const int length = static_cast<int>(LineText(place.line).size());
    // Division rounds the pixel down to its character: x 25 with character width 8 and no
    // horizontal scroll gives column 3.
    place.column = std::clamp((point.x() + m_HPos) / m_CharWidth, 0, length);
    return place;
}

void CTxtView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    // Focus is taken on any click; selecting needs the left button on a page that allows it.
    if (event->button() != Qt::LeftButton || !CanSelect())
        return;
    const Place place = PlaceAt(event->position().toPoint());
    m_Anchor = place;
    // Starts an empty selection anchored at the clicked place.
    SetSelection(place, place);
    m_Selecting = true;
    m_LastMouse = event->position().toPoint();
}

void CTxtView::ExtendSelectionTo(QPoint point)
{
    // Clamping to the viewport selects up to the edge line while the pointer is outside;
    // auto-scroll brings further lines in.
    const QPoint inside(std::clamp(point.x(), 0, std::max(0, viewport()->width() - 1)),
                        std::clamp(point.y(), 0, std::max(0, viewport()->height() - 1)));
    const Place place = PlaceAt(inside);
    SetSelection(m_Anchor, place);
}

void CTxtView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || !m_Selecting || !CanSelect())
        return;
    m_LastMouse = event->position().toPoint();
    // The timer runs only while the pointer is above or below the viewport.
    if (m_LastMouse.y() < 0 || m_LastMouse.y() >= viewport()->height()) {
        if (!m_AutoScroll.isActive())
            m_AutoScroll.start();
    } else {
        m_AutoScroll.stop();
    }
    ExtendSelectionTo(m_LastMouse);
}

void CTxtView::OnAutoScrollTimer()
{
    const int y = m_LastMouse.y();
    const int bottom = viewport()->height();
    if (y < 0)
        ScrollBy(0, -((0 - y) / m_LineHeight + 1));
    else if (y >= bottom)
        ScrollBy(0, (y - bottom) / m_LineHeight + 1);
    else
        m_AutoScroll.stop();
    // The content moved under the pointer, so the selection follows it.
    ExtendSelectionTo(m_LastMouse);
}

void CTxtView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_AutoScroll.stop();
    // Ends the drag; the selection stays.
    m_Selecting = false;
}

std::string CTxtView::SelectedText()
{
    std::string out;
    if (!HasSelection())
        return out;
    auto line = [this](int n) {
        std::string text = LineText(n);
        // Each copied line is cut to kMaxCopyLine characters.
        if (text.size() > static_cast<size_t>(kMaxCopyLine))
            text.resize(kMaxCopyLine);
        return text;
    };
    auto part = [](const std::string& text, int from, int to) {
        from = std::clamp(from, 0, static_cast<int>(text.size()));
        to = std::clamp(to, from, static_cast<int>(text.size()));
        return text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
    };
    if (m_SelStart.line == m_SelEnd.line)
        return part(line(m_SelStart.line), m_SelStart.column, m_SelEnd.column);
    // The first line runs from the start column to its end, middle lines are whole and the last
    // line ends at the end column; "\r\n" separates lines with none after the last.
    out = part(line(m_SelStart.line), m_SelStart.column, INT_MAX) + "\r\n";
    for (int n = m_SelStart.line + 1; n < m_SelEnd.line; ++n)
        out += line(n) + "\r\n";
    out += part(line(m_SelEnd.line), 0, m_SelEnd.column);
    return out;
}

void CTxtView::Copy()
{
    if (!HasSelection() || !CanSelect())
        return;
    const std::string text = SelectedText();
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
}

// ---- keys and wheel -----------------------------------------------------------------------

void CTxtView::keyPressEvent(QKeyEvent* event)
{
    // count() is the number of auto-repeated presses folded into this event.
    const int repeat = std::max(1, event->count());
    const int k = m_LinesPerStep;
    switch (event->key()) {
    case Qt::Key_PageUp:
        // A page is m_PageSteps steps of k lines, so a top line on a step boundary stays on one.
        ScrollBy(0, -k * std::max(1, m_PageSteps) * repeat);
        break;
    case Qt::Key_PageDown:
        ScrollBy(0, k * std::max(1, m_PageSteps) * repeat);
        break;
    case Qt::Key_End:
        // The huge delta is clamped to the last top line in ScrollBy; Home and End also return to
        // column 0.
        ScrollBy(-m_HPos, INT_MAX / 2);
        break;
    case Qt::Key_Home:
        ScrollBy(-m_HPos, -m_TopLine);
        break;
    case Qt::Key_Left:
        ScrollBy(-m_CharWidth * repeat, 0);
        break;
    case Qt::Key_Right:
        ScrollBy(m_CharWidth * repeat, 0);
        break;
    case Qt::Key_Up:
        ScrollBy(0, -repeat);
        break;
    case Qt::Key_Down:
        ScrollBy(0, repeat);
        break;
    default:
        // Other keys go to the base class and are not accepted here.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void CTxtView::wheelEvent(QWheelEvent* event)
{
    // Angle units accumulate so that small trackpad deltas add up; 40 units make a line, so a
    // 120-unit notch scrolls 3 lines and the remainder is carried over.
    m_WheelAccumulator += event->angleDelta().y();
    const int lines = m_WheelAccumulator / kWheelUnitsPerLine;
    m_WheelAccumulator -= lines * kWheelUnitsPerLine;
    // A positive delta scrolls up, toward the start.
    if (lines != 0)
        ScrollBy(0, -lines);
    event->accept();
}

// ---- printing -----------------------------------------------------------------------------

int CTxtView::PrintTo(QPrinter& printer, bool selectionOnly)
{
    QPainter painter;
    // A printer that cannot be opened gives 0 pages.
    if (!painter.begin(&printer))
        return 0;
    QFont font = m_Font;
    painter.setFont(font);
    // Metrics are taken on the printer's device, whose resolution differs from the screen.
    const QFontMetrics fm(font, &printer);
    const int lineHeight = std::max(1, fm.height());
    const int headers = GetHeaderLineCount();
    const int pageHeight = painter.viewport().height();
    // Lines per page after the header lines, at least 1.
    const int perPage = std::max(1, pageHeight / lineHeight - headers);
    int first = 0;
    int last = GetLineCount() - 1;
    if (selectionOnly && HasSelection()) {
        // Selection lines are document lines; subtracting the header count turns them into data
        // indices.
        first = std::max(0, m_SelStart.line - headers);
        last = std::min(last, m_SelEnd.line - headers);
    }
    std::string text;
    int pages = 0;
    int line = first;
    // The do-while always prints at least one page with the headers, even when no data lines fall
    // in the range.
    do {
        if (pages > 0)
            printer.newPage();
        ++pages;
        int y = fm.ascent();
        // The header lines are repeated at the top of every page.
        for (int h = 0; h < headers; ++h, y += lineHeight) {
            GetHeaderLine(text, h);
            painter.drawText(0, y, QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
        }
        for (int i = 0; i < perPage && line <= last; ++i, ++line, y += lineHeight) {
            GetLine(text, line);
            painter.drawText(0, y, QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
        }
    } while (line <= last);
    painter.end();
    return pages;
}
