/*
 * Trims a flight record in place. ClipDataDefaults fills a choice that keeps the current end and
 * every recorded measurement, CheckClipData says why a choice cannot be applied (empty when it
 * can), and ClipData cuts the end and removes the channels and digital inputs the choice drops.
 * ClipGps works on the GPS track alone: it finds the launch point, cuts by seconds before and
 * after it, thins standing or low-fix points, then truncates the track, marks the record modified
 * and refreshes the views.
 */
#include "record/Clip.h"

#include "record/GpsRecords.h"
#include "record/TvexDoc.h"

#include <algorithm>
#include <cstdint>

ClipDataChoice ClipDataDefaults(const CTvexDoc& doc)
{
    ClipDataChoice choice;
    choice.endSecond = doc.GetEndSecond();
    // With these defaults ClipData changes nothing: the end equals the current end and every
    // recorded channel is kept.
    for (int channel = 0; channel < 8; ++channel)
        choice.keep[channel] = doc.GetConfig().GetChannel(channel);
    choice.keepDigital = doc.GetConfig().GetDigitalInputs();
    return choice;
}

std::string CheckClipData(const CTvexDoc& doc, const ClipDataChoice& choice)
{
    // An end at or before the first second would leave a record without data.
    if (doc.HasData() && choice.endSecond <= doc.GetStartSecond())
        return "The data starts at second " + std::to_string(doc.GetStartSecond()) +
               ": remove data after a later second (" + std::to_string(doc.GetStartSecond() + 1) + " or more).";
    const CBoardConfig& c = doc.GetConfig();
    // recorded: any measurement in the record; kept: any that survives the choice. A record with
    // nothing recorded passes.
    bool recorded = c.GetDigitalInputs();
    bool kept = c.GetDigitalInputs() && choice.keepDigital;
    for (int channel = 0; channel < 8; ++channel) {
        recorded = recorded || c.GetChannel(channel);
        kept = kept || (c.GetChannel(channel) && choice.keep[channel]);
    }
    if (recorded && !kept)
        return "Keep at least one measurement: a record without any holds no data.";
    return {};
}

bool ClipData(CTvexDoc& doc, const ClipDataChoice& choice)
{
    bool changed = false;
    // Only an end strictly between the start second and the current end cuts anything.
    if (choice.endSecond < doc.GetEndSecond() && choice.endSecond > doc.GetStartSecond())
        changed = doc.ClipEndSecond(choice.endSecond);
    // Each removal works on the layout the one before left.
    for (int channel = 0; channel < 8; ++channel) {
        // A channel that was never recorded is skipped whatever keep says.
        if (doc.GetConfig().GetChannel(channel) && !choice.keep[channel]) {
            doc.RemoveChannel(channel);
            changed = true;
        }
    }
    if (doc.GetConfig().GetDigitalInputs() && !choice.keepDigital) {
        doc.RemoveDigitalInputs();
        changed = true;
    }
    // Stored velocity goes whenever the acceleration channel is absent after the removals.
    if (!doc.GetConfig().GetChannel(CHANNEL_ACC) && doc.HasVelocity())
        doc.DropVelocity();
    return changed;
}

int FindClipLaunch(CTvexDoc& doc)
{
    const int count = doc.GetGpsCount();
    for (int i = 0; i < count; ++i) {
        const int gpio = doc.GetGpsPoint(i)->Gpio;
        // Launch is the first point whose low four input bits are not all set and whose low two
        // bits are not both clear: 0x05 qualifies, 0x0F and 0x04 do not.
        if ((gpio & 0x0F) != 0x0F && (gpio & 3) != 0)
            return i;
    }
    // With no qualifying point the last point is taken; with no points this is -1, which ClipGps
    // excludes.
    return count - 1;
}

bool ClipGps(CTvexDoc& doc, const ClipGpsChoice& choice)
{
    const int before = doc.GetGpsCount();
    if (before <= 0)
        return false;
    int count = before;
    GpsPoint* p = doc.GetGpsPoint(0);
    const int launch = FindClipLaunch(doc);
    // Times are taken wide: a launch near either end of the 32-bit scale must not wrap.
    const int64_t launchTime = p[launch].Time;

    if (choice.cutBefore) {
        const int64_t from = launchTime - choice.secondsBefore;
        int first = count;
        for (int i = 0; i < count; ++i)
            if (int64_t(p[i].Time) >= from) {
                first = i;
                break;
            }
        // At most launch - 1 points are cut, so the point before launch stays; with launch at 0 or
        // 1 nothing is cut.
        first = std::min(first, launch - 1);
        if (first > 0) {
            // launchTime was read before the move, so cutAfter still measures from the launch.
            std::move(p + first, p + count, p);
            count -= first;
        }
    }
    if (choice.cutAfter) {
        const int64_t until = launchTime + choice.secondsAfter;
        for (int i = 0; i < count; ++i)
            if (int64_t(p[i].Time) >= until) {
                // Points from the first at or after launch plus secondsAfter on are dropped.
                count = i;
                break;
            }
    }
    if ((choice.nonMovement || choice.lowFix) && count > 0) {
        struct Kept {
            int x, y, z, gpio;
        } last{};
        GeodeticToEcef(p[0].Latitude, p[0].Longitude, p[0].Altitude, last.x, last.y, last.z);
        last.gpio = p[0].Gpio;
        int kept = 1;
        for (int i = 1; i < count; ++i) {
            int x = 0, y = 0, z = 0;
            GeodeticToEcef(p[i].Latitude, p[i].Longitude, p[i].Altitude, x, y, z);
            bool candidate = false;
            if (choice.nonMovement) {
                // 64-bit squares: points tens of kilometres apart are far from standing still.
                const int64_t dx = int64_t(x) - last.x, dy = int64_t(y) - last.y, dz = int64_t(z) - last.z;
                // Integer positions: a squared distance below 2 means the same position or one
                // unit off on a single axis.
                candidate = dx * dx + dy * dy + dz * dz < 2;
            }
            if (choice.lowFix && p[i].FixType < 2)
                candidate = true;
            // Every change of the board's inputs keeps the point before it and the point after.
            const bool inputsChange = p[i].Gpio != last.gpio || (i + 1 < count && p[i + 1].Gpio != p[i].Gpio);
            if (candidate && !inputsChange)
                continue;
            // Compaction in place; the first point is always kept.
            p[kept++] = p[i];
            last = {x, y, z, p[i].Gpio};
        }
        count = kept;
    }
    // Nothing removed: the record is neither marked modified nor redrawn.
    if (count == before)
        return false;
    doc.TruncateGpsPoints(count);
    doc.SetModifiedFlag();
    CTvexUpdateInfo info(HINT_GPS);
    doc.UpdateAllViews(nullptr, UPDATE_REFRESH, &info);
    return true;
}
