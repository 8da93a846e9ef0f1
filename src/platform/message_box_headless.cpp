/*
 * Answers boxes from a queue instead of a person and holds the button rules that the other backend
 * draws on too.
 */
#include "base/sjis.h"
#include "platform/message_box.h"

namespace platform {

int32_t DefaultAnswer(int32_t type) { return type == MessageBoxYesNo ? AnswerYes : AnswerOk; }

bool IsAnswerOf(int32_t type, int32_t answer) {
  switch (type) {
    case MessageBoxYesNo:
      return answer == AnswerYes || answer == AnswerNo;
    case MessageBoxOkCancel:
      return answer == AnswerOk || answer == AnswerCancel;
    default:
      return answer == AnswerOk;
  }
}

int32_t ScriptedMessageBox::Show(const std::string& text, const std::string& caption,
                                 int32_t type) {
  int32_t answer = DefaultAnswer(type);
  if (!answers_.empty()) {
    if (IsAnswerOf(type, answers_.front())) answer = answers_.front();
    // The queued answer is used up even when the box lacks that button: 7 queued for a box of type
    // 0 gives 1, and the next box does not see the 7.
    answers_.pop_front();
  }
  shown_.push_back(Shown{SjisToUtf8String(text), SjisToUtf8String(caption), type, answer});
  return answer;
}

void ScriptedMessageBox::Clear() {
  answers_.clear();
  shown_.clear();
}

}  // namespace platform
