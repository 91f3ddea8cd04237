/*
 * Resolves a Shift-JIS font name to a sized face and keeps the fonts registered from archive
 * files. openFont tries three sources in order: a font file named by path, the in-memory
 * registrations, then an installed face matched by name and boldness. Every face it opens goes
 * through sizedFace before it is returned. registerFontFile adds one Registration per face index
 * of a file, each sharing that file's byte buffer, to the file-scope list that
 * releaseFontRegistrations empties. Failures are reported through errord with the texts the header
 * lists.
 */
#include "text/fonts.h"

#include <cmath>
#include <vector>

#include "core/convert/convert.h"
#include "core/runtime/error.h"
#include "persist/archive.h"
#include "platform/fs.h"

namespace tsumugi {

namespace {

struct Registration {
  // The names are converted from UTF-8 when the font is registered, so openFont can compare them
  // byte for byte with the Shift-JIS name it receives.
  std::vector<std::string> names;  // Shift-JIS family names
  // One buffer per registered file, shared by the registrations of each of its faces.
  std::shared_ptr<const std::vector<uint8_t>> bytes;
  // The face index within the file that openMemory is given.
  int32_t index = 0;
};
// openFont searches this list in registration order and takes the first entry whose face opens, so
// an earlier file wins a family name that two files share.
std::vector<Registration> g_registrations;

// The report suffix: name "abc" and size 24 give "abc,24".
std::string sizeText(std::string_view name, int32_t size) {
  return std::string(name) + "," + itos10(size);
}

}  // namespace

std::unique_ptr<font::Face> sizedFace(std::unique_ptr<font::Face> face, std::string_view name,
                                      int32_t size) {
  // A null face passes through unchanged, so callers can hand over the result of a failed open
  // directly. A face that refuses the size is dropped after the report.
  if (face && !face->setPixelSize(size)) {
    errord("FT_Set_Pixel_Sizes " + sizeText(name, size));
    return nullptr;
  }
  return face;
}

bool fontFilePath(std::string_view name, std::string* path) {
  // A relative name is looked up in the game folder (the program's folder); an absolute path is
  // taken as it is.
  if (name.empty() || !fs::isFile(name)) return false;
  *path = fs::nativePath(name);
  return true;
}

std::unique_ptr<font::Face> openFont(std::string_view name, int32_t size, bool bold,
                                     FontSource* source) {
  // Callers may pass null for source, yet the body below always writes through the pointer.
  FontSource ignored;
  if (source == nullptr) source = &ignored;
  *source = FontSource::None;
  font::OpenResult result = font::OpenResult::Failed;
  std::string path;
  // An existing file wins over any registration or installed font of the same name. A file that
  // exists but cannot be opened ends the search with a report and does not fall back to the other
  // sources.
  if (fontFilePath(name, &path)) {
    auto face = font::Face::openFile(path, 0, &result);
    if (!face) {
      errord((result == font::OpenResult::UnknownFormat ? "FT_Err_Unknown_File_Format "
                                                        : "FT_New_Face ") +
             std::string(name));
      return nullptr;
    }
    *source = FontSource::File;
    return sizedFace(std::move(face), name, size);
  }
  for (const Registration& r : g_registrations) {
    for (const std::string& n : r.names) {
      if (n != name) continue;
      auto face = font::Face::openMemory(r.bytes, r.index, &result);
      // A registered face that fails to open is skipped without a report, and the search goes on
      // to the later names and registrations.
      if (!face) continue;
      *source = FontSource::Registered;
      return sizedFace(std::move(face), name, size);
    }
  }
  // Installed-font matching works on UTF-8, so the name is converted first. A match that then
  // fails to open falls through to the final report.
  if (const auto match = font::matchInstalled(sjisToUtf8(name), bold)) {
    if (auto face = font::Face::openFile(match->file, match->index, &result)) {
      *source = FontSource::Installed;
      return sizedFace(std::move(face), name, size);
    }
  }
  errord("CreateFontIndirect " + sizeText(name, size));
  return nullptr;
}

ScaledFont displayScaledFont(int32_t size, int32_t style, double scale) {
  // lround rounds halves away from zero. For example, size 15 at scale 1.5 is 22.5, which becomes
  // 23. At scale 2.0 the style also gets 0x20, so style 4 becomes 36.
  return {static_cast<int32_t>(std::lround(size * scale)), style | (scale == 2.0 ? 0x20 : 0)};
}

bool registerFontFile(std::string_view file) {
  const std::string fileName(file);
  std::string data;
  if (!loadFileToString(fileName, data)) {
    errord("1," + fileName);
    return false;
  }
  // The file's bytes are copied once into a buffer that every face of the file shares.
  auto bytes = std::make_shared<const std::vector<uint8_t>>(data.begin(), data.end());
  font::OpenResult result = font::OpenResult::Failed;
  // Face 0 is opened first to learn the face count, and the loop then reuses it for i = 0 rather
  // than opening it again.
  auto first = font::Face::openMemory(bytes, 0, &result);
  if (!first) {
    errord("2," + fileName);
    return false;
  }
  const int32_t faces = first->faceCount();
  for (int32_t i = 0; i < faces; ++i) {
    auto face = i == 0 ? std::move(first) : font::Face::openMemory(bytes, i, &result);
    // A face index that fails to open is skipped while the others are still registered, and the
    // call still returns true.
    if (!face) continue;
    Registration r{.names = {}, .bytes = bytes, .index = i};
    // Each family name of the face becomes one lookup name for openFont.
    for (const std::string& n : face->familyNames()) r.names.push_back(utf8ToSjis(n));
    g_registrations.push_back(std::move(r));
  }
  return true;
}

void releaseFontRegistrations() {
  g_registrations.clear();
}

int32_t fontRegistrationCount() {
  return static_cast<int32_t>(g_registrations.size());
}

}  // namespace tsumugi
