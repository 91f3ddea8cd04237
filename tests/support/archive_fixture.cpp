/*
 * Builds archive bytes in memory. Each member becomes an index entry plus a stored blob: either
 * deflated and XORed word by word with a key from its path hash, or kept raw (scrambled by path
 * when it has flags) with its offset and size masked by path keys. assemble writes the index
 * twice, first only to learn its length, then with every offset pointing to where its blob lands
 * after it.
 */
#include "support/archive_fixture.h"

#include <zlib.h>

#include <stdexcept>

#include "core/convert/convert.h"
#include "core/lang/script.h"

namespace tsumugi::test {

namespace {

std::string deflate(const std::string& data) {
  // compressBound gives the worst-case length; compress2 overwrites bound with the real length,
  // which the resize below trims to. Level 9 is zlib's highest.
  uLongf bound = compressBound(data.size());
  std::string out(bound, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &bound,
                reinterpret_cast<const Bytef*>(data.data()), data.size(), 9) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  out.resize(bound);
  return out;
}

std::string assemble(std::vector<ArchiveIndexEntry>& entries, const std::vector<std::string>& blobs,
                     ArchiveForm form) {
  std::string probe;
  writeArchiveIndex(probe, form, entries);
  uint32_t offset = static_cast<uint32_t>(probe.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    // XOR folds the real offset into whatever the entry already holds, which for a raw member is
    // its path key. This relies on the second index write taking as many bytes as the probe.
    entries[i].offset ^= offset;  // the raw-member key was stored in offset beforehand
    offset += static_cast<uint32_t>(blobs[i].size());
  }
  std::string out;
  writeArchiveIndex(out, form, entries);
  for (const std::string& b : blobs) out += b;
  return out;
}

}  // namespace

std::string buildDataArchive(const std::vector<FixtureMember>& members, ArchiveForm form) {
  std::vector<ArchiveIndexEntry> entries;
  std::vector<std::string> blobs;
  for (const FixtureMember& m : members) {
    ArchiveIndexEntry e;
    e.hash = crc64(m.path);
    e.flags = m.flags;
    e.size = static_cast<uint32_t>(m.data.size());
    std::string blob = m.data;
    if (m.flags & kMemberCompressed) {
      blob = deflate(m.data);
      // The key is the low 32 bits of the path's crc64.
      xorWords(reinterpret_cast<uint8_t*>(blob.data()), blob.size(), static_cast<uint32_t>(e.hash));
      e.storedSize = static_cast<uint32_t>(blob.size());
    } else {
      // Any nonzero flag without kMemberCompressed means scrambled; flags 0 stores the bytes as
      // they are.
      if (m.flags) scrambleByPath(reinterpret_cast<uint8_t*>(blob.data()), blob.size(), m.path);
      e.offset = rawOffsetKey(m.path);
      // Only raw members mask their stored size; compressed ones store it plainly.
      e.storedSize = static_cast<uint32_t>(blob.size()) ^ rawSizeKey(m.path);
    }
    entries.push_back(e);
    blobs.push_back(std::move(blob));
  }
  return assemble(entries, blobs, form);
}

std::string buildScriptArchive(const std::map<std::string, std::string>& scripts) {
  std::vector<ArchiveIndexEntry> entries;
  std::vector<std::string> blobs;
  // std::map iterates in path order, so members are laid out sorted by path.
  for (const auto& [path, text] : scripts) {
    ArchiveIndexEntry e;
    e.hash = crc64(path);
    e.flags = kMemberCompressed;
    e.size = static_cast<uint32_t>(text.size());
    std::string blob = deflate(text);
    xorWords(reinterpret_cast<uint8_t*>(blob.data()), blob.size(),
             static_cast<uint32_t>(e.hash) ^ scriptTitleKey());
    e.storedSize = static_cast<uint32_t>(blob.size());
    entries.push_back(e);
    blobs.push_back(std::move(blob));
  }
  return assemble(entries, blobs, ArchiveForm::Tagged);
}

}  // namespace tsumugi::test
