/*
 * Checks the prompt helpers and the executor primitives: scripted and console prompts, a queue
 * executor pumped on the test thread, and an auto-reset event.
 */
#include "record/Executor.h"
#include "record/Prompt.h"

#include <gtest/gtest.h>

#include <thread>

TEST(RecordingPrompt, RecordsTextsAndAnswersFromScript)
{
    CRecordingPrompt prompt;
    // The scripted answer is used by the next question only.
    prompt.Answer(PromptAnswer::No);
    EXPECT_EQ(prompt.Message("Overwrite?", "Question", PromptIcon::Question, PromptButtons::YesNo), PromptAnswer::No);
    // Unscripted questions take the first button.
    EXPECT_EQ(prompt.Message("Again?", "Question", PromptIcon::Question, PromptButtons::YesNo), PromptAnswer::Yes);
    ASSERT_EQ(prompt.Messages().size(), 2u);
    EXPECT_EQ(prompt.Messages()[0].title, "Question");
    EXPECT_EQ(prompt.Texts()[1], "Again?");
}

TEST(ConsolePrompt, AnswersNoUnlessTold)
{
    // The first flag is the answer given to yes/no questions.
    CConsolePrompt no(false, true), yes(true, true);
    EXPECT_EQ(no.Message("Store?", "Q", PromptIcon::Question, PromptButtons::YesNo), PromptAnswer::No);
    EXPECT_EQ(yes.Message("Store?", "Q", PromptIcon::Question, PromptButtons::YesNo), PromptAnswer::Yes);
    // A message with the stop icon is kept among the errors.
    no.Message("Broken", "Error", PromptIcon::Stop);
    ASSERT_EQ(no.Errors().size(), 1u);
    EXPECT_EQ(no.Errors()[0], "Broken");
}

TEST(QueueExecutor, RunsPostedWorkOnThePumpingThread)
{
    CQueueExecutor executor;
    std::thread::id ranOn;
    std::thread worker([&] { executor.Post([&] { ranOn = std::this_thread::get_id(); }); });
    // Joined before pumping, so the task is already queued and WaitAndPump reports one task run.
    worker.join();
    EXPECT_EQ(executor.WaitAndPump(std::chrono::milliseconds(1000)), 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(Event, AutoResetClearsAfterWait)
{
    CEvent event(false);
    EXPECT_FALSE(event.Wait(std::chrono::milliseconds(1)));
    event.Set();
    EXPECT_TRUE(event.Wait(std::chrono::milliseconds(1)));
    // Auto-reset: the successful Wait cleared the event.
    EXPECT_FALSE(event.IsSet());
}
