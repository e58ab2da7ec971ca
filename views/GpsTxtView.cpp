/*
 * Lists the document's GPS points as text lines below two header lines and removes a selected
 * range of them on request. The delete action starts disabled, and UpdateCommands enables it only
 * while the document is idle and a selection exists. The action, Delete and Backspace all go
 * through DeleteSelection, which asks before it calls the document. Updates recompute the scroll
 * sizes and refresh the page state whenever the point count may have shown or hidden the tab; they
 * also scroll to newly added points.
 */
#include "views/GpsTxtView.h"

#include "record/TvexDoc.h"
#include "views/TxtLines.h"

#include <QAction>
#include <QKeyEvent>

CGpsTxtView::CGpsTxtView(CTvexDoc& doc, QWidget* parent) : CTxtView(parent), m_Doc(doc)
{
    QAction* remove = AddCommand(ID_GPS_DELETE, QStringLiteral("&Delete"), [this] { DeleteSelection(); });
    remove->setEnabled(false);
    m_Doc.AddView(this);
    OnInitialUpdate();
}

CGpsTxtView::~CGpsTxtView()
{
    m_Doc.RemoveView(this);
}

void CGpsTxtView::GetHeaderLine(std::string& text, int index)
{
    FormatGpsHeaderLine(m_Doc, index, text);
}

int CGpsTxtView::GetLineCount()
{
    return m_Doc.GetGpsCount();
}

void CGpsTxtView::GetLine(std::string& text, int index)
{
    FormatGpsLine(m_Doc, index, text);
}

bool CGpsTxtView::CanSelect()
{
    return m_Doc.IsIdle();
}

bool CGpsTxtView::IsPageHidden()
{
    return m_Doc.GetGpsCount() == 0;
}

void CGpsTxtView::OnUpdate(ITvexView*, int hint, const CTvexUpdateInfo* info)
{
    UpdateScrollSizes();
    if (!info) {
        // A full refresh may bring in or take away every GPS point, so the tab's visibility is
        // checked again.
        if (hint == UPDATE_REFRESH)
            NotifyPageState();
        viewport()->update();
        return;
    }
    if (info->Kind & HINT_GPS_POINT) {
        // The first point added can make a hidden tab appear.
        if (info->GpsIndex == 0)
            NotifyPageState();
        if (isVisible())
            MakeLineVisible(info->GpsIndex + 1);
    } else if (info->Kind & HINT_GPS) {
        // The last point may have gone with a deletion; the tab follows the count.
        NotifyPageState();
        viewport()->update();
    } else {
        viewport()->update();
    }
}

void CGpsTxtView::UpdateCommands()
{
    CTxtView::UpdateCommands();
    if (QAction* remove = Action(ID_GPS_DELETE))
        remove->setEnabled(CanDelete());
}

bool CGpsTxtView::CanDelete()
{
    return CanSelect() && HasSelection();
}

void CGpsTxtView::DeleteSelection()
{
    if (!CanDelete())
        return;
    const int h = GetHeaderLineCount();
    const Place start = SelectionStart(), end = SelectionEnd();
    const int first = std::max(0, start.line - h);
    const int count = end.line - first - h + 1;
    if (count <= 0)
        return;
    const PromptAnswer answer = m_Doc.Prompt().Message("Remove the selected GPS records?", "TVEX", PromptIcon::Question,
                                                       PromptButtons::YesNoCancel);
    // Both No and Cancel leave the points untouched.
    if (answer != PromptAnswer::Yes)
        return;
    // The selected lines are repainted and the selection is cleared before the document drops the
    // points.
    InvalidateLines(start.line, end.line);
    ClearSelection();
    m_Doc.DeleteGpsPoints(first, count);
}

void CGpsTxtView::keyPressEvent(QKeyEvent* event)
{
    // Backspace deletes as well; both keys are consumed even when nothing is removed.
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        DeleteSelection();
        event->accept();
        return;
    }
    CTxtView::keyPressEvent(event);
}
