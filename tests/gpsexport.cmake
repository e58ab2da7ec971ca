# GPS, CSV and KML exports and the clip commands: through the tvex program, the frame and
# the outside tools that judge the files (xmllint, gpsbabel, python3; scripts/deps.sh).
find_package(Qt6 REQUIRED COMPONENTS Test)
tvex_add_test(gpsexport_tests
  SOURCES
    gpsexport/GpsExportTest.cpp
    gpsexport/ClipTest.cpp
    gpsexport/ExportClipFeatureTest.cpp
  LIBS tvex_gui)
add_dependencies(gpsexport_tests tvex)
