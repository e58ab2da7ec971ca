tvex_add_fuzzer(fuzz_transferdump
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/transferdump.cpp
  LIBS tvex_link)
