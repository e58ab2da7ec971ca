// The satellite view's place in the frame: the command "&GPS Satellite view...", always
// enabled, opens the view over the main window.

#include "gps/SatelliteViewDlg.h"
#include "shell/Feature.h"

void InstallFeature_gpssky(IFrameHost& host)
{
    host.Handle(ID_GPS_SATELLITE_VIEW, [&host] { ShowSatelliteView(host.Window(), host.Prompt()); });
}
