#pragma once
// The progress indicator of long operations, shown inside the main window's status bar with a
// short text to its left. It lives exactly as long as the operation that creates it: the
// destructor removes the bar and puts "Ready" back (or the pane's earlier text).

#include <QObject>
#include <QRect>
#include <QString>

class QMainWindow;
class QProgressBar;
class QStatusBar;

class CProgressBar : public QObject {
public:
    // window: the main window whose status bar shows the bar (none: the bar is not shown and
    // every call does nothing). percent: share of the pane's remaining width the bar takes.
    CProgressBar(QMainWindow* window, const QString& text, int percent = 40, int maximum = 100, bool smooth = false,
                 int pane = 0);
    ~CProgressBar() override;
    CProgressBar(const CProgressBar&) = delete;
    CProgressBar& operator=(const CProgressBar&) = delete;

    void SetPos(int position);
    void SetStep(int step);
    void StepIt();
    int Pos() const;

    QProgressBar* Bar() const { return m_Bar; }
    QRect LastRect() const { return m_LastRect; }

    // Where the bar goes in a pane: after the text and four blanks, percent of what is left,
    // a tenth of the height off at the top and the bottom.
    static QRect Place(QRect pane, int textWidth, int blankWidth, bool hasText, int percent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Reposition();
    QRect PaneRect() const;

    QStatusBar* m_StatusBar = nullptr;
    QProgressBar* m_Bar = nullptr;
    QString m_Text;
    QString m_SavedText;
    int m_Percent;
    int m_Pane;
    int m_Step = 1;
    QRect m_LastRect;
};
