/*
 * Checks which answers belong to each kind of message box and how two stand-alone implementations
 * respond. The scripted box takes answers from a queue and records what was shown; the stderr box
 * prints the text and returns the default. Both take Shift-JIS text and give it out as UTF-8. The
 * last test reaches a box through the global service.
 */
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::AnswerCancel;
using platform::AnswerNo;
using platform::AnswerOk;
using platform::AnswerYes;
using platform::MessageBoxOk;
using platform::MessageBoxOkCancel;
using platform::MessageBoxYesNo;

// "終了しますか？" in Shift-JIS.
const std::string kSjisQuestion = "\x8F\x49\x97\xB9\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81\x48";

TEST(MessageBoxTest, EachTypeHasItsButtonsAndTheFirstIsTheDefault) {
  struct Case {
    int32_t type;
    int32_t defaultAnswer;
    bool ok, cancel, yes, no;
  };
  const Case cases[] = {
      {MessageBoxOk, AnswerOk, true, false, false, false},
      {MessageBoxOkCancel, AnswerOk, true, true, false, false},
      {MessageBoxYesNo, AnswerYes, false, false, true, true},
      {99, AnswerOk, true, false, false, false},  // unknown types are OK boxes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(platform::DefaultAnswer(c.type), c.defaultAnswer);
    EXPECT_EQ(platform::IsAnswerOf(c.type, AnswerOk), c.ok);
    EXPECT_EQ(platform::IsAnswerOf(c.type, AnswerCancel), c.cancel);
    EXPECT_EQ(platform::IsAnswerOf(c.type, AnswerYes), c.yes);
    EXPECT_EQ(platform::IsAnswerOf(c.type, AnswerNo), c.no);
    // Zero belongs to no box type, so it can never pass as a button.
    EXPECT_FALSE(platform::IsAnswerOf(c.type, 0));
  }
}

TEST(MessageBoxTest, ScriptedBoxesGiveTheQueuedAnswersAndRecordTheTextAsUtf8) {
  platform::ScriptedMessageBox box;
  box.QueueAnswer(AnswerNo);
  box.QueueAnswer(AnswerNo);  // not a button of an OK-CANCEL box: the default instead
  box.QueueAnswer(AnswerCancel);
  EXPECT_EQ(box.Show(kSjisQuestion, "Game", MessageBoxYesNo), AnswerNo);
  // The unsuitable AnswerNo is used up here and not kept for later, so the next call gets the
  // queued AnswerCancel.
  EXPECT_EQ(box.Show("a", "b", MessageBoxOkCancel), AnswerOk);
  EXPECT_EQ(box.Show("line 1\nline 2", "c", MessageBoxOkCancel), AnswerCancel);
  EXPECT_EQ(box.GetPendingAnswers(), 0u);
  EXPECT_EQ(box.Show("d", "e", MessageBoxYesNo), AnswerYes);  // queue empty: the default

  // The call made with an empty queue is recorded as well, which makes four.
  ASSERT_EQ(box.GetShown().size(), 4u);
  EXPECT_EQ(box.GetShown()[0].text, "終了しますか？");
  EXPECT_EQ(box.GetShown()[0].caption, "Game");
  EXPECT_EQ(box.GetShown()[0].type, MessageBoxYesNo);
  EXPECT_EQ(box.GetShown()[0].answer, AnswerNo);
  EXPECT_EQ(box.GetShown()[1].answer, AnswerOk);
  EXPECT_EQ(box.GetShown()[2].text, "line 1\nline 2");

  box.QueueAnswer(AnswerOk);
  // Clear drops both the record and the answers still waiting, so nothing carries over to later
  // boxes.
  box.Clear();
  EXPECT_TRUE(box.GetShown().empty());
  EXPECT_EQ(box.GetPendingAnswers(), 0u);
}

TEST(MessageBoxTest, TheStderrBoxWritesTheTextAndAnswersTheDefault) {
  platform::StderrMessageBox box;
  // Capturing has to start before Show, because text written earlier would not be caught.
  testing::internal::CaptureStderr();
  const int32_t answer = box.Show(kSjisQuestion, "Game", MessageBoxYesNo);
  const std::string written = testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, AnswerYes);
  EXPECT_EQ(written, "Game: 終了しますか？\n");
}

TEST(MessageBoxTest, TheServiceCanBeSwappedForAScope) {
  ASSERT_NE(platform::Services().messageBox, nullptr);
  platform::ScriptedMessageBox box;
  {
    platform::ScopedService<platform::MessageBox> guard(&platform::ServiceSet::messageBox, &box);
    box.QueueAnswer(AnswerCancel);
    EXPECT_EQ(platform::ShowMessageBox("x", "y", MessageBoxOkCancel), AnswerCancel);
  }
  // The guard has put the earlier service back, while the box itself lives on and keeps its
  // record.
  EXPECT_NE(platform::Services().messageBox, &box);
  EXPECT_EQ(box.GetShown().size(), 1u);
}

}  // namespace
