/*
 * A modal dialog edits the four calibration values in the order pressure sensitivity, pressure
 * offset, acceleration sensitivity and start acceleration, with six action buttons beside them.
 * ShowValues fills the fields, and TakeFields reads and checks them back. Every button that saves,
 * stores or accepts goes through TakeFields first and stops on a bad entry. File work goes through
 * ChooseFile and the calibration file functions, and board work goes through m_Opener and the
 * exchange functions run under RunWhileProcessingEvents. m_Values changes only in accept.
 */
#include "config/CalibrationDlg.h"

#include "config/CalibrationExchange.h"
#include "link/BoardSession.h"
#include "record/Prompt.h"
#include "record/QtExecutor.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {
const char* const kFilter = "Tvex calibration files (*.tcf);;All files (*.*)";

// Maps a field index to the member it edits, in on-screen order; any index other than 0, 1 and 2
// lands on StartAcc, so callers keep to 0..3.
double* Slot(CalibrationValues& v, int i)
{
    switch (i) {
    case 0:
        return &v.PressSensitivity;
    case 1:
        return &v.PressOffset;
    case 2:
        return &v.AccSensitivity;
    default:
        return &v.StartAcc;
    }
}
} // namespace

CCalibrationDlg::CCalibrationDlg(IPrompt& prompt, const CalibrationValues& values, QWidget* parent)
    : QDialog(parent), m_Prompt(prompt), m_Values(values)
{
    setWindowTitle(QStringLiteral("TVEX calibration values"));
    // The default opener reports through the dialog's own prompt; SetBoardOpener replaces it, and
    // OnGet and OnStore call whichever opener is set at the time.
    m_Opener = [this](int* version) { return OpenBoard(m_Prompt, version); };

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    const char* labels[4] = {"Pressure sensitivity: ", "Pressure Offset: ", "Acceleration sensitivity: ",
                             "Start acceleration: "};
    const char* units[4] = {"mV/mBar", "mBar", "mV/G", "G"};
    const char* names[4] = {"pressSensitivity", "pressOffset", "accSensitivity", "startAcc"};
    for (int i = 0; i < 4; ++i) {
        m_Fields[i] = new QLineEdit(this);
        m_Fields[i]->setObjectName(QLatin1String(names[i]));
        grid->addWidget(new QLabel(QLatin1String(labels[i]), this), i, 0);
        grid->addWidget(m_Fields[i], i, 1);
        grid->addWidget(new QLabel(QLatin1String(units[i]), this), i, 2);
    }
    layout->addLayout(grid);

    auto* buttons = new QGridLayout;
    auto add = [&](const char* text, int row, int column, void (CCalibrationDlg::*handler)()) {
        auto* button = new QPushButton(QString::fromUtf8(text), this);
        // Keeps the action buttons from becoming the dialog's default button, so Enter pressed in
        // a field is not taken by one of them.
        button->setAutoDefault(false);
        buttons->addWidget(button, row, column);
        connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    };
    add("&Defaults", 0, 0, &CCalibrationDlg::OnDefaults);
    add("Set as Default", 0, 1, &CCalibrationDlg::OnSetAsDefault);
    add("&From file...", 1, 0, &CCalibrationDlg::OnFromFile);
    add("&To File...", 1, 1, &CCalibrationDlg::OnToFile);
    add("&Get", 2, 0, &CCalibrationDlg::OnGet);
    add("&Store", 2, 1, &CCalibrationDlg::OnStore);
    layout->addLayout(buttons);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(box, &QDialogButtonBox::accepted, this, &CCalibrationDlg::accept);
    connect(box, &QDialogButtonBox::rejected, this, &CCalibrationDlg::reject);
    layout->addWidget(box);
    ShowValues(m_Values);
}

void CCalibrationDlg::ShowValues(const CalibrationValues& values)
{
    // Slot hands out non-const pointers, so the values are read through a copy; 15 significant
    // digits keep a value such as 0.1 showing as "0.1".
    CalibrationValues v = values;
    for (int i = 0; i < 4; ++i)
        m_Fields[i]->setText(QString::number(*Slot(v, i), 'g', 15));
}

bool CCalibrationDlg::TakeFields(CalibrationValues& values)
{
    // Values fill this local copy and reach the caller only after all four fields pass, so a
    // rejected entry leaves the caller's values untouched.
    CalibrationValues taken;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        // The values are written with a '.' whatever the user's language; a ',' is taken too.
        const QString text = m_Fields[i]->text().trimmed();
        double v = QLocale::c().toDouble(text, &ok);
        if (!ok)
            v = QLocale().toDouble(text, &ok);
        if (!ok || !std::isfinite(v)) {
            m_Fields[i]->setFocus(Qt::OtherFocusReason);
            m_Fields[i]->selectAll();
            m_Prompt.Message("Please enter a number.", "TVEX", PromptIcon::Exclamation);
            return false;
        }
        // The board keeps each value as a 32-bit count of thousandths (tenths for the offset);
        // beyond that it would be given another value than the one shown.
        const auto field = static_cast<CalibrationField>(i);
        // The index is cast to a CalibrationField to pick its scale; e.g. with a scale of 1000,
        // 3000000 becomes 3e9, past the largest 32-bit count, and the field is refused and
        // selected.
        if (!FitsBoardInteger(v * CalibrationBoardScale(field))) {
            m_Fields[i]->setFocus(Qt::OtherFocusReason);
            m_Fields[i]->selectAll();
            m_Prompt.Message("Please enter a value from " + CalibrationBoardRange(field) + ".", "TVEX",
                             PromptIcon::Exclamation);
            return false;
        }
        *Slot(taken, i) = v;
    }
    values = taken;
    return true;
}

