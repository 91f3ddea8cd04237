// Archives, loadFile and the data-file container.
#include "persist/archive.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>

#include "core/convert/convert.h"
#include "core/lang/interpreter.h"
#include "platform/fs.h"
#include "support/archive_fixture.h"
#include "support/command_helpers.h"
#include "support/test_support.h"

namespace tsumugi {
namespace {

using test::FixtureMember;
using test::sj;

// Each test gets a temporary game folder and a message-box capture, and the engine is reset on
// both sides so archive tables and the shared buffer never leak between tests.
class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override { test::resetTestEngine(); }
  void TearDown() override { test::resetTestEngine(); }

  // Turns a failed loadFileToString into the marker "<failed>", so an expected failure can be told
  // apart from a member that is really empty.
  std::string load(const std::string& path) {
    std::string out;
    if (!loadFileToString(path, out)) return "<failed>";
    return out;
  }
  std::string lastBox() const {
    return io.boxes.shown().empty() ? "" : io.boxes.shown().back().text;
  }
  // Searches every captured box rather than only the last, because a failure can raise more than
  // one report.
  bool reported(const std::string& part) const {
    for (const auto& box : io.boxes.shown()) {
      if (box.text.find(part) != std::string::npos) return true;
    }
    return false;
  }

  test::TempGameDir dir;
  test::CaptureIo io;
};

TEST_F(ArchiveTest, MemberKindsAndForms) {
  std::string binary;
  for (int i = 0; i < 1000; ++i) binary.push_back(static_cast<char>(i * 7));
  // Both archive forms must give back the same members; releaseArchives drops the table from the
  // round before, so each round sees only its own arc0.dat.
  for (ArchiveForm form : {ArchiveForm::Tagged, ArchiveForm::Untagged}) {
    releaseArchives();
    // The members cover each flag: compressed, raw (0), and scrambled with a path longer and a
    // body shorter than ten bytes, plus an empty compressed body.
    dir.write("arc0.dat", test::buildDataArchive({{"bg/a.png", binary, kMemberCompressed},
                                                  {"bg\\raw.bin", binary, 0},
                                                  {sj("音/効果.ogg"), binary, kMemberScrambled},
                                                  {"short", "xy", kMemberScrambled},
                                                  {"empty", "", kMemberCompressed}},
                                                 form));
    loadArchives();
    ASSERT_TRUE(archivesPresent());
    EXPECT_EQ(load("bg/a.png"), binary);
    EXPECT_EQ(load("bg\\raw.bin"), binary);
    EXPECT_EQ(load(sj("音/効果.ogg")), binary);
    EXPECT_EQ(load("short"), "xy");
    EXPECT_EQ(load("empty"), "");
  }
  // Success is silent: no message box may appear across both rounds.
  EXPECT_TRUE(io.boxes.shown().empty()) << lastBox();
}

TEST_F(ArchiveTest, PathScramblingLeavesTheLastChunkAndRemainder) {
  // A 10-byte path scrambles nine chunks of size/10 bytes; the rest is stored as it is.
  std::string data(105, 'A');
  dir.write("arc0.dat", test::buildDataArchive({{"abcdefghij", data, kMemberScrambled}}));
  std::string file = dir.read("arc0.dat");
  // The member's bytes are the last 105 of the file, so they can be checked without parsing the
  // index.
  std::string stored = file.substr(file.size() - data.size());
  for (size_t i = 0; i < stored.size(); ++i) {
    // With 105 bytes and a 10-byte path the chunk is 105/10 = 10 bytes: bytes 0 to 89 are XORed
    // with path[i / 10], and bytes 90 to 104 (the ninth-chunk remainder) stay 'A'.
    char expected = i < 90 ? static_cast<char>('A' ^ "abcdefghij"[i / 10]) : 'A';
    ASSERT_EQ(stored[i], expected) << "byte " << i;
  }
  loadArchives();
  EXPECT_EQ(load("abcdefghij"), data);
}

TEST_F(ArchiveTest, LaterArchivesOverrideEarlierOnes) {
  dir.write("arc0.dat", test::buildDataArchive({{"a.txt", "zero"}, {"only0.txt", "0"}}));
  // arc3.dat is still read although arc1.dat and arc2.dat do not exist, and its a.txt shadows the
  // one in arc0.dat.
  dir.write("arc3.dat", test::buildDataArchive({{"a.txt", "three"}}));
  loadArchives();
  EXPECT_EQ(load("a.txt"), "three");
  EXPECT_EQ(load("only0.txt"), "0");
}

// With no arc*.dat present, loadFile falls back to files on disk.
TEST_F(ArchiveTest, LooseFilesWithoutArchivesAndCaseFallback) {
  dir.write("Data/Pic.PNG", "loose");
  EXPECT_FALSE(archivesPresent());
  EXPECT_EQ(load("Data/Pic.PNG"), "loose");
  EXPECT_EQ(load("data\\pic.png"), "loose")
      << "separators and ASCII case of loose paths are forgiven";
}

TEST_F(ArchiveTest, ArchiveNamesAreExactHashes) {
  dir.write("arc0.dat", test::buildDataArchive({{"bg/a.png", "x"}}));
  loadArchives();
  // Unlike loose files, a member's lookup forgives neither separators nor case: a backslash gives
  // a different hash and no match.
  EXPECT_EQ(load("bg\\a.png"), "<failed>")
      << "members are found by the hash of the path as written";
}

TEST_F(ArchiveTest, MissingFileIsReportedTwice) {
  EXPECT_EQ(load("nothere.png"), "<failed>");
  ASSERT_EQ(io.boxes.shown().size(), 2u);
  // The first report keeps its own fixed wording, while the second uses the platform's error text
  // for ENOENT.
  EXPECT_NE(io.boxes.shown()[0].text.find("nothere.png No such file or directory(openFile3)"),
            std::string::npos)
      << io.boxes.shown()[0].text;
  EXPECT_NE(
      io.boxes.shown()[1].text.find("nothere.png " + fs::systemErrorText(ENOENT) + "(loadFile1)"),
      std::string::npos)
      << io.boxes.shown()[1].text;
}

TEST_F(ArchiveTest, SharedAndCallerBuffers) {
  dir.write("arc0.dat", test::buildDataArchive({{"big", std::string(5000, 'b')}, {"small", "s"}}));
  loadArchives();
  uint32_t size = 0;
  // Passing no capacity pointer selects the engine's shared buffer; a size of 0 asks for the whole
  // member, and 1 means success.
  ASSERT_EQ(loadFile("big", &sharedBuffer(), &size, nullptr), 1);
  EXPECT_EQ(size, 5000u);
  EXPECT_GE(sharedBufferCapacity(), 5000u);
  uint8_t* before = sharedBuffer();
  size = 0;
  // Loading a smaller member afterwards must reuse the same block, so its address is compared with
  // the earlier one.
  ASSERT_EQ(loadFile("small", &sharedBuffer(), &size, nullptr), 1);
  EXPECT_EQ(sharedBuffer(), before) << "the shared buffer only grows";
  EXPECT_EQ(sharedBuffer()[0], 's');

  uint8_t* mine = nullptr;
  uint32_t capacity = 0;
  size = 0;
  // A caller buffer starting as nullptr is allocated by loadFile, which reports its capacity and
  // hands it back aligned to 16 bytes.
  ASSERT_EQ(loadFile("big", &mine, &size, &capacity), 1);
  EXPECT_GE(capacity, 5000u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(mine) % 16, 0u);
  // A non-zero size limits a raw read.
  dir.write("loose.txt", "0123456789");
  size = 4;
  // The same caller buffer is reused, and the size passed in caps the read at 4 of the 10 bytes.
  ASSERT_EQ(loadFile("loose.txt", &mine, &size, &capacity), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(mine), size), "0123");
  freeLoadBuffer(mine);
}

