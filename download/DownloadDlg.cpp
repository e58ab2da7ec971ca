/*
 * Builds the download dialog and owns the executor and the engine, which reports back through the
 * dialog's private observer methods; those reports drive the button, the progress bar and the
 * retry labels. The first show queues a start. After that, the single button stops or restarts the
 * engine, and done refuses to close while a transfer runs. A transfer that ends without error
 * accepts the dialog.
 */
#include "download/DownloadDlg.h"

#include "download/TransferLog.h"

#include "record/Prompt.h"
#include "record/QtExecutor.h"
#include "record/TvexDoc.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QCheckBox>
#include <QTimer>
#include <QVBoxLayout>

namespace {
const char* const kStart = "&Start Download";
const char* const kStop = "&Stop Download";
} // namespace

CDownloadDlg::CDownloadDlg(QWidget* parent, CTvexDoc& doc, CBoardPort& port, int version)
    : QDialog(parent), m_Doc(doc)
{
    setWindowTitle(QStringLiteral("Download data from TVEX"));
    // The executor is made before the engine, which keeps a reference to it.
    m_Executor = std::make_unique<CQtExecutor>(this);
    IDownloadObserver* observer = this;
    m_Engine = std::make_unique<CDownloadEngine>(doc, port, version, *m_Executor, observer);

    m_Button = new QPushButton(QString::fromLatin1(kStart), this);
    m_Progress = new QProgressBar(this);
    m_Progress->setTextVisible(false);
    m_RetryLabel = new QLabel(QStringLiteral("Nr of retries in data transmission:"), this);
    m_RetryCount = new QLabel(this);
    // Both retry labels stay hidden until the first retry is reported.
    m_RetryLabel->hide();
    m_RetryCount->hide();
    auto* retries = new QHBoxLayout;
    retries->addWidget(m_RetryLabel);
    retries->addWidget(m_RetryCount);
    retries->addStretch(1);
    // The choice holds from the next download on: this one's port was opened before.
    m_KeepLog = new QCheckBox(QStringLiteral("Keep a transfer log"), this);
    m_KeepLog->setToolTip(QStringLiteral("From the next download on, write every byte that crosses the port "
                                         "into a file for a bug report"));
    m_KeepLog->setChecked(KeepTransferLog());
    connect(m_KeepLog, &QCheckBox::toggled, this, [](bool on) { SetKeepTransferLog(on); });
    m_LogPath = new QLabel(this);
    m_LogPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Hidden until ShowTransferLog is called, and selectable so the path can be copied.
    m_LogPath->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_Button);
    layout->addWidget(m_Progress);
    layout->addLayout(retries);
    layout->addWidget(m_KeepLog);
    layout->addWidget(m_LogPath);
    setMinimumWidth(360);
    connect(m_Button, &QPushButton::clicked, this, [this] { OnButton(); });
}

void CDownloadDlg::ShowTransferLog(const QString& path)
{
    m_LogPath->setText(QStringLiteral("Transfer log: ") + path);
    m_LogPath->show();
}

CDownloadDlg::~CDownloadDlg()
{
    // The engine stops and joins its worker before the executor's target goes.
    m_Engine.reset();
}

void CDownloadDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_Started) {
        m_Started = true;
        // Deferred to the event loop so the dialog can appear before the blocking board queries of
        // Start run; m_Started keeps a later show from starting again.
        QTimer::singleShot(0, this, [this] { StartDownload(); });
    }
}

void CDownloadDlg::done(int result)
{
    if (m_Engine->IsTransferring()) {
        m_Doc.Prompt().Message("First stop the download process!", "Error", PromptIcon::Exclamation);
        return;
    }
    QDialog::done(result);
}

void CDownloadDlg::OnButton()
{
    if (m_Engine->IsTransferring())
        m_Engine->Stop();
    else
        StartDownload();
}

void CDownloadDlg::StartDownload()
{
    m_RetryCount->clear();
    // The button turns to Stop only when Start succeeded; when the board does not answer, it stays
    // Start for another try.
    if (m_Engine->Start())
        m_Button->setText(QString::fromLatin1(kStop));
}

void CDownloadDlg::OnDownloadStarted(int range)
{
    // At least 1, because a 0..0 range turns a QProgressBar into a busy indicator, and the engine
    // reports 0 for an empty plan.
    m_Progress->setRange(0, std::max(range, 1));
    m_Progress->setValue(0);
}

void CDownloadDlg::OnDownloadProgress(int position)
{
    m_Progress->setValue(std::clamp(position, m_Progress->minimum(), m_Progress->maximum()));
}

void CDownloadDlg::OnDownloadRetry(int, int retries)
{
    m_RetryLabel->show();
    m_RetryCount->show();
    m_RetryCount->setText(QString::asprintf("%d", retries));
}

void CDownloadDlg::OnDownloadEnded(bool error)
{
    m_Progress->setValue(0);
    m_Button->setText(QString::fromLatin1(kStart));
    // A stop also ends without error, since the worker clears the error once a stop was requested,
    // so it closes the dialog as well. After an error, the dialog stays open for another start.
    if (!error)
        accept();
}
