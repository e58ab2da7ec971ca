#pragma once
// The "Data" page: every measuring point of the record as a row of physical values.

#include "record/TvexUpdateInfo.h"
#include "views/TxtView.h"

class CTvexDoc;

class CDataTxtView : public CTxtView, public ITvexView {
public:
    explicit CDataTxtView(CTvexDoc& doc, QWidget* parent = nullptr);
    ~CDataTxtView() override;

    int GetHeaderLineCount() override { return 2; }
    void GetHeaderLine(std::string& text, int index) override;
    int GetLineCount() override;
    void GetLine(std::string& text, int index) override;
    bool CanSelect() override;

    void OnUpdate(ITvexView* sender, int hint, const CTvexUpdateInfo* info) override;

private:
    // Shows data lines first..last, scrolling so that last is the bottom line when it is not
    // inside the window already.
    void ShowNewLines(int first, int last);

    CTvexDoc& m_Doc;
};
