tvex_add_fuzzer(fuzz_telemetry
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/telemetry.cpp
  LIBS tvex_engines)
