#pragma once
// The prompt of the workbench's windows: a modal QMessageBox per message, the wait cursor as
// Qt's override cursor. Messages from other threads are shown by the user-interface thread.

#include "record/Prompt.h"

class QWidget;

class CMessageBoxPrompt : public IPrompt {
public:
    explicit CMessageBoxPrompt(QWidget* parent = nullptr) : m_Parent(parent) {}
    void SetParent(QWidget* parent) { m_Parent = parent; }

    PromptAnswer Message(std::string_view text, std::string_view title, PromptIcon icon,
                         PromptButtons buttons = PromptButtons::Ok, int defaultButton = 0) override;
    void BeginWait() override;
    void EndWait() override;

private:
    QWidget* m_Parent;
};
