#pragma once
// The raw and interpreted text exports of a flight record: a configuration summary, then one
// line per measuring point with a fixed-width column per recorded channel ("\r\n" line ends).

#include <cstdio>
#include <functional>
#include <string>

class CTvexDoc;
class IPrompt;

// Writes the export to an open stream. secondDone (may be empty) is called after every second
// of data. False when a write failed; errno tells why.
bool WriteTextExport(CTvexDoc& doc, bool raw, std::FILE* out, const std::function<void()>& secondDone = {});

// The command: creates path (replacing a file that is there), writes the export and closes it.
// Creation failure: "Could not Create the output file" (title "Error"). A failed write (a full
// disk) is reported with the file's name and the reason, and the partial file is removed so
// that no truncated export is left looking complete. True on success. createError (if given)
// receives the system's reason when the file could not be created, which that message leaves out.
bool ExportText(CTvexDoc& doc, bool raw, const std::string& path, IPrompt& prompt,
                const std::function<void()>& secondDone = {}, std::string* createError = nullptr);

// The number of progress steps an export of doc takes (its range): seconds + 1.
int ExportProgressRange(const CTvexDoc& doc);

// Writes an export through the safe whole-file write: write fills the stream and returns false
// when a write failed (errno says why). A file that cannot be created is reported as "Could
// not Create the output file" (its reason into createError when given), a failed write with
// the path and the reason; the old file stays either way. True on success.
bool WriteExportFile(const std::string& path, IPrompt& prompt, std::string* createError,
                     const std::function<bool(std::FILE*)>& write);
