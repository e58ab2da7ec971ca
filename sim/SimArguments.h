#pragma once
// tvex-sim's command line: every option, its help text and the board it describes.

#include "sim/SimOsdBoard.h"
#include "sim/SimBootloader.h"
#include "sim/SimRadio.h"
#include "sim/VirtualBoard.h"

#include <memory>
#include <string>
#include <vector>

struct CSimSettings {
    CSimBoardOptions Board = SimDefaultOptions(SimModel::Zeta);
    CSimFlightParams Flight;
    std::string FlightFile;        // a ".tvx" file instead of a synthetic flight
    std::string ReplayFile;        // a transfer dump to play back instead of the board
    bool Osd = false;              // the overlay board instead of the TVEX board
    CSimOsdOptions OsdOptions;
    bool BaudGiven = false;
    bool Verbose = false;          // log the host's command lines on stderr
    bool Help = false;
    CSimGpsOptions Gps;            // the GPS unit behind the board (--gps ...)
    std::string GpsTrackFile;      // where to write the unit's logged track
    bool GpsSky = false;           // the unit sends its navigation and tracker data each second
    // A program loader in front of the board (or of an expansion board instead of it).
    bool Loader = false;
    bool Expansion = false;        // the loader's own small application instead of the board
    CSimBootloaderOptions LoaderOptions;
    std::string MemoryOut;         // where the programmed bytes are written on exit
    // The telemetry radio receiver takes the board's place on the line, with its flight.
    bool Radio = false;
    CSimRadioOptions RadioOptions;
};

// Parses args (without the program name). Later options override earlier ones; --model sets
// the model's defaults (firmware, line rate, bootloader kind) before any other option applies,
// wherever it stands. Returns false with a message for a usage error.
bool ParseSimArguments(const std::vector<std::string>& args, CSimSettings& settings, std::string& error);

// The radio receiver of --radio, with the flight the settings describe; null with a reason
// when the flight file cannot be used.
std::unique_ptr<CSimRadio> MakeSimRadio(const CSimSettings& settings, std::string& error);

// The text of "tvex-sim --help".
std::string SimHelpText();

// The board the settings describe, with its flight synthesised or loaded; null with a reason
// when the flight file cannot be used.
std::unique_ptr<CVirtualBoard> MakeSimBoard(const CSimSettings& settings, std::string& error,
                                            CVirtualBoard::Clock clock = {});
