#pragma once
// The "TVEX data info" summary of a flight record: sampling figures, GPS records, board
// identity and firmware, and when and with what program the data was downloaded.

#include <string>

class CTvexDoc;

constexpr const char* kDataInfoTitle = "TVEX data info";

std::string FormatDataInfo(const CTvexDoc& doc);
