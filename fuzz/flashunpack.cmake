tvex_add_fuzzer(fuzz_flashunpack
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/flashunpack.cpp
  LIBS tvex_engines)
