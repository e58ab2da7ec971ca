#pragma once
// "Download data from TVEX": the modal dialog around the download engine. It starts the
// transfer as soon as it opens, shows the progress and the retries, lets the user stop, and
// closes itself with Accepted when a transfer ends without error. The port belongs to the
// caller, who finishes the record afterwards.

#include "download/DownloadEngine.h"

#include <QDialog>

#include <memory>

class CBoardPort;
class CTvexDoc;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

class CDownloadDlg : public QDialog, private IDownloadObserver {
public:
    CDownloadDlg(QWidget* parent, CTvexDoc& doc, CBoardPort& port, int version);
    ~CDownloadDlg() override;

    CDownloadEngine& Engine() { return *m_Engine; }
    QPushButton* StartButton() const { return m_Button; }
    QProgressBar* Progress() const { return m_Progress; }
    QLabel* RetryLabel() const { return m_RetryLabel; }
    QLabel* RetryCount() const { return m_RetryCount; }
    QCheckBox* KeepLogBox() const { return m_KeepLog; }
    // The transfer log this download writes, shown under the progress bar.
    void ShowTransferLog(const QString& path);

    // Closing is refused while a transfer runs.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnButton();
    void StartDownload();

    void OnDownloadStarted(int range) override;
    void OnDownloadProgress(int position) override;
    void OnDownloadRetry(int block, int retries) override;
    void OnDownloadEnded(bool error) override;

    CTvexDoc& m_Doc;
    std::unique_ptr<IExecutor> m_Executor;
    std::unique_ptr<CDownloadEngine> m_Engine;
    QPushButton* m_Button = nullptr;
    QProgressBar* m_Progress = nullptr;
    QCheckBox* m_KeepLog = nullptr;
    QLabel* m_LogPath = nullptr;
    QLabel* m_RetryLabel = nullptr;
    QLabel* m_RetryCount = nullptr;
    bool m_Started = false;
};
