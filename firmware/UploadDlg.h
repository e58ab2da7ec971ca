#pragma once
// The "Upload TVEX executable" dialog and the "Switch on TVEX now" wait it shows: thin windows
// over PrepareFirmwareUpload, CSwitchOnWait and CFirmwareUpload (FirmwareUpload.h).

#include "firmware/FirmwareUpload.h"

#include <QDialog>

#include <memory>
#include <string>

class IPrompt;
class QLabel;
class QProgressBar;
class QPushButton;

// The file filter of the open dialog that picks an upgrade file.
QString FirmwareFileFilter();

// Modal while the reader waits for the bootloader; accepted once the start command was sent,
// rejected on Cancel or when the port does not open. The port is closed again either way.
class CSwitchOnDlg : public QDialog {
public:
    CSwitchOnDlg(QWidget* parent, CBoardPort& port, const SwitchOnParams& params);
    int exec() override;
    void reject() override;

private:
    CBoardPort& m_Port;
    SwitchOnParams m_Params;
    std::unique_ptr<IExecutor> m_Executor;
    std::unique_ptr<CSwitchOnWait> m_Wait;
    bool m_Running = false;
};

class CUploadDlg : public QDialog {
public:
    // ports says where targets are (the user's port settings in the workbench).
    CUploadDlg(QWidget* parent, std::string path, IPrompt& prompt, FirmwarePortSource ports);
    ~CUploadDlg() override;

    // The "&Start Upload" button: prepares, waits and starts the upload; while a line upload
    // runs the same button stops it.
    void OnStart();
    int State() const { return m_State; }  // 0 idle, 1 line upload, 2 block upload
    QPushButton* StartButton() const { return m_Start; }
    QPushButton* CloseButton() const { return m_Close; }
    QProgressBar* Progress() const { return m_Progress; }
    void reject() override;

private:
    void Finished(const CFirmwareUpload::Result& result);

    std::string m_Path;
    IPrompt& m_Prompt;
    FirmwarePortSource m_Ports;
    std::unique_ptr<IExecutor> m_Executor;
    FirmwarePlan m_Plan;
    std::unique_ptr<CFirmwareUpload> m_Upload;
    int m_State = 0;
    QPushButton* m_Start = nullptr;
    QPushButton* m_Close = nullptr;
    QProgressBar* m_Progress = nullptr;
};

// The command: picks a file and runs the dialog on the user's port settings.
void UpgradeFirmware(QWidget* parent, IPrompt& prompt);
