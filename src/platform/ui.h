// Message boxes: the layer that stands where MessageBox stood.
// Owns: the process-wide message-box sink (SDL message boxes in a desktop run; a scripted sink in
// tests and headless runs that records every box and answers from a queue). Texts cross this
// interface as Shift-JIS bytes; a sink converts them for display.
#pragma once

#include <deque>
#include <iosfwd>
#include <string>
#include <vector>

namespace tsumugi {

enum class MessageBoxButtons { Ok, YesNo, YesNoCancel };
enum class MessageBoxIcon { None, Error, Warning, Question, Information };
// The Windows answer codes, so logs and tests speak the same numbers.
enum class MessageBoxAnswer { Ok = 1, Cancel = 2, Yes = 6, No = 7 };

struct MessageBoxRequest {
  std::string caption;  // Shift-JIS
  std::string text;     // Shift-JIS
  MessageBoxButtons buttons = MessageBoxButtons::Ok;
  MessageBoxIcon icon = MessageBoxIcon::None;
  bool topmost = false;
};

class MessageBoxSink {
 public:
  virtual ~MessageBoxSink() = default;
  // Shows a modal box and returns the button chosen. Main thread only; blocks until answered.
  virtual MessageBoxAnswer show(const MessageBoxRequest& request) = 0;
};

// The default button of a box: OK, Yes, or Yes for the three-button box.
MessageBoxAnswer defaultAnswer(MessageBoxButtons buttons);

// Records every box (caption and exact Shift-JIS text) and answers from a queue; an empty queue
// (or an answer the box does not offer) gives the box's default button. With an echo stream each
// box is also written there as UTF-8, CR LF as LF: "[MessageBox CAPTION] TEXT -> ANSWER".
class ScriptedMessageBoxSink final : public MessageBoxSink {
 public:
  explicit ScriptedMessageBoxSink(std::ostream* echo = nullptr) : echo_(echo) {}
  MessageBoxAnswer show(const MessageBoxRequest& request) override;

  void queueAnswer(MessageBoxAnswer answer) { answers_.push_back(answer); }
  const std::vector<MessageBoxRequest>& shown() const { return shown_; }
  void clear() {
    shown_.clear();
    answers_.clear();
  }

 private:
  std::ostream* echo_;
  std::deque<MessageBoxAnswer> answers_;
  std::vector<MessageBoxRequest> shown_;
};

// The process-wide sink. Without one set, boxes go to a scripted sink echoing to standard error.
// setMessageBoxSink does not take ownership; null restores that default.
MessageBoxSink& messageBoxes();
void setMessageBoxSink(MessageBoxSink* sink);

// A sink showing real boxes through SDL (usable before and after a window exists).
MessageBoxSink* sdlMessageBoxSink();

const char* answerName(MessageBoxAnswer answer);

}  // namespace tsumugi
