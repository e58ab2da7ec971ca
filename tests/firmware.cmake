# Firmware files alone, and the uploads against the virtual targets' loaders through a
# pseudo-terminal (in this process, and through the tvex command).
tvex_add_test(firmware_tests
  SOURCES
    firmware/FirmwareFileTest.cpp
    firmware/FirmwareUploadTest.cpp
    firmware/UploadDlgTest.cpp
  LIBS tvex_gui tvex_sim_ftdi)
add_dependencies(firmware_tests tvex)
