#pragma once
// The "GPS connection" window: the log of a GPS link, shown only when the Control key is held
// as the link opens (for looking into a unit that misbehaves), and the link a dialog client
// opens with it.

#include "gps/GpsLink.h"

#include <QDialog>

#include <memory>

class QPlainTextEdit;

class CGpsLinkWindow : public QDialog {
public:
    explicit CGpsLinkWindow(QWidget* owner);
    void Append(const std::string& text);
    QPlainTextEdit* Edit() const { return m_Edit; }

private:
    QPlainTextEdit* m_Edit;
};

// A link with its window. Finish stops the link and, when the window is visible, asks "Press OK
// to close the GPS message window" before the window goes.
class CWindowGpsLink : public IGpsLink {
public:
    CWindowGpsLink(QWidget* owner, CBoardPort& port, int version, IExecutor& executor, IPrompt& prompt,
                   IGpsMessageSink& sink, bool showLog, GpsLinkTiming timing = {});
    ~CWindowGpsLink() override;
    bool Start();

    void SendGpsMessage(std::span<const uint8_t> payload) override { m_Link.SendGpsMessage(payload); }
    void SendBoardCommand(std::string_view text) override { m_Link.SendBoardCommand(text); }
    void PostGpsLog(int code, uint32_t value) override { m_Link.PostGpsLog(code, value); }
    void Finish() override;
    CGpsLinkWindow* Window() const { return m_Window.get(); }

private:
    IPrompt& m_Prompt;
    CGpsLink m_Link;
    std::unique_ptr<CGpsLinkWindow> m_Window;
};

// Opens the link for a dialog (the owner of its window): null when it did not start. The log
// window shows when Control is held now.
std::unique_ptr<IGpsLink> OpenGpsLink(QWidget* owner, CBoardPort& port, int version, IExecutor& executor,
                                      IPrompt& prompt, IGpsMessageSink& sink);
