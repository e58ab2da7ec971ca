tvex_add_fuzzer(fuzz_firmwarefile
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/firmwarefile.cpp
  LIBS tvex_engines)
