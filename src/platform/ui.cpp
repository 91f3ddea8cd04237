/*
 * Holds the helpers shared by every dialog sink, the scripted sink used in tests and headless
 * runs, and the switch that picks the process-wide sink. The scripted sink records each request,
 * takes its answer from the front of a queue, and writes a line to its echo stream when it has
 * one. messageBoxes returns the sink given to setMessageBoxSink, or a scripted sink echoing to
 * standard error when none is set.
 */
#include "platform/ui.h"

#include <iostream>

#include "core/convert/convert.h"

namespace tsumugi {

MessageBoxAnswer defaultAnswer(MessageBoxButtons buttons) {
  return buttons == MessageBoxButtons::Ok ? MessageBoxAnswer::Ok : MessageBoxAnswer::Yes;
}

const char* answerName(MessageBoxAnswer answer) {
  switch (answer) {
    case MessageBoxAnswer::Ok:
      return "OK";
    case MessageBoxAnswer::Cancel:
      return "Cancel";
    case MessageBoxAnswer::Yes:
      return "Yes";
    case MessageBoxAnswer::No:
      return "No";
  }
  return "?";
}

namespace {
// Whether a box with these buttons has this answer; the three-button box has every answer except
// OK.
bool offers(MessageBoxButtons buttons, MessageBoxAnswer answer) {
  switch (buttons) {
    case MessageBoxButtons::Ok:
      return answer == MessageBoxAnswer::Ok;
    case MessageBoxButtons::YesNo:
      return answer == MessageBoxAnswer::Yes || answer == MessageBoxAnswer::No;
    case MessageBoxButtons::YesNoCancel:
      return answer != MessageBoxAnswer::Ok;
  }
  return false;
}
}  // namespace

// A queued answer is used up even when the box lacks that button. For example, a queued No for an
// OK box gives OK, and the No is dropped.
MessageBoxAnswer ScriptedMessageBoxSink::show(const MessageBoxRequest& request) {
  shown_.push_back(request);
  MessageBoxAnswer answer = defaultAnswer(request.buttons);
  if (!answers_.empty()) {
    if (offers(request.buttons, answers_.front())) answer = answers_.front();
    answers_.pop_front();
  }
  if (echo_) {
    // The echo is for people and line-based comparisons: CR LF is written as LF.
    std::string text = sjisToUtf8Display(request.text);
    // Removes the CR of each CR LF pair, so "a\r\nb" becomes "a\nb".
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    *echo_ << "[MessageBox " << sjisToUtf8Display(request.caption) << "] " << text << " -> "
           << answerName(answer) << std::endl;
  }
  return answer;
}

ListDialogChoice ScriptedMessageBoxSink::showList(const ListDialogRequest& request,
                                                  const ListDialogDecision& decide) {
  listsShown_.push_back(request);
  auto echo = [&](const std::string& choice) {
    if (!echo_) return;
    *echo_ << "[List " << sjisToUtf8Display(request.caption) << "] ";
    for (size_t i = 0; i < request.rows.size(); ++i) {
      *echo_ << (i ? " | " : "") << sjisToUtf8Display(request.rows[i]);
    }
    *echo_ << " -> " << choice << std::endl;
  };
  // Each pass takes one queued choice, and a refused one leads to the next. With the queue empty
  // the default (accepted, no row) is tried once. If that is refused, the closed choice goes to
  // decide, whose answer is then ignored.
  for (;;) {
    ListDialogChoice choice{true, -1};
    const bool scripted = !listChoices_.empty();
    if (scripted) {
      choice = listChoices_.front();
      listChoices_.pop_front();
      // A row outside the list, or any row on a close, counts as none selected.
      if (choice.row < 0 || choice.row >= static_cast<int>(request.rows.size())) choice.row = -1;
      if (!choice.accepted) choice.row = -1;
    }
    echo(!choice.accepted ? "close" : choice.row < 0 ? "none" : std::to_string(choice.row));
    if (decide(choice)) return choice;
    if (!scripted) {  // the default choice was refused: the dialog is closed
      echo("close");
      const ListDialogChoice closed{};
      decide(closed);
      return closed;
    }
  }
}

namespace {
ScriptedMessageBoxSink& defaultSink() {
  static ScriptedMessageBoxSink sink(&std::cerr);
  return sink;
}
MessageBoxSink* g_sink = nullptr;
}  // namespace

MessageBoxSink& messageBoxes() {
  return g_sink ? *g_sink : defaultSink();
}
void setMessageBoxSink(MessageBoxSink* sink) {
  g_sink = sink;
}

}  // namespace tsumugi