TEST_F(ArchiveTest, DamagedArchives) {
  const std::string good = test::buildDataArchive({{"a", std::string(300, 'a')}, {"b", "bbbb", 0}});
  struct Case {
    const char* name;
    std::function<std::string()> bytes;
    const char* path;     // member to load afterwards
    std::string message;  // expected in the last report
  };
  // The byte offsets below follow the archive layout this test relies on: an 8-byte header, then
  // 21-byte index entries with the offset at bytes 9 to 12 and the uncompressed size at 17 to 20;
  // with two members the data starts at 8 + 2 * 21 = 50.
  const Case cases[] = {
      {"TruncatedHeader", [] { return std::string("ACV"); }, nullptr,
       sj("アーカイブの目録が壊れています")},
      {"CountPastEnd",
       [&] {
         std::string a = good;
         a[5] ^= 0x40;
         return a;
       },
       nullptr, sj("アーカイブの目録が壊れています")},
      {"IndexCut", [&] { return good.substr(0, 8 + 21 + 5); }, nullptr,
       sj("アーカイブの目録が壊れています")},
      {"DataCut", [&] { return good.substr(0, good.size() - 10); }, "a", "(openFile2)"},
      {"OffsetLies",
       [&] {
         std::string a = good;
         // Flipping the top byte of the offset moves it far past the end of the file, so opening
         // the member fails rather than reading stray bytes.
         a[8 + 9 + 3] ^= 0x7F;  // highest byte of the first entry's offset
         return a;
       },
       "a", "(openFile2)"},
      {"SizeLies",
       [&] {
         std::string a = good;
         a[8 + 17] ^= 0x01;  // the uncompressed size no longer matches the stream
         return a;
       },
       "a", "(loadFile5)"},
      {"HugeSize",
       [&] {
         std::string a = good;
         // The size is checked before anything is allocated, so a bogus 4 GB length ends in a
         // report, not a huge allocation.
         a[8 + 17 + 3] ^= 0xF0;  // about 4 GB uncompressed: refused, not allocated
         return a;
       },
       "a", "(loadFile"},
      {"CorruptStream",
       [&] {
         std::string a = good;
         // Byte 54 lies inside the first member's compressed stream, so inflation itself fails.
         a[8 + 2 * 21 + 4] ^= 0x5A;
         return a;
       },
       "a", "(loadFile5)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    releaseArchives();
    // Reports are cleared for each case so that reported() only sees this case's boxes.
    io.boxes.clear();
    dir.write("arc0.dat", c.bytes());
    loadArchives();
    if (c.path) {
      EXPECT_EQ(load(c.path), "<failed>");
    }
    // Shift-JIS messages are converted before printing so a failure stays readable.
    EXPECT_TRUE(reported(c.message)) << sjisToUtf8(lastBox());
  }
}

TEST_F(ArchiveTest, DataFilesRoundTripAndAreReplacedAtomically) {
  std::string text = sj("S1=010\r\n") + std::string(3000, 'z');
  // saveDataZlib does not create folders: it returns -1 and reports the function name and the
  // system's error text for the path.
  ASSERT_EQ(saveDataZlib("save/already.dat", true, text), -1) << "the folder does not exist yet";
  EXPECT_EQ(lastBox(), "saveDataZlib\nsave/already.dat " + fs::systemErrorText(ENOENT));
  dir.write("save/.keep", "");
  // Both forms must round-trip; the file is removed so that the second round writes it afresh.
  for (bool compress : {true, false}) {
    ASSERT_EQ(saveDataZlib("save/already.dat", compress, text), 0);
    std::string back;
    ASSERT_EQ(loadDataZlib("save/already.dat", compress, back), 0);
    EXPECT_EQ(back, text);
    std::remove("save/already.dat");
  }
  // The compressed form: a little-endian length, then the zlib stream.
  ASSERT_EQ(saveDataZlib("save/x.dat", true, "abc"), 0);
  std::string raw = dir.read("save/x.dat");
  // The 4-byte prefix holds the uncompressed length 3, least significant byte first.
  EXPECT_EQ(raw.substr(0, 4), std::string("\x03\0\0\0", 4));
  // 0x78 is the first byte of a zlib header, showing the body is a zlib stream and not raw
  // deflate.
  EXPECT_EQ(static_cast<uint8_t>(raw[4]), 0x78);
  // No temporary file is left beside it.
  int files = 0;
  // Only one file besides .keep may exist, so the temporary used for the replacement must already
  // be renamed or removed.
  for (const auto& e : fs::listDirectory("save")) files += e.name != ".keep";
  EXPECT_EQ(files, 1);
}

TEST_F(ArchiveTest, BadDataFiles) {
  struct Case {
    const char* name;
    std::string bytes;
    bool compress;
    std::string message;
  };
  const Case cases[] = {
      {"Empty", "", true, sj(" は不正なファイルです")},
      {"OverOneMiB", std::string(1048577, 'x'), false, sj(" は不正なファイルです")},
      {"ShortHeader", "ab", true, sj(" の読み込みに失敗しました")},
      {"NotZlib", std::string("\x05\0\0\0garbage", 11), true, sj(" の読み込みに失敗しました")},
      {"LengthLies", std::string("\xff\xff\xff\x7f", 4) + "x", true,
       sj(" の読み込みに失敗しました")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    io.boxes.clear();
    dir.write("d.dat", c.bytes);
    std::string out;
    // Each bad file makes loadDataZlib return -1 with exactly one report naming the file.
    EXPECT_EQ(loadDataZlib("d.dat", c.compress, out), -1);
    ASSERT_EQ(io.boxes.shown().size(), 1u);
    EXPECT_EQ(lastBox(), "d.dat" + c.message);
  }
  // Exactly 1 MiB is accepted.
  dir.write("d.dat", std::string(1048576, 'x'));
  std::string out;
  // 1048576 bytes is the largest size accepted; the case one byte above is rejected.
  EXPECT_EQ(loadDataZlib("d.dat", false, out), 0);
  EXPECT_EQ(out.size(), 1048576u);
  io.boxes.clear();
  // A missing file is reported with the function name and the system's error text, unlike the
  // damaged files above.
  EXPECT_EQ(loadDataZlib("none.dat", false, out), -1);
  EXPECT_EQ(lastBox(), "loadDataZlib\nnone.dat " + fs::systemErrorText(ENOENT));
}

}  // namespace
}  // namespace tsumugi

