/*
 * Runs the modal "Download GPS data" dialog over a CGpsDownload engine and reports whether a
 * download finished. The dialog builds its widgets and hands itself to the engine twice: as the
 * view that fills the list, status, progress and buttons, and as the timer the engine starts and
 * stops. The engine gets a callback that opens the GPS link on the dialog's own executor. Button
 * clicks and timer ticks go straight to the engine. The engine opens once, after the first show,
 * and a finished download ends the dialog with Accepted.
 */
#include "gps/GpsDownloadDlg.h"

#include "gps/GpsLinkWindow.h"
#include "link/BoardPort.h"
#include "record/Prompt.h"
#include "record/QtExecutor.h"
#include "record/TvexDoc.h"
#include "shell/Feature.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

CGpsDownloadDlg::CGpsDownloadDlg(QWidget* parent, CTvexDoc& doc, CBoardPort& port, int version, IPrompt& prompt)
    : QDialog(parent), m_Executor(std::make_unique<CQtExecutor>(this))
{
    setWindowTitle("Download GPS data");
    m_GetIndex = new QPushButton("&Get index", this);
    m_Download = new QPushButton("&Download", this);
    m_DownloadAll = new QPushButton("Download &all", this);
    m_Cancel = new QPushButton("&Cancel", this);
    m_Cancel->setEnabled(false);
    m_Status = new QLabel("...", this);
    m_Status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_List = new QListWidget(this);
    m_List->setSelectionMode(QAbstractItemView::SingleSelection);
    m_Progress = new QProgressBar(this);
    m_Progress->setRange(0, 100);
    m_Progress->setValue(0);

    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {m_GetIndex, m_Download, m_DownloadAll, m_Cancel})
        buttons->addWidget(b);
    buttons->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(m_List, 1);
    top->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_Status);
    layout->addWidget(m_Progress);

    // The port and prompt are captured by reference, so both must outlive the engine; the engine
    // calls this whenever it needs a link.
    auto open = [this, &port, version, &prompt](IGpsMessageSink& sink) {
        return OpenGpsLink(this, port, version, *m_Executor, prompt, sink);
    };
    m_Engine = std::make_unique<CGpsDownload>(doc, port, prompt, static_cast<IGpsTimer&>(*this), open,
                                              static_cast<IGpsDownloadView*>(this));
    connect(&m_Timer, &QTimer::timeout, this, [this] { m_Engine->OnTimer(); });
    connect(m_GetIndex, &QPushButton::clicked, this, [this] { m_Engine->GetIndex(); });
    connect(m_Download, &QPushButton::clicked, this, [this] {
        // The line the user chose: a current line that is not selected is no choice.
        const QList<QListWidgetItem*> chosen = m_List->selectedItems();
        // With no selected item the engine gets -1, so a highlighted but unselected row is never
        // downloaded.
        m_Engine->Download(chosen.isEmpty() ? -1 : m_List->row(chosen.first()));
    });
    connect(m_DownloadAll, &QPushButton::clicked, this, [this] { m_Engine->DownloadAll(); });
    connect(m_Cancel, &QPushButton::clicked, this, [this] { m_Engine->Cancel(); });
}

CGpsDownloadDlg::~CGpsDownloadDlg()
{
    // Destroys the engine first, while the executor, the timer and the widgets it reports to still
    // exist.
    m_Engine.reset();
}

void CGpsDownloadDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The guard keeps a dialog that is hidden and shown again from opening the engine a second
    // time.
    if (m_Opened)
        return;
    m_Opened = true;
    // After the dialog has painted: reading the index takes a moment.
    QTimer::singleShot(0, this, [this] { m_Engine->Open(); });
}

void CGpsDownloadDlg::done(int result)
{
    // Rejecting, Escape and the close box all close the engine here; an accepted result leaves it
    // to the engine that asked for it.
    if (result != QDialog::Accepted)
        m_Engine->Close();
    QDialog::done(result);
}

void CGpsDownloadDlg::OnGpsListCleared() { m_List->clear(); }
void CGpsDownloadDlg::OnGpsListLine(const std::string& line) { m_List->addItem(QString::fromStdString(line)); }
void CGpsDownloadDlg::OnGpsProgress(int percent) { m_Progress->setValue(percent); }
void CGpsDownloadDlg::OnGpsStatusText(const std::string& text) { m_Status->setText(QString::fromStdString(text)); }

void CGpsDownloadDlg::OnGpsBusy(bool busy)
{
    m_GetIndex->setEnabled(!busy);
    m_Download->setEnabled(!busy);
    m_DownloadAll->setEnabled(!busy);
    // Cancel is the only button usable while the engine is busy, and the only one disabled while
    // it is idle.
    m_Cancel->setEnabled(busy);
}

void CGpsDownloadDlg::OnGpsDownloadDone()
{
    // Not from inside the link's delivery: the dialog's loop ends once this message is handled.
    QTimer::singleShot(0, this, [this] { accept(); });
}

void CGpsDownloadDlg::OnGpsBeep() { QApplication::beep(); }
void CGpsDownloadDlg::StartTimer(unsigned periodMs) { m_Timer.start(static_cast<int>(periodMs)); }
void CGpsDownloadDlg::StopTimer() { m_Timer.stop(); }

bool DownloadGpsLog(IFrameHost& host, CBoardPort& port, int version)
{
    CTvexDoc& doc = host.Doc();
    // A record that already holds GPS points needs a Yes before it is replaced; No and Cancel both
    // leave it untouched and return false.
    if (doc.GetGpsCount() > 0 &&
        host.Prompt().Message(kGpsReplaceQuestion, "Warning", PromptIcon::Exclamation, PromptButtons::YesNoCancel) !=
            PromptAnswer::Yes)
        return false;
    if (!port.IsOpen())
        port.Reopen();
    CGpsDownloadDlg dialog(host.Window(), doc, port, version, host.Prompt());
    // An Accepted result alone is not enough: the engine must also report the download completed
    // before the record is marked modified and the views refreshed.
    if (dialog.exec() != QDialog::Accepted || !dialog.Engine().Completed())
        return false;
    doc.SetModifiedFlag(true);
    doc.UpdateAllViews(nullptr, 1);
    host.Refresh();
    return true;
}
