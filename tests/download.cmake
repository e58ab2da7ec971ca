# The download: its formats alone, the engine against the board model (in this process, over
# the simulated FTDI bridge and through tvex-sim's pseudo-terminal), the dialog and the command.
tvex_add_test(download_tests
  SOURCES
    download/FlashUnpackTest.cpp
    download/DownloadEngineTest.cpp
    download/DownloadEndToEndTest.cpp
    download/DownloadDlgTest.cpp
    support/SimProcess.cpp
  LIBS tvex_gui tvex_sim_ftdi)
add_dependencies(download_tests tvex-sim tvex)
