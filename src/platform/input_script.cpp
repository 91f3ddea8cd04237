#include "platform/input_script.h"

#include <sstream>

namespace tsumugi {

bool parseInputScript(std::string_view text, InputScript& out, std::string& error) {
  std::istringstream in{std::string(text)};
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string op;
    if (!(words >> op) || op[0] == '#') continue;
    if (op == "box") {
      std::string answer;
      words >> answer;
      if (answer == "ok") {
        out.boxAnswers.push_back(MessageBoxAnswer::Ok);
      } else if (answer == "cancel") {
        out.boxAnswers.push_back(MessageBoxAnswer::Cancel);
      } else if (answer == "yes") {
        out.boxAnswers.push_back(MessageBoxAnswer::Yes);
      } else if (answer == "no") {
        out.boxAnswers.push_back(MessageBoxAnswer::No);
      } else {
        error = "line " + std::to_string(number) + ": box needs ok, cancel, yes or no";
        return false;
      }
    } else if (op == "list") {
      std::string choice;
      words >> choice;
      if (choice == "none") {
        out.listChoices.push_back({true, -1});
      } else if (choice == "close") {
        out.listChoices.push_back({false, -1});
      } else if (!choice.empty() && choice.size() < 6 &&
                 choice.find_first_not_of("0123456789") == std::string::npos) {
        out.listChoices.push_back({true, std::stoi(choice)});
      } else {
        error = "line " + std::to_string(number) + ": list needs a row number, none or close";
        return false;
      }
    } else {
      error = "line " + std::to_string(number) + ": unknown instruction \"" + op + "\"";
      return false;
    }
  }
  return true;
}

}  // namespace tsumugi
