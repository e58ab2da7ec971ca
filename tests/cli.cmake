tvex_add_test(cli_record_tests
  SOURCES cli/CliRecordCommandsTest.cpp
  LIBS tvex_base)
add_dependencies(cli_record_tests tvex)
