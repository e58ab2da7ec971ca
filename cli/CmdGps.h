#pragma once
// The GPS download that follows a flight download (tvex download) when the board logs with its
// GPS unit: on the same port, doing what the GPS download dialog does on opening. A unit with
// several flights is listed on stderr and left for `tvex gps download --flight N`.

class CBoardPort;
class CTvexDoc;
class IPrompt;

// False when the GPS download failed (its message has been shown); the record keeps the flight.
bool CliGpsAfterFlight(CTvexDoc& doc, CBoardPort& port, int version, IPrompt& prompt);
