add_executable(bench_datafile ${CMAKE_CURRENT_SOURCE_DIR}/datafile_bench.cpp)
target_link_libraries(bench_datafile PRIVATE tvex_base ZLIB::ZLIB)
