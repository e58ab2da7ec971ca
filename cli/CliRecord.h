#pragma once
// Loading a data file for a command: the record's own messages go to stderr.

#include "record/Prompt.h"
#include "record/TvexDoc.h"

#include <string>

// True when path was read whole; otherwise the reason is already on stderr.
inline bool CliLoadRecord(CTvexDoc& doc, const std::string& path)
{
    doc.OnNewDocument();
    return doc.OnOpenDocument(path) == CTvexDoc::LoadResult::Ok;
}
