#include "shell/MainWindow.h"

#include "config/CalibrationDlg.h"
#include "config/ConfigDlg.h"
#include "download/DownloadDlg.h"
#include "link/BoardSession.h"
#include "record/TvexDoc.h"
#include "record/DataInfo.h"
#include "record/TextExport.h"
#include "shell/FlightTableModel.h"
#include "shell/ProgressBar.h"
#include "views/TvexView.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>

namespace {
const char* const kFilter = "Tvex data files (*.tvx)";
}

CMainWindow::CMainWindow(IPrompt& prompt, QWidget* parent)
    : QMainWindow(parent), m_Prompt(prompt), m_Doc(std::make_unique<CTvexDoc>(prompt))
{
    m_Doc->OnNewDocument();
    m_Tabs = new QTabWidget(this);
    m_Table = new QTableView(m_Tabs);
    m_Model = new CFlightTableModel(*m_Doc, m_Table);
    m_Table->setModel(m_Model);
    m_Table->verticalHeader()->setDefaultSectionSize(m_Table->fontMetrics().height() + 4);
    m_Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_Config = new QPlainTextEdit(m_Tabs);
    m_Config->setReadOnly(true);
    m_Config->setFont(QFont(QStringLiteral("Monospace")));
    m_Tabs->addTab(m_Table, QStringLiteral("Data"));
    m_Tabs->addTab(m_Config, QStringLiteral("Configuration"));
    setCentralWidget(m_Tabs);
    BuildMenus();
    // The graph page: the first tab, with its own Zoom and Show menus.
    m_Graph = new CTvexView(*m_Doc, prompt, m_Tabs);
    m_Graph->SetPathSource([this] { return m_Path; });
    m_Tabs->insertTab(0, m_Graph, QStringLiteral("Graph"));
    m_Tabs->setCurrentIndex(0);
    m_Graph->AddMenus(menuBar());
    statusBar()->showMessage(QStringLiteral("Ready"));
    resize(900, 600);
    m_Doc->AddView(this);
    Refresh();
}

CMainWindow::~CMainWindow()
{
    m_Doc->RemoveView(this);
    // The pages read the record until they are gone; they go first.
    delete takeCentralWidget();
}

void CMainWindow::BuildMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("&Open..."), QKeySequence::Open, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QString(), QString(), QString::fromLatin1(kFilter));
        if (!path.isEmpty())
            OpenFile(path.toStdString());
    });
    file->addAction(QStringLiteral("Save &As..."), QKeySequence::SaveAs, this, [this] {
        QString path = QFileDialog::getSaveFileName(this, QString(), QString::fromStdString(m_Path), QString::fromLatin1(kFilter));
        if (path.isEmpty())
            return;
        if (QFileInfo(path).suffix().isEmpty())
            path += QStringLiteral(".tvx");
        SaveFile(path.toStdString());
    });
    file->addSeparator();
    m_Download = file->addAction(QStringLiteral("&Download..."), this, [this] { DownloadFromBoard(); });
    file->addSeparator();
    m_ExportRaw = file->addAction(QStringLiteral("Export &raw data..."), this, [this] { ExportCommand(true); });
    m_ExportInterpreted =
        file->addAction(QStringLiteral("Export &interpreted data..."), this, [this] { ExportCommand(false); });
    file->addSeparator();
    m_Info = file->addAction(QStringLiteral("I&nfo"), this, [this] { ShowInfo(); });
    file->addSeparator();
    file->addAction(QStringLiteral("E&xit"), QKeySequence::Quit, this, &QWidget::close);

    QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    m_Configure = tools->addAction(QStringLiteral("&Configure TVEX..."), this, [this] { ConfigureBoard(); });
    m_Calibration = tools->addAction(QStringLiteral("Calibration &values..."), this, [this] { EditCalibration(); });
}

void CMainWindow::ConfigureBoard()
{
    CConfigDlg dlg(m_Prompt, m_Doc->GetPressSensitivity(), m_Doc->GetPressOffset(), this);
    if (m_Doc->GetEndSecond() > m_Doc->GetStartSecond())
        dlg.StartWithFlight(m_Doc->GetConfig(), m_Doc->GetFirmwareVersion());
    dlg.exec();
}

