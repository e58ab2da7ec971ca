find_package(Qt6 REQUIRED COMPONENTS Test)
tvex_add_test(frame_tests
  SOURCES frame/FrameTest.cpp frame/TabWndTest.cpp frame/AboutDlgTest.cpp
  LIBS tvex_gui Qt6::Test)
add_dependencies(frame_tests tvex-workbench)
