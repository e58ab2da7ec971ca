find_package(Qt6 REQUIRED COMPONENTS Test)
tvex_add_test(frame_tests
  SOURCES frame/FrameTest.cpp frame/TabWndTest.cpp frame/AboutDlgTest.cpp frame/FeatureRegistryTest.cpp
  LIBS tvex_gui Qt6::Test)
add_dependencies(frame_tests tvex-workbench)

# Not a test: the program that takes docs/workbench.png (see its opening comment).
add_executable(frame_screenshot frame/ScreenshotDriver.cpp)
target_link_libraries(frame_screenshot PRIVATE tvex_gui)
target_compile_definitions(frame_screenshot PRIVATE TVEX_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(frame_screenshot tvex-sim)
