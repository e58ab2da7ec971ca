// The frame's "Upgrade firmware..." command.
#include "firmware/UploadDlg.h"
#include "shell/CommandIds.h"
#include "shell/Feature.h"

// Binds the upgrade command to the firmware upload with the frame's window and prompt.
void InstallFeature_firmware(IFrameHost& host)
{
    host.Handle(ID_UPGRADE_FIRMWARE, [&host] { UpgradeFirmware(host.Window(), host.Prompt()); });
}
