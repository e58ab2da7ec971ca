#pragma once
// The flight record's measurements as comma-separated values for spreadsheets and notebooks:
// one header row naming each column with its unit, then one row per measuring point; values
// with a '.' decimal point whatever the locale, fields quoted as RFC 4180 asks, "\r\n" rows.

#include <cstdio>
#include <functional>
#include <string>

class CTvexDoc;
class IPrompt;

// Display: the units the record shows (G, m or ft, m/s or ft/s, V). SI: m/s², m, m/s, V.
enum class CsvUnits { Display, SI };

// A field as RFC 4180 writes it: quoted, with its quotes doubled, when it holds a comma, a
// quote or a line break; as it is otherwise.
std::string CsvField(const std::string& text);

// Columns: time, acceleration, altitude, velocity (when the record has it), the digital inputs
// word (decimal) and ADC0..ADC5, each only when recorded. A word that is no converter count (a
// point without data) leaves its field empty. secondDone (may be empty) is called after every
// second. False when a write failed; errno tells why.
bool WriteCsvExport(CTvexDoc& doc, CsvUnits units, std::FILE* out, const std::function<void()>& secondDone = {});

// The command, through the safe whole-file write, with the messages of the text exports.
bool ExportCsv(CTvexDoc& doc, CsvUnits units, const std::string& path, IPrompt& prompt,
               const std::function<void()>& secondDone = {}, std::string* createError = nullptr);
