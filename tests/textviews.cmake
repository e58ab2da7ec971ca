tvex_add_test(textviews_tests
  SOURCES
    textviews/TxtLinesTest.cpp
    textviews/TerminalTextTest.cpp
    textviews/TerminalLinkTest.cpp
  LIBS tvex_engines)
tvex_add_test(textviews_gui_tests
  SOURCES
    textviews/TxtViewTest.cpp
    textviews/TerminalViewTest.cpp
    support/SimProcess.cpp
  LIBS tvex_gui)
add_dependencies(textviews_gui_tests tvex-sim)
