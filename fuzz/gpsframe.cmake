tvex_add_fuzzer(fuzz_gpsframe
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/gpsframe.cpp
  LIBS tvex_engines)
