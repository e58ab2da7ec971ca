# The GPS unit: frames and the link's log alone, the download and maintenance (capacity, erase)
# engines against a scripted unit, the link against the virtual board in this process, the
# commands and the hand-over through tvex-sim's pseudo-terminal, the satellite view's command,
# the dialog and the configuration page's maintenance panel.
tvex_add_test(gps_tests
  SOURCES
    gps/GpsFrameTest.cpp
    gps/GpsDownloadEngineTest.cpp
    gps/GpsLinkTest.cpp
    gps/GpsCliTest.cpp
    gps/GpsDownloadDlgTest.cpp
    gps/GpsSkyCliTest.cpp
    gps/GpsMaintenanceEngineTest.cpp
    gps/GpsMaintenanceCliTest.cpp
    gps/GpsMaintenancePanelTest.cpp
    support/SimProcess.cpp
  LIBS tvex_gui tvex_sim)
add_dependencies(gps_tests tvex-sim tvex)
