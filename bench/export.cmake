add_executable(bench_export ${CMAKE_CURRENT_SOURCE_DIR}/export_bench.cpp)
target_link_libraries(bench_export PRIVATE tvex_base)
