/*
 * Runs the modeless window of a live or simulated telemetry reception and hands the record back
 * when it ends. ReceiveTelemetry and SimulateTelemetry clear the record and call OpenWindow, which
 * registers the window with the record, greys the menus, places the window and starts it. Start
 * either plays the simulation buffer or opens a receiver port and a journal. The receiver then
 * calls back the ITelemetryObserver methods for call-outs, clicks and reliability. Both
 * OnTelemetryEnded and reject lead into OnReceiveEnded, which runs once per start, finishes record
 * and journal, re-enables the menus and deletes the window. InstallFeature_telemetry registers
 * both commands and queues the offer of unfinished journals.
 */
#include "telemetry/ReceiveDlg.h"

#include "link/BoardPort.h"
#include "link/PortFactory.h"
#include "record/QtExecutor.h"
#include "record/TvexDoc.h"
#include "shell/CommandIds.h"
#include "shell/Feature.h"
#include "telemetry/ReceptionJournal.h"
#include "telemetry/TelemetryEncoder.h"

#include <QAudioDevice>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMediaDevices>
#include <QMenuBar>
#include <QPushButton>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#ifdef TVEX_HAVE_SPEECH
#include <QTextToSpeech>
#endif

#include <ctime>
#include <filesystem>

// Menu titles are compared with their '&' mnemonic markers removed and without regard to case, so
// "&File" matches "File". A window that is not a QMainWindow is left as it is.
void EnableRecordMenus(QWidget* window, bool enabled)
{
    auto* frame = qobject_cast<QMainWindow*>(window);
    if (!frame)
        return;
    for (QAction* action : frame->menuBar()->actions()) {
        QString text = action->text();
        text.remove(QLatin1Char('&'));
        if (text.compare(QLatin1String("File"), Qt::CaseInsensitive) == 0 ||
            text.compare(QLatin1String("Edit"), Qt::CaseInsensitive) == 0 ||
            text.compare(QLatin1String("Configure"), Qt::CaseInsensitive) == 0)
            action->setEnabled(enabled);
    }
}

// %3d pads the figure to three places, so 7 gives "Signal reliability:   7 %".
QString CReceiveDlg::ReliabilityText(int percent)
{
    return QString::asprintf("Signal reliability: %3d %%", percent);
}

// The initialisers rely on the header's member order. m_Simulation is moved in before
// m_IsSimulation tests it, and m_Executor exists before m_Receiver is built with a reference to it
// and to this window as its observer.
CReceiveDlg::CReceiveDlg(IFrameHost& host, std::vector<uint8_t> simulation)
    : QDialog(host.Window()), m_Host(host), m_Simulation(std::move(simulation)), m_IsSimulation(!m_Simulation.empty()),
      m_Executor(std::make_unique<CQtExecutor>(this)), m_Receiver(host.Doc(), *m_Executor, *this)
{
    setWindowTitle(QStringLiteral("Receive transmitter data"));
    setModal(false);
    m_Start = new QPushButton(QStringLiteral("&Start receiving"), this);
    m_Sounds = new QCheckBox(QStringLiteral("&Enable sounds"), this);
    m_Speak = new QCheckBox(QStringLiteral("S&peak"), this);
    m_Reliability = new QLabel(QStringLiteral("Signal reliability:"), this);
    // The label stays hidden until Start shows it.
    m_Reliability->setVisible(false);
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(m_Sounds);
    boxes->addWidget(m_Speak);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_Start);
    layout->addLayout(boxes);
    layout->addWidget(m_Reliability);
    connect(m_Start, &QPushButton::clicked, this, [this] { OnStartStop(); });
    // Toggling during a reception passes the change to the receiver at once. Start also reads the
    // box, because toggled fires only on a change.
    connect(m_Sounds, &QCheckBox::toggled, this, [this](bool on) { m_Receiver.EnableSounds(on); });

    // A machine without audio plays nothing and says nothing about it.
    if (!QMediaDevices::audioOutputs().isEmpty()) {
        // Without an audio output both effects stay null, and OnTelemetrySound then plays nothing.
        m_Good = new QSoundEffect(this);
        m_Good->setSource(QUrl(QStringLiteral("qrc:/tvex/sounds/packet-good.wav")));
        m_Bad = new QSoundEffect(this);
        m_Bad->setSource(QUrl(QStringLiteral("qrc:/tvex/sounds/packet-bad.wav")));
    }
