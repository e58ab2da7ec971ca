#pragma once
// A recorded flight from a ".tvx" data file, put back into a virtual board: its samples, its
// configuration lines and its calibration, so that downloading from the board gives back what
// the file holds.

#include "sim/VirtualBoard.h"

#include <string>

// Reads path with the flight record's own reader. The first held second becomes the flight's
// second -2 (where every recording starts). Words are reduced to what the flash keeps: 10-bit
// counts and one digital-inputs byte. Returns false with a reason in error.
bool LoadTvxFlight(const std::string& path, CSimFlight& flight, CSimCalibration& calibration,
                   CSimBoardConfig& config, std::string& error);
