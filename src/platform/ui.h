// Message boxes and modal list dialogs: the layer that stands where MessageBox and the engine's
// small dialog windows stood.
// Owns: the process-wide dialog sink (SDL message boxes and a dialog window of its own in a
// desktop run; a scripted sink in tests and headless runs that records every box and dialog and
// answers from queues). Texts cross this interface as Shift-JIS bytes; a sink converts them for
// display.
#pragma once

#include <deque>
#include <functional>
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

// A modal dialog listing rows in one column, with an accept and a close button. It may run before
// any window of the engine exists.
struct ListDialogRequest {
  std::string caption;      // Shift-JIS
  std::string columnTitle;  // Shift-JIS
  std::vector<std::string> rows;
  std::string acceptLabel;  // Shift-JIS
  std::string closeLabel;   // Shift-JIS
  int width = 240;          // the client size in 1/96-inch units
  int height = 320;
  bool topmost = false;
};

// What the player did: accepted (with a row, or none selected), or closed the dialog.
struct ListDialogChoice {
  bool accepted = false;
  int row = -1;  // the selected row when accepted; -1 for none
};

// Decides whether a choice ends the dialog (it may ask a question first). False keeps the dialog
// open with the selection cleared.
using ListDialogDecision = std::function<bool(const ListDialogChoice&)>;

class MessageBoxSink {
 public:
  virtual ~MessageBoxSink() = default;
  // Shows a modal box and returns the button chosen. Main thread only; blocks until answered.
  virtual MessageBoxAnswer show(const MessageBoxRequest& request) = 0;
  // Shows a list dialog until `decide` accepts a choice, and returns that choice. Main thread
  // only; blocks until then.
  virtual ListDialogChoice showList(const ListDialogRequest& request,
                                    const ListDialogDecision& decide) = 0;
};

// The default button of a box: OK, Yes, or Yes for the three-button box.
MessageBoxAnswer defaultAnswer(MessageBoxButtons buttons);

// Records every box (caption and exact Shift-JIS text) and answers from a queue; an empty queue
// (or an answer the box does not offer) gives the box's default button. With an echo stream each
// box is also written there as UTF-8, CR LF as LF: "[MessageBox CAPTION] TEXT -> ANSWER".
// List dialogs answer from a queue of their own; a row past the list counts as none selected.
// With the queue empty the dialog is accepted with nothing selected, and closed when that is
// refused too, so a headless run never waits. Echo: "[List CAPTION] ROW | ROW -> CHOICE".
class ScriptedMessageBoxSink final : public MessageBoxSink {
 public:
  explicit ScriptedMessageBoxSink(std::ostream* echo = nullptr) : echo_(echo) {}
  MessageBoxAnswer show(const MessageBoxRequest& request) override;
  ListDialogChoice showList(const ListDialogRequest& request,
                            const ListDialogDecision& decide) override;

  void queueAnswer(MessageBoxAnswer answer) { answers_.push_back(answer); }
  void queueListChoice(ListDialogChoice choice) { listChoices_.push_back(choice); }
  const std::vector<MessageBoxRequest>& shown() const { return shown_; }
  const std::vector<ListDialogRequest>& listsShown() const { return listsShown_; }
  void clear() {
    shown_.clear();
    answers_.clear();
    listsShown_.clear();
    listChoices_.clear();
  }

 private:
  std::ostream* echo_;
  std::deque<MessageBoxAnswer> answers_;
  std::vector<MessageBoxRequest> shown_;
  std::deque<ListDialogChoice> listChoices_;
  std::vector<ListDialogRequest> listsShown_;
};

// The process-wide sink. Without one set, boxes go to a scripted sink echoing to standard error.
// setMessageBoxSink does not take ownership; null restores that default.
MessageBoxSink& messageBoxes();
void setMessageBoxSink(MessageBoxSink* sink);

// A sink showing real boxes and dialogs through SDL (usable before and after a window exists).
MessageBoxSink* sdlMessageBoxSink();

const char* answerName(MessageBoxAnswer answer);

}  // namespace tsumugi
