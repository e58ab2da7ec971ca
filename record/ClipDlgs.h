#pragma once
// The two clip dialogs: "Clip data" (the end second and the measurements to keep) and "Clip
// GPS data" (the thinning rules). They only gather a choice; record/Clip.h carries it out.

#include "record/Clip.h"

#include <QDialog>

class CTvexDoc;
class IPrompt;
class QCheckBox;
class QLineEdit;

class CClipDataDlg : public QDialog {
public:
    // Starts from the record: its end second, each recorded channel kept, the others disabled.
    CClipDataDlg(IPrompt& prompt, const CTvexDoc& doc, QWidget* parent = nullptr);

    // The choice as OK took it.
    const ClipDataChoice& Choice() const { return m_Choice; }

    QLineEdit* EndEdit() const { return m_End; }
    // Channels 0..7, then the digital inputs (8).
    QCheckBox* KeepBox(int channel) const { return m_Keep[channel]; }
    // OK: a whole number is required and CheckClipData must accept the choice; otherwise the
    // reason is shown and the dialog stays open.
    void accept() override;

private:
    IPrompt& m_Prompt;
    const CTvexDoc& m_Doc;
    ClipDataChoice m_Choice;
    QLineEdit* m_End = nullptr;
    QCheckBox* m_Keep[9] = {};
};

class CClipGpsDlg : public QDialog {
public:
    explicit CClipGpsDlg(IPrompt& prompt, QWidget* parent = nullptr);

    const ClipGpsChoice& Choice() const { return m_Choice; }

    QCheckBox* CutBeforeBox() const { return m_CutBefore; }
    QLineEdit* BeforeEdit() const { return m_Before; }
    QCheckBox* CutAfterBox() const { return m_CutAfter; }
    QLineEdit* AfterEdit() const { return m_After; }
    QCheckBox* NonMovementBox() const { return m_NonMovement; }
    QCheckBox* LowFixBox() const { return m_LowFix; }
    // OK: the seconds must be whole numbers of 0 or more.
    void accept() override;

private:
    IPrompt& m_Prompt;
    ClipGpsChoice m_Choice;
    QCheckBox* m_CutBefore = nullptr;
    QLineEdit* m_Before = nullptr;
    QCheckBox* m_CutAfter = nullptr;
    QLineEdit* m_After = nullptr;
    QCheckBox* m_NonMovement = nullptr;
    QCheckBox* m_LowFix = nullptr;
};
