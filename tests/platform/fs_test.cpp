// The path mapper and the file layer.
#include <gtest/gtest.h>

#include <cerrno>

#include "core/convert/convert.h"
#include "platform/fs.h"
#include "support/test_support.h"

namespace tsumugi {
namespace {

using test::sj;

TEST(ForwardSlashes, OnlyOutsideDoubleByteCharacters) {
  // "ソ" is 83 5C and "表" is 95 5C: their trail bytes are not separators.
  EXPECT_EQ(fs::forwardSlashes("a\\b\\c.png"), "a/b/c.png");
  EXPECT_EQ(fs::forwardSlashes("\x83\x5C\\\x95\x5C.txt"), "\x83\x5C/\x95\x5C.txt");
  EXPECT_EQ(fs::forwardSlashes("end\\"), "end/");
}

class FsTest : public ::testing::Test {
 protected:
  test::TempGameDir dir;
};

TEST_F(FsTest, CaseInsensitiveFallbackPerComponent) {
  dir.write("Data/Images/Bg.PNG", "x");
  struct Case {
    const char* engine;
    const char* native;
  };
  const Case cases[] = {
      {"Data/Images/Bg.PNG", "Data/Images/Bg.PNG"},
      {"data/images/bg.png", "Data/Images/Bg.PNG"},
      {"DATA\\IMAGES\\BG.png", "Data/Images/Bg.PNG"},
      // A missing file keeps its own spelling after the folders that exist.
      {"data/images/New.png", "Data/Images/New.png"},
      {"nothere/x", "nothere/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(fs::nativePath(c.engine), c.native) << c.engine;
  EXPECT_TRUE(fs::isFile("data\\IMAGES\\bg.png"));
  EXPECT_TRUE(fs::isDirectory("DATA"));
  EXPECT_FALSE(fs::isFile("DATA"));
}

TEST_F(FsTest, ShiftJisNamesBecomeUtf8OnDisk) {
  auto f = fs::File::open(sj("音楽/曲.txt"), "wb");
  EXPECT_EQ(f, nullptr) << "the folder does not exist yet";
  ASSERT_TRUE(fs::createDirectories(sj("音楽")));
  f = fs::File::open(sj("音楽/曲.txt"), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(f->write("abc", 3));
  ASSERT_TRUE(f->close());
  EXPECT_EQ(dir.read("音楽/曲.txt"), "abc");
  bool found = false;
  for (const auto& e : fs::listDirectory(sj("音楽"))) found |= e.name == sj("曲.txt") && !e.isDirectory;
  EXPECT_TRUE(found);
}

TEST_F(FsTest, TextModeWritesCrLf) {
  for (const char* mode : {"w", "wt", "wb"}) {
    auto f = fs::File::open("t.txt", mode);
    ASSERT_NE(f, nullptr);
    f->write("a\nb\n", 4);
    f->close();
    EXPECT_EQ(dir.read("t.txt"), std::string(mode) == "wb" ? "a\nb\n" : "a\r\nb\r\n") << mode;
  }
}

TEST_F(FsTest, AtomicWriteReplacesAndLeavesNoTemporaryFile) {
  dir.write("save/s.dat", "old");
  ASSERT_TRUE(fs::writeFileAtomic("save/s.dat", "new contents"));
  EXPECT_EQ(dir.read("save/s.dat"), "new contents");
  EXPECT_EQ(fs::listDirectory("save").size(), 1u);
  EXPECT_FALSE(fs::writeFileAtomic("missing/s.dat", "x"));
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(FsTest, CopyMoveRemove) {
  dir.write("a.txt", "1234");
  EXPECT_TRUE(fs::copyFile("A.TXT", "b.txt"));
  EXPECT_EQ(dir.read("b.txt"), "1234");
  EXPECT_TRUE(fs::moveFile("b.txt", "c.txt"));
  EXPECT_FALSE(dir.exists("b.txt"));
  EXPECT_TRUE(fs::removeFile("C.txt"));
  EXPECT_FALSE(fs::exists("c.txt"));
  EXPECT_FALSE(fs::removeFile("c.txt"));
}

}  // namespace
}  // namespace tsumugi
