#pragma once
// The tab window: the frame's client area, holding the page views with a strip of tabs at the
// bottom. A page may say that it is hidden (the GPS page without GPS points, the terminal not
// added, a page whose feature is not in this build): its tab leaves the strip and it cannot be
// chosen. Only the active page is shown and enabled.

#include <QTabWidget>

#include <functional>
#include <vector>

class QAction;
class QPrinter;

class CTabWnd : public QTabWidget {
public:
    // What the tab window asks of and tells a page.
    struct PageHooks {
        // Whether the page is hidden now; a page without this is never hidden.
        std::function<bool()> isHidden;
        // The page was shown (true, with the page shown before) or hidden (false, with the
        // page shown now, or null when the tab window closes).
        std::function<void(bool shown, QWidget* other)> shown;
        // The page's handler of a command id, or null when the page has none.
        std::function<QAction*(int id)> command;
        // Paints the page on the frame's printer (Print, Print Preview); null when the page
        // prints in its own way or not at all.
        std::function<void(QPrinter* printer)> print;
    };

    explicit CTabWnd(QWidget* parent = nullptr);
    ~CTabWnd() override;

    // Adds a page; the first becomes the active page, later ones start hidden and disabled.
    int AddPage(const QString& name, QWidget* view, PageHooks hooks = {});
    // The view of the page with this name (any case), or null.
    QWidget* FindPage(const QString& name) const;
    int PageCount() const { return static_cast<int>(m_Pages.size()); }
    QWidget* PageView(int index) const;
    const PageHooks& Hooks(int index) const { return m_Pages[index].hooks; }
    bool IsPageHidden(int index) const;
    int ActiveIndex() const { return m_Active; }
    QWidget* ActiveView() const { return PageView(m_Active); }

    // Nothing when index is out of range, already active or the page is hidden.
    void ActivatePage(int index);
    void ActivateView(QWidget* view);
    // The next (previous) page that is not hidden, wrapping around.
    void NextPage();
    void PreviousPage();
    // A page's hidden state changed: the strip is redone and, when the active page is now
    // hidden, the first page that is not becomes active.
    void PageStateChanged();

    // Called after every page change (the frame makes the new page its active view).
    void SetActivationListener(std::function<void(QWidget*)> listener) { m_OnActivate = std::move(listener); }
    // A click on a tab whose page has become hidden beeps; tests count the beeps.
    void SetBeeper(std::function<void()> beeper) { m_Beep = std::move(beeper); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Page {
        QWidget* view;
        PageHooks hooks;
    };
    void Step(int direction);
    void SyncTabs();
    void OnCurrentChanged(int index);

    std::vector<Page> m_Pages;
    int m_Active = -1;
    bool m_Switching = false;
    std::function<void(QWidget*)> m_OnActivate;
    std::function<void()> m_Beep;
};
