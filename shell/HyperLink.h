#pragma once
// A text control that looks and behaves like a link in a web browser: blue, purple once
// visited, teal while it has the focus, an optional hover colour, a hand cursor, a tool tip with
// the address; a click or Space opens the address, and a failure is reported with the reason.

#include <QColor>
#include <QLabel>

#include <functional>

class IPrompt;

class CHyperLink : public QLabel {
public:
    enum : unsigned {
        HL_UNDERLINE = 0x01,
        HL_HOVER = 0x02,           // red while the mouse is over the link
        HL_AUTOSIZE = 0x04,        // size the control to its text
        HL_DOWNCLICK = 0x08,       // open on button down instead of button up
        HL_GETFOCUS = 0x10,        // take the focus when clicked
        HL_NOHANDCURSOR = 0x20,    // keep the standard cursor
        HL_NOACTIVECOLOR = 0x40,   // never use the active colour
    };
    // What the about box's link uses: underline, size to text, take the focus.
    static constexpr unsigned kAboutStyle = HL_UNDERLINE | HL_AUTOSIZE | HL_GETFOCUS;

    static const QColor kNormalColour;
    static const QColor kVisitedColour;
    static const QColor kActiveColour;
    static const QColor kHoverColour;

    // Opens an address and answers like the shell: above 32 for success, else an error code.
    using Opener = std::function<int(const QString& address)>;

    CHyperLink(IPrompt& prompt, QWidget* parent = nullptr);

    // Takes over the control as it stands (text, font, geometry): an empty address is the
    // text, an empty text becomes the address.
    void Attach(const QString& address, unsigned style);

    QString Address() const { return m_Address; }
    unsigned Style() const { return m_Style; }
    bool Over() const { return m_Over; }
    bool Active() const { return m_Active; }
    bool Visited() const { return m_Visited; }
    // The colour the text is drawn in now.
    QColor TextColour() const;

    void FollowLink();
    int GotoUrl(const QString& address);
    void ReportError(int code);
    // The text after "Can't open link:\n\n" for a shell error code.
    static QString ErrorText(int code);

    void SetOpener(Opener opener) { m_Opener = std::move(opener); }
    void SetBeeper(std::function<void()> beeper) { m_Beep = std::move(beeper); }

    // The shell's answer for an address it could not open: "file not found" for a local file
    // that does not exist, otherwise "no application associated".
    static int OpenWithDesktop(const QString& address);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void SizeToText();
    void UpdateColour();

    IPrompt& m_Prompt;
    QString m_Address;
    unsigned m_Style = kAboutStyle;
    bool m_Over = false;
    bool m_Active = false;
    bool m_Visited = false;
    Opener m_Opener;
    std::function<void()> m_Beep;
};
