tvex_add_test(gpsrecords_tests
  SOURCES gpsrecords/GpsRecordsTest.cpp
  LIBS tvex_base)