QString CCalibrationDlg::ChooseFile(bool save)
{
    // An installed chooser replaces the file dialog entirely, so no window opens.
    if (m_Chooser)
        return m_Chooser(save);
    QFileDialog dialog(this);
    dialog.setNameFilters(QString::fromLatin1(kFilter).split(QStringLiteral(";;")));
    if (save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("tcf"));
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setDefaultSuffix(QStringLiteral("TCF"));
    }
    // Cancelling, or accepting with no selection, gives an empty name, which every caller treats
    // as doing nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

void CCalibrationDlg::OnDefaults()
{
    CalibrationValues v; // the built-in defaults
    std::string path;
    const bool ok = LoadDefaultCalibration(&v.AccSensitivity, &v.StartAcc, &v.PressSensitivity, &v.PressOffset, &path);
    if (!ok)
        v = CalibrationValues{};
    ShowValues(v);
    if (ok)
        m_Prompt.Message("Default calibration values restored", "Information", PromptIcon::Information);
    else
        m_Prompt.Message("Error while loading calibration values from the file\n" + path, "Error", PromptIcon::Stop);
}

void CCalibrationDlg::OnFromFile()
{
    CalibrationValues v;
    // The fields are taken first because the file overwrites only the keys it contains, so a key
    // missing from the file keeps what the field showed.
    if (!TakeFields(v))
        return;
    const QString path = ChooseFile(false);
    if (path.isEmpty())
        return;
    if (!LoadCalibrationFile(path.toStdString(), &v.AccSensitivity, &v.StartAcc, &v.PressSensitivity,
                             &v.PressOffset)) {
        m_Prompt.Message("Error while loading calibration values", "Error", PromptIcon::Stop);
        return;
    }
    ShowValues(v);
}

void CCalibrationDlg::OnSetAsDefault()
{
    CalibrationValues v;
    if (!TakeFields(v))
        return;
    // Only Yes writes; No and Cancel both leave the default file as it was.
    if (m_Prompt.Message("Are you sure you want to overwrite the default calibration values with the current "
                         "calibration values?",
                         "Warning", PromptIcon::Question, PromptButtons::YesNoCancel) != PromptAnswer::Yes)
        return;
    // Saved to the writable default location, which the default search looks at first, so the next
    // Defaults press reads it back.
    if (SaveCalibrationFile(GetDefaultCalibrationPath(), v.AccSensitivity, v.StartAcc, v.PressSensitivity,
                            v.PressOffset))
        m_Prompt.Message("The current calibration values have now been made default", "Defaults updated",
                         PromptIcon::Information);
    else
        m_Prompt.Message("Error while setting new default calibration values", "Error", PromptIcon::Stop);
}

void CCalibrationDlg::OnToFile()
{
    CalibrationValues v;
    if (!TakeFields(v))
        return;
    const QString path = ChooseFile(true);
    if (path.isEmpty())
        return;
    if (!SaveCalibrationFile(path.toStdString(), v.AccSensitivity, v.StartAcc, v.PressSensitivity, v.PressOffset))
        m_Prompt.Message("Error while saving calibration values", "Error", PromptIcon::Stop);
}

void CCalibrationDlg::OnStore()
{
    CalibrationValues v;
    if (!TakeFields(v))
        return;
    int version = 0;
    std::unique_ptr<CBoardPort> port = m_Opener(&version);
    if (port && port->IsOpen()) {
        // On a worker, as the configuration's exchanges, so that the window keeps painting.
        RunWhileProcessingEvents([&] { StoreCalibrationToBoard(*port, version, v, m_Prompt); });
    }
}

void CCalibrationDlg::OnGet()
{
    int version = 0;
    std::unique_ptr<CBoardPort> port = m_Opener(&version);
    if (!port || !port->IsOpen())
        return;
    CalibrationValues v;
    // Fields that do not read as numbers are simply replaced by the board's values.
    for (int i = 0; i < 4; ++i)
        *Slot(v, i) = QLocale::c().toDouble(m_Fields[i]->text().trimmed());
    bool got = false;
    // The fields change only when the exchange's result converts to true; otherwise they stay as
    // typed.
    RunWhileProcessingEvents([&] { got = static_cast<bool>(GetCalibrationFromBoard(*port, version, v, m_Prompt)); });
    if (got)
        ShowValues(v);
}

void CCalibrationDlg::accept()
{
    CalibrationValues v;
    // A bad field keeps the dialog open with that field selected; m_Values and the dialog result
    // change only when all four fields pass.
    if (!TakeFields(v))
        return;
    m_Values = v;
    QDialog::accept();
}
