// The overlay board's commands in the frame.
#include "overlay/OsdDlg.h"
#include "overlay/OsdSimulationDlg.h"
#include "shell/CommandIds.h"
#include "shell/Feature.h"

// Registers both overlay commands on the host; each handler builds its dialog on the stack and
// runs it modally, so nothing outlives the call.
void InstallFeature_overlay(IFrameHost& host)
{
    host.Handle(ID_CONFIGURE_OSD, [&host] {
        COsdDlg dlg(host.Prompt(), host.Window());
        dlg.exec();
    });
    host.Handle(ID_SIMULATE_OSD, [&host] {
        COsdSimulationDlg dlg(host.Doc(), host.Prompt(), host.Window());
        dlg.exec();
    });
}
