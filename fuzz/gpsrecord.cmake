tvex_add_fuzzer(fuzz_gpsrecord
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/gpsrecord.cpp
  LIBS tvex_base)
