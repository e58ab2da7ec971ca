# Whole downloads against the virtual board pacing at the line rate: through tvex-sim and the
# tvex program over a pseudo-terminal, and (when the tests' simulated FTDI bus is built) over
# the USB bridge at 1000000 baud.
add_executable(bench_download ${CMAKE_CURRENT_SOURCE_DIR}/download_bench.cpp)
target_link_libraries(bench_download PRIVATE tvex_engines tvex_sim)
target_compile_definitions(bench_download PRIVATE TVEX_BINARY_DIR="${CMAKE_BINARY_DIR}")
# The tests' helper that runs a program as a user would.
target_include_directories(bench_download PRIVATE ${PROJECT_SOURCE_DIR}/tests)
add_dependencies(bench_download tvex tvex-sim)
if(TARGET tvex_sim_ftdi)
  target_link_libraries(bench_download PRIVATE tvex_sim_ftdi)
  target_compile_definitions(bench_download PRIVATE TVEX_BENCH_USB=1)
endif()
