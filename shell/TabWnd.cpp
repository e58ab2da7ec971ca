/*
 * Keeps a tab widget with its tabs at the bottom in step with its own list of pages, each with
 * optional hooks. One hook tells a page whether it is hidden; the other tells it that it was shown
 * or left, and which page it replaced or gave way to. The widget's current index and the stored
 * active index can differ for a moment. m_Switching marks the code's own index changes so that the
 * currentChanged handler ignores them. Only the active page is enabled. Hidden pages lose their
 * tab, cannot be activated, and a press on their stale tab beeps.
 */
#include "shell/TabWnd.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTabBar>

CTabWnd::CTabWnd(QWidget* parent) : QTabWidget(parent)
{
    setObjectName(QStringLiteral("TabWnd"));
    setTabPosition(QTabWidget::South);
    setDocumentMode(true);
    tabBar()->setExpanding(false);
    // The filter catches presses on tabs of pages that have hidden themselves.
    tabBar()->installEventFilter(this);
    m_Beep = [] { QApplication::beep(); };
    connect(this, &QTabWidget::currentChanged, this, [this](int index) { OnCurrentChanged(index); });
}

CTabWnd::~CTabWnd()
{
    // The stack below emits page changes while it is taken apart; they are no longer ours.
    disconnect(this, nullptr, this, nullptr);
    tabBar()->removeEventFilter(this);
    // The active page is told it was left, with no page taking its place.
    if (QWidget* view = ActiveView()) {
        view->setEnabled(false);
        view->hide();
        if (m_Pages[m_Active].hooks.shown)
            m_Pages[m_Active].hooks.shown(false, nullptr);
    }
}

int CTabWnd::AddPage(const QString& name, QWidget* view, PageHooks hooks)
{
    const int index = PageCount();
    m_Pages.push_back({view, std::move(hooks)});
    // Adding the first tab can emit currentChanged, which this flag makes the handler ignore.
    m_Switching = true;
    addTab(view, name);
    m_Switching = false;
    // The first page becomes active at once; later pages stay disabled until activated.
    if (index == 0) {
        m_Active = 0;
        view->setEnabled(true);
    } else {
        view->setEnabled(false);
    }
    SyncTabs();
    return index;
}

QWidget* CTabWnd::FindPage(const QString& name) const
{
    for (int i = 0; i < PageCount(); ++i)
        if (tabText(i).compare(name, Qt::CaseInsensitive) == 0)
            return m_Pages[i].view;
    return nullptr;
}

QWidget* CTabWnd::PageView(int index) const
{
    return index >= 0 && index < PageCount() ? m_Pages[index].view : nullptr;
}

bool CTabWnd::IsPageHidden(int index) const
{
    // An index out of range counts as hidden, so the callers skip it.
    if (index < 0 || index >= PageCount())
        return true;
    const PageHooks& hooks = m_Pages[index].hooks;
    // A page without an isHidden hook is never hidden.
    return hooks.isHidden && hooks.isHidden();
}

void CTabWnd::ActivatePage(int index)
{
    if (index < 0 || index >= PageCount() || index == m_Active || IsPageHidden(index))
        return;
    QWidget* previous = ActiveView();
    QWidget* next = m_Pages[index].view;
    // The old page is disabled and told which page follows before the switch. The new page is told
    // which page preceded it after the switch.
    if (previous) {
        previous->setEnabled(false);
        if (m_Pages[m_Active].hooks.shown)
            m_Pages[m_Active].hooks.shown(false, next);
    }
    m_Switching = true;
    setCurrentIndex(index);
    m_Switching = false;
    m_Active = index;
    next->setEnabled(true);
    next->show();
    next->setFocus(Qt::OtherFocusReason);
    if (m_Pages[index].hooks.shown)
        m_Pages[index].hooks.shown(true, previous);
    // The frame's notice comes after both pages' hooks have run.
    if (m_OnActivate)
        m_OnActivate(next);
}

void CTabWnd::ActivateView(QWidget* view)
{
    // A view that is not a page changes nothing.
    for (int i = 0; i < PageCount(); ++i)
        if (m_Pages[i].view == view)
            ActivatePage(i);
}

void CTabWnd::NextPage()
{
    Step(1);
}

void CTabWnd::PreviousPage()
{
    Step(-1);
}

void CTabWnd::Step(int direction)
{
    const int n = PageCount();
    if (n == 0)
        return;
    // When no page is active, the search starts from page 0.
    const int start = m_Active < 0 ? 0 : m_Active;
    for (int k = 1; k < n; ++k) {
        // Wraps around in both directions. With 3 pages, start 0 and direction -1, k=1 gives
        // ((-1)%3+3)%3 = 2. k stops before n, so the active page itself is never chosen; if every
        // other page is hidden, nothing happens.
        const int i = ((start + direction * k) % n + n) % n;
        if (!IsPageHidden(i)) {
            ActivatePage(i);
            return;
        }
    }
}

void CTabWnd::PageStateChanged()
{
    SyncTabs();
    // A page that has just hidden itself gives way to the first visible page. If none is visible,
    // it stays active.
    if (m_Active >= 0 && IsPageHidden(m_Active)) {
        for (int i = 0; i < PageCount(); ++i)
            if (!IsPageHidden(i)) {
                ActivatePage(i);
                break;
            }
    }
    // The strip may have moved the current index onto another tab while the active page's
    // tab went away; the active page stays what ActivatePage made it.
    if (m_Active >= 0 && currentIndex() != m_Active && !IsPageHidden(m_Active)) {
        m_Switching = true;
        setCurrentIndex(m_Active);
        m_Switching = false;
    }
}

void CTabWnd::SyncTabs()
{
    m_Switching = true;
    // Hiding a tab can move the current index and emit currentChanged; the flag mutes that.
    for (int i = 0; i < PageCount(); ++i)
        setTabVisible(i, !IsPageHidden(i));
    m_Switching = false;
    tabBar()->update();
}

void CTabWnd::OnCurrentChanged(int index)
{
    if (m_Switching || index == m_Active)
        return;
    // A hidden page cannot be chosen: the strip goes back to the active page.
    if (IsPageHidden(index)) {
        m_Switching = true;
        setCurrentIndex(m_Active);
        m_Switching = false;
        return;
    }
    // A choice on the strip (mouse, wheel or keys): QTabWidget has already switched the stack;
    // bring the stored state and the pages' notices along.
    const int wanted = index;
    // Moves the strip back to the old page so that ActivatePage disables and notifies it before
    // switching to the wanted page.
    m_Switching = true;
    setCurrentIndex(m_Active);
    m_Switching = false;
    ActivatePage(wanted);
}

bool CTabWnd::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == tabBar() && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const int index = tabBar()->tabAt(mouse->position().toPoint());
        if (index >= 0 && IsPageHidden(index)) {
            // The strip still shows a page that has hidden itself since.
            if (m_Beep)
                m_Beep();
            // Consuming the press keeps the tab bar from selecting the hidden page.
            return true;
        }
    }
    return QTabWidget::eventFilter(watched, event);
}
