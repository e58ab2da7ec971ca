/*
 * Checks that a prompt asked from a worker thread is shown as a message box by the user-interface
 * thread, which pumps events until the worker finishes, and that the worker's wait calls leave no
 * override cursor.
 */
#include "support/QtApp.h"
#include "shell/MessageBoxPrompt.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(MessageBoxPrompt, AWorkersMessageIsShownByTheUserInterfaceThread)
{
    TestApplication();
    CMessageBoxPrompt prompt;
    std::atomic<bool> done{false};
    PromptAnswer answer = PromptAnswer::Ok;
    QThread* shownOn = nullptr;
    QString shownText;
    // Answers the box with No as soon as the user-interface thread shows it.
    QTimer clicker;
    // Polls every 10 ms, because the box appears only after the user-interface thread shows it;
    // clicking No closes the box and gives that answer to the worker.
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shownOn = box->thread();
            shownText = box->text();
            box->button(QMessageBox::No)->click();
        }
    });
    clicker.start(10);
    std::thread worker([&] {
        answer = prompt.Message("Retry on COM3?", "Comm error", PromptIcon::Question, PromptButtons::YesNo);
        prompt.BeginWait(); // no cursor from a worker
        prompt.EndWait();
        done = true;
    });
    // The answer comes only from the box, so the main thread keeps processing events here; a plain
    // join first would leave the box unshown.
    while (!done)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    EXPECT_EQ(answer, PromptAnswer::No);
    EXPECT_EQ(shownOn, QApplication::instance()->thread());
    EXPECT_EQ(shownText, "Retry on COM3?");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
