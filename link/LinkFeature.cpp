// Tools > Serial port setup... in the frame.

#include "link/SerialSetupDlg.h"
#include "shell/Feature.h"

void InstallFeature_link(IFrameHost& host)
{
    host.Handle(ID_SERIAL_PORT_SETUP, [&host] {
        CSerialSetupDlg dialog(host.Window(), &host.Prompt());
        dialog.exec();
    });
}
