#pragma once
// "Simulate OSD data": plays the flight record into the overlay board on the expansions port,
// ten downlink packets per second of flight time, while a progress bar follows.

#include "record/Worker.h"

#include <QDialog>

#include <atomic>
#include <memory>

class CBoardPort;
class COsdPlayback;
class CTvexDoc;
class IPrompt;
class QProgressBar;
class QPushButton;

class COsdSimulationDlg : public QDialog {
public:
    COsdSimulationDlg(CTvexDoc& doc, IPrompt& prompt, QWidget* parent = nullptr);
    ~COsdSimulationDlg() override;

    // Start: probes for the overlay board and starts the playback; while one runs, stops it and
    // closes the dialog with OK.
    void OnStart();
    void reject() override; // Cancel: stops a running playback first

    QPushButton* StartButton() const { return m_Start; }
    QProgressBar* Progress() const { return m_Progress; }
    bool Playing() const { return m_Worker.Running(); }

private:
    void Stop();
    void OnEnd();

    CTvexDoc& m_Doc;
    IPrompt& m_Prompt;
    std::unique_ptr<IExecutor> m_Executor;
    CWorker m_Worker;
    std::atomic<bool> m_StopFlag{false};
    std::unique_ptr<CBoardPort> m_Port;
    std::unique_ptr<COsdPlayback> m_Playback;
    QPushButton* m_Start;
    QProgressBar* m_Progress;
};
