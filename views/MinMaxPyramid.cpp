// Block extremes of the raw words, level by level.

#include "views/MinMaxPyramid.h"

#include "record/TvexDoc.h"

#include <algorithm>

namespace {
// The raw word of a channel at a point as the record reads it (0xFFFF outside the store).
struct CRawReader {
    const uint16_t* samples;
    size_t capacityWords;
    size_t words;
    const std::vector<uint16_t>* velocity;

    // The word index is point × words + slot; with 5 words per point, point 3 slot 2 is word 17.
    // Anything past the capacity reads as 0xFFFF.
    uint16_t Word(int point, int slot) const
    {
        const size_t index = static_cast<size_t>(point) * words + static_cast<size_t>(slot);
        return index < capacityWords ? samples[index] : 0xFFFF;
    }
    uint16_t Velocity(int point) const
    {
        // Points beyond the velocity words read as 0.
        return static_cast<size_t>(point) < velocity->size() ? (*velocity)[static_cast<size_t>(point)] : 0;
    }
};

CRawReader ReaderOf(const CTvexDoc& doc)
{
    // The capacity is halved to count words. Words per point is at least 1, so point indexes never
    // collapse onto one word.
    return {doc.GetSamples(), doc.GetSampleCapacity() / 2, static_cast<size_t>(std::max(1, doc.GetWordsPerPoint())),
            &doc.GetVelocityWords()};
}
} // namespace

void CMinMaxPyramid::InvalidateFrom(int point)
{
    // Only ever lowers the valid mark. With 1000 valid points, 400 lowers it to 400 while 2000
    // leaves 1000. The next Update rebuilds from the mark.
    m_ValidPoints = std::clamp(point, 0, m_ValidPoints);
}

void CMinMaxPyramid::Update(CTvexDoc& doc)
{
    const int points = doc.GetPointCount();
    bool has[9];
    // The layout is which of the 8 channels and velocity (index 8) are present, whether digital
    // inputs are, and the words per point. Any change invalidates the whole pyramid.
    for (int c = 0; c < 8; ++c)
        has[c] = doc.GetChannelSlot(c) >= 0 && doc.GetConfig().GetChannel(c);
    has[8] = doc.HasVelocity();
    const bool digital = doc.GetChannelSlot(SLOT_DIGITAL) >= 0 && doc.GetConfig().GetDigitalInputs();
    const int words = doc.GetWordsPerPoint();
    if (!std::equal(has, has + 9, m_Has) || digital != m_HasDigital || words != m_Words) {
        std::copy(has, has + 9, m_Has);
        m_HasDigital = digital;
        m_Words = words;
        m_ValidPoints = 0;
    }
    // Nothing changed: same point count and every point already covered.
    if (points == m_Points && m_ValidPoints >= points)
        return;
    // The point count may have shrunk, so the start is clamped to it.
    Rebuild(doc, std::min(m_ValidPoints, points));
}

