# The configuration checks, the configuration and calibration exchanges against the virtual
# board on a pseudo-terminal, the two dialogs, and the config and calibration commands.
tvex_add_test(config_tests
  SOURCES
    config/ConfigChecksTest.cpp
    config/ConfigExchangeTest.cpp
    config/ConfigFileTest.cpp
    config/ConfigDlgTest.cpp
    config/CalibrationTest.cpp
    config/ConfigCliTest.cpp
    config/ConfigCommandsTest.cpp
    support/SimProcess.cpp
  LIBS tvex_gui tvex_sim_ftdi)
add_dependencies(config_tests tvex-sim tvex tvex-workbench)
