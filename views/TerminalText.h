#pragma once
// What the terminal keeps of the bytes a port sent: the newest lines, at most 511 of them and
// at most 8191 bytes together, in two fixed rings, so that memory stays bounded however long
// the terminal runs. Lines are broken as the ports' protocols end them: the board's text at
// CR, LF or 80 bytes (and after a pause), the receiver's packets after the bytes 0xFF 0x00.

#include <cstdint>
#include <string>

// What the text asks of the window that shows it while bytes come in.
class ITerminalDisplay {
public:
    virtual ~ITerminalDisplay() = default;
    virtual void UpdateScrollSizes() = 0;
    // Scrolls so that line n - 1 is the bottom line of the window.
    virtual void MakeLineVisible(int n) = 0;
    virtual void InvalidateLines(int first, int last) = 0;
    virtual void InvalidateAll() = 0;
};

class CTerminalText {
public:
    static constexpr int kTextRing = 8192;
    static constexpr int kLineSlots = 512;
    static constexpr int kMaxBoardLine = 80;
    static constexpr unsigned long kPauseMs = 1500;

    CTerminalText() { Clear(); }

    // Adds one received piece. now is the millisecond tick of its arrival; boardPort chooses the
    // board's line rules over the receiver's. display may be null.
    void Append(const uint8_t* data, int n, unsigned long now, bool boardPort, ITerminalDisplay* display);
    // Back to one empty line (the "C&lear screen" command).
    void Clear();

    int LineCount() const { return m_LineCount; }
    int LongestLine() const { return m_LongestLine; }
    int LineLength(int k) const;
    // The kept bytes of line k (line ends included); empty for k outside the kept lines.
    std::string LineBytes(int k) const;
    // Line k as shown: each byte itself (a blank for control bytes), or with hex as two
    // upper-case hexadecimal digits and a blank per byte.
    void LineText(int k, bool hex, std::string& text) const;

private:
    int Slot(int k) const { return (m_FirstLine + k) % kLineSlots; }
    int WritePos() const { return m_LineStarts[Slot(m_LineCount)]; }
    void SetWritePos(int pos) { m_LineStarts[Slot(m_LineCount)] = pos; }

    uint8_t m_TextRing[kTextRing] = {};
    int m_LineStarts[kLineSlots] = {};
    int m_FirstLine = 0;
    int m_LineCount = 1;
    int m_LongestLine = 8;
    bool m_LastWasCr = false;
    bool m_BreakPending = false;
    unsigned long m_LastDataTick = 0;
};
