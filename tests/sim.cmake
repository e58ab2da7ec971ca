tvex_add_test(sim_tests
  SOURCES sim/VirtualBoardTest.cpp sim/SimLineTest.cpp sim/SimFlightTest.cpp sim/SimProcessTest.cpp support/SimProcess.cpp
  LIBS tvex_sim)
add_dependencies(sim_tests tvex-sim)
