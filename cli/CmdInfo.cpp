// tvex info FILE: the "TVEX data info" text of a data file.

#include "cli/CliRecord.h"
#include "cli/Command.h"
#include "record/DataInfo.h"

#include <cstdio>

namespace {
int Run(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return CliUsageError("info needs one data file");
    CCliRecord record;
    if (!CliLoadRecord(record, args[0]))
        return 1;
    const std::string text = FormatDataInfo(record.doc);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

CliRegistry::Add reg({"info", "  info FILE                      the TVEX data info text of a data file", Run});
} // namespace
