tvex_add_test(record_tests
  SOURCES
    record/BoardConfigTest.cpp
    record/CalibrationFileTest.cpp
    record/TvexDocTest.cpp
    record/InterpretationTest.cpp
    record/DataFileTest.cpp
    record/SafeFileTest.cpp
    record/RecordReadersTest.cpp
  LIBS tvex_base ZLIB::ZLIB)
