#pragma once
// "Graph color setup": the colours of the six ADC curves.

#include <QColor>
#include <QDialog>

#include <functional>
#include <optional>

class QAbstractButton;

class CGraphColorDlg : public QDialog {
public:
    // colours: 0xRRGGBB of ADC 0 to ADC 5.
    CGraphColorDlg(const uint32_t* colours, QWidget* parent = nullptr);

    uint32_t Colour(int i) const { return m_Colours[i]; }
    QAbstractButton* Swatch(int i) const { return m_Swatches[i]; }
    QAbstractButton* DefaultsButton() const { return m_Defaults; }
    // The colour chooser (tests answer it themselves); nullopt for Cancel.
    void SetChooser(std::function<std::optional<QColor>(QColor)> chooser) { m_Chooser = std::move(chooser); }

private:
    void Choose(int i);

    uint32_t m_Colours[6];
    QAbstractButton* m_Swatches[6];
    QAbstractButton* m_Defaults;
    std::function<std::optional<QColor>(QColor)> m_Chooser;
};
