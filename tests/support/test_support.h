// Shared test fixtures: a temporary game folder that becomes the current folder, and the
// capturing console and message-box sink installed for the duration of a test.
#pragma once

#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/ui.h"

namespace tsumugi::test {

// Creates a fresh folder under the system's temporary folder and makes it the current folder;
// restores the previous current folder and removes the folder on destruction.
class TempGameDir {
 public:
  TempGameDir();
  ~TempGameDir();
  TempGameDir(const TempGameDir&) = delete;
  TempGameDir& operator=(const TempGameDir&) = delete;

  const std::string& path() const { return path_; }
  // Writes a file (creating its folders) relative to the folder.
  void write(const std::string& relative, std::string_view bytes) const;
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;

 private:
  std::string path_;
  std::string previous_;
};

// Installs a capturing console and a scripted message-box sink; restores the defaults after.
class CaptureIo {
 public:
  CaptureIo();
  ~CaptureIo();
  CapturingConsole console;
  ScriptedMessageBoxSink boxes;
};

// The bytes of a file (empty when it cannot be read).
std::string readBinary(const std::string& path);

// UTF-8 to Shift-JIS for readable test texts.
std::string sj(std::string_view utf8);

}  // namespace tsumugi::test
