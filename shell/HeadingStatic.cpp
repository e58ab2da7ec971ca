/*
 * Draws a bold heading with a horizontal rule on each side, all sized from the device's
 * resolution. HeadingFont gives the font that both sizeHint and paintEvent use. The static Layout
 * turns widget size, text size and resolution into integer positions without needing a widget.
 */
#include "shell/HeadingStatic.h"

#include <QPainter>

CHeadingStatic::CHeadingStatic(const QString& text, QWidget* parent, bool centred)
    : QWidget(parent), m_Text(text), m_Centred(centred)
{
    // The fixed vertical policy keeps the heading at its hint height while it stretches across the
    // page.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CHeadingStatic::setText(const QString& text)
{
    m_Text = text;
    // The hint depends on the text width, so the layout is told before the repaint.
    updateGeometry();
    update();
}

QFont CHeadingStatic::HeadingFont(int dpiY)
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    // Character height of 8 points on this device, in pixels.
    font.setPixelSize(std::max(1, 8 * dpiY / 72));
    return font;
}

QSize CHeadingStatic::sizeHint() const
{
    const QFontMetrics m(HeadingFont(logicalDpiY()));
    return QSize(m.horizontalAdvance(m_Text) + 8, m.height() + 4);
}

HeadingLayout CHeadingStatic::Layout(int width, int height, int textWidth, int textHeight, int dpiX, int dpiY,
                                     bool centred)
{
    HeadingLayout l;
    l.textX = centred ? std::max(0, (width - textWidth) / 2) : 0;
    // The result is not clamped, so a control lower than the text gives a negative textY.
    l.textY = (height - textHeight) / 2;
    // This rounds dpiY/48 to the nearest pixel: 96 dpi gives (96+24)/48 = 2, and 60 dpi gives
    // 84/48 = 1.
    l.penWidth = (dpiY + 24) / 48;
    // The rule sits two thirds of the way down the text box: text 12 high at y 4 puts it at y 12.
    l.ruleY = l.textY + 2 * textHeight / 3;
    const int gap = dpiX / 25;
    // Example: width 200 with text 60 wide gives textX 70 and, at 96 dpi, gap 3, so the left rule
    // ends at 67 and the right rule starts at 133. A side gets no rule when the text leaves no
    // more than the gap there, so left-aligned text never has a left rule.
    l.leftRule = l.textX > gap;
    l.leftEnd = l.textX - gap;
    l.rightRule = l.textX + textWidth < width - gap;
    l.rightStart = l.textX + textWidth + gap;
    return l;
}

void CHeadingStatic::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const QFont font = HeadingFont(logicalDpiY());
    painter.setFont(font);
    const QFontMetrics m(font);
    const int t = m.horizontalAdvance(m_Text), h = m.height();
    const HeadingLayout l = Layout(width(), height(), t, h, logicalDpiX(), logicalDpiY(), m_Centred);
    // Opaque text: its own background behind it.
    painter.fillRect(QRect(l.textX, l.textY, t, h), palette().window());
    painter.setPen(palette().windowText().color());
    painter.drawText(QRect(l.textX, l.textY, t, h), Qt::AlignLeft | Qt::AlignTop, m_Text);
    QPen pen(Qt::black);
    pen.setWidth(l.penWidth);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    if (l.leftRule)
        painter.drawLine(0, l.ruleY, l.leftEnd, l.ruleY);
    if (l.rightRule)
        painter.drawLine(l.rightStart, l.ruleY, width(), l.ruleY);
}
