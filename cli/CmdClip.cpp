// tvex clip data IN OUT [--end S] [--drop-channel 0..7]... [--drop-digital]
// tvex clip gps IN OUT [--before-launch N] [--after-launch M] [--non-movement] [--1d-2d]
// The clip dialogs' choices as flags; the reduced record is saved as OUT.

#include "cli/CliRecord.h"
#include "cli/Command.h"
#include "record/Clip.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <tuple>

namespace {
// Succeeds only when from_chars consumes the whole text as a base-10 int. "12s", " 12", "+5" and
// values beyond int's range all fail. "-3" parses, so callers check the range themselves.
bool ParseInt(const std::string& text, int& value)
{
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, value);
    return r.ec == std::errc() && r.ptr == end && !text.empty();
}

// Saves the clipped record, refusing to write over its own file when that file holds what this
// version cannot keep (the rewrite would lose it for good).
int Save(CCliRecord& record, const std::string& in, const std::string& out)
{
    std::error_code ec;
    // The two names must be the same existing file. equivalent gives false or sets ec when out
    // does not exist yet, so a new output file never counts as the input.
    const bool ontoItself = std::filesystem::equivalent(in, out, ec) && !ec;
    // The version check runs only for a write back onto the input. Saving to another file leaves
    // the input as it was.
    if (ontoItself && CliCannotWriteOver(record.doc, in))
        return 1;
    return record.doc.OnSaveDocument(out) ? 0 : 1;
}

int ClipDataCli(std::vector<std::string>& args)
{
    std::string text;
    bool hasEnd = false;
    int end = 0;
    // Without --end, hasEnd stays false and the record's default end second is kept.
    if (CliTakeOption(args, "--end", text)) {
        if (!ParseInt(text, end))
            return CliUsageError("--end needs a whole number of seconds, not '" + text + "'");
        hasEnd = true;
    }
    std::vector<int> drop;
    // Collects every --drop-channel given. A repeated channel just clears the same keep flag
    // again. The 0..7 check bounds the keep[channel] index used below.
    while (CliTakeOption(args, "--drop-channel", text)) {
        int channel = -1;
        if (!ParseInt(text, channel) || channel < 0 || channel > 7)
            return CliUsageError("--drop-channel needs a channel 0..7 (6 acceleration, 7 pressure), not '" + text + "'");
        drop.push_back(channel);
    }
    const bool dropDigital = CliHasFlag(args, "--drop-digital");
    // The options and flags have been taken out of args, so exactly IN and OUT must remain.
    if (args.size() != 2)
        return CliUsageError("clip data needs a data file and an output file");
    CCliRecord record;
    CTvexDoc& doc = record.doc;
    if (!CliLoadRecord(record, args[0]))
        return 1;
    if (!doc.HasData()) {
        std::fprintf(stderr, "%s holds no data to clip.\n", args[0].c_str());
        return 1;
    }
    // Starts from defaults derived from the loaded record, and only the given flags override them.
    // For example, "--drop-channel 7" changes nothing but keep[7].
    ClipDataChoice choice = ClipDataDefaults(doc);
    if (hasEnd)
        choice.endSecond = end;
    for (int channel : drop)
        choice.keep[channel] = false;
    if (dropDigital)
        choice.keepDigital = false;
    // A non-empty text means the choice is refused. The record is left unclipped and nothing is
    // saved.
    const std::string problem = CheckClipData(doc, choice);
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    ClipData(doc, choice);
    return Save(record, args[0], args[1]);
}

int ClipGpsCli(std::vector<std::string>& args)
{
    ClipGpsChoice choice;
    std::string text;
    // Each tuple ties an option to its cut flag and seconds field by pointer, so one parse path
    // serves both. For example, "--after-launch 30" sets cutAfter and secondsAfter = 30.
    for (auto [option, cut, seconds] : {std::tuple{"--before-launch", &choice.cutBefore, &choice.secondsBefore},
                                        std::tuple{"--after-launch", &choice.cutAfter, &choice.secondsAfter}}) {
        if (CliTakeOption(args, option, text)) {
            if (!ParseInt(text, *seconds) || *seconds < 0)
                return CliUsageError(std::string(option) + " needs a whole number of seconds, 0 or more, not '" +
                                     text + "'");
            *cut = true;
        }
    }
    choice.nonMovement = CliHasFlag(args, "--non-movement");
    choice.lowFix = CliHasFlag(args, "--1d-2d");
    if (args.size() != 2)
        return CliUsageError("clip gps needs a data file and an output file");
    CCliRecord record;
    CTvexDoc& doc = record.doc;
    if (!CliLoadRecord(record, args[0]))
        return 1;
    // Counted before clipping, for the "Kept X of Y" line below.
    const int before = doc.GetGpsCount();
    if (before <= 0) {
        std::fprintf(stderr, "%s holds no GPS point to clip.\n", args[0].c_str());
        return 1;
    }
    ClipGps(doc, choice);
    // Printed before the save, so it also appears when the save then fails.
    std::printf("Kept %d of %d GPS points.\n", doc.GetGpsCount(), before);
    return Save(record, args[0], args[1]);
}

int Run(const std::vector<std::string>& args)
{
    // The first argument picks data or gps, and the rest go to that handler.
    return CliRunSubcommand("clip", args, {{"data", ClipDataCli}, {"gps", ClipGpsCli}});
}

CliRegistry::Add reg({"clip",
                      "  clip data IN OUT [--end S] [--drop-channel 0..7]... [--drop-digital]\n"
                      "                                 cut the data after second S, drop channels\n"
                      "  clip gps IN OUT [--before-launch N] [--after-launch M] [--non-movement] [--1d-2d]\n"
                      "                                 thin the GPS track around the launch",
                      Run});
} // namespace
