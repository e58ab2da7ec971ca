tvex_add_test(firmware_tests
  SOURCES firmware/FirmwareFileTest.cpp
  LIBS tvex_engines)
