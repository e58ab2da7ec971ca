#include "download/DownloadFeature.h"

#include "download/DownloadDlg.h"
#include "download/DownloadEngine.h"
#include "download/TransferLog.h"
#include "gps/GpsDownloadDlg.h"
#include "link/DumpingPort.h"
#include "link/BoardSession.h"
#include "record/TvexDoc.h"
#include "shell/Feature.h"

bool DownloadFromBoard(IFrameHost& host)
{
    CTvexDoc& doc = host.Doc();
    if (!doc.IsIdle() || !host.SaveModified())
        return false;
    doc.SetModifiedFlag(false);
    doc.OnNewDocument();
    host.ForgetPath();
    doc.DeleteContents();
    doc.ClearSamples();
    int version = 0;
    std::unique_ptr<CBoardPort> port;
    std::string logPath;
    if (KeepTransferLog()) {
        // The log begins with the port's opening, so identification is in it too.
        port = CreateBoardPort(host.Prompt());
        if (port && port->IsOpen()) {
            auto dump = std::make_shared<CTransferDumpFile>();
            logPath = NewTransferLogPath();
            std::string reason = "no data folder";
            if (!logPath.empty() && dump->Create(logPath, reason)) {
                port = std::make_unique<CDumpingPort>(std::move(port), dump);
            } else {
                host.Prompt().Message("Could not create the transfer log" + (logPath.empty() ? "" : " " + logPath) +
                                          ".\n" + reason,
                                      "TVEX", PromptIcon::Exclamation);
                logPath.clear();
            }
            CBoardSession(*port).Identify(&version);
        }
    } else {
        port = OpenBoard(host.Prompt(), &version);
    }
    bool downloaded = false;
    if (port && port->IsOpen()) {
        CDownloadDlg dialog(host.Window(), doc, *port, version);
        if (!logPath.empty())
            dialog.ShowTransferLog(QString::fromStdString(logPath));
        const int result = dialog.exec();
        downloaded = FinishDownloadedRecord(doc, dialog.Engine());
        // A board that logs with its GPS unit: the unit's track follows on the same port.
        if (downloaded && doc.GetConfig().GetGpsEnabled())
            DownloadGpsLog(host, *port, version);
        // A download that ran to its end without a second of data would otherwise just leave
        // an empty window.
        if (!downloaded && result == QDialog::Accepted)
            host.Prompt().Message("The board holds no flight data.", "TVEX", PromptIcon::Information);
    }
    host.Refresh();
    return downloaded;
}

void InstallFeature_download(IFrameHost& host)
{
    host.Handle(ID_DOWNLOAD, [&host] { DownloadFromBoard(host); });
}
