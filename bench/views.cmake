add_executable(bench_views ${CMAKE_CURRENT_SOURCE_DIR}/views_bench.cpp)
target_link_libraries(bench_views PRIVATE tvex_draw tvex_sim)
