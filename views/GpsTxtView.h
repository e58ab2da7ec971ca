#pragma once
// The "Gps" page: the record's GPS points, one per line, with the deletion of selected points.
// Its tab is hidden while the record has no GPS point.

#include "record/TvexUpdateInfo.h"
#include "views/TxtView.h"

class CTvexDoc;

class CGpsTxtView : public CTxtView, public ITvexView {
public:
    explicit CGpsTxtView(CTvexDoc& doc, QWidget* parent = nullptr);
    ~CGpsTxtView() override;

    int GetHeaderLineCount() override { return 2; }
    void GetHeaderLine(std::string& text, int index) override;
    int GetLineCount() override;
    void GetLine(std::string& text, int index) override;
    bool CanSelect() override;
    bool IsPageHidden() override;

    void OnUpdate(ITvexView* sender, int hint, const CTvexUpdateInfo* info) override;
    void UpdateCommands() override;

    // "&Delete": asks, then removes the GPS points under the selection.
    bool CanDelete();
    void DeleteSelection();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    CTvexDoc& m_Doc;
};
