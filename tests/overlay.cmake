# The overlay board: configuration exchange, dialog and commands against the virtual overlay
# board.
tvex_add_test(overlay_tests
  SOURCES
    overlay/OsdConfigTest.cpp
    overlay/OsdPlaybackTest.cpp
    support/SimProcess.cpp
  LIBS tvex_gui tvex_sim_ftdi)
add_dependencies(overlay_tests tvex-sim tvex)
