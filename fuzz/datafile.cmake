tvex_add_fuzzer(fuzz_datafile
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/datafile.cpp
  LIBS tvex_base)
