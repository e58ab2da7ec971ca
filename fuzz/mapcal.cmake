tvex_add_fuzzer(fuzz_mapcal
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/mapcal.cpp
  LIBS tvex_draw)
