/*
 * Shows the document's measuring points as text lines below two header lines, and leaves the
 * formatting of every line to the TxtLines helpers. The view adds itself to the document's views
 * when it is built and removes itself when it is destroyed. On each document update it recomputes
 * the scroll sizes, then repaints either the whole viewport or only the lines just appended.
 */
#include "views/DataTxtView.h"

#include "record/TvexDoc.h"
#include "views/TxtLines.h"

CDataTxtView::CDataTxtView(CTvexDoc& doc, QWidget* parent) : CTxtView(parent), m_Doc(doc)
{
    m_Doc.AddView(this);
    OnInitialUpdate();
}

CDataTxtView::~CDataTxtView()
{
    m_Doc.RemoveView(this);
}

void CDataTxtView::GetHeaderLine(std::string& text, int index)
{
    FormatDataHeaderLine(m_Doc, index, text);
}

int CDataTxtView::GetLineCount()
{
    return m_Doc.GetPointCount();
}

void CDataTxtView::GetLine(std::string& text, int index)
{
    FormatDataLine(m_Doc, index, text);
}

bool CDataTxtView::CanSelect()
{
    return m_Doc.IsIdle();
}

void CDataTxtView::OnUpdate(ITvexView*, int, const CTvexUpdateInfo* info)
{
    UpdateScrollSizes();
    // A hidden view only keeps its scroll sizes current; it repaints when it is shown again.
    if (!isVisible())
        return;
    if (!info || (info->Kind & HINT_DATA)) {
        viewport()->update();
        return;
    }
    const int rate = m_Doc.GetSampleRate();
    if (info->Kind & HINT_SECONDS_ADDED) {
        const int last = rate * (info->Second - m_Doc.GetStartSecond() + 1) - 1;
        ShowNewLines(last - rate + 1, last);
    } else if (info->Kind & HINT_POINT_ADDED) {
        ShowNewLines(info->Point, info->Point);
    } else {
        viewport()->update();
    }
}

void CDataTxtView::ShowNewLines(int first, int last)
{
    const int h = GetHeaderLineCount();
    // A negative last means there is nothing to show yet.
    if (last < 0)
        return;
    if (!IsLineInWindow(h + last))
        MakeLineVisible(last + 1);
    // Clamping first to 0 keeps a range that starts before the record's start inside the data
    // lines.
    InvalidateLines(h + std::max(0, first), h + last);
}
