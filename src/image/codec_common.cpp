// Helpers the codecs share: the grey formula, the embedded name, messages and file writing.
#include <cstring>

#include "core/convert/convert.h"
#include "image/codec.h"
#include "platform/console.h"
#include "platform/fs.h"

namespace tsumugi::codec {

uint8_t greyOf(uint32_t pixel) {
  const double b = pixel & 0xFF;
  const double g = (pixel >> 8) & 0xFF;
  const double r = (pixel >> 16) & 0xFF;
  // The weights add up to 1, so the sum stays below 255.5.
  return static_cast<uint8_t>(0.298912 * r + 0.586611 * g + 0.114477 * b + 0.5);
}

void greyRow(const uint32_t* pixels, int32_t count, uint8_t* out) {
  for (int32_t x = 0; x < count; ++x) out[x] = greyOf(pixels[x]);
}

bool hasMetadata(const ImageRecord* image) {
  return image->name[0] != '\0' || image->mode != 0;
}

void replaceNameExtension(ImageRecord* image, const char (&extension)[4]) {
  const size_t length = strnlen(image->name, sizeof image->name);
  if (length >= 4 && length < sizeof image->name && image->name[length - 4] == '.') {
    // A dot is never the trail byte of a double-byte character, so the three bytes after it are
    // whole characters (or the start of one cut at the end) and may be replaced.
    std::memcpy(image->name + length - 3, extension, 3);
  }
}

void setName(ImageRecord* image, std::string_view name) {
  sjis::copyToBuffer(name, image->name, sizeof image->name);
}

void printNamed(std::string_view tag, std::string_view fileName, const std::string& sjisMessage) {
  std::string line;
  line.reserve(tag.size() + fileName.size() + sjisMessage.size() + 8);
  line.append(tag).append(": \"").append(fileName).append("\" ").append(sjisMessage).append("\n");
  console().write(line);
}

void printTagged(std::string_view tag, const std::string& sjisMessage) {
  std::string line;
  line.append(tag).append(": ").append(sjisMessage).append("\n");
  console().write(line);
}

bool writeWholeFile(std::string_view fileName, const void* bytes, size_t size, const void* tail,
                    size_t tailSize, FailedFile failed) {
  auto file = fs::File::open(fileName, "wb");
  if (!file) return false;
  const bool written = file->write(bytes, size) && (tailSize == 0 || file->write(tail, tailSize));
  const bool saved = file->close() && written;
  if (!saved && failed == FailedFile::Remove) fs::removeFile(fileName);
  return saved;
}

}  // namespace tsumugi::codec
