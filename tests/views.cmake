tvex_add_test(views_tests
  SOURCES
    views/GraphScaleTest.cpp
    views/GraphPainterTest.cpp
    views/ImageWriterTest.cpp
  LIBS tvex_draw tvex_sim)
