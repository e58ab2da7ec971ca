/*
 * Checks CTerminalText, which splits incoming bytes into lines and renders each one as text or as
 * hex. Feed wraps Append with a time, a board flag and an optional display, and Shown gathers
 * LineText for every line. Board data breaks at CR, LF or CR LF, after 80 bytes, or after a pause
 * longer than 1500 ms. Receiver data breaks only after 0xFF followed by zero. Other cases cover
 * the 511-line cap, the 8191-byte text ring, the repaint requests sent to ITerminalDisplay, and
 * Clear.
 */
#include "views/TerminalText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {
// Keeps what the text asked of its window.
class CDisplayLog : public ITerminalDisplay {
public:
    // CDisplayLog only counts and records the requests, so tests can tell a partial repaint from a
    // full one.
    void UpdateScrollSizes() override { ++scrollUpdates; }
    void MakeLineVisible(int n) override { lastVisible = n; }
    void InvalidateLines(int first, int last) override { invalidated.push_back({first, last}); }
    void InvalidateAll() override { ++fullRepaints; }
    int scrollUpdates = 0;
    int lastVisible = -1;
    int fullRepaints = 0;
    std::vector<std::pair<int, int>> invalidated;
};

// now defaults to 1 and board to true, so most cases are board data arriving at one fixed time.
void Feed(CTerminalText& text, const std::string& bytes, unsigned long now = 1, bool board = true,
          ITerminalDisplay* display = nullptr)
{
    text.Append(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), now, board, display);
}

std::vector<std::string> Shown(const CTerminalText& text, bool hex = false)
{
    std::vector<std::string> lines;
    std::string line;
    for (int k = 0; k < text.LineCount(); ++k) {
        text.LineText(k, hex, line);
        lines.push_back(line);
    }
    return lines;
}
} // namespace

TEST(TerminalText, BoardLineBreaks)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"CR LF ends a line", "AB\r\nCD", {"AB  ", "CD"}},
        {"a lone CR ends a line too", "AB\rCD", {"AB ", "CD"}},
        {"LF alone", "AB\nCD", {"AB ", "CD"}},
        {"CR CR gives an empty-looking line", "A\r\rB", {"A ", " ", "B"}},
        {"81 bytes", std::string(80, 'x') + "y", {std::string(80, 'x'), "y"}},
        {"a trailing line end opens no line yet", "AB\r\n", {"AB  "}},
    };
    for (const Case& c : cases) {
        CTerminalText text;
        Feed(text, c.bytes);
        EXPECT_EQ(Shown(text), c.lines) << c.name;
    }
}

TEST(TerminalText, APauseOverOneAndAHalfSecondsStartsANewLineOnTheBoardPort)
{
    CTerminalText text;
    Feed(text, "AB", 10000);
    // 11500 - 10000 is 1500, which is not over the limit. The next feed at 13001 is 1501 ms later
    // and so starts a new line.
    Feed(text, "CD", 11500);  // exactly 1500 ms: same line
    EXPECT_EQ(Shown(text), (std::vector<std::string>{"ABCD"}));
    Feed(text, "EF", 13001);
    EXPECT_EQ(Shown(text), (std::vector<std::string>{"ABCD", "EF"}));
    // The receiver's packets are not broken by time.
    CTerminalText receiver;
    Feed(receiver, "AB", 10000, false);
    Feed(receiver, "CD", 20000, false);
    EXPECT_EQ(receiver.LineCount(), 1);
}

TEST(TerminalText, ReceiverLinesEndAfterFFThenZero)
{
    CTerminalText text;
    Feed(text, std::string("\x01\x02\xFF\x00\x03", 5), 1, false);
    ASSERT_EQ(text.LineCount(), 2);
    EXPECT_EQ(text.LineBytes(0), std::string("\x01\x02\xFF\x00", 4));
    EXPECT_EQ(text.LineBytes(1), "\x03");
    EXPECT_EQ(Shown(text, true), (std::vector<std::string>{"01 02 FF 00 ", "03 "}));
    // A zero without 0xFF before it, and CR LF, do not end a receiver line.
    CTerminalText other;
    Feed(other, std::string("\x00\r\n\xFE\x00", 5), 1, false);
    EXPECT_EQ(other.LineCount(), 1);
}

