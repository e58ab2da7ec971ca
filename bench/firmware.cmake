# Firmware uploads against tvex-sim's pacing program loader at 57600 baud.
add_executable(bench_firmware ${CMAKE_CURRENT_SOURCE_DIR}/firmware_bench.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/SimProcess.cpp)
target_link_libraries(bench_firmware PRIVATE tvex_engines tvex_sim)
target_compile_definitions(bench_firmware PRIVATE TVEX_BINARY_DIR="${CMAKE_BINARY_DIR}")
target_include_directories(bench_firmware PRIVATE ${PROJECT_SOURCE_DIR}/tests)
add_dependencies(bench_firmware tvex-sim)
