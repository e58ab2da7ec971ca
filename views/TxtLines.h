#pragma once
// The text of the "Data" and "Gps" pages, one line at a time. Lines are made only when they are
// drawn, copied or printed, so a record of millions of points costs nothing until it is shown;
// header and data columns are the same width so that they line up in a fixed-pitch font.

#include <string>

class CTvexDoc;

// Header line 0 (names) and 1 (units) of the data page; both empty when the record has no data.
void FormatDataHeaderLine(CTvexDoc& doc, int index, std::string& text);
// Measuring point i: time, then acceleration, altitude, digital inputs and ADC channels as far
// as they are recorded. Empty when the digital-inputs word is recorded and reads 0xFFFF.
void FormatDataLine(CTvexDoc& doc, int point, std::string& text);

// Header line 0 or 1 of the GPS page; the layout depends on whether the track has speeds.
void FormatGpsHeaderLine(CTvexDoc& doc, int index, std::string& text);
// GPS point i: date and time, fix, (speed,) longitude, latitude, altitude and the phase bits.
void FormatGpsLine(CTvexDoc& doc, int index, std::string& text);
