#pragma once
// Minimum and maximum raw words of every channel over blocks of points at several
// reduction levels, and whether a block holds only filler points. A column of the graph then
// costs a few block look-ups instead of a scan of all its samples, so a repaint follows the
// plot width and not the record length. Raw words order the physical values the same way
// for a channel (the conversion is monotonic in the count), so the extremes of the words
// give exactly the extremes FindExtremes reports.

#include <cstddef>
#include <cstdint>
#include <vector>

class CTvexDoc;

class CMinMaxPyramid {
public:
    static constexpr int kLeafPoints = 16; // points per block of level 0
    static constexpr int kFanOut = 8;      // blocks of one level per block of the next

    // Everything must be rebuilt before the next query (a new data set, new velocity).
    void Invalidate() { m_ValidPoints = 0; }
    // Points from `point` on changed (live reception appends at the end).
    void InvalidateFrom(int point);
    // Brings the tables up to date with the record; cheap when nothing changed.
    void Update(CTvexDoc& doc);

    // Raw extremes of channel (0..7, or 8 for velocity) over points [first, end).
    // False when the channel has no table (not recorded) or the range is empty.
    bool Extremes(const CTvexDoc& doc, int channel, int first, int end, uint16_t* minWord, uint16_t* maxWord) const;
    // The same for several channels at once, each of which must have a table: the raw words
    // at the ends are read once for all of them. lo and hi receive one word per channel.
    void ExtremesOf(const CTvexDoc& doc, const int* channels, int count, int first, int end, uint16_t* lo,
                    uint16_t* hi) const;
    // True when every point of [first, end) is a filler point (bit 15 of the digital word).
    bool AllFiller(const CTvexDoc& doc, int first, int end) const;

    size_t MemoryBytes() const;
    int Points() const { return m_Points; }

private:
    struct Level {
        std::vector<uint16_t> min[9], max[9];
        std::vector<uint8_t> filler;
    };
    void Rebuild(CTvexDoc& doc, int fromPoint);
    // Splits [first, end) into the points before the first and after the last whole leaf
    // block, given to points(a, b), and the largest aligned blocks in between, given to
    // block(level, index). Either returning false ends the walk, and the walk returns false.
    template <class OnPoints, class OnBlock>
    bool WalkBlocks(int first, int end, OnPoints&& points, OnBlock&& block) const;

    std::vector<Level> m_Levels;
    bool m_Has[9] = {};
    bool m_HasDigital = false;
    int m_Points = 0;
    int m_ValidPoints = 0;
    int m_Words = 0;
};
