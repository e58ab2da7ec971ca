#include "shell/ProgressBar.h"

#include <QEvent>
#include <QMainWindow>
#include <QProgressBar>
#include <QStatusBar>

CProgressBar::CProgressBar(QMainWindow* window, const QString& text, int percent, int maximum, bool smooth, int pane)
    : m_Text(text), m_Percent(std::clamp(percent, 0, 100)), m_Pane(pane)
{
    if (!window)
        return;
    m_StatusBar = window->statusBar();
    m_SavedText = m_StatusBar->currentMessage();
    m_Bar = new QProgressBar(m_StatusBar);
    m_Bar->setRange(0, std::max(0, maximum));
    m_Bar->setValue(0);
    m_Bar->setTextVisible(false);
    // A block bar unless asked for a smooth one; the style decides how blocks look.
    m_Bar->setProperty("smooth", smooth);
    m_Bar->show();
    m_StatusBar->installEventFilter(this);
    Reposition();
}

CProgressBar::~CProgressBar()
{
    if (!m_StatusBar)
        return;
    m_StatusBar->removeEventFilter(this);
    delete m_Bar;
    // The message pane returns to the idle prompt, whatever it held before.
    m_StatusBar->showMessage(m_Pane == 0 ? QStringLiteral("Ready") : m_SavedText);
    m_StatusBar->repaint();
}

void CProgressBar::SetPos(int position)
{
    if (!m_Bar)
        return;
    m_Bar->show();
    m_Bar->setValue(std::clamp(position, m_Bar->minimum(), m_Bar->maximum()));
    Reposition();
}

void CProgressBar::SetStep(int step)
{
    if (!m_Bar)
        return;
    m_Bar->show();
    m_Step = step;
    Reposition();
}

void CProgressBar::StepIt()
{
    if (!m_Bar)
        return;
    m_Bar->show();
    // Like a native progress control, stepping past the end wraps to the start.
    int next = m_Bar->value() + m_Step;
    if (next > m_Bar->maximum())
        next = m_Bar->minimum() + (next - m_Bar->maximum()) % std::max(1, m_Bar->maximum() - m_Bar->minimum());
    m_Bar->setValue(next);
    Reposition();
}

int CProgressBar::Pos() const
{
    return m_Bar ? m_Bar->value() : 0;
}

QRect CProgressBar::Place(QRect pane, int textWidth, int blankWidth, bool hasText, int percent)
{
    int left = pane.left(), right = pane.right() + 1, top = pane.top(), bottom = pane.bottom() + 1;
    if (hasText)
        left += textWidth + 4 * blankWidth;
    right = std::max(left, right - (100 - percent) * (right - left) / 100);
    const int d = (bottom - top) / 10;
    top += d;
    bottom -= d;
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

QRect CProgressBar::PaneRect() const
{
    // The message pane: the status bar's contents without its size grip.
    QRect r = m_StatusBar->contentsRect();
    if (m_StatusBar->isSizeGripEnabled())
        r.setRight(r.right() - r.height());
    return r;
}

void CProgressBar::Reposition()
{
    if (!m_Bar || !m_Bar->isVisible())
        return;
    if (m_StatusBar->currentMessage() != m_Text) {
        m_StatusBar->showMessage(m_Text);
        m_StatusBar->repaint();
    }
    const QFontMetrics metrics(m_StatusBar->font());
    // The message is drawn with a small margin; keep the bar clear of it.
    const QRect rect = Place(PaneRect(), metrics.horizontalAdvance(m_Text), metrics.horizontalAdvance(QLatin1Char(' ')),
                             !m_Text.isEmpty(), m_Percent);
    if (rect != m_LastRect) {
        m_Bar->setGeometry(rect);
        m_LastRect = rect;
    }
}

bool CProgressBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_StatusBar && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        Reposition();
    return QObject::eventFilter(watched, event);
}
