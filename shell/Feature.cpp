/*
 * Keeps the features added at run time in a function-local static list, which Features appends
 * after the built-in ones. Add first removes any added feature with the same name, so added names
 * stay unique.
 */
#include "shell/Feature.h"

#include <algorithm>

namespace {
std::vector<FeatureInfo>& Added()
{
    static std::vector<FeatureInfo> features;
    return features;
}
} // namespace

std::vector<FeatureInfo> CFeatureRegistry::Features()
{
    std::vector<FeatureInfo> all = BuiltInFeatures();
    all.insert(all.end(), Added().begin(), Added().end());
    return all;
}

void CFeatureRegistry::Add(FeatureInfo feature)
{
    Remove(feature.name);
    Added().push_back(std::move(feature));
}

void CFeatureRegistry::Remove(const std::string& name)
{
    auto& added = Added();
    added.erase(std::remove_if(added.begin(), added.end(), [&](const FeatureInfo& f) { return f.name == name; }),
                added.end());
}
