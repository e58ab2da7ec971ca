#include "views/InfoView.h"

#include "record/TvexDoc.h"

const char* const CInfoView::kTemplate =
    "You can enter extra information here, e.g.\n"
    "\n"
    "Rocket:\n"
    "Motor type:\n"
    "Electronics:\n"
    "Recovery system:\n"
    "Launch site:\n"
    "Weather conditions:\n"
    "Remarks:\n";

CInfoView::CInfoView(CTvexDoc& doc, QWidget* parent) : QPlainTextEdit(parent), m_Doc(doc)
{
    m_StoreTimer.setSingleShot(true);
    m_StoreTimer.setInterval(kStoreDelayMs);
    connect(&m_StoreTimer, &QTimer::timeout, this, [this] { StoreText(); });
    connect(this, &QPlainTextEdit::textChanged, this, [this] { OnTextChanged(); });
    m_Doc.AddView(this);
    OnInitialUpdate();
}

CInfoView::~CInfoView()
{
    m_Doc.RemoveView(this);
}

void CInfoView::OnInitialUpdate()
{
    OnUpdate(nullptr, UPDATE_REFRESH, nullptr);
}

void CInfoView::OnUpdate(ITvexView* sender, int hint, const CTvexUpdateInfo* info)
{
    if (!m_FontSet) {
        QFont font(QStringLiteral("Arial"));
        font.setPointSize(10);
        font.setWeight(QFont::Normal);
        font.setStyleHint(QFont::SansSerif);
        setFont(font);
        m_FontSet = true;
    }
    // Only what changes the record's notes replaces the text being edited: a new record (a
    // refresh without a hint object) or a text set from outside the views. Live data, GPS
    // points and display settings arrive many times a second during a reception and would
    // throw away what the user is typing.
    const bool newRecord = !info && hint != UPDATE_DISPLAY_SETTINGS;
    const bool newText = info && (info->Kind & HINT_INFO) && !sender;
    if (!newRecord && !newText)
        return;
    // The record's text replaces the edit's; a store still pending would write the new
    // record's text back and mark it modified for nothing.
    m_StoreTimer.stop();
    const char* text = m_Doc.GetInfoText();
    m_Loading = true;
    setPlainText(QString::fromUtf8(*text ? text : kTemplate));
    m_Loading = false;
    document()->setModified(false);
}

void CInfoView::OnTextChanged()
{
    if (m_Loading)
        return;
    m_StoreTimer.start();
}

void CInfoView::StoreText()
{
    m_StoreTimer.stop();
    const std::string text = toPlainText().toStdString();
    m_Doc.SetInfoText(text.c_str(), this);
    document()->setModified(false);
}