void CMinMaxPyramid::Rebuild(CTvexDoc& doc, int fromPoint)
{
    const int points = doc.GetPointCount();
    m_Points = points;
    const CRawReader raw = ReaderOf(doc);
    int slots[8];
    for (int c = 0; c < 8; ++c)
        slots[c] = doc.GetChannelSlot(c);
    const int digitalSlot = doc.GetChannelSlot(SLOT_DIGITAL);

    int blockPoints = kLeafPoints;
    int levelCount = 0;
    // Adds a level each time the block size is still below the point count, and keeps at least one
    // level. The top level's single block covers every point. b is 64-bit so its growth cannot
    // overflow.
    for (long long b = kLeafPoints; b < points || levelCount == 0; b *= kFanOut)
        ++levelCount;
    m_Levels.resize(static_cast<size_t>(levelCount));

    for (int l = 0; l < levelCount; ++l, blockPoints *= kFanOut) {
        Level& level = m_Levels[static_cast<size_t>(l)];
        const int blocks = (points + blockPoints - 1) / blockPoints;
        // Blocks before the one holding fromPoint cover only unchanged points and keep their
        // values through resize. At each higher level the block holding fromPoint is recomputed
        // from its updated children.
        const int firstBlock = fromPoint / blockPoints;
        for (int c = 0; c < 9; ++c) {
            if (!m_Has[c]) {
                // Swapping with an empty vector frees the memory of an absent channel.
                std::vector<uint16_t>().swap(level.min[c]);
                std::vector<uint16_t>().swap(level.max[c]);
                continue;
            }
            level.min[c].resize(static_cast<size_t>(blocks));
            level.max[c].resize(static_cast<size_t>(blocks));
            for (int b = firstBlock; b < blocks; ++b) {
                uint16_t lo = 0xFFFF, hi = 0;
                if (l == 0) {
                    const int end = std::min(points, (b + 1) * blockPoints);
                    for (int p = b * blockPoints; p < end; ++p) {
                        const uint16_t w = c == 8 ? raw.Velocity(p) : raw.Word(p, slots[c]);
                        lo = std::min(lo, w);
                        hi = std::max(hi, w);
                    }
                } else {
                    const Level& below = m_Levels[static_cast<size_t>(l - 1)];
                    // The last block at a level may have fewer than kFanOut children.
                    const int end = std::min(static_cast<int>(below.min[c].size()), (b + 1) * kFanOut);
                    for (int k = b * kFanOut; k < end; ++k) {
                        lo = std::min(lo, below.min[c][static_cast<size_t>(k)]);
                        hi = std::max(hi, below.max[c][static_cast<size_t>(k)]);
                    }
                }
                level.min[c][static_cast<size_t>(b)] = lo;
                level.max[c][static_cast<size_t>(b)] = hi;
            }
        }
        if (!m_HasDigital) {
            std::vector<uint8_t>().swap(level.filler);
            continue;
        }
        level.filler.resize(static_cast<size_t>(blocks));
        for (int b = firstBlock; b < blocks; ++b) {
            // A block is filler when every point's digital word has bit 15 set. The scan stops at
            // the first point without it, and above level 0 a block is the AND of its children.
            uint8_t all = 1;
            if (l == 0) {
                const int end = std::min(points, (b + 1) * blockPoints);
                for (int p = b * blockPoints; p < end && all; ++p)
                    all = (raw.Word(p, digitalSlot) & 0x8000) != 0;
            } else {
                const Level& below = m_Levels[static_cast<size_t>(l - 1)];
                const int end = std::min(static_cast<int>(below.filler.size()), (b + 1) * kFanOut);
                for (int k = b * kFanOut; k < end && all; ++k)
                    all = below.filler[static_cast<size_t>(k)];
            }
            level.filler[static_cast<size_t>(b)] = all;
        }
    }
    m_ValidPoints = points;
}

namespace {
// Extremes of the raw words of points [a, b) by a plain strided scan.
void ScanRaw(const CRawReader& raw, int channel, int slot, int a, int b, uint16_t& lo, uint16_t& hi)
{
    if (a >= b)
        return;
    if (channel == 8) {
        for (int p = a; p < b; ++p) {
            const uint16_t w = raw.Velocity(p);
            lo = std::min(lo, w);
            hi = std::max(hi, w);
        }
        return;
    }
    // Only when the last point's word lies inside the store does the scan step a raw pointer;
    // otherwise every read goes through the bounded Word.
    const size_t lastIndex = static_cast<size_t>(b - 1) * raw.words + static_cast<size_t>(slot);
    if (lastIndex >= raw.capacityWords) {
        for (int p = a; p < b; ++p) {
            const uint16_t w = raw.Word(p, slot);
            lo = std::min(lo, w);
            hi = std::max(hi, w);
        }
        return;
    }
    const uint16_t* w = raw.samples + static_cast<size_t>(a) * raw.words + static_cast<size_t>(slot);
    for (int p = a; p < b; ++p, w += raw.words) {
        lo = std::min(lo, *w);
        hi = std::max(hi, *w);
    }
}
} // namespace

template <class OnPoints, class OnBlock>
bool CMinMaxPyramid::WalkBlocks(int first, int end, OnPoints&& points, OnBlock&& block) const
{
    // Aligned leaf blocks in the middle are read from the pyramid, and the unaligned head and tail
    // are scanned point by point. Example with two levels: first 0 and end kFanOut × kLeafPoints
    // give one level-1 block. With first 1 instead, points 1..kLeafPoints−1 are scanned and then
    // kFanOut − 1 leaf blocks are used. The walk returns false as soon as a callback does.
    const int blocksFrom = (first + kLeafPoints - 1) / kLeafPoints * kLeafPoints;
    const int blocksTo = end / kLeafPoints * kLeafPoints;
    if (blocksFrom >= blocksTo)
        return points(first, end);
    if (!points(first, blocksFrom) || !points(blocksTo, end))
        return false;
    for (int p = blocksFrom; p < blocksTo;) {
        size_t l = 0;
        long long size = kLeafPoints;
        // Climbs to the largest built level whose block starts at p and fits before blocksTo.
        while (l + 1 < m_Levels.size() && p % (size * kFanOut) == 0 && p + size * kFanOut <= blocksTo) {
            size *= kFanOut;
            ++l;
        }
        if (!block(m_Levels[l], static_cast<size_t>(p / size)))
            return false;
        p += static_cast<int>(size);
    }
    return true;
}

