add_executable(bench_telemetry ${CMAKE_CURRENT_SOURCE_DIR}/telemetry_bench.cpp)
target_link_libraries(bench_telemetry PRIVATE tvex_gui)