#ifdef TVEX_HAVE_SPEECH
    if (!QTextToSpeech::availableEngines().isEmpty()) {
        m_Voice = new QTextToSpeech(this);
        // An engine that is in its error state right after construction is dropped, so a non-null
        // m_Voice always means a usable voice.
        if (m_Voice->state() == QTextToSpeech::Error) {
            delete m_Voice;
            m_Voice = nullptr;
        }
    }
    if (m_Voice) {
        // One announcement after the other: a new one never cuts the one being spoken.
        connect(m_Voice, &QTextToSpeech::stateChanged, this, [this](QTextToSpeech::State state) {
            if (state == QTextToSpeech::Ready)
                SpeakNext();
        });
    } else {
        m_Speak->setEnabled(false);
        m_Speak->setToolTip(QStringLiteral("No speech engine is installed (the text-to-speech plug-in is missing)."));
    }
#else
    m_Speak->setEnabled(false);
    m_Speak->setToolTip(QStringLiteral("This build of the workbench has no speech support."));
#endif
}

CReceiveDlg::~CReceiveDlg()
{
    // A window that goes while its worker runs (the program ends) leaves the journal
    // unfinished, to be offered at the next start.
    m_Receiver.RequestStop();
}

void CReceiveDlg::OnStartStop()
{
    if (m_Receiver.Running()) {
        m_Receiver.RequestStop();
        return;
    }
    Start();
}

void CReceiveDlg::Start()
{
    CTvexDoc& doc = m_Host.Doc();
    m_Receiver.EnableSounds(m_Sounds->isChecked());
    // Reset on each start, so that after an error end the user can start again and the record can
    // still be handed back once.
    m_Ended = false;
    if (m_IsSimulation) {
        m_Receiver.StartSimulation(m_Simulation);
    } else {
        std::unique_ptr<CBoardPort> port;
        {
            // The wait cursor is scoped to opening the port, so it is gone before any message
            // below.
            CWaitCursor wait(m_Host.Prompt());
            port = CreateReceiverPort(m_Host.Prompt());
        }
        // Without an open port the method returns before the button text and label change, and no
        // reception runs.
        if (!port || !port->IsOpen())
            return;
        auto journal = std::make_unique<CReceptionJournal>();
        std::string error;
        // A journal that cannot be created is reported, and the reception then runs without one: a
        // null journal is passed on.
        if (!journal->Create({}, error)) {
            m_Host.Prompt().Message("Could not create the reception journal.\n" + error, "Receive",
                                    PromptIcon::Exclamation);
            journal.reset();
        }
        m_Receiver.StartReceive(std::move(port), std::move(journal));
    }
    // Each start gets fresh call-outs in the record's unit. m_CalloutPoint of -1 means no point
    // has been examined yet.
    m_Callouts = std::make_unique<CCallouts>(doc.GetUseFeet());
    m_CalloutPoint = -1;
    m_Start->setText(QStringLiteral("&Stop receiving"));
    m_Reliability->setVisible(true);
}

void CReceiveDlg::OnTelemetryData()
{
    // Data arriving before Start has created the call-outs is ignored.
    if (!m_Callouts)
        return;
    CTvexDoc& doc = m_Host.Doc();
    const CTelemetryReception& rx = m_Receiver.Reception();
    const int last = rx.LastStoredPoint();
    // If the last stored point is now below the last one handled, examination starts again from
    // point 0. For example, with m_CalloutPoint 500 and last 120, the loop runs over points 0 to
    // 120.
    if (last < m_CalloutPoint)
        m_CalloutPoint = -1; // the pad buffer shifted
    for (int p = m_CalloutPoint + 1; p <= last; ++p) {
        CCallouts::Point point;
        // After launch the tenth is the point offset by the start second. For example, p 35 with
        // start second -2 gives 35 - 20 = 15. Before launch it is 0.
        point.tenth = rx.Launched() ? p + 10 * doc.GetStartSecond() : 0;
        point.digital = doc.GetRawWord(p, SLOT_DIGITAL);
        point.height = doc.GetValue(p, CHANNEL_PRESSURE);
        for (const std::string& text : m_Callouts->Next(point)) {
            emit Announced(QString::fromStdString(text));
#ifdef TVEX_HAVE_SPEECH
            if (m_Voice && m_Speak->isChecked()) {
                m_Pending.push_back(QString::fromStdString(text));
                // Queued texts are spoken only when the voice is Ready. Otherwise they wait for
                // the stateChanged handler, which calls SpeakNext again.
                SpeakNext();
            }
#endif
        }
    }
    m_CalloutPoint = last;
}

