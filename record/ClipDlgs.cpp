/*
 * Builds the two clip dialogs and turns their widgets into a ClipDataChoice or a ClipGpsChoice.
 * Each constructor fills its edits and boxes from a default choice. Each accept reads the widgets
 * into a fresh choice. Bad input is reported through the IPrompt, focus goes to the offending
 * edit, and the dialog stays open. Only a choice that passes is stored in m_Choice, and only then
 * does the dialog close. The data dialog also runs CheckClipData against the same record its
 * defaults came from; the GPS dialog checks only its own numbers. Callers read Choice() once the
 * dialog was accepted.
 */
#include "record/ClipDlgs.h"

#include "record/Prompt.h"
#include "record/TvexDoc.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <initializer_list>
#include <optional>

namespace {
// A whole number as the edit holds it (blanks around it allowed), or none.
std::optional<int> WholeNumber(const QLineEdit* edit)
{
    // QString::toInt reports failure through ok. " 12 " gives 12, while "12.5", "abc" or an empty
    // edit give no value.
    bool ok = false;
    const int value = edit->text().trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// The accepted signal goes through a pointer to QDialog::accept, which is virtual, so each
// dialog's overriding accept runs its checks before the dialog closes.
QDialogButtonBox* OkCancel(QDialog* dialog)
{
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}
} // namespace

CClipDataDlg::CClipDataDlg(IPrompt& prompt, const CTvexDoc& doc, QWidget* parent)
    : QDialog(parent), m_Prompt(prompt), m_Doc(doc), m_Choice(ClipDataDefaults(doc))
{
    setWindowTitle(QStringLiteral("Clip data"));
    auto* layout = new QVBoxLayout(this);
    auto* endRow = new QHBoxLayout;
    endRow->addWidget(new QLabel(QStringLiteral("Remove data after"), this));
    m_End = new QLineEdit(QString::number(m_Choice.endSecond), this);
    m_End->setObjectName(QStringLiteral("endSecond"));
    endRow->addWidget(m_End);
    endRow->addWidget(new QLabel(QStringLiteral("sec"), this));
    layout->addLayout(endRow);

    layout->addWidget(new QLabel(QStringLiteral("Measurements:"), this));
    auto* grid = new QGridLayout;
    // Fills slot index of m_Keep, which is SLOT_DIGITAL for the digital inputs. A box starts
    // disabled when its measurement was not recorded, so it stays unchecked and accept can never
    // keep that channel.
    auto box = [&](int index, const QString& text, bool on, int row, int column) {
        m_Keep[index] = new QCheckBox(text, this);
        m_Keep[index]->setChecked(on);
        // A channel that was not recorded cannot be chosen.
        m_Keep[index]->setEnabled(on);
        grid->addWidget(m_Keep[index], row, column);
    };
    box(CHANNEL_PRESSURE, QStringLiteral("&Pressure"), m_Choice.keep[CHANNEL_PRESSURE], 0, 0);
    box(CHANNEL_ACC, QStringLiteral("&Acceleration"), m_Choice.keep[CHANNEL_ACC], 1, 0);
    box(SLOT_DIGITAL, QStringLiteral("&Digital Inputs"), m_Choice.keepDigital, 2, 0);
    // ADC boxes fill three rows per column, to the right of the first column. ADC4, for example,
    // goes to row 4 % 3 = 1, column 1 + 4 / 3 = 2. "&%1" makes the digit the shortcut key.
    for (int i = 0; i <= CHANNEL_ADC5; ++i)
        box(i, QStringLiteral("ADC &%1").arg(i), m_Choice.keep[i], i % 3, 1 + i / 3);
    layout->addLayout(grid);
    layout->addWidget(OkCancel(this));
}

void CClipDataDlg::accept()
{
    // Only the form of the number is checked here; whether the second is usable is left to
    // CheckClipData.
    const std::optional<int> end = WholeNumber(m_End);
    if (!end) {
        m_Prompt.Message("Please enter an integer.", "Clip data", PromptIcon::Exclamation);
        m_End->setFocus();
        return;
    }
    ClipDataChoice choice;
    choice.endSecond = *end;
    for (int channel = 0; channel < 8; ++channel)
        choice.keep[channel] = m_Keep[channel]->isChecked();
    // The digital inputs box sits in slot SLOT_DIGITAL of m_Keep, after the eight channel slots
    // read above.
    choice.keepDigital = m_Keep[SLOT_DIGITAL]->isChecked();
    const std::string problem = CheckClipData(m_Doc, choice);
    if (!problem.empty()) {
        m_Prompt.Message(problem, "Clip data", PromptIcon::Exclamation);
        return;
    }
    // m_Choice changes only after every check passed, so a rejected OK leaves Choice() at the
    // defaults.
    m_Choice = choice;
    QDialog::accept();
}

// m_Choice is default-constructed here, so the edits start from its 5 and 500 seconds.
CClipGpsDlg::CClipGpsDlg(IPrompt& prompt, QWidget* parent) : QDialog(parent), m_Prompt(prompt)
{
    setWindowTitle(QStringLiteral("Clip GPS data"));
    auto* layout = new QGridLayout(this);
    m_CutBefore = new QCheckBox(QStringLiteral("Remove entries &up to"), this);
    m_Before = new QLineEdit(QString::number(m_Choice.secondsBefore), this);
    m_CutAfter = new QCheckBox(QStringLiteral("Remove entries &after"), this);
    m_After = new QLineEdit(QString::number(m_Choice.secondsAfter), this);
    m_NonMovement = new QCheckBox(QStringLiteral("Remove '&non-movement' entries"), this);
    m_LowFix = new QCheckBox(QStringLiteral("Remove 1&D and 2D entries"), this);
    layout->addWidget(m_CutBefore, 0, 0);
    layout->addWidget(m_Before, 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("sec. before launch"), this), 0, 2);
    layout->addWidget(m_CutAfter, 1, 0);
    layout->addWidget(m_After, 1, 1);
    layout->addWidget(new QLabel(QStringLiteral("sec. after launch"), this), 1, 2);
    layout->addWidget(m_NonMovement, 2, 0, 1, 3);
    layout->addWidget(m_LowFix, 3, 0, 1, 3);
    layout->addWidget(OkCancel(this), 4, 0, 1, 3);
    // An edit is open only while its box is checked.
    m_Before->setEnabled(false);
    m_After->setEnabled(false);
    connect(m_CutBefore, &QCheckBox::toggled, m_Before, &QLineEdit::setEnabled);
    connect(m_CutAfter, &QCheckBox::toggled, m_After, &QLineEdit::setEnabled);
}

