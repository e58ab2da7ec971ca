#pragma once
// "TVEX calibration values": the four calibration values of a flight, edited by hand, taken
// from or written to ".tcf" files and DEFAULT.TCF, and read from or stored on a Zeta board.

#include "config/CalibrationFile.h"

#include <QDialog>

#include <functional>
#include <memory>

class CBoardPort;
class IPrompt;
class QLineEdit;

class CCalibrationDlg : public QDialog {
public:
    using BoardOpener = std::function<std::unique_ptr<CBoardPort>(int* version)>;
    // Asks for a file name; empty when the user cancelled. save: a file to write.
    using FileChooser = std::function<QString(bool save)>;

    CCalibrationDlg(IPrompt& prompt, const CalibrationValues& values, QWidget* parent = nullptr);

    // The values as the fields held them when OK was pressed (or as given until then).
    const CalibrationValues& Values() const { return m_Values; }
    void SetBoardOpener(BoardOpener opener) { m_Opener = std::move(opener); }
    void SetFileChooser(FileChooser chooser) { m_Chooser = std::move(chooser); }

    // The buttons.
    void OnDefaults();
    void OnFromFile();
    void OnSetAsDefault();
    void OnToFile();
    void OnStore();
    void OnGet();

    QLineEdit* Field(int i) const { return m_Fields[i]; } // pressure sensitivity, offset, acc. sensitivity, start acc.
    void accept() override;

private:
    bool TakeFields(CalibrationValues& values);
    void ShowValues(const CalibrationValues& values);
    QString ChooseFile(bool save);

    IPrompt& m_Prompt;
    CalibrationValues m_Values;
    BoardOpener m_Opener;
    FileChooser m_Chooser;
    QLineEdit* m_Fields[4] = {};
};
