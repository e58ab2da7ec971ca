tvex_add_test(base_tests
  SOURCES base/PromptTest.cpp
  LIBS tvex_base)