TEST(TerminalText, HexLinesAreThreeCharactersPerByte)
{
    CTerminalText text;
    Feed(text, "0123456789\r\n");
    std::string line;
    text.LineText(0, true, line);
    // Twelve bytes at three characters each, two hex digits and a blank, give 36.
    EXPECT_EQ(line.size(), 36u);  // ten digits, CR and LF
    EXPECT_EQ(line.substr(0, 6), "30 31 ");
    EXPECT_EQ(line.substr(30), "0D 0A ");
    EXPECT_EQ(text.LongestLine(), 12);
}

TEST(TerminalText, The512thLineDropsTheOldest)
{
    CTerminalText text;
    CDisplayLog display;
    char line[16];
    // 510 full lines plus "Z" make 511 lines without a full repaint. The later "\r\nY" would make
    // a 512th, so "000" is dropped, every line moves up one index and a full repaint is requested.
    for (int i = 0; i < 510; ++i) {
        std::snprintf(line, sizeof line, "%03d\r\n", i);
        Feed(text, line, 1, true, &display);
    }
    Feed(text, "Z", 1, true, &display);
    ASSERT_EQ(text.LineCount(), 511);
    EXPECT_EQ(display.fullRepaints, 0);
    EXPECT_EQ(text.LineBytes(0), "000\r\n");

    Feed(text, "\r\nY", 1, true, &display);
    EXPECT_EQ(text.LineCount(), 511);
    EXPECT_EQ(text.LineBytes(0), "001\r\n");
    EXPECT_EQ(text.LineBytes(509), "Z\r\n");
    EXPECT_EQ(text.LineBytes(510), "Y");
    EXPECT_GE(display.fullRepaints, 1);
    EXPECT_EQ(display.lastVisible, 511);
}

TEST(TerminalText, OrdinaryDataRepaintsOnlyFromThePreviousLastLine)
{
    CTerminalText text;
    CDisplayLog display;
    Feed(text, "one\r\ntwo", 1, true, &display);
    display.invalidated.clear();
    Feed(text, "\r\nthree\r\nfour", 2, true, &display);
    EXPECT_EQ(display.fullRepaints, 0);
    ASSERT_EQ(display.invalidated.size(), 1u);
    EXPECT_EQ(display.invalidated[0], (std::pair<int, int>{1, 3}));
    EXPECT_EQ(display.lastVisible, 4);
}

TEST(TerminalText, AFullTextRingKeepsTheNewestBytes)
{
    // One receiver line longer than the ring: its start moves on, the newest 8191 bytes stay.
    CTerminalText text;
    std::string bytes;
    for (int i = 0; i < 9000; ++i)
        bytes.push_back(static_cast<char>('a' + i % 26));
    Feed(text, bytes, 1, false);
    ASSERT_EQ(text.LineCount(), 1);
    // 9000 bytes pass through a ring that keeps 8191, so the first 809 are gone but the line is
    // still a single line.
    EXPECT_EQ(text.LineBytes(0), bytes.substr(9000 - 8191));

    // Many board lines: whole old lines go, the kept text never exceeds the ring.
    CTerminalText board;
    // 200 lines of 62 bytes each, 12400 bytes in all, force whole old lines out while the newest
    // line stays intact.
    for (int i = 0; i < 200; ++i)
        Feed(board, std::string(60, static_cast<char>('A' + i % 26)) + "\r\n");
    int kept = 0;
    for (int k = 0; k < board.LineCount(); ++k)
        kept += board.LineLength(k);
    EXPECT_LT(kept, 8192);
    // 199 % 26 is 17, so the last line is made of 'R'.
    EXPECT_EQ(board.LineBytes(board.LineCount() - 1), std::string(60, static_cast<char>('A' + 199 % 26)) + "\r\n");
}

TEST(TerminalText, ClearLeavesOneEmptyLine)
{
    CTerminalText text;
    Feed(text, std::string(100, 'q') + "\r\nmore");
    text.Clear();
    EXPECT_EQ(text.LineCount(), 1);
    EXPECT_EQ(text.LineLength(0), 0);
    EXPECT_EQ(text.LongestLine(), 8);
}
