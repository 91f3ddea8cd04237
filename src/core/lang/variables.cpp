/*
 * Stores the script's integer and string variables: named ones in hash maps keyed by name,
 * numbered ones in fixed arrays of kNumberedVariables slots. Lookups take a view and copy a name
 * only when it is first declared. A VariableKey with a non-negative index selects a numbered slot,
 * otherwise its name. The generation counter rises when a named variable is erased or all are
 * cleared, so a pointer cached under an older generation can be recognised as stale.
 */
#include "core/lang/variables.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

namespace tsumugi {

namespace {

// Heterogeneous lookup: names arrive as views into script text and are only copied on insert.
// Names are short; FNV-1a is cheaper on them than the library's hash.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const {
    uint64_t h = 0xcbf29ce484222325ull;
    // 64-bit FNV-1a: each byte is xored into the hash, which is then multiplied by the FNV prime.
    for (char c : s) h = (h ^ static_cast<uint8_t>(c)) * 0x100000001b3ull;
    return static_cast<size_t>(h);
  }
};

template <typename T>
using NameMap = std::unordered_map<std::string, T, NameHash, std::equal_to<>>;

NameMap<int32_t> g_namedInts;
NameMap<std::string> g_namedStrings;
std::array<int32_t, kNumberedVariables> g_numberedInts{};
std::array<std::string, kNumberedVariables> g_numberedStrings;

template <typename T>
T* find(NameMap<T>& map, std::string_view name) {
  auto it = map.find(name);
  return it == map.end() ? nullptr : &it->second;
}

template <typename T>
T& declare(NameMap<T>& map, std::string_view name) {
  auto it = map.find(name);
  // Nodes of an unordered_map keep their address when it rehashes, so declaring never invalidates
  // pointers handed out before, and the generation is left alone here.
  if (it == map.end()) it = map.emplace(std::string(name), T{}).first;
  return it->second;
}

template <typename T>
bool erase(NameMap<T>& map, std::string_view name) {
  auto it = map.find(name);
  if (it == map.end()) return false;
  map.erase(it);
  // The generation rises only when a variable was actually removed.
  ++variables_detail::generation;
  return true;
}

template <typename T, typename Visit>
void visitSorted(const NameMap<T>& map, const Visit& visit) {
  std::vector<const typename NameMap<T>::value_type*> entries;
  entries.reserve(map.size());
  for (const auto& entry : map) entries.push_back(&entry);
  // Sorted by name, so visits come in the same order whatever the hash layout.
  std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
  for (const auto* entry : entries) visit(entry->first, entry->second);
}

bool inRange(int32_t index) {
  return index >= 0 && index < kNumberedVariables;
}

}  // namespace

// Starts above 0 so that a cache made with generation 0 is never taken for a valid one.
uint64_t variables_detail::generation = 1;

int32_t* findIntVariable(std::string_view name) {
  return find(g_namedInts, name);
}
std::string* findStringVariable(std::string_view name) {
  return find(g_namedStrings, name);
}

int32_t* numberedIntVariable(int32_t index) {
  return inRange(index) ? &g_numberedInts[index] : nullptr;
}
std::string* numberedStringVariable(int32_t index) {
  return inRange(index) ? &g_numberedStrings[index] : nullptr;
}

int32_t* findIntVariable(const VariableKey& key) {
  // A negative index selects the named variable; a numbered index outside the range gives null.
  return key.index >= 0 ? numberedIntVariable(key.index) : findIntVariable(key.name);
}
std::string* findStringVariable(const VariableKey& key) {
  return key.index >= 0 ? numberedStringVariable(key.index) : findStringVariable(key.name);
}

int32_t& declareIntVariable(std::string_view name) {
  return declare(g_namedInts, name);
}
std::string& declareStringVariable(std::string_view name) {
  return declare(g_namedStrings, name);
}

bool eraseIntVariable(std::string_view name) {
  return erase(g_namedInts, name);
}
bool eraseStringVariable(std::string_view name) {
  return erase(g_namedStrings, name);
}

void forEachIntVariable(const std::function<void(const std::string&, int32_t)>& visit) {
  visitSorted(g_namedInts, visit);
}
void forEachStringVariable(
    const std::function<void(const std::string&, const std::string&)>& visit) {
  visitSorted(g_namedStrings, visit);
}

void clearVariables() {
  // Named variables are removed, while numbered slots are only reset to 0 and empty, so their
  // addresses stay the same.
  ++variables_detail::generation;
  g_namedInts.clear();
  g_namedStrings.clear();
  g_numberedInts.fill(0);
  for (std::string& s : g_numberedStrings) s.clear();
}

}  // namespace tsumugi
