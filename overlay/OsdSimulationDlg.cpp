/*
 * Plays the open flight record into the overlay board from a modal dialog. Start opens the
 * expansions port, probes the board while events keep flowing, closes the port again, then hands
 * the port and a fresh COsdPlayback to the worker, whose PlayOsdFlight reopens the closed port.
 * Messages from the playback are recorded on the worker and replayed through Post before OnEnd.
 * Stop, reject and the destructor set m_StopFlag and join the worker before the port is dropped,
 * so the worker never uses a released port.
 */
#include "overlay/OsdSimulationDlg.h"

#include "link/ComPort.h"
#include "link/PortSettings.h"
#include "overlay/OsdExchange.h"
#include "overlay/OsdPlayback.h"
#include "record/Prompt.h"
#include "record/QtExecutor.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

COsdSimulationDlg::COsdSimulationDlg(CTvexDoc& doc, IPrompt& prompt, QWidget* parent)
    : QDialog(parent), m_Doc(doc), m_Prompt(prompt), m_Executor(std::make_unique<CQtExecutor>(this)),
      m_Worker(*m_Executor)
{
    setWindowTitle("Simulate OSD data");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Plug the tvex serial cable into the OSD board and press Start", this));
    m_Progress = new QProgressBar(this);
    // An empty bar before Start; the real range comes from the playback.
    m_Progress->setRange(0, 1);
    m_Progress->setValue(0);
    layout->addWidget(m_Progress);
    auto* buttons = new QDialogButtonBox(this);
    m_Start = buttons->addButton("Start", QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    connect(m_Start, &QPushButton::clicked, this, [this] { OnStart(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &COsdSimulationDlg::reject);
    m_Worker.SetProgressHandler([this](int sent) { m_Progress->setValue(sent); });
}

COsdSimulationDlg::~COsdSimulationDlg()
{
    // Setting the flag before Join makes PlayOsdFlight return at its next poll instead of playing
    // the rest of the flight.
    m_StopFlag = true;
    m_Worker.Join();
}

void COsdSimulationDlg::OnStart()
{
    // While playing, this button is Stop: the playback ends and the dialog closes with OK.
    if (m_Worker.Running()) {
        Stop();
        accept();
        return;
    }
    const int portNumber = GetExpansionsPortSetting();
    // A new port for each Start; a failed Open has already told the user why, so it is only
    // dropped.
    m_Port = std::make_unique<CComPort>(kOsdDeviceName, m_Prompt);
    if (!m_Port->Open(portNumber, kOsdBaud)) {
        m_Port.reset(); // the port has said why
        return;
    }
    bool found = false;
    {
        CWaitCursor wait(m_Prompt);
        // The probe blocks on its reads; running it while processing events keeps the window
        // responsive.
        RunWhileProcessingEvents([&] { found = ProbeOsdBoard(*m_Port); });
    }
    // Closed here because PlayOsdFlight opens a closed port itself on the same number.
    m_Port->Close();
    if (!found) {
        m_Port.reset();
        m_Prompt.Message("No OSD module found on COM" + std::to_string(portNumber), "Comm error",
                         PromptIcon::Exclamation);
        return;
    }
    m_Playback = std::make_unique<COsdPlayback>(m_Doc);
    // A previous Stop may have left the flag set.
    m_StopFlag = false;
    m_Start->setText("Stop");
    // Example: a 12-second record gives 120 tenths plus the 10 pad packets, a range of 0 to 130;
    // at least 1 keeps the range valid for a record with no data.
    m_Progress->setRange(0, std::max(1, m_Playback->PacketCount()));
    m_Progress->setValue(0);
    CBoardPort* port = m_Port.get();
    COsdPlayback* playback = m_Playback.get();
    // Raw pointers: the dialog keeps owning port and playback, and every path that releases m_Port
    // joins the worker first.
    m_Worker.Start([this, port, playback, portNumber] {
        // Messages of the playback reach the user from this window's thread, after it ended.
        auto messages = std::make_shared<CRecordingPrompt>();
        PlayOsdFlight(*port, portNumber, *playback, m_StopFlag,
                      [this](int sent) { m_Worker.ReportProgress(sent); }, *messages);
        m_Worker.Post([this, messages] {
            for (const CRecordingPrompt::Entry& m : messages->Messages())
                m_Prompt.Message(m.text, m.title, m.icon);
            OnEnd();
        });
    });
}

void COsdSimulationDlg::Stop()
{
    m_StopFlag = true;
    m_Worker.Join();
    m_Worker.Disown(); // its end message is not wanted any more
    // PlayOsdFlight closes the port at its end; this only closes one it left open.
    if (m_Port && m_Port->IsOpen())
        m_Port->Close();
    m_Port.reset();
}

void COsdSimulationDlg::OnEnd()
{
    // The end of the record (or a lost port): the worker has returned.
    m_Worker.Join();
    m_Port.reset();
    accept();
}

void COsdSimulationDlg::reject()
{
    // Without the stop the worker would keep writing to the port after the dialog closed.
    if (m_Worker.Running())
        Stop();
    QDialog::reject();
}
