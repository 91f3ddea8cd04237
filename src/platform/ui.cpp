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
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    *echo_ << "[MessageBox " << sjisToUtf8Display(request.caption) << "] " << text << " -> "
           << answerName(answer) << std::endl;
  }
  return answer;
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
