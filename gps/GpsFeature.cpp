// The GPS unit in the frame: "Download GPS..." reads the unit's log into the record.

#include "gps/GpsDownloadDlg.h"
#include "link/BoardPort.h"
#include "link/BoardSession.h"
#include "shell/Feature.h"

void InstallFeature_gps(IFrameHost& host)
{
    host.Handle(ID_DOWNLOAD_GPS, [&host] {
        int version = 0;
        std::unique_ptr<CBoardPort> port = OpenBoard(host.Prompt(), &version);
        if (!port || !port->IsOpen())
            return;
        DownloadGpsLog(host, *port, version);
        if (port->IsOpen())
            port->Close();
    });
}