void CClipGpsDlg::accept()
{
    ClipGpsChoice choice;
    choice.cutBefore = m_CutBefore->isChecked();
    choice.cutAfter = m_CutAfter->isChecked();
    choice.nonMovement = m_NonMovement->isChecked();
    choice.lowFix = m_LowFix->isChecked();
    // Each entry ties a box's state to its edit and to the choice member it fills. Before is
    // checked first, so when both numbers are bad, focus goes to the Before edit.
    struct Field {
        bool used;
        QLineEdit* edit;
        int* value;
    };
    // A number is needed only where its box asks for one.
    for (const Field& f : {Field{choice.cutBefore, m_Before, &choice.secondsBefore},
                           Field{choice.cutAfter, m_After, &choice.secondsAfter}}) {
        if (!f.used)
            continue;
        QLineEdit* edit = f.edit;
        const std::optional<int> seconds = WholeNumber(edit);
        // "-3" parses as a number but is rejected here. An unused field keeps the default 5 or 500
        // in the choice.
        if (!seconds || *seconds < 0) {
            m_Prompt.Message("Please enter a whole number of seconds, 0 or more.", "Clip GPS data",
                             PromptIcon::Exclamation);
            edit->setFocus();
            return;
        }
        *f.value = *seconds;
    }
    m_Choice = choice;
    QDialog::accept();
}
