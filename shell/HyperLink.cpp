/*
 * Turns a label into a clickable link. Attach fixes the address and the style flags, and the
 * mouse, key and focus handlers update three flags (over, active, visited). UpdateColour turns
 * these flags into the text colour through TextColour. A click or Space goes through FollowLink to
 * the replaceable opener, which answers with a shell-style code. Codes of 32 or below produce a
 * beep and a message through the prompt.
 */
#include "shell/HyperLink.h"

#include "record/Prompt.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QUrl>

const QColor CHyperLink::kNormalColour(0, 0, 255);
const QColor CHyperLink::kVisitedColour(128, 0, 128);
const QColor CHyperLink::kActiveColour(0, 128, 128);
const QColor CHyperLink::kHoverColour(255, 0, 0);

CHyperLink::CHyperLink(IPrompt& prompt, QWidget* parent) : QLabel(parent), m_Prompt(prompt)
{
    // FollowLink reaches the desktop and the speaker only through these two members, which
    // SetOpener and SetBeeper replace.
    m_Opener = &CHyperLink::OpenWithDesktop;
    m_Beep = [] { QApplication::beep(); };
    setTextFormat(Qt::PlainText);
    setFocusPolicy(Qt::TabFocus);
}

void CHyperLink::Attach(const QString& address, unsigned style)
{
    m_Style = style;
    m_Address = address;
    // The two fallbacks run in order: an empty address takes the text, then an empty text takes
    // the address. When both are empty, both stay empty.
    if (m_Address.isEmpty())
        m_Address = text();
    if (text().isEmpty())
        setText(m_Address);
    QFont f = font();
    f.setUnderline((m_Style & HL_UNDERLINE) != 0);
    setFont(f);
    if (m_Style & HL_AUTOSIZE)
        SizeToText();
    if (!(m_Style & HL_NOHANDCURSOR))
        setCursor(Qt::PointingHandCursor);
    setToolTip(m_Address);
    UpdateColour();
}

void CHyperLink::SizeToText()
{
    const QFontMetrics metrics(font());
    const QSize text = metrics.size(Qt::TextSingleLine, this->text());
    const int border = 2 * frameWidth();
    QRect r = geometry();
    const int w = text.width() + border;
    const Qt::Alignment a = alignment();
    // Right alignment keeps the right edge and centring keeps the centre. For example, a right
    // edge of 199 and a new width of 50 give a left edge of 150. Otherwise the left and top edges
    // stay.
    if (a & Qt::AlignRight)
        r.setLeft(r.right() + 1 - w);
    else if (a & Qt::AlignHCenter)
        r.setLeft(r.center().x() - w / 2);
    r.setWidth(w);
    const int h = text.height() + border;
    if (a & Qt::AlignVCenter)
        r.setTop(r.center().y() - h / 2);
    r.setHeight(h);
    setGeometry(r);
    // The minimum size stops a layout from shrinking the control below its text.
    setMinimumSize(w, h);
}

QColor CHyperLink::TextColour() const
{
    // The precedence is hover, then active, then visited or normal. HL_NOACTIVECOLOR only skips
    // the active step, so a focused, visited link with that flag shows purple.
    if (m_Over && (m_Style & HL_HOVER))
        return kHoverColour;
    if (m_Style & HL_NOACTIVECOLOR)
        return m_Visited ? kVisitedColour : kNormalColour;
    if (m_Active)
        return kActiveColour;
    return m_Visited ? kVisitedColour : kNormalColour;
}

void CHyperLink::UpdateColour()
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, TextColour());
    setPalette(p);
    update();
}

void CHyperLink::enterEvent(QEnterEvent* event)
{
    m_Over = true;
    UpdateColour();
    QLabel::enterEvent(event);
}

void CHyperLink::leaveEvent(QEvent* event)
{
    m_Over = false;
    UpdateColour();
    QLabel::leaveEvent(event);
}

void CHyperLink::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QLabel::mousePressEvent(event);
    // Taking focus sets m_Active through focusInEvent as well.
    if (m_Style & HL_GETFOCUS)
        setFocus(Qt::MouseFocusReason);
    if (m_Style & HL_DOWNCLICK)
        FollowLink();
    m_Active = true;
    UpdateColour();
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QLabel::mouseReleaseEvent(event);
    // The link opens only if the press made it active and the release is still inside the control,
    // so dragging off before releasing opens nothing.
    if (m_Active && !(m_Style & HL_DOWNCLICK) && rect().contains(event->position().toPoint()))
        FollowLink();
}

void CHyperLink::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        FollowLink();
        return;
    }
    QLabel::keyPressEvent(event);
}

void CHyperLink::focusInEvent(QFocusEvent* event)
{
    m_Active = true;
    UpdateColour();
    QLabel::focusInEvent(event);
}

void CHyperLink::focusOutEvent(QFocusEvent* event)
{
    m_Over = false;
    // Losing focus also clears hover, and this is the only place m_Active is cleared.
    m_Active = false;
    UpdateColour();
    QLabel::focusOutEvent(event);
}

void CHyperLink::FollowLink()
{
    const int result = GotoUrl(m_Address);
    // Only results above 32 count as success, and OpenWithDesktop reports success as 33.
    if (result > 32) {
        m_Visited = true;
        UpdateColour();
        return;
    }
    // The beep comes before the message box, so it sounds while the box is being built.
    if (m_Beep)
        m_Beep();
    ReportError(result);
}

int CHyperLink::GotoUrl(const QString& address)
{
    // Without an opener the result is 0, which ErrorText reports as the system being out of memory
    // or resources.
    return m_Opener ? m_Opener(address) : 0;
}

int CHyperLink::OpenWithDesktop(const QString& address)
{
    const QUrl url = QUrl::fromUserInput(address);
    // A local path that does not exist answers 2, file not found, before the desktop is asked. A
    // failed open answers 31, no associated application.
    if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile()))
        return 2;
    if (QDesktopServices::openUrl(url))
        return 33;
    return 31;
}

QString CHyperLink::ErrorText(int code)
{
    switch (code) {
    case 0: return QStringLiteral("The operating system is out\nof memory or resources.");
    case 2: return QStringLiteral("The specified file was not found.");
    case 3: return QStringLiteral("The specified path was not found.");
    case 5: return QStringLiteral("The operating system denied\naccess to the specified file.");
    case 8: return QStringLiteral("There was not enough memory to complete the operation.");
    case 11: return QStringLiteral("The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).");
    case 26: return QStringLiteral("A sharing violation occurred. ");
    case 27: return QStringLiteral("The filename association is\nincomplete or invalid.");
    case 28: return QStringLiteral("The DDE transaction could not\nbe completed because the request timed out.");
    case 29: return QStringLiteral("The DDE transaction failed.");
    case 30:
        return QStringLiteral("The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed.");
    case 31: return QStringLiteral("There is no application associated\nwith the given filename extension.");
    case 32: return QStringLiteral("The specified dynamic-link library was not found.");
    // Unlisted codes show their number, for example "Unknown Error (7) occurred."
    default: return QStringLiteral("Unknown Error (%1) occurred.").arg(code);
    }
}

void CHyperLink::ReportError(int code)
{
    const QString text = QStringLiteral("Can't open link:\n\n") + ErrorText(code);
    m_Prompt.Message(text.toStdString(), "TVEX", PromptIcon::Exclamation);
}
