# The satellite view: message decoders, model, `tvex gps sky` output and the virtual unit's
# sky (toolkit-free), then the sky plot's drawing and the window (offscreen).
tvex_add_test(gpssky_tests
  SOURCES
    gps/GpsMessagesTest.cpp
    gps/SatelliteModelTest.cpp
    gps/GpsSkyOutputTest.cpp
    sim/SimGpsSkyTest.cpp
  LIBS tvex_engines tvex_sim)
tvex_add_test(gpssky_gui_tests
  SOURCES
    gps/SkyPlotTest.cpp
    gps/SatelliteViewDlgTest.cpp
  LIBS tvex_gui tvex_sim)
