// The message box service: a modal question with one of three button sets, answered with the
// button that was chosen. The engine passes Shift-JIS text and caption; the backends show them as
// UTF-8. Type and answer codes are the Windows ones, which the engine compares against.
//
// Two backends:
// - StderrMessageBox (the player, until the window layer can draw a box of its own): writes the
//   caption and text to standard error and answers the default button;
// - ScriptedMessageBox (tests, the headless runner): records every box and gives the answers
//   queued for it, the default button once the queue is empty.
// The default button is the first one: OK for an OK and an OK-CANCEL box, YES for a YES-NO box.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

// Button sets (the "type" of a box).
enum MessageBoxType : int32_t {
  MessageBoxOk = 0,
  MessageBoxOkCancel = 1,
  MessageBoxYesNo = 4,
};

// Answers.
enum MessageBoxAnswer : int32_t {
  AnswerOk = 1,
  AnswerCancel = 2,
  AnswerYes = 6,
  AnswerNo = 7,
};

// The first button of a box of that type; a type other than the three counts as an OK box.
int32_t DefaultAnswer(int32_t type);
// True when the box of that type has a button for the answer.
bool IsAnswerOf(int32_t type, int32_t answer);

class MessageBox {
public:
  virtual ~MessageBox() = default;
  // Shows the box and returns the chosen button. Text and caption are Shift-JIS.
  virtual int32_t Show(const std::string& text, const std::string& caption, int32_t type) = 0;
};

// Shows a box through the service in force.
inline int32_t ShowMessageBox(const std::string& text, const std::string& caption, int32_t type) {
  return Services().messageBox->Show(text, caption, type);
}

class StderrMessageBox final : public MessageBox {
public:
  // "caption: text" in UTF-8 on one line of standard error (line breaks of the text kept), then
  // the default answer.
  int32_t Show(const std::string& text, const std::string& caption, int32_t type) override;
};

class ScriptedMessageBox final : public MessageBox {
public:
  struct Shown {
    std::string text;     // UTF-8
    std::string caption;  // UTF-8
    int32_t type = 0;
    int32_t answer = 0;
  };

  // Takes the next queued answer; an answer the box has no button for, or an empty queue, gives
  // the default answer. The box is recorded with the answer given.
  int32_t Show(const std::string& text, const std::string& caption, int32_t type) override;

  void QueueAnswer(int32_t answer) { answers_.push_back(answer); }
  const std::vector<Shown>& GetShown() const { return shown_; }
  size_t GetPendingAnswers() const { return answers_.size(); }
  // Forgets the boxes shown and the answers still queued.
  void Clear();

private:
  std::deque<int32_t> answers_;
  std::vector<Shown> shown_;
};

}  // namespace platform
