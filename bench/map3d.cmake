add_executable(bench_map3d ${CMAKE_CURRENT_SOURCE_DIR}/map3d_bench.cpp)
target_link_libraries(bench_map3d PRIVATE tvex_draw)
