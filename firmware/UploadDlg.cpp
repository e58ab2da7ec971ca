/*
 * Drives a firmware upgrade from the GUI. UpgradeFirmware picks a file and builds the port source.
 * CUploadDlg has PrepareFirmwareUpload fill a plan, shows CSwitchOnDlg modally on the plan's port
 * until the wait reports, then runs CFirmwareUpload. Each dialog owns a CQtExecutor that is handed
 * to its wait or upload. m_State (0 idle, 1 line upload, 2 block upload) decides what Start, Close
 * and reject do. The plan's port is reset whenever the wait is rejected or the upload finishes.
 */
#include "firmware/UploadDlg.h"

#include "link/PortFactory.h"
#include "link/PortSettings.h"
#include "record/Prompt.h"
#include "record/QtExecutor.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// Qt separates filters with ";;"; the upgrade files come first, so the dialog opens showing them.
QString FirmwareFileFilter()
{
    return QStringLiteral("Firmware upgrade files (*.hex *.upg);;All Files (*)");
}

// ---- the switch-on wait --------------------------------------------------------------------

CSwitchOnDlg::CSwitchOnDlg(QWidget* parent, CBoardPort& port, const SwitchOnParams& params)
    : QDialog(parent), m_Port(port), m_Params(params)
{
    setWindowTitle(QStringLiteral("Switch on TVEX now"));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(QString::fromUtf8(FirmwareText::kSwitchOn), this);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSwitchOnDlg::reject);
    layout->addWidget(buttons);
    m_Executor = std::make_unique<CQtExecutor>(this);
    m_Wait = std::make_unique<CSwitchOnWait>(*m_Executor);
}

int CSwitchOnDlg::exec()
{
    // Start returns whether the wait began; if it did not, exec returns Rejected without showing
    // the window. The completion callback joins the wait before it accepts or rejects.
    m_Running = m_Wait->Start(m_Port, m_Params, [this](EngineStatus status) {
        m_Running = false;
        m_Wait->Join();
        if (status == EngineStatus::Success)
            accept();
        else
            QDialog::reject();
    });
    if (!m_Running)
        return QDialog::Rejected;
    return QDialog::exec();
}

// Cancel and Escape both come here; while the wait runs, they only request a cancel, and the
// completion callback closes the dialog.
void CSwitchOnDlg::reject()
{
    // The reader owns the port until it has ended; the dialog closes when it reports.
    if (m_Running)
        m_Wait->Cancel();
    else
        QDialog::reject();
}

// ---- the upload ----------------------------------------------------------------------------

CUploadDlg::CUploadDlg(QWidget* parent, std::string path, IPrompt& prompt, FirmwarePortSource ports)
    : QDialog(parent), m_Path(std::move(path)), m_Prompt(prompt), m_Ports(std::move(ports))
{
    setObjectName(QStringLiteral("Upload TVEX executable"));
    // Only the file name is shown, without its directory.
    setWindowTitle(QStringLiteral("Upload ") + QFileInfo(QString::fromStdString(m_Path)).fileName());
    auto* layout = new QVBoxLayout(this);
    m_Progress = new QProgressBar(this);
    m_Progress->setRange(0, 100);
    m_Progress->setValue(0);
    layout->addWidget(m_Progress);
    auto* buttons = new QDialogButtonBox(this);
    m_Start = buttons->addButton(QStringLiteral("&Start Upload"), QDialogButtonBox::ActionRole);
    m_Close = buttons->addButton(QStringLiteral("&Close"), QDialogButtonBox::RejectRole);
    connect(m_Start, &QPushButton::clicked, this, &CUploadDlg::OnStart);
    connect(m_Close, &QPushButton::clicked, this, &CUploadDlg::reject);
    layout->addWidget(buttons);
    m_Executor = std::make_unique<CQtExecutor>(this);
}

CUploadDlg::~CUploadDlg()
{
    // A line upload stops before its next line; the worker is joined by its own destructor.
    if (m_Upload)
        m_Upload->Stop();
}

void CUploadDlg::reject()
{
    // While any upload runs (state 1 or 2), Close and Escape are ignored; the Close button is also
    // disabled then.
    if (m_State == 0)
        QDialog::reject();
}

void CUploadDlg::OnStart()
{
    // In state 1 the button reads "Cancel Upload", so a click stops the line upload and Finished
    // restores idle. A block upload disables the button, so it cannot be stopped.
    if (m_State == 1) {
        m_Upload->Stop();
        return;
    }
    if (m_State != 0)
        return;
    // On failure m_Plan is left as prepared and the dialog stays idle.
    if (!PrepareFirmwareUpload(m_Path, m_Ports, m_Prompt, m_Plan))
        return;
    {
        // The inner scope destroys the wait dialog, with its executor and wait, before the upload
        // starts.
        CSwitchOnDlg wait(this, *m_Plan.Port, m_Plan.Wait);
        if (wait.exec() != QDialog::Accepted) {
            // A rejected or cancelled wait drops the port, and the dialog stays idle.
            m_Plan.Port.reset();
            return;
        }
    }
    m_Progress->setValue(0);
    m_Close->setEnabled(false);
    if (m_Plan.Kind == FirmwareKind::Line) {
        m_Start->setText(QStringLiteral("Cancel &Upload"));
        m_State = 1;
    } else {
        m_Start->setEnabled(false);
        m_State = 2;
    }
    // Both handlers capture this, so the destructor stops any running upload before the dialog
    // goes away.
    m_Upload = std::make_unique<CFirmwareUpload>(*m_Executor);
    m_Upload->SetProgressHandler([this](int percent) { m_Progress->setValue(percent); });
    m_Upload->Start(m_Plan, [this](const CFirmwareUpload::Result& result) { Finished(result); });
}

void CUploadDlg::Finished(const CFirmwareUpload::Result& result)
{
    m_Upload->Join();
    // m_State is read before being reset, so the retry hint is added only after a line upload.
    const bool line = m_State == 1;
    m_State = 0;
    m_Plan.Port.reset();
    m_Start->setText(QStringLiteral("&Start Upload"));
    m_Start->setEnabled(true);
    m_Close->setEnabled(true);
    m_Progress->setValue(0);
    // Each collected error gets its own message box before the summary. On success the dialog
    // closes through accept().
    for (const std::string& text : result.Errors)
        m_Prompt.Message(text, "Error", PromptIcon::Exclamation);
    if (result.Status == EngineStatus::Success) {
        m_Prompt.Message(FirmwareText::kSuccess, "Success", PromptIcon::Information);
        accept();
        return;
    }
    std::string text = FirmwareFailureText(result.LastMessage);
    if (line)
        text += std::string("\n\n") + FirmwareText::kRetry;
    m_Prompt.Message(text, "Error", PromptIcon::Exclamation);
}

void UpgradeFirmware(QWidget* parent, IPrompt& prompt)
{
    const QString path = QFileDialog::getOpenFileName(parent, QStringLiteral("Upgrade firmware"), QString(),
                                                      FirmwareFileFilter());
    if (path.isEmpty())
        return;
    FirmwarePortSource ports;
    // true selects the board port setting and false the expansions port; Open follows the same
    // split, opening the expansions port under the given name.
    ports.Number = [](bool tvex) { return tvex ? GetBoardPortSetting() : GetExpansionsPortSetting(); };
    ports.Open = [&prompt](bool tvex, const std::string& name) {
        return tvex ? CreateBoardPort(prompt) : CreatePort(prompt, GetExpansionsPortSetting(), name);
    };
    CUploadDlg dialog(parent, path.toStdString(), prompt, std::move(ports));
    dialog.exec();
}