void CMainWindow::EditCalibration()
{
    CalibrationValues values{m_Doc->GetAccSensitivity(), m_Doc->GetStartAcc(), m_Doc->GetPressSensitivity(),
                             m_Doc->GetPressOffset()};
    CCalibrationDlg dlg(m_Prompt, values, this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    values = dlg.Values();
    m_Doc->SetCalibration(values.PressSensitivity, values.PressOffset, values.AccSensitivity, values.StartAcc);
}

bool CMainWindow::OpenFile(const std::string& path)
{
    const CTvexDoc::LoadResult result = m_Doc->OnOpenDocument(path);
    m_Path = result == CTvexDoc::LoadResult::Ok ? path : std::string();
    Refresh();
    return result == CTvexDoc::LoadResult::Ok;
}

bool CMainWindow::SaveFile(const std::string& path)
{
    if (!m_Doc->OnSaveDocument(path))
        return false;
    m_Doc->SetModifiedFlag(false);
    m_Path = path;
    UpdateTitle();
    return true;
}

bool CMainWindow::DownloadFromBoard()
{
    if (!m_Doc->IsIdle())
        return false;
    if (m_Doc->IsModified()) {
        const std::string name = m_Path.empty() ? "Untitled" : QFileInfo(QString::fromStdString(m_Path)).fileName().toStdString();
        const PromptAnswer answer =
            m_Prompt.Message("Save changes to " + name + "?", "TVEX", PromptIcon::Exclamation, PromptButtons::YesNoCancel);
        if (answer == PromptAnswer::Cancel)
            return false;
        if (answer == PromptAnswer::Yes) {
            QString path = QString::fromStdString(m_Path);
            if (path.isEmpty())
                path = QFileDialog::getSaveFileName(this, QString(), QString(), QString::fromLatin1(kFilter));
            if (path.isEmpty() || !SaveFile(path.toStdString()))
                return false;
        }
    }
    m_Doc->SetModifiedFlag(false);
    m_Doc->OnNewDocument();
    m_Path.clear();
    m_Doc->DeleteContents();
    m_Doc->ClearSamples();
    int version = 0;
    std::unique_ptr<CBoardPort> port = OpenBoard(m_Prompt, &version);
    bool downloaded = false;
    if (port && port->IsOpen()) {
        CDownloadDlg dialog(this, *m_Doc, *port, version);
        dialog.exec();
        downloaded = FinishDownloadedRecord(*m_Doc, dialog.Engine());
    }
    Refresh();
    return downloaded;
}

void CMainWindow::ShowInfo()
{
    m_Prompt.Message(FormatDataInfo(*m_Doc), kDataInfoTitle, PromptIcon::None, PromptButtons::Ok);
}

void CMainWindow::ExportCommand(bool raw)
{
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.setNameFilters({QStringLiteral("Text Files (*.txt)"), QStringLiteral("All Files (*.*)")});
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    ExportTo(raw, dialog.selectedFiles().first().toStdString());
}

bool CMainWindow::ExportTo(bool raw, const std::string& path)
{
    repaint();
    CWaitCursor wait(m_Prompt);
    CProgressBar progress(this, QStringLiteral("Exporting data"), 40, ExportProgressRange(*m_Doc));
    return ExportText(*m_Doc, raw, path, m_Prompt, [&] {
        progress.StepIt();
        if (m_ExportObserver)
            m_ExportObserver(progress);
    });
}

void CMainWindow::UpdateCommands()
{
    const bool idle = m_Doc->IsIdle();
    const bool oneSecond = m_Doc->GetSeconds() >= 1;
    m_Info->setEnabled(oneSecond || m_Doc->GetGpsCount() > 0);
    m_Download->setEnabled(idle);
    m_ExportRaw->setEnabled(idle && oneSecond);
    m_ExportInterpreted->setEnabled(idle && oneSecond);
    m_Configure->setEnabled(idle);
    m_Calibration->setEnabled(idle);
}

void CMainWindow::OnUpdate(ITvexView*, int, const CTvexUpdateInfo*)
{
    Refresh();
}

void CMainWindow::Refresh()
{
    m_Model->Reload();
    m_Table->resizeColumnsToContents();
    m_Config->setPlainText(ConfigurationSummary());
    UpdateTitle();
    UpdateCommands();
}

void CMainWindow::UpdateTitle()
{
    const QString name = m_Path.empty() ? QStringLiteral("Untitled") : QFileInfo(QString::fromStdString(m_Path)).fileName();
    setWindowTitle(name + QStringLiteral(" - TVEX"));
}

QString CMainWindow::ConfigurationSummary() const
{
    const CTvexDoc& d = *m_Doc;
    const CBoardConfig& c = d.GetConfig();
    QString text;
    char line[256];
    auto add = [&](bool ok) {
        if (ok)
            text += QString::fromLatin1(line).trimmed() + QLatin1Char('\n');
    };
    add(c.FormatMain(line, sizeof line));
    add(c.FormatIgn(line, sizeof line));
    add(c.FormatPyro(line, sizeof line));
    add(c.FormatXmit(line, sizeof line));
    add(c.FormatChan(line, sizeof line));
    add(c.FormatGps(line, sizeof line));
    text += QStringLiteral("\nSample rate: %1 points per second\n").arg(c.GetSampleRate());
    text += QStringLiteral("Seconds: %1 to %2\n").arg(d.GetStartSecond()).arg(d.GetEndSecond());
    text += QStringLiteral("\nPressure sensitivity: %1 mV/mBar\nPressure offset: %2 mBar\n")
                .arg(d.GetPressSensitivity())
                .arg(d.GetPressOffset());
    text += QStringLiteral("Acceleration sensitivity: %1 mV/G\nStart acceleration: %2 G\n")
                .arg(d.GetAccSensitivity())
                .arg(d.GetStartAcc());
    const int fw = d.GetFirmwareVersion();
    if (fw > 0)
        text += QStringLiteral("\nFirmware: %1.%2\n").arg(fw / 100).arg(fw % 100, 2, 10, QLatin1Char('0'));
    if (d.GetSerialNumber() || d.GetHardwareMajor())
        text += QStringLiteral("Hardware %1.%2, serial number %3\n")
                    .arg(d.GetHardwareMajor())
                    .arg(d.GetHardwareMinor())
                    .arg(d.GetSerialNumber());
    return text;
}
