#pragma once
// The "Info" page: an editor for the record's free-text notes. What the user types is stored in
// the record after a one-second pause, so that typing does not update the record per key.

#include "record/TvexUpdateInfo.h"

#include <QPlainTextEdit>
#include <QTimer>

class CTvexDoc;

class CInfoView : public QPlainTextEdit, public ITvexView {
public:
    static constexpr int kStoreDelayMs = 1000;
    // The text shown while the record has no notes.
    static const char* const kTemplate;

    explicit CInfoView(CTvexDoc& doc, QWidget* parent = nullptr);
    ~CInfoView() override;

    void OnInitialUpdate();
    void OnUpdate(ITvexView* sender, int hint, const CTvexUpdateInfo* info) override;
    // Stores the whole text in the record now.
    void StoreText();
    QTimer& StoreTimer() { return m_StoreTimer; }

private:
    void OnTextChanged();

    CTvexDoc& m_Doc;
    QTimer m_StoreTimer;
    bool m_Loading = false;
    bool m_FontSet = false;
};
