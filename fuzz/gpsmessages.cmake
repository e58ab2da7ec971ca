tvex_add_fuzzer(fuzz_gpsmessages
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/gpsmessages.cpp
  LIBS tvex_engines)
