#pragma once
// Every message box of the workbench goes through IPrompt, so that the same operation can
// run under the GUI (a QMessageBox), the command-line tool (stderr and a --yes flag) and the
// tests (a recorder with scripted answers), and its exact texts stay testable.

#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

enum class PromptIcon { None, Information, Question, Exclamation, Stop };
enum class PromptButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class PromptAnswer { Ok, Cancel, Yes, No, Retry };

class IPrompt {
public:
    virtual ~IPrompt() = default;
    // Shows text under title and returns the button chosen. defaultButton is the 0-based
    // index of the button that Enter chooses (the second button for a "No" default).
    virtual PromptAnswer Message(std::string_view text, std::string_view title, PromptIcon icon,
                                 PromptButtons buttons = PromptButtons::Ok, int defaultButton = 0) = 0;

    // Wait cursor around long synchronous operations; front ends without a cursor ignore it.
    virtual void BeginWait() {}
    virtual void EndWait() {}
};

// Shows the wait cursor for the lifetime of the object.
class CWaitCursor {
public:
    explicit CWaitCursor(IPrompt& prompt) : m_Prompt(prompt) { m_Prompt.BeginWait(); }
    ~CWaitCursor() { m_Prompt.EndWait(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

private:
    IPrompt& m_Prompt;
};

// Records every message and answers from a script; what is not scripted is answered with the
// box's first button (Ok or Yes or Retry). Thread-safe so that worker threads may report.
class CRecordingPrompt : public IPrompt {
public:
    struct Entry {
        std::string text;
        std::string title;
        PromptIcon icon;
        PromptButtons buttons;
        int defaultButton;
        PromptAnswer answer;
    };

    PromptAnswer Message(std::string_view text, std::string_view title, PromptIcon icon,
                         PromptButtons buttons = PromptButtons::Ok, int defaultButton = 0) override;
    void BeginWait() override;
    void EndWait() override;

    void Answer(PromptAnswer answer);  // queue the answer for the next message
    std::vector<Entry> Messages() const;
    std::vector<std::string> Texts() const;
    void Clear();
    int WaitDepth() const;
    int WaitCount() const;

private:
    mutable std::mutex m_Lock;
    std::vector<Entry> m_Messages;
    std::deque<PromptAnswer> m_Script;
    int m_WaitDepth = 0;
    int m_WaitCount = 0;
};

// Answers Ok, and No or Cancel to every question unless told to say yes; writes each message
// to a stream (stderr for the command-line tool).
class CConsolePrompt : public IPrompt {
public:
    explicit CConsolePrompt(bool answerYes, bool quiet = false) : m_AnswerYes(answerYes), m_Quiet(quiet) {}
    PromptAnswer Message(std::string_view text, std::string_view title, PromptIcon icon,
                         PromptButtons buttons = PromptButtons::Ok, int defaultButton = 0) override;
    const std::vector<std::string>& Errors() const { return m_Errors; }

private:
    bool m_AnswerYes;
    bool m_Quiet;
    std::vector<std::string> m_Errors;
};
