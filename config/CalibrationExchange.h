#pragma once
// The calibration values on the board: boards with firmware 4.0 or later keep them and answer
// "c cal?"; older ones do not have them. Over a port that is already open and identified;
// every message goes through the prompt.

#include "config/CalibrationFile.h"
#include "record/EngineStatus.h"

class CBoardPort;
class IPrompt;

// Sends "c cal ..." and reports "Calibration values written to T-VEX board."; the board
// does not answer. Refused with a message below firmware 4.0 (NotFound: not a board that keeps
// them) and for values the board cannot hold (Cancelled: nothing was sent). Success when the
// line went out, Io when it could not be sent.
EngineResult StoreCalibrationToBoard(CBoardPort& port, int version, const CalibrationValues& values, IPrompt& prompt);
// Asks "c cal?" and on a readable answer replaces values and reports "Calibration values
// retrieved from T-VEX board."; otherwise values are left alone and the failure is shown
// (NotFound below firmware 4.0, Io when the query could not be sent, TimeOut when nothing came
// back, Protocol when the answer is not readable).
EngineResult GetCalibrationFromBoard(CBoardPort& port, int version, CalibrationValues& values, IPrompt& prompt);
