# The GPS unit: frames and the link's log alone, the download engine against a scripted unit,
# the link against the virtual board in this process, the commands and the hand-over through
# tvex-sim's pseudo-terminal, the dialog.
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
