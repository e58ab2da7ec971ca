# Telemetry: the packets, the reception's parser and store, the simulation's encoder and the
# round trip between them; the journal; the virtual radio through tvex-sim's pseudo-terminal
# and the tvex telemetry commands; the receive window.
tvex_add_test(telemetry_tests
  SOURCES
    telemetry/TelemetryReceptionTest.cpp
    telemetry/TelemetryEncoderTest.cpp
    telemetry/TelemetryRadioTest.cpp
    telemetry/CalloutsTest.cpp
    support/SimProcess.cpp
  LIBS tvex_engines)
add_dependencies(telemetry_tests tvex-sim tvex)
tvex_add_test(telemetry_gui_tests
  SOURCES telemetry/ReceiveDlgTest.cpp
  LIBS tvex_gui)
