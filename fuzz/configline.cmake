tvex_add_fuzzer(fuzz_configline
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/configline.cpp
  LIBS tvex_engines)
