tvex_add_fuzzer(fuzz_mapjpeg
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/mapjpeg.cpp
  LIBS tvex_draw)
