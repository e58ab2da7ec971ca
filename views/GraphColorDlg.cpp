// The ADC colour swatches and the colour chooser behind them.

#include "views/GraphColorDlg.h"

#include "views/GraphPainter.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QPainter>
#include <QPushButton>

namespace {
// A button that is its colour: a black frame with the focus, raised or sunken edges.
class CColourSwatch : public QAbstractButton {
public:
    // The swatch holds a reference to a colour slot, not a copy, so a new value shows at the next
    // repaint. The slot must live as long as the swatch; here it is a member of the parent dialog.
    CColourSwatch(const QString& text, const uint32_t& colour, QWidget* parent)
        : QAbstractButton(parent), m_Colour(colour)
    {
        setText(text);
        setFocusPolicy(Qt::StrongFocus);
        setMinimumSize(48, 24);
    }
    QSize sizeHint() const override { return QSize(56, 28); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QRect r = rect();
        // The focus frame takes one pixel from each side before the fill.
        if (hasFocus()) {
            p.setPen(Qt::black);
            p.drawRect(r.adjusted(0, 0, -1, -1));
            r.adjust(1, 1, -1, -1);
        }
        p.fillRect(r, QColor((m_Colour >> 16) & 0xFF, (m_Colour >> 8) & 0xFF, m_Colour & 0xFF));
        // The bevel is white at the top and left and black at the bottom and right when raised;
        // the colours swap while the button is pressed.
        const bool down = isDown();
        p.setPen(down ? Qt::black : Qt::white);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(down ? Qt::white : Qt::black);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    }

private:
    const uint32_t& m_Colour;
};
} // namespace

CGraphColorDlg::CGraphColorDlg(const uint32_t* colours, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Graph color setup"));
    auto* grid = new QGridLayout(this);
    for (int i = 0; i < 6; ++i) {
        // Only the low 24 bits (0xRRGGBB) are kept.
        m_Colours[i] = colours[i] & 0xFFFFFF;
        // "&%1" makes the digit the mnemonic. i / 3 and i % 3 lay the swatches out in two rows of
        // three, with Defaults and the OK/Cancel buttons in the rows below.
        m_Swatches[i] = new CColourSwatch(QStringLiteral("ADC&%1").arg(i), m_Colours[i], this);
        m_Swatches[i]->setToolTip(QStringLiteral("ADC %1").arg(i));
        grid->addWidget(m_Swatches[i], i / 3, i % 3);
        connect(m_Swatches[i], &QAbstractButton::clicked, this, [this, i] { Choose(i); });
    }
    m_Defaults = new QPushButton(QStringLiteral("&Defaults"), this);
    grid->addWidget(m_Defaults, 2, 0);
    connect(m_Defaults, &QAbstractButton::clicked, this, [this] {
        for (int i = 0; i < 6; ++i) {
            // Defaults gives all six curves the same GRAPH_ADC colour and repaints each swatch.
            m_Colours[i] = GRAPH_ADC;
            m_Swatches[i]->update();
        }
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    grid->addWidget(buttons, 3, 0, 1, 3);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CGraphColorDlg::Choose(int i)
{
    const QColor initial((m_Colours[i] >> 16) & 0xFF, (m_Colours[i] >> 8) & 0xFF, m_Colours[i] & 0xFF);
    std::optional<QColor> chosen;
    // A chooser that has been set replaces QColorDialog. getColor returns an invalid colour on
    // Cancel, and an invalid colour from either path changes nothing.
    if (m_Chooser) {
        chosen = m_Chooser(initial);
    } else {
        const QColor c = QColorDialog::getColor(initial, this, QString(), QColorDialog::DontUseNativeDialog);
        if (c.isValid())
            chosen = c;
    }
    if (chosen && chosen->isValid()) {
        // The chosen colour is packed back into 0xRRGGBB.
        m_Colours[i] = static_cast<uint32_t>(chosen->red() << 16 | chosen->green() << 8 | chosen->blue());
        m_Swatches[i]->update();
    }
}
