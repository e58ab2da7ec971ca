#pragma once
// The bold section heading of the configuration pages: the text, centred, with a horizontal
// rule to either side of it about a millimetre away.

#include <QWidget>

struct HeadingLayout {
    int textX = 0, textY = 0;
    int ruleY = 0, penWidth = 1;
    bool leftRule = false, rightRule = false;
    int leftEnd = 0;    // left rule: 0 .. leftEnd
    int rightStart = 0; // right rule: rightStart .. width
};

class CHeadingStatic : public QWidget {
public:
    explicit CHeadingStatic(const QString& text = QString(), QWidget* parent = nullptr, bool centred = true);

    void setText(const QString& text);
    QString text() const { return m_Text; }
    bool Centred() const { return m_Centred; }
    QSize sizeHint() const override;

    // The heading's font for a device of the given vertical resolution: bold, 8 points.
    static QFont HeadingFont(int dpiY);
    // Integer layout for a control of W x H with text of t x h on a device of dpiX x dpiY.
    static HeadingLayout Layout(int width, int height, int textWidth, int textHeight, int dpiX, int dpiY,
                                bool centred);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_Text;
    bool m_Centred;
};
