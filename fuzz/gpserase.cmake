tvex_add_fuzzer(fuzz_gpserase
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/gpserase.cpp
  LIBS tvex_engines)
