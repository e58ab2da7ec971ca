tvex_add_test(exports_tests
  SOURCES
    exports/DataInfoTest.cpp
    exports/FastFormatTest.cpp
    exports/TextExportTest.cpp
  LIBS tvex_base)
