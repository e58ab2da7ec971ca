# A whole GPS log download through tvex gps download and tvex-sim's pseudo-terminal, with the
# virtual board pacing at 57600 baud.
add_executable(bench_gps ${CMAKE_CURRENT_SOURCE_DIR}/gps_bench.cpp)
target_link_libraries(bench_gps PRIVATE tvex_engines tvex_sim)
target_compile_definitions(bench_gps PRIVATE TVEX_BINARY_DIR="${CMAKE_BINARY_DIR}")
target_include_directories(bench_gps PRIVATE ${PROJECT_SOURCE_DIR}/tests)
add_dependencies(bench_gps tvex tvex-sim)
