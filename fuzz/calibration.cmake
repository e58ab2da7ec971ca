tvex_add_fuzzer(fuzz_calibration
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/calibration.cpp
  LIBS tvex_base)
