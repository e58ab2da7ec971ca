/*
 * Implements the two non-GUI message sinks. The recorder logs every box and answers from a queued
 * script, falling back to the box's first button. The console sink answers from its yes flag,
 * keeps the texts of stop boxes and of Ok-only warnings as errors, and prints one line per message
 * to stderr unless it is quiet. All recorder methods take one mutex, so entries from several
 * threads are stored whole. Its wait counters hold the current nesting depth and the total number
 * of waits begun.
 */
#include "record/Prompt.h"

#include <cstdio>

namespace {
// The answer for an unscripted recorder message: Yes for the question boxes, Retry for
// RetryCancel, and Ok for Ok and OkCancel.
PromptAnswer FirstButton(PromptButtons buttons)
{
    switch (buttons) {
    case PromptButtons::YesNo:
    case PromptButtons::YesNoCancel:
        return PromptAnswer::Yes;
    case PromptButtons::RetryCancel:
        return PromptAnswer::Retry;
    default:
        return PromptAnswer::Ok;
    }
}

const char* IconWord(PromptIcon icon)
{
    switch (icon) {
    case PromptIcon::Stop:
        return "error";
    case PromptIcon::Exclamation:
        return "warning";
    case PromptIcon::Question:
        return "question";
    default:
        return "note";
    }
}
} // namespace

PromptAnswer CRecordingPrompt::Message(std::string_view text, std::string_view title, PromptIcon icon,
                                       PromptButtons buttons, int defaultButton)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    PromptAnswer answer = FirstButton(buttons);
    // A scripted answer is used whatever the buttons are, even one the box does not offer, so a
    // test must queue its answers in message order.
    if (!m_Script.empty()) {
        answer = m_Script.front();
        m_Script.pop_front();
    }
    m_Messages.push_back({std::string(text), std::string(title), icon, buttons, defaultButton, answer});
    return answer;
}

void CRecordingPrompt::BeginWait()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // Depth goes back down with EndWait, but the count only grows, so a test can check both that a
    // cursor was shown and that it was removed.
    ++m_WaitDepth;
    ++m_WaitCount;
}

void CRecordingPrompt::EndWait()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    --m_WaitDepth;
}

void CRecordingPrompt::Answer(PromptAnswer answer)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Script.push_back(answer);
}

std::vector<CRecordingPrompt::Entry> CRecordingPrompt::Messages() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Messages;
}

std::vector<std::string> CRecordingPrompt::Texts() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    std::vector<std::string> texts;
    for (const Entry& e : m_Messages)
        texts.push_back(e.text);
    return texts;
}

void CRecordingPrompt::Clear()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // The wait counters are not reset here.
    m_Messages.clear();
    m_Script.clear();
}

int CRecordingPrompt::WaitDepth() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_WaitDepth;
}

int CRecordingPrompt::WaitCount() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_WaitCount;
}

PromptAnswer CConsolePrompt::Message(std::string_view text, std::string_view title, PromptIcon icon,
                                     PromptButtons buttons, int /*defaultButton*/)
{
    PromptAnswer answer = PromptAnswer::Ok;
    switch (buttons) {
    case PromptButtons::Ok:
        answer = PromptAnswer::Ok;
        break;
    case PromptButtons::OkCancel:
        answer = m_AnswerYes ? PromptAnswer::Ok : PromptAnswer::Cancel;
        break;
    case PromptButtons::YesNo:
    case PromptButtons::YesNoCancel:
        answer = m_AnswerYes ? PromptAnswer::Yes : PromptAnswer::No;
        break;
    case PromptButtons::RetryCancel:
        // RetryCancel is cancelled even when the prompt is told to answer yes.
        answer = PromptAnswer::Cancel;
        break;
    }
    // An exclamation box that asks a question is not collected as an error.
    if (icon == PromptIcon::Stop || (icon == PromptIcon::Exclamation && buttons == PromptButtons::Ok))
        m_Errors.emplace_back(text);
    if (!m_Quiet) {
        std::string line(title);
        line += " (";
        line += IconWord(icon);
        line += "): ";
        line += text;
        // Ok-only boxes get no tag; the others show [yes] after an Ok or Yes answer and [no] after
        // Cancel or No.
        if (buttons != PromptButtons::Ok)
            line += answer == PromptAnswer::Yes || answer == PromptAnswer::Ok ? " [yes]" : " [no]";
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    return answer;
}
