// tvex export gps FILE OUT (GPX when OUT ends in ".gpx" in any case, the text table otherwise),
// export gpx (always GPX), export kml, export csv [--si].

#include "cli/CmdExportGps.h"

#include "cli/CliRecord.h"
#include "cli/Command.h"
#include "record/CsvExport.h"
#include "record/GpsExport.h"
#include "record/TextExport.h"

#include <algorithm>
#include <cstdio>

#include <unistd.h>

// Appended to the raw and interpreted lines that make up the export command's usage text.
const char* const kCliGpsExportUsage =
    "  export gps FILE OUT            the GPS track: GPX when OUT ends in .gpx, a text table otherwise\n"
    "  export gpx FILE OUT            the GPS track as GPX\n"
    "  export kml FILE OUT            the GPS track and its waypoints for globe viewers\n"
    "  export csv FILE OUT [--si]     the physical values as CSV (display units, or SI)";

// These are the kinds the export command hands on to CliRunGpsExport. The match is exact and
// case-sensitive.
bool CliIsGpsExportKind(const std::string& kind)
{
    return kind == "gps" || kind == "gpx" || kind == "csv" || kind == "kml";
}

namespace {
// Progress on stderr when it is a terminal.
class CCliProgress {
public:
    // The range is raised to at least 1, so Step never divides by zero. Whether stderr is a
    // terminal is checked once, here.
    CCliProgress(const char* text, int range) : m_Text(text), m_Range(std::max(range, 1)), m_Show(isatty(STDERR_FILENO)) {}
    // Runs when the export branch ends, blanking the line after the last percentage.
    ~CCliProgress()
    {
        if (m_Show)
            std::fprintf(stderr, "\r%*s\r", 30, "");
    }
    void Step()
    {
        // For example, with range 200, step 1 gives 0 % and step 2 gives 1 %. Only changes are
        // printed, so a long export writes a bounded number of lines.
        const int percent = ++m_Done * 100 / m_Range;
        if (m_Show && percent != m_Shown) {
            m_Shown = percent;
            std::fprintf(stderr, "\r%s %3d %%", m_Text, percent);
        }
    }

private:
    const char* m_Text;
    int m_Range;
    bool m_Show;
    int m_Done = 0, m_Shown = -1;
};
} // namespace

// Taken by value, so removing --si does not change the caller's vector.
int CliRunGpsExport(std::vector<std::string> args)
{
    const bool si = CliHasFlag(args, "--si");
    // --si is a usage error for any kind but csv.
    if (args.size() != 3 || (si && args[0] != "csv"))
        return CliUsageError("export " + args[0] + " needs a data file and an output file" +
                             (args[0] == "csv" ? " (and --si for SI units)" : ""));
    const std::string& kind = args[0];
    const std::string& in = args[1];
    const std::string& out = args[2];
    if (CliOutputIsInput(in, out))
        return 1;
    CCliRecord record;
    CTvexDoc& doc = record.doc;
    if (!CliLoadRecord(record, in))
        return 1;
    std::string createError;
    bool ok = false;
    // csv needs sample data, while the other kinds need GPS points. Each branch checks only what
    // it uses.
    if (kind == "csv") {
        if (!doc.HasData()) {
            std::fprintf(stderr, "%s holds no data to export.\n", in.c_str());
            return 1;
        }
        CCliProgress progress("Exporting data", ExportProgressRange(doc));
        ok = ExportCsv(doc, si ? CsvUnits::SI : CsvUnits::Display, out, record.prompt, [&] { progress.Step(); },
                       &createError);
    } else {
        if (doc.GetGpsCount() <= 0) {
            std::fprintf(stderr, "%s holds no GPS point to export.\n", in.c_str());
            return 1;
        }
        // gpx and kml force their format. Plain gps chooses by OUT's name, GPX for a ".gpx"
        // ending.
        const GpsExportFormat format = kind == "gpx"   ? GpsExportFormat::Gpx
                                       : kind == "kml" ? GpsExportFormat::Kml
                                                       : GpsFormatForPath(out);
        CCliProgress progress("Exporting gps data", GpsExportProgressRange(doc));
        ok = ExportGps(doc, format, out, record.prompt, [&] { progress.Step(); }, &createError);
    }
    // The workbench's message does not say which file or why; a shell user needs both.
    if (!createError.empty())
        std::fprintf(stderr, "%s: %s\n", out.c_str(), createError.c_str());
    // ok alone sets the status. createError only adds the file name and reason to stderr.
    return ok ? 0 : 1;
}
