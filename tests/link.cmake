# The simulated FTDI bus: the USB driver table backed by board models, for every test that
# talks to a board over USB.
add_library(tvex_sim_ftdi STATIC support/SimFtdi.cpp support/SimFtdi.h)
target_include_directories(tvex_sim_ftdi PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tvex_sim_ftdi PUBLIC tvex_link tvex_sim)

tvex_add_test(link_tests
  SOURCES
    link/BoardSessionTest.cpp
    link/ComPortTest.cpp
    link/SerialSetupDlgTest.cpp
    link/TransferDumpTest.cpp
    link/UsbPortTest.cpp
    link/UsbWatchTest.cpp
  LIBS tvex_gui tvex_sim_ftdi)
# The end-to-end tests start the virtual board program.
add_dependencies(link_tests tvex-sim)
