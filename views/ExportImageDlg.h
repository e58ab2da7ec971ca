#pragma once
// "Export current view to an image file": picture size in cm, inches or pixels, resolution
// and file name. The size is held in inches only, so that a field shown in cm or inches keeps
// its physical size when the resolution changes and one shown in pixels keeps its pixels'
// physical size.

#include <QDialog>

#include <string>

class IPrompt;
class QComboBox;
class QLineEdit;

class CExportImageDlg : public QDialog {
public:
    enum : int { UNIT_CM = 0, UNIT_INCH = 1, UNIT_PIXELS = 2 };

    CExportImageDlg(IPrompt& prompt, QWidget* parent = nullptr);

    // Set before the dialog is shown; read back after OK.
    double widthInches = 0.0;
    double heightInches = 0.0;
    int resolution = 96;
    std::string fileName;

    // Shows the fields; called when the dialog opens.
    void Load();
    QLineEdit* WidthEdit() const { return m_Width; }
    QLineEdit* HeightEdit() const { return m_Height; }
    QLineEdit* ResolutionEdit() const { return m_Resolution; }
    QLineEdit* FileEdit() const { return m_File; }
    QComboBox* WidthUnit() const { return m_WidthUnit; }
    QComboBox* HeightUnit() const { return m_HeightUnit; }

    void accept() override;
    void showEvent(QShowEvent* event) override;

private:
    void WriteSizeTexts();
    void ReadSizeTexts();
    // Units, resolution and file name from the controls; false (after the message) when the
    // resolution is not a whole number.
    // Reads the unit and resolution fields; report: say what is wrong (only OK does).
    bool ReadFields(bool report = true);
    void Browse();

    IPrompt& m_Prompt;
    int m_WidthUnitValue = UNIT_CM;
    int m_HeightUnitValue = UNIT_CM;
    bool m_UpdatingTexts = false;
    bool m_Loaded = false;
    QLineEdit* m_Width = nullptr;
    QLineEdit* m_Height = nullptr;
    QLineEdit* m_Resolution = nullptr;
    QLineEdit* m_File = nullptr;
    QComboBox* m_WidthUnit = nullptr;
    QComboBox* m_HeightUnit = nullptr;
};

// The file name the dialog starts with: the record's path with its extension replaced by
// suffix (".gif", "-3D.gif"), or "Untitled.gif" for a record without a file.
std::string DefaultPictureName(const std::string& recordPath, const std::string& suffix);
