tvex_add_test(views_tests
  SOURCES
    views/GraphScaleTest.cpp
    views/GraphPainterTest.cpp
    views/ImageWriterTest.cpp
    views/PictureCommandTest.cpp
  LIBS tvex_draw tvex_sim)
add_dependencies(views_tests tvex)
tvex_add_test(views_gui_tests
  SOURCES
    views/TvexViewTest.cpp
    views/DialogsTest.cpp
  LIBS tvex_gui tvex_sim)
