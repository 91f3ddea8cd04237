// The Shift-JIS character walk: cuts on character boundaries, ASCII case, path separators.
#include <cstring>

#include "core/convert/convert.h"

namespace tsumugi::sjis {

std::string_view cutToByteLimit(std::string_view text, size_t limit) {
  size_t n = 0;
  while (n < text.size() && charLength(text, n) <= limit - n) n += charLength(text, n);
  return text.substr(0, n);
}

std::string_view cutToBufferSize(std::string_view text, size_t size) {
  // One byte is kept back for the terminator; a size of 0 gives an empty cut.
  return cutToByteLimit(text, size == 0 ? 0 : size - 1);
}

size_t copyToBuffer(std::string_view text, char* buffer, size_t size) {
  // A zero-size buffer gets nothing, not even a terminator.
  if (size == 0) return 0;
  const std::string_view cut = cutToBufferSize(text, size);
  std::memcpy(buffer, cut.data(), cut.size());
  buffer[cut.size()] = '\0';
  return cut.size();
}

void toLowerAscii(std::string& text) {
  // Stepping by character length means trail bytes of double-byte characters, which can lie in
  // 'A'-'Z', are never changed.
  for (size_t i = 0; i < text.size(); i += charLength(text, i)) {
    if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] - 'A' + 'a');
  }
}

void toUpperAscii(std::string& text) {
  for (size_t i = 0; i < text.size(); i += charLength(text, i)) {
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
  }
}

std::string replaceSeparator(std::string_view text, char from, char to) {
  std::string out(text);
  for (size_t i = 0; i < out.size();) {
    const size_t length = charLength(out, i);
    // Only single-byte characters are replaced, so a trail byte equal to from is kept.
    if (length == 1 && out[i] == from) out[i] = to;
    i += length;
  }
  return out;
}

}  // namespace tsumugi::sjis
