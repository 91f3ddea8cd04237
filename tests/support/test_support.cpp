/*
 * Implements the shared test helpers. TempGameDir makes a unique folder with mkdtemp and moves the
 * process's current folder into it. On destruction it moves back and deletes the folder, ignoring
 * errors in both steps. Its write, read and exists resolve names against that folder. CaptureIo
 * installs its console and message-box sink on construction and clears both on destruction, so its
 * lifetime bounds the capture.
 */
#include "support/test_support.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/convert/convert.h"

namespace tsumugi::test {

namespace stdfs = std::filesystem;

TempGameDir::TempGameDir() {
  std::string templ = (stdfs::temp_directory_path() / "tsumugi-test-XXXXXX").string();
  // mkdtemp fills in the six trailing X characters in place, so afterwards templ names the folder
  // it created.
  if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
  // The previous folder is recorded before the switch so that the destructor can return to it
  // before removing path_.
  previous_ = stdfs::current_path().string();
  stdfs::current_path(path_);
}

TempGameDir::~TempGameDir() {
  std::error_code ec;
  stdfs::current_path(previous_, ec);
  stdfs::remove_all(path_, ec);
}

void TempGameDir::write(const std::string& relative, std::string_view bytes) const {
  stdfs::path p = stdfs::path(path_) / relative;
  stdfs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempGameDir::read(const std::string& relative) const {
  return readBinary((stdfs::path(path_) / relative).string());
}

std::string readBinary(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TempGameDir::exists(const std::string& relative) const {
  return stdfs::exists(stdfs::path(path_) / relative);
}

CaptureIo::CaptureIo() {
  setConsole(&console);
  setMessageBoxSink(&boxes);
}

CaptureIo::~CaptureIo() {
  setConsole(nullptr);
  setMessageBoxSink(nullptr);
}

std::string sj(std::string_view utf8) {
  return utf8ToSjis(utf8);
}

}  // namespace tsumugi::test
