#pragma once
// tvex export gps|gpx|csv|kml FILE OUT: the exports beyond the text ones, reached through the
// export command.

#include <string>
#include <vector>

// The kinds this file handles.
bool CliIsGpsExportKind(const std::string& kind);
// args: the kind, the data file, the output file, then options (csv: --si).
int CliRunGpsExport(std::vector<std::string> args);

// Lines for tvex --help.
extern const char* const kCliGpsExportUsage;
