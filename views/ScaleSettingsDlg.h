#pragma once
// "Scale Settings": the acceleration and altitude axis ranges, the relative start altitude
// and the altitude unit kept in the flight record, with AutoScale.

#include <QDialog>

class CTvexDoc;
class IPrompt;
class QCheckBox;
class QLineEdit;
class QRadioButton;

class CScaleSettingsDlg : public QDialog {
public:
    CScaleSettingsDlg(CTvexDoc& doc, IPrompt& prompt, QWidget* parent = nullptr);

    QLineEdit* AccMinEdit() const { return m_AccMin; }
    QLineEdit* AccMaxEdit() const { return m_AccMax; }
    QLineEdit* AltMinEdit() const { return m_AltMin; }
    QLineEdit* AltMaxEdit() const { return m_AltMax; }
    QLineEdit* StartAltitudeEdit() const { return m_Start; }
    QCheckBox* RelativeBox() const { return m_Relative; }
    QRadioButton* MetresButton() const { return m_Metres; }
    QRadioButton* FeetButton() const { return m_Feet; }

    void ClickUnit(bool feet);
    void AutoScale();
    void accept() override;

private:
    // The edits into the fields; false after "Please enter a number.".
    bool ReadFields();
    void ShowFields();

    CTvexDoc& m_Doc;
    IPrompt& m_Prompt;
    double m_AccMinValue, m_AccMaxValue, m_AltMinValue, m_AltMaxValue, m_StartValue;
    bool m_RelativeValue, m_FeetValue;
    QLineEdit* m_AccMin;
    QLineEdit* m_AccMax;
    QLineEdit* m_AltMin;
    QLineEdit* m_AltMax;
    QLineEdit* m_Start;
    QCheckBox* m_Relative;
    QRadioButton* m_Metres;
    QRadioButton* m_Feet;
};
