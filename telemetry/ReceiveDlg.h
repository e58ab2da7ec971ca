#pragma once
// "Receive transmitter data": the small modeless window of a live reception, and of the
// telemetry simulation (the same window fed from the simulation buffer). Thin: the reception
// itself is CTelemetryReceiver's; the window starts and stops it, shows the reliability, clicks
// (and speaks) as packets arrive, and hands the record back to the frame when it goes.
//
// While the window exists the record's ReceiveWindow is set (the frame refuses to close and
// the record's commands are disabled) and the File, Edit and Configure menus are greyed.

#include "telemetry/Callouts.h"
#include "telemetry/TelemetryReceiver.h"

#include <QDialog>

#include <QString>

#include <deque>
#include <memory>
#include <vector>

class IFrameHost;
class QCheckBox;
class QLabel;
class QPushButton;
class QSoundEffect;
class QTextToSpeech;

class CReceiveDlg : public QDialog, public ITelemetryObserver {
    Q_OBJECT
public:
    // A reception, or with simulation not empty the playback of that simulation buffer.
    CReceiveDlg(IFrameHost& host, std::vector<uint8_t> simulation = {});
    ~CReceiveDlg() override;

    // The button: idle starts, receiving asks the worker to stop.
    void OnStartStop();
    bool Receiving() const { return m_Receiver.Running(); }
    CTelemetryReceiver& Receiver() { return m_Receiver; }
    QPushButton* StartButton() const { return m_Start; }
    QCheckBox* SoundsBox() const { return m_Sounds; }
    QCheckBox* SpeakBox() const { return m_Speak; }
    QLabel* ReliabilityLabel() const { return m_Reliability; }

    // ITelemetryObserver
    void OnTelemetryData() override;
    void OnTelemetryReliability(int percent) override;
    void OnTelemetrySound(bool error) override;
    void OnTelemetryEnded(bool error) override;

    // The text of the reliability figure.
    static QString ReliabilityText(int percent);

signals:
    // Each call-out as it is decided, whether or not the voice speaks it.
    void Announced(const QString& text);

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Start();
    // The record is handed back: stamps, views, menus, journal; the window goes.
    void OnReceiveEnded();
    void SpeakNext();

    IFrameHost& m_Host;
    std::vector<uint8_t> m_Simulation;
    bool m_IsSimulation;
    std::unique_ptr<IExecutor> m_Executor;
    CTelemetryReceiver m_Receiver;
    QPushButton* m_Start = nullptr;
    QCheckBox* m_Sounds = nullptr;
    QCheckBox* m_Speak = nullptr;
    QLabel* m_Reliability = nullptr;
    QSoundEffect* m_Good = nullptr;
    QSoundEffect* m_Bad = nullptr;
    QTextToSpeech* m_Voice = nullptr;
    std::unique_ptr<CCallouts> m_Callouts;
    std::deque<QString> m_Pending; // announcements waiting for the voice
    int m_CalloutPoint = -1;
    bool m_Ended = false;
};

// The Receive and Simulate telemetry commands.
void ReceiveTelemetry(IFrameHost& host);
void SimulateTelemetry(IFrameHost& host);
// At start: offers to rebuild each unfinished reception from its journal.
void OfferUnfinishedReceptions(IFrameHost& host, const std::string& folder);
// Greys (false) or enables the File, Edit and Configure menus of the frame window.
void EnableRecordMenus(QWidget* window, bool enabled);
