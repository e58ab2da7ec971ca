// tvex export raw|interpreted FILE OUT: the text exports of a data file. The other kinds
// (gps, gpx, csv, kml) live in CmdExportGps.cpp.

#include "cli/CliRecord.h"
#include "cli/CmdExportGps.h"
#include "cli/Command.h"
#include "record/TextExport.h"

#include <cstdio>

#include <unistd.h>

namespace {
int Run(const std::vector<std::string>& args)
{
    if (!args.empty() && CliIsGpsExportKind(args[0]))
        return CliRunGpsExport(args);
    if (args.size() != 3 || (args[0] != "raw" && args[0] != "interpreted"))
        return CliUsageError("export needs raw or interpreted, a data file and an output file");
    if (CliOutputIsInput(args[1], args[2]))
        return 1;
    CCliRecord record;
    CTvexDoc& doc = record.doc;
    if (!CliLoadRecord(record, args[1]))
        return 1;
    if (!doc.HasData()) {
        std::fprintf(stderr, "%s holds no data to export.\n", args[1].c_str());
        return 1;
    }
    const bool showProgress = isatty(STDERR_FILENO);
    const int range = ExportProgressRange(doc);
    int done = 0, shown = -1;
    auto step = [&] {
        ++done;
        const int percent = done * 100 / range;
        if (showProgress && percent != shown) {
            shown = percent;
            std::fprintf(stderr, "\rExporting data %3d %%", percent);
        }
    };
    std::string createError;
    const bool ok = ExportText(doc, args[0] == "raw", args[2], record.prompt, step, &createError);
    if (showProgress)
        std::fprintf(stderr, "\r%*s\r", 22, "");
    // The workbench's message does not say which file or why; a shell user needs both.
    if (!createError.empty())
        std::fprintf(stderr, "%s: %s\n", args[2].c_str(), createError.c_str());
    return ok ? 0 : 1;
}

const std::string kUsage = std::string("  export raw FILE OUT            the raw counts of a data file as text\n"
                                       "  export interpreted FILE OUT    its physical values as text\n") +
                           kCliGpsExportUsage;
CliRegistry::Add reg({"export", kUsage.c_str(), Run});
} // namespace
