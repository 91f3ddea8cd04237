// Member decoding: one table over the member kinds, their keys and the ways a member is damaged.
#include "persist/archive_format.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <ostream>
#include <stdexcept>

#include "core/convert/convert.h"

namespace tsumugi {

// Names in failure messages.
void PrintTo(MemberResult result, std::ostream* os) {
  // Indexed by the enumerator's integer value, so the names must stay in the same order as
  // MemberResult's enumerators.
  constexpr const char* kNames[] = {"Ok",     "StoredSizeWrong", "SizeWrong", "StreamDamaged",
                                    "NoRoom", "OutOfMemory"};
  *os << kNames[static_cast<int>(result)];
}

namespace {

std::string deflated(const std::string& data) {
  // compressBound gives the largest possible output. compress2 shrinks `bound` to the real length,
  // and the resize below cuts the buffer to that length.
  uLongf bound = ::compressBound(data.size());
  std::string out(bound, '\0');
  if (::compress2(reinterpret_cast<Bytef*>(out.data()), &bound,
                  reinterpret_cast<const Bytef*>(data.data()), data.size(), 9) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  out.resize(bound);
  return out;
}

// A fixed byte pattern with no short period, so tests get the same data on every run. For example,
// i = 40 gives (280 + 1) & 0xFF = 25.
std::string binary(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + (i >> 5)) & 0xFF);
  return s;
}

// The stored bytes of `data` as the packer writes them: compressed members deflated and keyed,
// scrambled raw members keyed by the path, plain raw members as they are.
std::string encoded(const std::string& data, uint8_t flags, uint32_t key, std::string_view path) {
  std::string stored = data;
  if (flags & kMemberCompressed) {
    stored = deflated(data);
    xorWords(reinterpret_cast<uint8_t*>(stored.data()), stored.size(), key);
  } else if (flags != 0) {
    scrambleByPath(reinterpret_cast<uint8_t*>(stored.data()), stored.size(), path);
  }
  return stored;
}

TEST(DecodeMember, KindsKeysAndDamage) {
  const std::string path = "bg/abcdefghij.png";
  // The data key is the low 32 bits of the CRC-64 of the member path.
  const uint32_t dataKey = static_cast<uint32_t>(crc64(path));
  // Changes the stored bytes, the coding or the room in `out` after encoding.
  using Change = std::function<void(std::string&, MemberCoding&, size_t&)>;
  // An empty std::function. The loop tests it with `if (c.change)` and skips the call, so the case
  // is decoded unchanged.
  const Change intact;
  enum class Keys { Data, Script };  // Script: the title key too, as in "script.dat"
  struct Case {
    const char* name;
    uint8_t flags;
    std::string data;
    Keys keys;
    Change change;
    MemberResult expected;
  };
  const std::string text = "*start\nprint 1\n";
  const Case cases[] = {
      {"Raw", 0, binary(300), Keys::Data, intact, MemberResult::Ok},
      {"RawEmpty", 0, "", Keys::Data, intact, MemberResult::Ok},
      {"Scrambled", kMemberScrambled, binary(300), Keys::Data, intact, MemberResult::Ok},
      {"ScrambledShorterThanPath", kMemberScrambled, "xyz", Keys::Data, intact, MemberResult::Ok},
      {"AnyOtherFlagScrambles", 0x40, binary(300), Keys::Data, intact, MemberResult::Ok},
      {"ScrambledPrefixUsesTheMemberSize", kMemberScrambled, binary(300), Keys::Data,
       [](std::string& stored, MemberCoding&, size_t&) { stored.resize(123); }, MemberResult::Ok},
      {"RawLongerThanItsIndex", kMemberScrambled, binary(300), Keys::Data,
       [](std::string&, MemberCoding& coding, size_t&) { --coding.storedSize; },
       MemberResult::StoredSizeWrong},
      {"Compressed", kMemberCompressed, binary(3000), Keys::Data, intact, MemberResult::Ok},
      {"CompressedEmpty", kMemberCompressed, "", Keys::Data, intact, MemberResult::Ok},
      {"CompressedBitWithOthers", kMemberCompressed | kMemberScrambled, binary(3000), Keys::Data,
       intact, MemberResult::Ok},
      {"ScriptKey", kMemberCompressed, text, Keys::Script, intact, MemberResult::Ok},
      {"ScriptReadWithTheDataKey", kMemberCompressed, text, Keys::Script,
       [](std::string&, MemberCoding& coding, size_t&) { coding.key ^= scriptTitleKey(); },
       MemberResult::StreamDamaged},
      {"NotAStream", kMemberCompressed, binary(3000), Keys::Data,
       [](std::string& stored, MemberCoding&, size_t&) { stored.assign(stored.size(), '\x55'); },
       MemberResult::StreamDamaged},
      {"ChecksumBroken", kMemberCompressed, binary(3000), Keys::Data,
       [](std::string& stored, MemberCoding&, size_t&) { stored.back() ^= 0x01; },
       MemberResult::StreamDamaged},
      {"StoredCut", kMemberCompressed, binary(3000), Keys::Data,
       [](std::string& stored, MemberCoding&, size_t&) { stored.pop_back(); },
       MemberResult::StoredSizeWrong},
      {"StoredLongerThanItsIndex", kMemberCompressed, binary(3000), Keys::Data,
       [](std::string& stored, MemberCoding&, size_t&) { stored.push_back('\0'); },
       MemberResult::StoredSizeWrong},
      {"SizeOneMore", kMemberCompressed, binary(3000), Keys::Data,
       [](std::string&, MemberCoding& coding, size_t& room) { room = ++coding.size; },
       MemberResult::SizeWrong},
      {"SizeOneLess", kMemberCompressed, binary(3000), Keys::Data,
       [](std::string&, MemberCoding& coding, size_t&) { --coding.size; }, MemberResult::SizeWrong},
      {"SizeNoStreamReaches", kMemberCompressed, binary(3000), Keys::Data,
       [](std::string&, MemberCoding& coding, size_t&) {
         coding.size = maxInflatedSize(coding.storedSize) + 1;  // refused without the room
       },
       MemberResult::SizeWrong},
      {"NoRoom", kMemberCompressed, binary(3000), Keys::Data,
       [](std::string&, MemberCoding&, size_t& room) { --room; }, MemberResult::NoRoom},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Script members also XOR in the title key. The "ScriptReadWithTheDataKey" case XORs it back
    // out of the coding and expects a damaged stream.
    const uint32_t key = dataKey ^ (c.keys == Keys::Script ? scriptTitleKey() : 0);
    std::string stored = encoded(c.data, c.flags, key, path);
    const bool compressed = c.flags & kMemberCompressed;
    // The coding records the stored length before any change. Raw members have an inflated size of
    // 0, since they are decoded where they lie.
    MemberCoding coding{c.flags, key, path, stored.size(), compressed ? c.data.size() : 0};
    // Compressed members get exactly their inflated size as room. "NoRoom" takes one byte off, and
    // "SizeOneMore" raises both size and room together so that only the size check fails.
    size_t room = compressed ? c.data.size() : 0;
    if (c.change) c.change(stored, coding, room);
    // The 0xEE fill makes any byte that decoding did not write stand out in a comparison.
    std::string out(room, '\xEE');

    DecodedMember decoded = decodeMember(coding, byteSpan(stored), byteSpan(out));
    EXPECT_EQ(decoded.result, c.expected);
    if (c.expected != MemberResult::Ok) {
      // A failed decode must return an empty span, whatever the result code.
      EXPECT_TRUE(decoded.data.empty());
      continue;
    }
    // Raw members are decoded where they lie, compressed ones into `out`.
    EXPECT_EQ(decoded.data.data(), compressed ? byteSpan(out).data() : byteSpan(stored).data());
    std::string got(reinterpret_cast<const char*>(decoded.data.data()), decoded.data.size());
    // For raw members only as many bytes as were stored come back. When the stored bytes are cut
    // to 123, the expected text is the first 123 bytes of the 300-byte source.
    EXPECT_EQ(got, c.data.substr(0, compressed ? c.data.size() : stored.size()));
  }
}

TEST(DecodeMember, TheLargestSizeAStreamCanReach) {
  // Deflate's best is two bits per 258 bytes: a long run inflates at nearly 1032:1 and stays
  // within the bound, so the bound refuses no real member.
  const std::string run(4 << 20, 'a');
  // Four MiB of one repeated byte is close to deflate's best case, so this checks maxInflatedSize
  // against the highest ratio a real stream reaches.
  std::string stored = deflated(run);
  // 4194304 bytes must deflate to fewer than 4195 bytes, which keeps the ratio above 1000:1.
  EXPECT_GT(run.size(), stored.size() * 1000);
  EXPECT_LE(run.size(), maxInflatedSize(stored.size()));
  std::string out(run.size(), '\0');
  // The coding carries no path and the stored bytes are the plain deflate output, so only the size
  // bound and inflation are under test here.
  MemberCoding coding{kMemberCompressed, 0, {}, stored.size(), run.size()};
  EXPECT_EQ(decodeMember(coding, byteSpan(stored), byteSpan(out)).result, MemberResult::Ok);
  EXPECT_EQ(out, run);
}

}  // namespace
}  // namespace tsumugi
