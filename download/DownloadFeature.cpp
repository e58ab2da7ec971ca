#include "download/DownloadFeature.h"

#include "download/DownloadDlg.h"
#include "download/DownloadEngine.h"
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
    std::unique_ptr<CBoardPort> port = OpenBoard(host.Prompt(), &version);
    bool downloaded = false;
    if (port && port->IsOpen()) {
        CDownloadDlg dialog(host.Window(), doc, *port, version);
        const int result = dialog.exec();
        downloaded = FinishDownloadedRecord(doc, dialog.Engine());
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
