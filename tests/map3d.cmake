tvex_add_test(map3d_tests
  SOURCES
    map3d/MapImageTest.cpp
    map3d/MapCalibrationTest.cpp
    map3d/MapCommandTest.cpp
    map3d/Scene3dTest.cpp
  LIBS tvex_draw)
add_dependencies(map3d_tests tvex)
tvex_add_test(map3d_gui_tests
  SOURCES map3d/ThreeDViewTest.cpp
  LIBS tvex_gui)
