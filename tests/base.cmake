tvex_add_test(base_tests
  SOURCES base/PromptTest.cpp base/WorkerTest.cpp
  LIBS tvex_base)