bool CMinMaxPyramid::Extremes(const CTvexDoc& doc, int channel, int first, int end, uint16_t* minWord,
                              uint16_t* maxWord) const
{
    // Needs Update to have built the pyramid for this record. Channel 8 is velocity.
    if (channel < 0 || channel > 8 || !m_Has[channel] || m_Levels.empty())
        return false;
    first = std::max(first, 0);
    end = std::min(end, m_Points);
    if (first >= end)
        return false;
    const CRawReader raw = ReaderOf(doc);
    const int slot = channel == 8 ? -1 : doc.GetChannelSlot(channel);
    uint16_t lo = 0xFFFF, hi = 0;
    // Both callbacks return true, so the walk's result is not needed.
    WalkBlocks(
        first, end,
        [&](int a, int b) {
            ScanRaw(raw, channel, slot, a, b, lo, hi);
            return true;
        },
        [&](const Level& level, size_t b) {
            lo = std::min(lo, level.min[channel][b]);
            hi = std::max(hi, level.max[channel][b]);
            return true;
        });
    *minWord = lo;
    *maxWord = hi;
    return true;
}

void CMinMaxPyramid::ExtremesOf(const CTvexDoc& doc, const int* channels, int count, int first, int end, uint16_t* lo,
                                uint16_t* hi) const
{
    for (int k = 0; k < count; ++k) {
        // These starting values are returned unchanged for an empty range.
        lo[k] = 0xFFFF;
        hi[k] = 0;
    }
    first = std::max(first, 0);
    end = std::min(end, m_Points);
    if (first >= end || m_Levels.empty())
        return;
    const CRawReader raw = ReaderOf(doc);
    // Up to 9 channels. Each listed channel's pyramid data is indexed directly, so it is expected
    // to be one the pyramid holds.
    int slots[9];
    for (int k = 0; k < count; ++k)
        slots[k] = channels[k] == 8 ? -1 : doc.GetChannelSlot(channels[k]);
    WalkBlocks(
        first, end,
        [&](int a, int b) {
            if (a >= b)
                return true;
            // The test covers every slot of the last row, so one check allows direct reads for the
            // whole span.
            const bool inside = static_cast<size_t>(b - 1) * raw.words + raw.words <= raw.capacityWords;
            for (int p = a; p < b; ++p) {
                const uint16_t* row = raw.samples + static_cast<size_t>(p) * raw.words;
                for (int k = 0; k < count; ++k) {
                    const uint16_t w = slots[k] < 0 ? raw.Velocity(p) : inside ? row[slots[k]] : raw.Word(p, slots[k]);
                    lo[k] = std::min(lo[k], w);
                    hi[k] = std::max(hi[k], w);
                }
            }
            return true;
        },
        [&](const Level& level, size_t b) {
            for (int k = 0; k < count; ++k) {
                lo[k] = std::min(lo[k], level.min[channels[k]][b]);
                hi[k] = std::max(hi[k], level.max[channels[k]][b]);
            }
            return true;
        });
}

// False with no digital inputs or an empty range. Otherwise it is true only if no scanned point
// lacks bit 15 and no used block is marked non-filler.
bool CMinMaxPyramid::AllFiller(const CTvexDoc& doc, int first, int end) const
{
    if (!m_HasDigital || m_Levels.empty())
        return false;
    first = std::max(first, 0);
    end = std::min(end, m_Points);
    if (first >= end)
        return false;
    const CRawReader raw = ReaderOf(doc);
    const int slot = doc.GetChannelSlot(SLOT_DIGITAL);
    return WalkBlocks(
        first, end,
        [&](int a, int b) {
            for (int p = a; p < b; ++p)
                if (!(raw.Word(p, slot) & 0x8000))
                    return false;
            return true;
        },
        [&](const Level& level, size_t b) { return level.filler[b] != 0; });
}

// Counts reserved capacity, not just the elements in use.
size_t CMinMaxPyramid::MemoryBytes() const
{
    size_t bytes = 0;
    for (const Level& level : m_Levels) {
        for (int c = 0; c < 9; ++c)
            bytes += (level.min[c].capacity() + level.max[c].capacity()) * sizeof(uint16_t);
        bytes += level.filler.capacity();
    }
    return bytes;
}
