tvex_add_fuzzer(fuzz_mapgif
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/mapgif.cpp
  LIBS tvex_draw)
