#pragma once
// "Download GPS data": the thin dialog around the log download engine. It reads the index as it
// opens (a single flight downloads at once), lists the flights, and ends with Accepted only
// after a download has put its points into the record.

#include "gps/GpsDownload.h"

#include <QDialog>
#include <QTimer>

#include <memory>

class CBoardPort;
class CTvexDoc;
class IPrompt;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

class CGpsDownloadDlg : public QDialog, private IGpsDownloadView, private IGpsTimer {
public:
    CGpsDownloadDlg(QWidget* parent, CTvexDoc& doc, CBoardPort& port, int version, IPrompt& prompt);
    ~CGpsDownloadDlg() override;

    CGpsDownload& Engine() { return *m_Engine; }
    QPushButton* GetIndexButton() const { return m_GetIndex; }
    QPushButton* DownloadButton() const { return m_Download; }
    QPushButton* DownloadAllButton() const { return m_DownloadAll; }
    QPushButton* CancelButton() const { return m_Cancel; }
    QListWidget* List() const { return m_List; }
    QLabel* StatusLabel() const { return m_Status; }
    QProgressBar* Progress() const { return m_Progress; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnGpsListCleared() override;
    void OnGpsListLine(const std::string& line) override;
    void OnGpsProgress(int percent) override;
    void OnGpsStatusText(const std::string& text) override;
    void OnGpsBusy(bool busy) override;
    void OnGpsDownloadDone() override;
    void OnGpsBeep() override;
    void StartTimer(unsigned periodMs) override;
    void StopTimer() override;

    std::unique_ptr<IExecutor> m_Executor;
    QTimer m_Timer;
    std::unique_ptr<CGpsDownload> m_Engine;
    QPushButton* m_GetIndex = nullptr;
    QPushButton* m_Download = nullptr;
    QPushButton* m_DownloadAll = nullptr;
    QPushButton* m_Cancel = nullptr;
    QLabel* m_Status = nullptr;
    QListWidget* m_List = nullptr;
    QProgressBar* m_Progress = nullptr;
    bool m_Opened = false;
};

class IFrameHost;
// Downloads the GPS unit's log into the host's record on an open board port (the port stays the
// caller's): the replace question when the record holds points, then the dialog. True when
// points arrived.
bool DownloadGpsLog(IFrameHost& host, CBoardPort& port, int version);