namespace tsumugi {
namespace {

TEST(ArchiveLimits, ANonZeroSizeLimitsTheReadOfEveryKind) {
  test::resetTestEngine();
  test::TempGameDir dir;
  test::CaptureIo io;
  std::string data;
  // 200 bytes of a repeating alphabet, so a prefix and the whole body are easy to tell apart.
  for (int i = 0; i < 200; ++i) data.push_back(static_cast<char>('a' + i % 26));
  dir.write("arc0.dat",
            test::buildDataArchive({{"raw.bin", data, 0}, {"mixed.bin", data, kMemberScrambled}}));
  dir.write("loose.bin", data);
  loadArchives();
  // A raw member, a scrambled one and a loose file must all honour the size limit in the same way.
  for (const char* path : {"raw.bin", "mixed.bin", "loose.bin"}) {
    SCOPED_TRACE(path);
    uint8_t* buffer = nullptr;
    uint32_t capacity = 0;
    uint32_t size = 50;
    ASSERT_EQ(loadFile(path, &buffer, &size, &capacity), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), data.substr(0, 50));
    // A limit above the body's 200 bytes is clamped to it, and the buffer from the first call is
    // grown or reused.
    size = 5000;  // more than there is: the whole member, nothing past it
    ASSERT_EQ(loadFile(path, &buffer, &size, &capacity), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), data);
    freeLoadBuffer(buffer);
  }
  EXPECT_TRUE(io.boxes.shown().empty());
  test::resetTestEngine();
}

}  // namespace
}  // namespace tsumugi
