// BMP and GIF87a writers with the colour reductions they need.

#include "views/ImageWriter.h"

#include "record/SafeFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>


// The 16 colours as 0xRRGGBB. BuildDibBlock copies them into the 4-bit colour table as blue,
// green, red bytes, and NearestVgaColour scans them in this order.
const uint32_t kVgaPalette[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

namespace {
// Size of the BMP information header. It is also written as the header's first field, and the
// colour table and pixel rows are found by adding it to the block's start.
constexpr int kHeaderSize = 40;
// Rows and files stay well inside the 32-bit sizes that the BMP header holds.
constexpr uint64_t kMaxImageBytes = uint64_t(1) << 30;

// Stores the low 16 bits of v little-endian and drops any higher bits.
void Put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Stores v little-endian, lowest byte first.
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Reads a little-endian 32-bit value, the reverse of Put32.
uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t Get16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Bytes per pixel row, rounded up to a multiple of 4 as BMP rows require. For example, width 5 at
// 4 bits gives (20 + 31) / 32 * 4 = 4 bytes, and at 24 bits gives (120 + 31) / 32 * 4 = 16 bytes:
// 15 bytes used and 1 byte of padding.
size_t Stride(int width, int bits)
{
    return ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
}

// The header is zeroed first. That leaves compression 0 (uncompressed rows), the colour counts at
// offsets 32 and 36 at zero, and the pixels-per-metre fields at 24 and 28 at zero; WriteImageFile
// fills those in later. A positive height marks the rows as stored bottom row first.
void PutHeader(uint8_t* p, int width, int height, int bits, uint32_t imageSize)
{
    std::memset(p, 0, kHeaderSize);
    Put32(p, kHeaderSize);
    Put32(p + 4, static_cast<uint32_t>(width));
    Put32(p + 8, static_cast<uint32_t>(height));
    Put16(p + 12, 1);
    Put16(p + 14, static_cast<uint32_t>(bits));
    Put32(p + 20, imageSize);
}

// Collects LZW codes least significant bit first.
class CBitWriter {
public:
    explicit CBitWriter(std::vector<uint8_t>& out) : m_Out(out) {}
    void Write(int code, int bits)
    {
        // The new code goes above the bits still pending. Codes have at most 12 bits and fewer
        // than 8 bits stay pending after each call, so the 64-bit accumulator cannot overflow.
        m_Acc |= static_cast<uint64_t>(code) << m_Bits;
        m_Bits += bits;
        while (m_Bits >= 8) {
            m_Out.push_back(static_cast<uint8_t>(m_Acc));
            m_Acc >>= 8;
            m_Bits -= 8;
        }
    }
    // Pads the last partial byte with zero bits and resets, so a later Write starts on a byte
    // boundary.
    void Flush()
    {
        if (m_Bits > 0)
            m_Out.push_back(static_cast<uint8_t>(m_Acc));
        m_Acc = 0;
        m_Bits = 0;
    }

private:
    std::vector<uint8_t>& m_Out;
    uint64_t m_Acc = 0;
    int m_Bits = 0;
};

// The LZW code stream of the block's pixels, top row first, as sub-blocks of at most 255
// bytes. The dictionary is a tree of child and sibling links in fixed arrays.
std::vector<uint8_t> EncodeGifImageData(const CDibBlock& block, int bits)
{
    // The block must hold a full colour table of 1 << bits entries, because the rows are located
    // past it. The 4-bit block from BuildDibBlock has 16 entries and the block from
    // ReduceTo256Colours has 256.
    const int width = static_cast<int>(Get32(block.data() + 4));
    const int height = static_cast<int>(Get32(block.data() + 8));
    const size_t stride = Stride(width, bits);
    const uint8_t* rows = block.data() + kHeaderSize + 4 * (size_t(1) << bits);

    // For 4 bits, the clear code is 16, the end code 17 and the first free code 18; codes start 5
    // bits wide and widen once code 32 is assigned.
    const int clear = 1 << bits;
    const int end = clear + 1;
    int next = clear + 2;
    int size = bits + 1;
    int limit = 1 << (bits + 1);
    static_assert(sizeof(int16_t) == 2);
    // The dictionary is held in three arrays. child[p] is the first code that extends code p,
    // sibling links further codes with the same prefix, and suffix is each code's last pixel.
    // Codes below clear are the single pixels.
    std::unique_ptr<int16_t[]> child(new int16_t[4096]);
    std::unique_ptr<int16_t[]> sibling(new int16_t[4096]);
    std::unique_ptr<uint8_t[]> suffix(new uint8_t[4096]);
    std::fill_n(child.get(), 4096, int16_t(-1));
    std::fill_n(sibling.get(), 4096, int16_t(-1));
    for (int c = 0; c < clear; ++c)
        suffix[c] = static_cast<uint8_t>(c);

    std::vector<uint8_t> codes;
    CBitWriter out(codes);
    int prefix = -1;
    // DIB rows are stored bottom row first, so y counts down to give GIF its top row first.
    for (int y = height - 1; y >= 0; --y) {
        const uint8_t* row = rows + static_cast<size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            // In a 4-bit row the high nibble is the left (even) pixel, as BuildDibBlock packs it.
            const int k = bits == 8 ? row[x] : (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
            if (prefix < 0) {
                prefix = k;
                continue;  // the first pixel: nothing to write yet
            }
            // Searches the children of the current string for one ending in pixel k.
            int c = child[prefix];
            while (c >= 0 && suffix[c] != k)
                c = sibling[c];
            // The string plus k is already a code, so the match grows without output.
            if (c >= 0) {
                prefix = c;
            } else {
                if (child[prefix] < 0) {
                    // The new code is appended at the end of the prefix's sibling chain. The
                    // emitted prefix still uses the current width, and the match restarts at pixel
                    // k.
                    child[prefix] = static_cast<int16_t>(next);
                } else {
                    int last = child[prefix];
                    while (sibling[last] >= 0)
                        last = sibling[last];
                    sibling[last] = static_cast<int16_t>(next);
                }
                suffix[next] = static_cast<uint8_t>(k);
                out.Write(prefix, size);
                prefix = k;
                ++next;
                // The width grows once code limit itself has been assigned (next becomes limit +
                // 1), because that code needs one more bit. With 8 bits, codes are 9 bits wide
                // until code 512 is added.
                if (next > limit) {
                    ++size;
                    limit *= 2;
                }
            }
            // Once the 12-bit table is full, a clear code resets it. The pending prefix is always
            // a single pixel here, because next only reaches 4096 in the branch that has just set
            // prefix = k, so it stays valid after the reset.
            if (next == 4096) {
                out.Write(clear, 12);
                std::fill_n(child.get(), 4096, int16_t(-1));
                std::fill_n(sibling.get(), 4096, int16_t(-1));
                size = bits + 1;
                limit = 1 << (bits + 1);
                next = clear + 2;
            }
        }
    }
    if (prefix >= 0) {
        out.Write(prefix, size);
        // Applies the widening rule of the line above to one more table entry, which sets the
        // width for the end code.
        if (next + 1 > limit && size < 12)
            ++size;
    }
    out.Write(end, size);
    out.Flush();

    std::vector<uint8_t> data;
    data.reserve(codes.size() + codes.size() / 255 + 2);
    // Splits the stream into sub-blocks, each led by its length byte; 600 bytes become blocks of
    // 255, 255 and 90. The zero terminator and the trailer are added by WriteImageFile.
    for (size_t pos = 0; pos < codes.size(); pos += 255) {
        const size_t n = std::min<size_t>(255, codes.size() - pos);
        data.push_back(static_cast<uint8_t>(n));
        data.insert(data.end(), codes.begin() + static_cast<long>(pos), codes.begin() + static_cast<long>(pos + n));
    }
    return data;
}

// An inclusive range on each histogram axis (red 0..31, green 0..63, blue 0..31). volume is the
// weighted squared diagonal and colourCount the number of occupied cells, both set by Shrink.
struct ColourBox {
    int32_t rMin, rMax, gMin, gMax, bMin, bMax;
    int32_t volume, colourCount;
};

// Same cell layout as HistogramIndex: red major, then green, then blue.
inline uint16_t Cell(const uint16_t* h, int r, int g, int b)
{
    return h[(r * 64 + g) * 32 + b];
}

// Whether the red plane r holds any counted cell inside the box's green and blue ranges.
// AnyInGreen and AnyInBlue do the same for the other axes.
bool AnyInRed(const uint16_t* h, const ColourBox& x, int r)
{
    for (int g = x.gMin; g <= x.gMax; ++g)
        for (int b = x.bMin; b <= x.bMax; ++b)
            if (Cell(h, r, g, b))
                return true;
    return false;
}

bool AnyInGreen(const uint16_t* h, const ColourBox& x, int g)
{
    for (int r = x.rMin; r <= x.rMax; ++r)
        for (int b = x.bMin; b <= x.bMax; ++b)
            if (Cell(h, r, g, b))
                return true;
    return false;
}

bool AnyInBlue(const uint16_t* h, const ColourBox& x, int b)
{
    for (int r = x.rMin; r <= x.rMax; ++r)
        for (int g = x.gMin; g <= x.gMax; ++g)
            if (Cell(h, r, g, b))
                return true;
    return false;
}

// Tightens each axis to its outermost occupied planes and skips an axis that is already a single
// value. If the box holds no counted cell, its ranges stay unchanged and colourCount becomes 0.
void Shrink(const uint16_t* h, ColourBox& x)
{
    if (x.rMax > x.rMin) {
        for (int r = x.rMin; r <= x.rMax; ++r)
            if (AnyInRed(h, x, r)) {
                x.rMin = r;
                break;
            }
        for (int r = x.rMax; r >= x.rMin; --r)
            if (AnyInRed(h, x, r)) {
                x.rMax = r;
                break;
            }
    }
    if (x.gMax > x.gMin) {
        for (int g = x.gMin; g <= x.gMax; ++g)
            if (AnyInGreen(h, x, g)) {
                x.gMin = g;
                break;
            }
        for (int g = x.gMax; g >= x.gMin; --g)
            if (AnyInGreen(h, x, g)) {
                x.gMax = g;
                break;
            }
    }
    if (x.bMax > x.bMin) {
        for (int b = x.bMin; b <= x.bMax; ++b)
            if (AnyInBlue(h, x, b)) {
                x.bMin = b;
                break;
            }
        for (int b = x.bMax; b >= x.bMin; --b)
            if (AnyInBlue(h, x, b)) {
                x.bMax = b;
                break;
            }
    }
    // The weights 16, 12 and 8 are the cell widths in 0..255 levels (8, 4 and 8) times the
    // distance weights 2, 3 and 1 that FillNearestColours uses. For example, one red step counts 8
    // levels × 2 = 16.
    const int dr = (x.rMax - x.rMin) * 16, dg = (x.gMax - x.gMin) * 12, db = (x.bMax - x.bMin) * 8;
    x.volume = dr * dr + dg * dg + db * db;
    int count = 0;
    for (int r = x.rMin; r <= x.rMax; ++r)
        for (int g = x.gMin; g <= x.gMax; ++g)
            for (int b = x.bMin; b <= x.bMax; ++b)
                count += Cell(h, r, g, b) != 0;
    x.colourCount = count;
}

// Weighted distance bounds of one colour component to the range lo..hi.
void AxisBounds(int x, int lo, int hi, int mid, int weight, long long& least, long long& greatest)
{
    // least is the squared weighted distance from x to the nearest value in lo..hi (0 when
    // inside), and greatest the distance to the farthest one. Both are added to the running sums.
    // For example, x = 10 in 4..28 with mid 16 and weight 2 adds 0 to least and (−18 × 2)² = 1296
    // to greatest.
    long long a, b;
    if (x < lo) {
        a = x - lo;
        b = x - hi;
    } else if (x > hi) {
        a = x - hi;
        b = x - lo;
    } else {
        a = 0;
        b = x <= mid ? x - hi : x - lo;
    }
    least += (a * weight) * (a * weight);
    greatest += (b * weight) * (b * weight);
}
} // namespace

QImage NewWhitePicture(int w, int h, int dpi, long long maxPixels)
{
    // Beyond 50 million dpi the dots per metre no longer fit an int.
    if (w <= 0 || h <= 0 || dpi <= 0 || dpi > 50000000 || static_cast<long long>(w) * h > maxPixels)
        return QImage();
    QImage image(w, h, QImage::Format_RGB32);
    // QImage is null when its pixel memory could not be allocated.
    if (image.isNull())
        return image;
    image.fill(Qt::white);
    // One inch is 0.0254 m, so 300 dpi gives 3000000 / 254 = 11811 dots per metre.
    const int dpm = static_cast<int>(dpi * 10000LL / 254);
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    return image;
}

int NearestVgaColour(uint32_t rgb)
{
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    int best = 0;
    // -1 marks that no distance has been taken yet. The largest distance, 3 × 255², fits easily.
    long long bestDistance = -1;
    for (int i = 0; i < 16; ++i) {
        const int dr = r - int((kVgaPalette[i] >> 16) & 0xFF);
        const int dg = g - int((kVgaPalette[i] >> 8) & 0xFF);
        const int db = b - int(kVgaPalette[i] & 0xFF);
        const long long d = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

bool BuildDibBlock(const QImage& source, int bits, CDibBlock& block)
{
    const int width = source.width(), height = source.height();
    if (width <= 0 || height <= 0 || (bits != 4 && bits != 8))
        return false;
    // For 8 bits the block is 24-bit with no colour table; ReduceTo256Colours later reduces it.
    const int pixelBits = bits >= 8 ? 24 : bits;
    const size_t stride = Stride(width, pixelBits);
    // The size is computed in 64 bits before the limit check, so the later casts to 32 bits hold.
    const uint64_t imageSize = static_cast<uint64_t>(stride) * static_cast<uint64_t>(height);
    if (imageSize > kMaxImageBytes)
        return false;
    // Other formats are converted to 32-bit pixels. With ARGB32 the alpha is ignored: pixels are
    // masked to 0xFFFFFF or read with qRed, qGreen and qBlue.
    const QImage image = source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32
                             ? source
                             : source.convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
        return false;
    const size_t table = pixelBits < 8 ? 4 * (size_t(1) << bits) : 0;
    try {
        // The block starts zeroed. The 4-bit loop only ORs nibbles in, and padding bytes must stay
        // zero.
        block.assign(kHeaderSize + table + imageSize, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    PutHeader(block.data(), width, height, pixelBits, static_cast<uint32_t>(imageSize));
    uint8_t* rows = block.data() + kHeaderSize + table;
    if (pixelBits == 4) {
        // Colour table entries are blue, green, red and a reserved zero byte.
        for (int i = 0; i < 16; ++i) {
            uint8_t* e = block.data() + kHeaderSize + 4 * i;
            e[0] = kVgaPalette[i] & 0xFF;
            e[1] = (kVgaPalette[i] >> 8) & 0xFF;
            e[2] = (kVgaPalette[i] >> 16) & 0xFF;
        }
        // Caches the last lookup for runs of one colour. 0xFFFFFFFF can never equal a masked
        // colour, so the first pixel is always looked up.
        uint32_t lastRgb = 0xFFFFFFFF;
        int lastIndex = 0;
        for (int y = 0; y < height; ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            // Picture row y goes to DIB row height − 1 − y, because DIB rows are stored bottom row
            // first.
            uint8_t* row = rows + static_cast<size_t>(height - 1 - y) * stride;
            for (int x = 0; x < width; ++x) {
                const uint32_t rgb = line[x] & 0xFFFFFF;
                if (rgb != lastRgb) {
                    lastRgb = rgb;
                    lastIndex = NearestVgaColour(rgb);
                }
                // An even x fills the high nibble and the odd x after it the low one.
                row[x >> 1] |= static_cast<uint8_t>((x & 1) ? lastIndex : lastIndex << 4);
            }
        }
    } else {
        for (int y = 0; y < height; ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            uint8_t* row = rows + static_cast<size_t>(height - 1 - y) * stride;
            for (int x = 0; x < width; ++x) {
                // 24-bit DIB pixels are stored blue, green, red.
                row[3 * x] = static_cast<uint8_t>(qBlue(line[x]));
                row[3 * x + 1] = static_cast<uint8_t>(qGreen(line[x]));
                row[3 * x + 2] = static_cast<uint8_t>(qRed(line[x]));
            }
        }
    }
    return true;
}

int QuantiseHistogram(uint16_t* histogram, int wanted, uint8_t* palette)
{
    if (wanted < 1)
        return 0;
    // The vector is sized to wanted and never grows, so the references taken below stay valid.
    std::vector<ColourBox> boxes(static_cast<size_t>(wanted));
    boxes[0] = {0, 31, 0, 63, 0, 31, 0, 0};
    Shrink(histogram, boxes[0]);
    int count = 1;
    while (count < wanted) {
        int pick = -1;
        // Until half the colours exist, the box with the most occupied cells is split. After that
        // the box with the largest volume is split. With wanted 256 that means box counts 1 to 128
        // by cells and 129 to 255 by volume. Boxes of volume 0 (one cell) are never picked.
        if (count * 2 <= wanted) {
            int best = 0;
            for (int i = 0; i < count; ++i)
                if (boxes[i].volume > 0 && boxes[i].colourCount > best) {
                    best = boxes[i].colourCount;
                    pick = i;
                }
        } else {
            int best = 0;
            for (int i = 0; i < count; ++i)
                if (boxes[i].volume > best) {
                    best = boxes[i].volume;
                    pick = i;
                }
        }
        // No box can be split any more, so fewer colours than wanted are returned.
        if (pick < 0)
            break;
        ColourBox& box = boxes[pick];
        ColourBox& added = boxes[count];
        added = box;
        // Picks the longest weighted axis. Green wins unless red or blue is strictly longer, and
        // red beats blue on a tie.
        const int lr = (box.rMax - box.rMin) * 16, lg = (box.gMax - box.gMin) * 12, lb = (box.bMax - box.bMin) * 8;
        int axis = 1, longest = lg;
        if (lr > longest) {
            axis = 0;
            longest = lr;
        }
        if (lb > longest)
            axis = 2;
        if (axis == 0) {
            // The box keeps the lower half and the copy takes the upper half; red 3..10 gives 3..6
            // and 7..10. The picked box has a nonzero volume, so its longest axis has at least two
            // values and both halves are non-empty ranges.
            const int m = (box.rMin + box.rMax) / 2;
            box.rMax = m;
            added.rMin = m + 1;
        } else if (axis == 1) {
            const int m = (box.gMin + box.gMax) / 2;
            box.gMax = m;
            added.gMin = m + 1;
        } else {
            const int m = (box.bMin + box.bMax) / 2;
            box.bMax = m;
            added.bMin = m + 1;
        }
        Shrink(histogram, box);
        Shrink(histogram, added);
        ++count;
    }
    for (int i = 0; i < count; ++i) {
        const ColourBox& box = boxes[i];
        long long total = 0, rs = 0, gs = 0, bs = 0;
        for (int r = box.rMin; r <= box.rMax; ++r)
            for (int g = box.gMin; g <= box.gMax; ++g)
                for (int b = box.bMin; b <= box.bMax; ++b) {
                    const long long c = Cell(histogram, r, g, b);
                    if (!c)
                        continue;
                    total += c;
                    // Each cell counts at its centre level: red cell 31 is level 31 × 8 + 4 = 252.
                    // The weighted mean is rounded by adding total / 2. Counts saturate at 65535,
                    // which caps the weight of a very common colour.
                    rs += (r * 8 + 4) * c;
                    gs += (g * 4 + 2) * c;
                    bs += (b * 8 + 4) * c;
                }
        // An empty histogram (no pixels at all) has no mean; its one colour is black.
        palette[3 * i] = static_cast<uint8_t>(total ? (bs + total / 2) / total : 0);
        palette[3 * i + 1] = static_cast<uint8_t>(total ? (gs + total / 2) / total : 0);
        palette[3 * i + 2] = static_cast<uint8_t>(total ? (rs + total / 2) / total : 0);
    }
    return count;
}

void FillNearestColours(uint16_t* histogram, const uint8_t* palette, int colours, int r, int g, int bl)
{
    if (colours <= 0)
        return;
    // The limits of the cell centres in the 4 × 8 × 4 block. For r = 13 the block is red cells
    // 12..15, so minR = 3 × 32 + 4 = 100, maxR = 124 and midR = 112. Green cells span 4 levels, so
    // their centres start at +2 and the last is at +28.
    const int minR = (r / 4) * 32 + 4, minG = (g / 8) * 32 + 2, minB = (bl / 4) * 32 + 4;
    const int maxR = minR + 24, maxG = minG + 28, maxB = minB + 24;
    const int midR = (minR + maxR) / 2, midG = (minG + maxG) / 2, midB = (minB + maxB) / 2;

    std::vector<long long> least(static_cast<size_t>(colours)), greatest(static_cast<size_t>(colours));
    long long bound = -1;
    // bound is the smallest worst-case distance of any colour to the block. A colour whose best
    // case exceeds bound is farther from every cell than that colour, so it is dropped. Because
    // the drop is strict, the result matches a full search, ties included. The colour that sets
    // bound always passes.
    for (int i = 0; i < colours; ++i) {
        const int pb = palette[3 * i], pg = palette[3 * i + 1], pr = palette[3 * i + 2];
        long long lo = 0, hi = 0;
        AxisBounds(pr, minR, maxR, midR, 2, lo, hi);
        AxisBounds(pg, minG, maxG, midG, 3, lo, hi);
        AxisBounds(pb, minB, maxB, midB, 1, lo, hi);
        least[static_cast<size_t>(i)] = lo;
        greatest[static_cast<size_t>(i)] = hi;
        if (bound < 0 || hi < bound)
            bound = hi;
    }
    std::vector<int> candidates;
    for (int i = 0; i < colours; ++i)
        if (least[static_cast<size_t>(i)] <= bound)
            candidates.push_back(i);

    const int r0 = (r / 4) * 4, g0 = (g / 8) * 8, b0 = (bl / 4) * 4;
    for (int rc = r0; rc < r0 + 4; ++rc)
        for (int gc = g0; gc < g0 + 8; ++gc)
            for (int bc = b0; bc < b0 + 4; ++bc) {
                const int cr = rc * 8 + 4, cg = gc * 4 + 2, cb = bc * 8 + 4;
                // The starting value is above the largest possible distance, (2·255)² + (3·255)² +
                // 255² = 910350.
                long long best = 2147483647;
                int bestIndex = candidates.empty() ? 0 : candidates[0];
                for (int i : candidates) {
                    const long long dr = 2 * (cr - palette[3 * i + 2]);
                    const long long dg = 3 * (cg - palette[3 * i + 1]);
                    const long long db = cb - palette[3 * i];
                    const long long d = dr * dr + dg * dg + db * db;
                    // Strict < keeps the lowest palette index among equal distances.
                    if (d < best) {
                        best = d;
                        bestIndex = i;
                    }
                }
                // Stores 1 + index so that 0 still means "not looked up". With at most 256 colours
                // the value fits.
                histogram[(rc * 64 + gc) * 32 + bc] = static_cast<uint16_t>(1 + bestIndex);
            }
}

CDibBlock ReduceTo256Colours(const CDibBlock& block24)
{
    // Only a 24-bit block with no colour table is accepted, such as BuildDibBlock makes for 8
    // bits.
    if (block24.size() < kHeaderSize || Get16(block24.data() + 14) != 24)
        return CDibBlock();
    const int width = static_cast<int>(Get32(block24.data() + 4));
    const int height = static_cast<int>(Get32(block24.data() + 8));
    const size_t stride24 = Stride(width, 24);
    if (width <= 0 || height <= 0 || block24.size() < kHeaderSize + stride24 * static_cast<size_t>(height))
        return CDibBlock();
    const uint8_t* rows24 = block24.data() + kHeaderSize;

    std::vector<uint16_t> histogram(kHistogramCells, 0);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = rows24 + static_cast<size_t>(y) * stride24;
        for (int x = 0; x < width; ++x) {
            // Counters stop at 65535 instead of wrapping back to zero.
            uint16_t& c = histogram[static_cast<size_t>(HistogramIndex(row[3 * x + 2], row[3 * x + 1], row[3 * x]))];
            if (c < 65535)
                ++c;
        }
    }
    // Row width rounded up to a multiple of 4, equal to Stride(width, 8); width 5 gives 8 bytes.
    const int pad = (4 - width % 4) % 4;
    const size_t stride8 = static_cast<size_t>(width) + pad;
    // The table always has 256 entries. Unused ones stay zero, because the BMP offset and the GIF
    // colour table in WriteImageFile both count 1 << bits entries.
    CDibBlock out(kHeaderSize + 4 * 256 + stride8 * static_cast<size_t>(height), 0);
    uint8_t palette[3 * 256];
    const int colours = QuantiseHistogram(histogram.data(), 256, palette);
    PutHeader(out.data(), width, height, 8, static_cast<uint32_t>(stride8 * static_cast<size_t>(height)));
    // The colours-used field is set to the full 256-entry table and the important-colours field to
    // the real count.
    Put32(out.data() + 32, 256);
    Put32(out.data() + 36, static_cast<uint32_t>(colours));
    for (int i = 0; i < colours; ++i) {
        uint8_t* e = out.data() + kHeaderSize + 4 * i;
        e[0] = palette[3 * i];
        e[1] = palette[3 * i + 1];
        e[2] = palette[3 * i + 2];
    }

    // The histogram is reused as the inverse colour map, and zero marks a cell not yet looked up.
    std::fill(histogram.begin(), histogram.end(), 0);
    uint8_t* rows8 = out.data() + kHeaderSize + 4 * 256;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = rows24 + static_cast<size_t>(y) * stride24;
        // Input and output rows are both stored bottom row first, so row y maps to row y.
        uint8_t* dst = rows8 + static_cast<size_t>(y) * stride8;
        for (int x = 0; x < width; ++x) {
            const int r = row[3 * x + 2], g = row[3 * x + 1], b = row[3 * x];
            const size_t cell = static_cast<size_t>(HistogramIndex(r, g, b));
            // The first miss in a cell fills the map for its whole 4 × 8 × 4 neighbourhood of
            // cells, so later misses nearby cost nothing.
            if (histogram[cell] == 0)
                FillNearestColours(histogram.data(), palette, colours, r >> 3, g >> 2, b >> 3);
            dst[x] = static_cast<uint8_t>(histogram[cell] - 1);
        }
    }
    return out;
}

bool IsGifPath(const std::string& path)
{
    if (path.size() <= 4)
        return false;
    std::string ext = path.substr(path.size() - 4);
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".gif";
}

bool WriteImageFile(const QImage& image, int resolution, int bits, const std::string& path, std::string* fileError,
                    std::string* createError)
{
    // Both messages are cleared first, so every early false return leaves them empty.
    if (fileError)
        fileError->clear();
    if (createError)
        createError->clear();
    const int width = image.width(), height = image.height();
    const bool gif = IsGifPath(path);
    if (width <= 0 || height <= 0 || (bits != 4 && bits != 8))
        return false;
    // The GIF screen descriptor holds 16-bit sizes.
    if (gif && (width > 65535 || height > 65535)) {
        if (fileError)
            *fileError = "GIF pictures are at most 65535 pixels wide and high.";
        return false;
    }
    CDibBlock block;
    if (!BuildDibBlock(image, bits, block))
        return false;
    // For 8 bits, the 24-bit block from BuildDibBlock is replaced by its 256-colour reduction
    // before either format is written.
    if (bits == 8) {
        block = ReduceTo256Colours(block);
        if (block.empty())
            return false;
    }
    std::vector<uint8_t> gifData;
    if (gif) {
        try {
            gifData = EncodeGifImageData(block, bits);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    // The resolution is converted as in NewWhitePicture and written into the DIB header. Only the
    // BMP output carries this header.
    const uint32_t ppm = static_cast<uint32_t>(static_cast<long long>(resolution) * 10000 / 254);
    Put32(block.data() + 24, ppm);
    Put32(block.data() + 28, ppm);

    std::vector<uint8_t> head;
    if (!gif) {
        // The 14-byte BMP file header holds 'BM', the file size at offset 2, zero reserved bytes
        // and the pixel offset at 10. The offset is 14 + 40 + 64 = 118 for 4 bits and 14 + 40 +
        // 1024 = 1078 for 8 bits.
        head.resize(14, 0);
        head[0] = 'B';
        head[1] = 'M';
        Put32(head.data() + 2, static_cast<uint32_t>(block.size() + 14));
        Put32(head.data() + 10, static_cast<uint32_t>(kHeaderSize + 4 * (1u << bits) + 14));
    } else {
        const char* signature = "GIF87a";
        head.assign(signature, signature + 6);
        uint8_t screen[7];
        Put16(screen, static_cast<uint32_t>(width));
        Put16(screen + 2, static_cast<uint32_t>(height));
        // The packed byte holds the global colour table flag, a colour resolution of 7, no sort
        // flag and a table size field of bits − 1 (2^bits entries): 0xF3 for 4 bits and 0xF7 for 8
        // bits. Background index and aspect ratio are 0.
        screen[4] = static_cast<uint8_t>((bits - 1) | 0xF0);
        screen[5] = 0;
        screen[6] = 0;
        head.insert(head.end(), screen, screen + 7);
        // The GIF colour table is red, green, blue, read from the blue, green, red DIB entries.
        for (int i = 0; i < (1 << bits); ++i) {
            const uint8_t* e = block.data() + kHeaderSize + 4 * i;
            head.push_back(e[2]);
            head.push_back(e[1]);
            head.push_back(e[0]);
        }
        // The image descriptor holds the 0x2C separator, position 0,0, the picture's size and a
        // packed byte of 0 (no local table, not interlaced).
        uint8_t descriptor[10] = {0x2C, 0, 0, 0, 0};
        Put16(descriptor + 5, static_cast<uint32_t>(width));
        Put16(descriptor + 7, static_cast<uint32_t>(height));
        descriptor[9] = 0;
        head.insert(head.end(), descriptor, descriptor + 10);
        // The LZW minimum code size is bits, matching clear = 1 << bits in EncodeGifImageData.
        head.push_back(static_cast<uint8_t>(bits));
    }
    if (gif) {
        // The zero-length sub-block ends the image data and 0x3B is the GIF trailer.
        gifData.push_back(0x00);
        gifData.push_back(0x3B);
    }
    // A half-written picture is worse than none: it would look like a result. A failed write
    // leaves whatever the file held before.
    std::string reason;
    const SafeWriteResult result = WriteWholeFile(
        path,
        [&](std::FILE* file) -> std::string {
            // For BMP the whole block (information header, table and rows) follows the 14-byte
            // file header.
            const std::vector<uint8_t>& data = gif ? gifData : block;
            if (std::fwrite(head.data(), 1, head.size(), file) != head.size() ||
                std::fwrite(data.data(), 1, data.size(), file) != data.size())
                return std::strerror(errno ? errno : EIO);
            return {};
        },
        false, reason);
    if (result == SafeWriteResult::CannotCreate) {
        if (createError)
            *createError = reason;
        return false;  // the caller's "Error writing the image file"
    }
    if (result == SafeWriteResult::WriteFailed) {
        if (fileError)
            *fileError = "An error occurred while writing " + path + ".\n" + reason;
        return false;
    }
    return true;
}
