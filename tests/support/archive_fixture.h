// Builds archives in tests: script archives ("script.dat") and data archives ("arcN.dat") from
// in-memory members, in the engine's format.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "persist/archive_format.h"

namespace tsumugi::test {

struct FixtureMember {
  std::string path;  // Shift-JIS, exactly as the story spells it
  std::string data;
  uint8_t flags = kMemberCompressed;  // kMemberCompressed, 0 (raw) or kMemberScrambled
};

// The bytes of a data archive holding `members`.
std::string buildDataArchive(const std::vector<FixtureMember>& members,
                             ArchiveForm form = ArchiveForm::Tagged);

// The bytes of a script archive: each member compressed and scrambled with the title key.
std::string buildScriptArchive(const std::map<std::string, std::string>& scripts);

}  // namespace tsumugi::test
