// tvex resave IN OUT: reads a data file and writes it again, as the workbench saves it.

#include "cli/CliRecord.h"
#include "cli/Command.h"

#include <cstdio>
#include <filesystem>

namespace {
int Run(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return CliUsageError("resave needs a data file and an output file");
    CCliRecord record;
    if (!CliLoadRecord(record, args[0]))
        return 1;
    // Writing onto the file itself is safe (the new file replaces it only when complete), unless
    // the file holds what this program cannot keep: then the rewrite would lose it for good.
    std::error_code ec;
    const bool ontoItself = std::filesystem::equivalent(args[0], args[1], ec) && !ec;
    if (ontoItself && CliCannotWriteOver(record.doc, args[0]))
        return 1;
    return record.doc.OnSaveDocument(args[1]) ? 0 : 1;
}

CliRegistry::Add reg({"resave", "  resave IN OUT                  read a data file and write it again", Run});
} // namespace
