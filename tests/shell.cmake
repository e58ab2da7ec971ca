tvex_add_test(shell_tests
  SOURCES shell/MainWindowTest.cpp
  LIBS tvex_gui)
