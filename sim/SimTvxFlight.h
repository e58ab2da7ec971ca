#pragma once
// A recorded flight from a ".tvx" data file, put back into a virtual board: its samples, its
// configuration lines and its calibration, so that downloading from the board gives back what
// the file holds.

#include "sim/VirtualBoard.h"

class CTvexDoc;

#include <string>

// Reads path with the flight record's own reader. The first held second becomes the flight's
// second -2 (where every recording starts). Words are reduced to what the flash keeps: 10-bit
// counts and one digital-inputs byte. Returns false with a reason in error.
bool LoadTvxFlight(const std::string& path, CSimFlight& flight, CSimCalibration& calibration,
                   CSimBoardConfig& config, std::string& error);

// The other way: fills doc with flight as a download from a board holding it leaves the record
// (board parameter 12, no timers or triggers, firmware 4.15; trimmed, with velocity and the
// automatic axis ranges).
void StoreTvxFlight(CTvexDoc& doc, const CSimFlight& flight, const CSimCalibration& calibration);
