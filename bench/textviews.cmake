add_executable(bench_textviews ${CMAKE_CURRENT_SOURCE_DIR}/textviews_bench.cpp)
target_link_libraries(bench_textviews PRIVATE tvex_gui)
