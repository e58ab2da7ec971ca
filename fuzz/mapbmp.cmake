tvex_add_fuzzer(fuzz_mapbmp
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/mapbmp.cpp
  LIBS tvex_draw)
