#pragma once
// Builds flight records in memory the way a download fills them: configuration line, window,
// then whole seconds of words.

#include "record/TvexDoc.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Fills doc with the configuration "c <rate> <mask> 12 100 65535 65535 <digital> 0 0 0 0" and
// seconds first..end-1, asking make for the words of every point (absolute point numbers, 0 at
// the start of second 0; words in store order).
inline void BuildRecord(CTvexDoc& doc, int rate, int channelMask, bool digital, int first, int end,
                        const std::function<void(int point, uint16_t* words)>& make)
{
    const std::string line = "c " + std::to_string(rate) + " " + std::to_string(channelMask) +
                             " 12 100 65535 65535 " + (digital ? "1" : "0") + " 0 0 0 0";
    doc.SetConfiguration(line.c_str());
    doc.ResetTimeRange(first);
    doc.ExtendTo(end);
    const int n = doc.GetWordsPerPoint();
    std::vector<uint16_t> second(static_cast<size_t>(rate) * n);
    for (int s = first; s < end; ++s) {
        for (int i = 0; i < rate; ++i)
            make(s * rate + i, second.data() + static_cast<size_t>(i) * n);
        doc.StoreSeconds(s, second.data(), false, false);
    }
}

// A view that keeps every update it is sent.
class CRecordingView : public ITvexView {
public:
    struct Update {
        int hint;
        bool hasInfo;
        CTvexUpdateInfo info;
    };
    void OnUpdate(ITvexView*, int hint, const CTvexUpdateInfo* info) override
    {
        updates.push_back({hint, info != nullptr, info ? *info : CTvexUpdateInfo()});
    }
    std::vector<Update> updates;
};
