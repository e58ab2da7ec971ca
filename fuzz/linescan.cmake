tvex_add_fuzzer(fuzz_linescan
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/linescan.cpp
  LIBS tvex_base)