void CReceiveDlg::SpeakNext()
{
#ifdef TVEX_HAVE_SPEECH
    // Takes the oldest pending text first, one per Ready state, so announcements are spoken in the
    // order they were decided.
    if (m_Voice && m_Voice->state() == QTextToSpeech::Ready && !m_Pending.empty()) {
        const QString text = m_Pending.front();
        m_Pending.pop_front();
        m_Voice->say(text);
    }
#endif
}

void CReceiveDlg::OnTelemetryReliability(int percent)
{
    m_Reliability->setText(ReliabilityText(percent));
    // repaint paints the label immediately rather than waiting for the next paint event.
    m_Reliability->repaint();
}

void CReceiveDlg::OnTelemetrySound(bool error)
{
    // Either effect is null when there was no audio output at construction.
    QSoundEffect* effect = error ? m_Bad : m_Good;
    if (effect)
        effect->play();
}

void CReceiveDlg::OnTelemetryEnded(bool error)
{
    m_Start->setText(QStringLiteral("&Start receiving"));
    if (error) {
        // The window stays: the user may start again, or close it to keep what arrived.
        m_Host.Prompt().Message("Error during receive!", "Receive", PromptIcon::Exclamation);
        return;
    }
    OnReceiveEnded();
}

void CReceiveDlg::OnReceiveEnded()
{
    // OnTelemetryEnded and reject can both reach this method. The flag makes a second call do
    // nothing, so the record is not finished twice and the window is not deleted twice.
    if (m_Ended)
        return;
    m_Ended = true;
    CTvexDoc& doc = m_Host.Doc();
    // The record is stamped with the current time in seconds.
    m_Receiver.Reception().FinishRecord(static_cast<long long>(std::time(nullptr)));
    if (CReceptionJournal* journal = m_Receiver.Journal())
        journal->Finish();
    // Clears the receive window that OpenWindow set, so the frame and the record's commands work
    // again.
    doc.SetReceiveBuffer(nullptr);
    doc.SetReceiveWindow(nullptr);
    EnableRecordMenus(m_Host.Window(), true);
    m_Host.Refresh();
    hide();
    // deleteLater rather than delete, because this runs inside this window's own handlers.
    deleteLater();
}

void CReceiveDlg::reject()
{
    // Escape and the close box both arrive here. While the worker runs they are refused with a
    // message.
    if (m_Receiver.Running()) {
        m_Host.Prompt().Message("First stop the receive process!", "Error", PromptIcon::Exclamation);
        return;
    }
    OnReceiveEnded();
}

void CReceiveDlg::closeEvent(QCloseEvent* event)
{
    // The close is always ignored. reject decides, and when it allows the close, OnReceiveEnded
    // hides and deletes the window.
    event->ignore();
    reject();
}

namespace {

void OpenWindow(IFrameHost& host, std::vector<uint8_t> simulation)
{
    CTvexDoc& doc = host.Doc();
    // The dialog is parented to the host window by its constructor, and its deleteLater in
    // OnReceiveEnded ends it.
    auto* dialog = new CReceiveDlg(host, std::move(simulation));
    doc.SetReceiveWindow(dialog);
    EnableRecordMenus(host.Window(), false);
    host.Refresh();
    // The window is shown before it is moved, so the width used below is that of the shown window.
    dialog->show();
    // The top-right corner of the main window's client area, keeping the window's size.
    if (QWidget* frame = host.Window()) {
        // Frame width minus dialog width, at the top, mapped to screen coordinates. A 1200-wide
        // frame and a 300-wide dialog give x 900 in the frame.
        const QPoint corner = frame->mapToGlobal(QPoint(frame->width() - dialog->frameGeometry().width(), 0));
        dialog->move(corner);
    }
    // The reception or simulation starts as soon as the window opens.
    dialog->OnStartStop();
}

} // namespace

