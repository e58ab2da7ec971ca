/*
 * Received bytes are kept in a byte ring of kTextRing entries and line starts in a ring of
 * kLineSlots indexes. Line k runs from m_LineStarts[Slot(k)] up to the start of line k + 1, and
 * the slot after the last line holds the write position, so at most kLineSlots - 1 lines are kept.
 * Append writes each byte at the write position, opens lines by the port's rules, drops the oldest
 * lines when either ring is full, and tells the optional display what to scroll and repaint; the
 * readers only compute from the starts.
 */
#include "views/TerminalText.h"

// Zeroing every start makes the single line empty with the write position at 0; old bytes stay in
// the ring but belong to no line.
void CTerminalText::Clear()
{
    for (int& start : m_LineStarts)
        start = 0;
    m_FirstLine = 0;
    m_LineCount = 1;
    m_LastWasCr = false;
    m_BreakPending = false;
    m_LastDataTick = 0;
    m_LongestLine = 8;
}

int CTerminalText::LineLength(int k) const
{
    if (k < 0 || k >= m_LineCount)
        return 0;
    // A negative difference means the line wraps around the ring end, e.g. start 8190 and next
    // start 4 give -8186 + 8192 = 6 bytes.
    const int length = m_LineStarts[Slot(k + 1)] - m_LineStarts[Slot(k)];
    return length < 0 ? length + kTextRing : length;
}

std::string CTerminalText::LineBytes(int k) const
{
    std::string bytes;
    const int length = LineLength(k);
    bytes.reserve(static_cast<size_t>(length));
    // Outside the kept lines the length is 0, so the position 0 is never read.
    int pos = k >= 0 && k < m_LineCount ? m_LineStarts[Slot(k)] : 0;
    for (int i = 0; i < length; ++i) {
        bytes.push_back(static_cast<char>(m_TextRing[pos]));
        pos = (pos + 1) % kTextRing;
    }
    return bytes;
}

void CTerminalText::LineText(int k, bool hex, std::string& text) const
{
    static const char kDigits[] = "0123456789ABCDEF";
    text.clear();
    const std::string bytes = LineBytes(k);
    for (char ch : bytes) {
        const auto c = static_cast<uint8_t>(ch);
        if (hex) {
            // Three characters per byte, e.g. 0x0A gives "0A ".
            text.push_back(kDigits[c >> 4]);
            text.push_back(kDigits[c & 15]);
            text.push_back(' ');
        } else {
            text.push_back(c < 32 ? ' ' : ch);
        }
    }
}

void CTerminalText::Append(const uint8_t* data, int n, unsigned long now, bool boardPort, ITerminalDisplay* display)
{
    // A pause longer than kPauseMs ends the current board line, but only a non-empty one, so
    // pauses never make empty lines.
    if (boardPort && now - m_LastDataTick > kPauseMs && LineLength(m_LineCount - 1) > 0)
        m_BreakPending = true;
    m_LastDataTick = now;
    // The last line before this piece is the first that can change, and the partial repaint starts
    // there.
    const int firstChanged = m_LineCount - 1;
    bool repaintAll = false;
    for (int i = 0; i < n; ++i) {
        const uint8_t c = data[i];
        bool newLine = m_BreakPending;
        // After CR any byte other than LF starts a new line, so CR LF stays on one line; a line
        // that already holds 80 bytes also ends.
        if (boardPort && ((m_LastWasCr && c != '\n') || LineLength(m_LineCount - 1) >= kMaxBoardLine))
            newLine = true;
        if (newLine) {
            // The old write-position slot becomes the new line's start and the next slot receives
            // the same position, so the new last line begins empty.
            m_LineStarts[(m_FirstLine + m_LineCount + 1) % kLineSlots] = WritePos();
            ++m_LineCount;
            // A count of kLineSlots would leave no slot for the write position, so the oldest line
            // is dropped and every line index shifts, which needs a full repaint.
            if (m_LineCount == kLineSlots) {
                m_FirstLine = (m_FirstLine + 1) % kLineSlots;
                m_LineCount = kLineSlots - 1;
                repaintAll = true;
            }
            m_BreakPending = false;
            if (display) {
                display->UpdateScrollSizes();
                display->MakeLineVisible(m_LineCount);
                if (repaintAll)
                    display->InvalidateAll();
            }
        }
        int pos = WritePos();
        m_TextRing[pos] = c;
        pos = (pos + 1) % kTextRing;
        SetWritePos(pos);
        // The ring never holds all 8192 bytes: when the write position reaches the oldest
        // line, that line gives way (or, when it is the only one, its first byte).
        while (WritePos() == m_LineStarts[m_FirstLine]) {
            if (m_LineCount == 1) {
                m_LineStarts[m_FirstLine] = (m_LineStarts[m_FirstLine] + 1) % kTextRing;
            } else {
                m_FirstLine = (m_FirstLine + 1) % kLineSlots;
                --m_LineCount;
            }
            repaintAll = true;
            if (display) {
                display->UpdateScrollSizes();
                display->MakeLineVisible(m_LineCount);
                display->InvalidateAll();
            }
        }
        // The longest length only grows until Clear and sets the horizontal scroll width.
        const int last = LineLength(m_LineCount - 1);
        if (last > m_LongestLine) {
            m_LongestLine = last;
            if (display)
                display->UpdateScrollSizes();
        }
        // Board: CR is remembered for the next byte and LF makes the next byte open a line.
        // Receiver: 0xFF followed by 0x00 does, e.g. FF 00 41 puts 41 on a new line.
        if (boardPort) {
            m_LastWasCr = c == '\r';
            m_BreakPending = c == '\n';
        } else {
            m_BreakPending = m_LastWasCr && c == 0;
            m_LastWasCr = c == 0xFF;
        }
    }
    // Without dropped lines only the lines from firstChanged on are repainted, or from 0 when
    // firstChanged is no longer a kept line.
    if (display && !repaintAll)
        display->InvalidateLines(firstChanged < m_LineCount ? firstChanged : 0, m_LineCount - 1);
    else if (display)
        display->InvalidateLines(0, m_LineCount - 1);
}
