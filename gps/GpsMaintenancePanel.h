#pragma once
// The maintenance half of the configuration dialog's "GPS" page: "&Capacity", "&Erase",
// "&Cancel" and the read-only log text, a thin shell around CGpsMaintenance. The page owns the
// board port while an operation runs and closes it when the operation ends.

#include "gps/GpsMaintenance.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class CBoardPort;
class IExecutor;
class IPrompt;
class QPlainTextEdit;
class QPushButton;

class CGpsMaintenancePanel : public QWidget, private IGpsMaintenanceView, private IGpsTimer {
    Q_OBJECT
public:
    // Opens the board; version receives its firmware. Null when no board answered.
    using BoardOpener = std::function<std::unique_ptr<CBoardPort>(int* version)>;

    CGpsMaintenancePanel(IPrompt& prompt, BoardOpener opener, QWidget* parent = nullptr);
    // An erase still running is interrupted with the "Warning" box.
    ~CGpsMaintenancePanel() override;

    CGpsMaintenance& Engine() { return *m_Engine; }
    QPushButton* CapacityButton() const { return m_Capacity; }
    QPushButton* EraseButton() const { return m_Erase; }
    QPushButton* CancelButton() const { return m_Cancel; }
    QPlainTextEdit* LogEdit() const { return m_Log; }
    bool HoldsPort() const { return m_Port != nullptr; }

private:
    void Start(int mode);
    void OnGpsLogText(const std::string& text) override;
    void OnGpsBusy(bool busy) override;
    void StartTimer(unsigned periodMs) override;
    void StopTimer() override;

    IPrompt& m_Prompt;
    BoardOpener m_Opener;
    std::unique_ptr<IExecutor> m_Executor;
    std::unique_ptr<CBoardPort> m_Port;
    int m_Version = 0;
    QTimer m_Timer;
    QPushButton* m_Capacity = nullptr;
    QPushButton* m_Erase = nullptr;
    QPushButton* m_Cancel = nullptr;
    QPlainTextEdit* m_Log = nullptr;
    std::unique_ptr<CGpsMaintenance> m_Engine;
};