void ReceiveTelemetry(IFrameHost& host)
{
    CTvexDoc& doc = host.Doc();
    // Nothing happens while the record is busy, or when the user cancels saving the modified
    // record.
    if (!doc.IsIdle() || !host.SaveModified())
        return;
    doc.SetModifiedFlag(false);
    doc.OnNewDocument();
    host.ForgetPath();
    doc.DeleteContents();
    // An empty simulation buffer selects a live reception.
    OpenWindow(host, {});
}

void SimulateTelemetry(IFrameHost& host)
{
    CTvexDoc& doc = host.Doc();
    if (!doc.IsIdle() || !host.SaveModified())
        return;
    doc.SetModifiedFlag(false);
    // The encoder reads the current record, so it runs before the record is cleared below.
    std::vector<uint8_t> chunks = EncodeTelemetry(doc);
    if (chunks.empty()) {
        host.Prompt().Message("Could not allocate data buffer", "Error", PromptIcon::Stop);
        return;
    }
    // The display settings survive the new record.
    const double accMin = doc.GetAccAxisMin(), accMax = doc.GetAccAxisMax();
    const double altMin = doc.GetAltAxisMin(), altMax = doc.GetAltAxisMax();
    const bool relative = doc.GetRelativeAltitude(), feet = doc.GetUseFeet();
    const double startAltitude = doc.GetStartAltitude();
    doc.OnNewDocument();
    host.ForgetPath();
    doc.DeleteContents();
    doc.SetAccAxis(accMin, accMax);
    doc.SetAltAxis(altMin, altMax);
    doc.SetRelativeAltitude(relative);
    doc.SetUseFeet(feet);
    doc.SetStartAltitude(startAltitude);
    doc.UpdateAllViews(nullptr);
    OpenWindow(host, std::move(chunks));
}

void OfferUnfinishedReceptions(IFrameHost& host, const std::string& folder)
{
    // Journals are offered oldest first. Offering stops as soon as the record is no longer idle.
    for (const std::string& path : UnfinishedJournals(folder)) {
        if (!host.Doc().IsIdle())
            return;
        const std::string name = std::filesystem::path(path).filename().string();
        const PromptAnswer answer = host.Prompt().Message(
            "The telemetry reception " + name + " did not finish.\nRebuild its flight from the reception journal?",
            "Receive", PromptIcon::Question, PromptButtons::YesNo);
        // When the user says Yes but then cancels saving, the journal is not marked finished, and
        // it is offered again at the next start.
        if (answer == PromptAnswer::Yes && host.SaveModified()) {
            CTvexDoc& doc = host.Doc();
            doc.SetModifiedFlag(false);
            doc.OnNewDocument();
            host.ForgetPath();
            doc.DeleteContents();
            std::string error;
            // The replay is stamped with the current time. A replay error is shown, but the view
            // is still refreshed and the journal is marked finished, so it is not offered again.
            if (!ReplayJournal(path, doc, error, static_cast<long long>(std::time(nullptr))))
                host.Prompt().Message(error, "Receive", PromptIcon::Exclamation);
            host.Refresh();
            MarkJournalFinished(path);
            return; // one record at a time; the others are offered at the next start
        }
        // A No renames the journal so it is never offered again.
        if (answer == PromptAnswer::No)
            MarkJournalFinished(path);
    }
}

void InstallFeature_telemetry(IFrameHost& host)
{
    // The handlers keep a reference to host, so host must outlive them.
    host.Handle(ID_RECEIVE, [&host] { ReceiveTelemetry(host); });
    host.Handle(ID_SIMULATE_TELEMETRY, [&host] { SimulateTelemetry(host); });
    if (QWidget* window = host.Window())
        QTimer::singleShot(0, window, [&host] { OfferUnfinishedReceptions(host, ReceptionJournalFolder()); });
}
