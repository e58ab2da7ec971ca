add_executable(bench_gpssky ${CMAKE_CURRENT_SOURCE_DIR}/gpssky_bench.cpp)
target_link_libraries(bench_gpssky PRIVATE tvex_engines tvex_draw tvex_sim)
