tvex_add_test(shell_tests
  SOURCES shell/MainWindowTest.cpp shell/StatusWidgetsTest.cpp shell/MessageBoxPromptTest.cpp
  LIBS tvex_gui)
add_dependencies(shell_tests tvex-sim tvex-workbench)
