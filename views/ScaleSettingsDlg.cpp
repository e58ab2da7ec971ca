// Scale settings of the record, with unit switching and AutoScale.

#include "views/ScaleSettingsDlg.h"

#include "record/Prompt.h"
#include "record/TvexDoc.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cmath>

namespace {
// Fifteen significant digits in 'g' form let a value shown by ShowFields and parsed again by
// ReadFields come back practically unchanged, e.g. 0.1 shows as "0.1".
QString Text(double v)
{
    return QString::number(v, 'g', 15);
}
} // namespace

// The document's settings are copied into the value members; the document itself is written only
// in accept, so Cancel leaves it untouched.
CScaleSettingsDlg::CScaleSettingsDlg(CTvexDoc& doc, IPrompt& prompt, QWidget* parent)
    : QDialog(parent),
      m_Doc(doc),
      m_Prompt(prompt),
      m_AccMinValue(doc.GetAccAxisMin()),
      m_AccMaxValue(doc.GetAccAxisMax()),
      m_AltMinValue(doc.GetAltAxisMin()),
      m_AltMaxValue(doc.GetAltAxisMax()),
      m_StartValue(doc.GetStartAltitude()),
      m_RelativeValue(doc.GetRelativeAltitude()),
      m_FeetValue(doc.GetUseFeet())
{
    setWindowTitle(QStringLiteral("Scale Settings"));
    auto* grid = new QGridLayout(this);
    m_AccMin = new QLineEdit(this);
    m_AccMax = new QLineEdit(this);
    m_AltMin = new QLineEdit(this);
    m_AltMax = new QLineEdit(this);
    m_Start = new QLineEdit(this);
    m_Relative = new QCheckBox(QStringLiteral("Define &start altitude as"), this);
    m_Metres = new QRadioButton(QStringLiteral("&meters"), this);
    m_Feet = new QRadioButton(QStringLiteral("&feet"), this);
    auto* units = new QButtonGroup(this);
    units->addButton(m_Metres, 0);
    units->addButton(m_Feet, 1);
    auto* autoScale = new QPushButton(QStringLiteral("&AutoScale"), this);
    int row = 0;
    // Rows 0 to 3 hold the axis edits across columns 1 and 2; the start altitude follows in row 4,
    // the unit buttons in row 5, AutoScale in row 6 and Ok/Cancel in row 7.
    for (auto [label, edit] : {std::pair{"Acceleration min.: ", m_AccMin}, std::pair{"Acceleration max.: ", m_AccMax},
                               std::pair{"Altitude min.: ", m_AltMin}, std::pair{"Altitude max.: ", m_AltMax}}) {
        grid->addWidget(new QLabel(QString::fromLatin1(label), this), row, 0);
        grid->addWidget(edit, row++, 1, 1, 2);
    }
    grid->addWidget(m_Relative, row, 0);
    grid->addWidget(m_Start, row++, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Display altitude in  "), this), row, 0);
    grid->addWidget(m_Metres, row, 1);
    grid->addWidget(m_Feet, row++, 2);
    grid->addWidget(autoScale, row++, 0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    grid->addWidget(buttons, row, 0, 1, 3);
    connect(buttons, &QDialogButtonBox::accepted, this, &CScaleSettingsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CScaleSettingsDlg::reject);
    connect(autoScale, &QPushButton::clicked, this, &CScaleSettingsDlg::AutoScale);
    // The start altitude is editable only while the relative box is checked; ShowFields applies
    // the same rule when values are shown again.
    connect(m_Relative, &QCheckBox::clicked, this, [this](bool on) { m_Start->setEnabled(on); });
    connect(m_Metres, &QRadioButton::clicked, this, [this] { ClickUnit(false); });
    connect(m_Feet, &QRadioButton::clicked, this, [this] { ClickUnit(true); });
    ShowFields();
}

// Writes the value members into the widgets; it runs after every change to the values, so widgets
// and members agree.
void CScaleSettingsDlg::ShowFields()
{
    m_AccMin->setText(Text(m_AccMinValue));
    m_AccMax->setText(Text(m_AccMaxValue));
    m_AltMin->setText(Text(m_AltMinValue));
    m_AltMax->setText(Text(m_AltMaxValue));
    m_Start->setText(Text(m_StartValue));
    m_Relative->setChecked(m_RelativeValue);
    m_Start->setEnabled(m_RelativeValue);
    (m_FeetValue ? m_Feet : m_Metres)->setChecked(true);
}

// All five edits are parsed before any member is stored, so one bad edit leaves every value as it
// was; text such as "inf" or "nan" is rejected by the isfinite test.
bool CScaleSettingsDlg::ReadFields()
{
    double values[5];
    QLineEdit* edits[5] = {m_AccMin, m_AccMax, m_AltMin, m_AltMax, m_Start};
    for (int i = 0; i < 5; ++i) {
        bool ok = false;
        values[i] = edits[i]->text().trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(values[i])) {
            m_Prompt.Message("Please enter a number.", "TVEX", PromptIcon::Exclamation);
            edits[i]->setFocus();
            edits[i]->selectAll();
            return false;
        }
    }
    m_AccMinValue = values[0];
    m_AccMaxValue = values[1];
    m_AltMinValue = values[2];
    m_AltMaxValue = values[3];
    m_StartValue = values[4];
    m_RelativeValue = m_Relative->isChecked();
    return true;
}

void CScaleSettingsDlg::ClickUnit(bool feet)
{
    // Clicking the unit already in use only re-checks its button and converts nothing.
    if (feet == m_FeetValue) {
        (feet ? m_Feet : m_Metres)->setChecked(true);
        return;
    }
    // When an edit does not parse, the old unit's button is checked again, so the buttons keep
    // matching m_FeetValue.
    if (!ReadFields()) {
        (m_FeetValue ? m_Feet : m_Metres)->setChecked(true);
        return;
    }
    // Only the altitude values are converted, each rounded to a whole unit, so switching to the
    // other unit and back can change a value, e.g. 1000 becomes round(1000 * factor) and then
    // round of that times the inverse factor.
    const double factor = feet ? CTvexDoc::kFeetPerMetre : CTvexDoc::kMetresPerFoot;
    m_AltMaxValue = std::round(m_AltMaxValue * factor);
    m_AltMinValue = std::round(m_AltMinValue * factor);
    m_StartValue = std::round(m_StartValue * factor);
    m_FeetValue = feet;
    ShowFields();
}

void CScaleSettingsDlg::AutoScale()
{
    // The edits are read first, so the unit, relative flag and start altitude typed so far feed
    // ComputeAutoScale, whose results replace the four axis values.
    if (!ReadFields())
        return;
    m_Doc.ComputeAutoScale(m_FeetValue, m_RelativeValue, m_StartValue, &m_AltMinValue, &m_AltMaxValue, &m_AccMinValue,
                           &m_AccMaxValue);
    ShowFields();
}

void CScaleSettingsDlg::accept()
{
    if (!ReadFields())
        return;
    // This must be taken before SetUseFeet below, after which the comparison would always be
    // false.
    const bool unitChanged = m_FeetValue != m_Doc.GetUseFeet();
    m_Doc.SetAccAxis(m_AccMinValue, m_AccMaxValue);
    m_Doc.SetAltAxis(m_AltMinValue, m_AltMaxValue);
    m_Doc.SetRelativeAltitude(m_RelativeValue);
    m_Doc.SetStartAltitude(m_StartValue);
    m_Doc.SetUseFeet(m_FeetValue);
    // Velocity is recomputed only when the unit differs from the document's previous one and the
    // record has velocity.
    if (unitChanged && m_Doc.HasVelocity())
        m_Doc.ComputeVelocity();
    m_Doc.SetModifiedFlag();
    QDialog::accept();
    // The views are told after the dialog has closed.
    m_Doc.UpdateAllViews(nullptr, UPDATE_DISPLAY_SETTINGS, nullptr);
}
