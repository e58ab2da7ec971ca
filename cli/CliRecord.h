#pragma once
// Loading a data file for a command: the record's own messages go to stderr.

#include "record/Prompt.h"
#include "record/TvexDoc.h"

#include <cstdio>
#include <filesystem>
#include <string>

// A record for one command; its messages go to stderr.
struct CCliRecord {
    CConsolePrompt prompt{false};
    CTvexDoc doc{prompt};
};

// True when path was read whole; otherwise the reason is already on stderr. A file the reader
// could only partly read (a damaged compressed block, a block too large for memory) fails too:
// its missing data would otherwise be exported or drawn as if the board had recorded it.
inline bool CliLoadRecord(CCliRecord& record, const std::string& path)
{
    // The reader starts from a new record itself.
    if (record.doc.OnOpenDocument(path) != CTvexDoc::LoadResult::Ok)
        return false;
    if (record.doc.LoadIncomplete()) {
        std::fprintf(stderr, "%s is damaged: it could not be read whole.\n", path.c_str());
        return false;
    }
    return true;
}

// True, after saying so on stderr, when the record read from path holds what this version
// cannot keep (parts of a newer program's data file): writing it back over path would lose
// them for good.
inline bool CliCannotWriteOver(const CTvexDoc& doc, const std::string& path)
{
    const int own = CTvexDoc::ProgramVersionNumber();
    if (doc.GetRequiredVersion() <= own && doc.GetFeatureVersion() <= own)
        return false;
    std::fprintf(stderr, "%s was not written over: this version cannot keep everything it holds.\n", path.c_str());
    return true;
}

// True, after saying so on stderr, when out names the data file being read (the same file
// under another name or through a link included), so that a command never writes its output
// over its own input.
inline bool CliOutputIsInput(const std::string& in, const std::string& out)
{
    std::error_code ec;
    if (!std::filesystem::exists(out, ec) || !std::filesystem::equivalent(in, out, ec) || ec)
        return false;
    std::fprintf(stderr, "%s is the data file being read: choose another output file.\n", out.c_str());
    return true;
}
