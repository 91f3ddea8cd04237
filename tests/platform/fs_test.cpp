// The path mapper and the file layer.
#include "platform/fs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <thread>

#include "core/convert/convert.h"
#include "support/test_support.h"

namespace tsumugi {
namespace {

using test::sj;

// A backslash becomes "/" only when it stands alone; after a lead byte such as 83 or 95 the 5C is
// part of the character, and a trailing backslash is converted too.
TEST(ForwardSlashes, OnlyOutsideDoubleByteCharacters) {
  // "ソ" is 83 5C and "表" is 95 5C: their trail bytes are not separators.
  EXPECT_EQ(fs::forwardSlashes("a\\b\\c.png"), "a/b/c.png");
  EXPECT_EQ(fs::forwardSlashes("\x83\x5C\\\x95\x5C.txt"), "\x83\x5C/\x95\x5C.txt");
  EXPECT_EQ(fs::forwardSlashes("end\\"), "end/");
}

// Each test gets a fresh temporary game folder; the relative paths given to fs below land inside
// it, as dir.read shows.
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
  // Every spelling resolves component by component against the one file on disk; once a component
  // has no match, it and everything after it keep the spelling given, as in "nothere/x".
  const Case cases[] = {
      {"Data/Images/Bg.PNG", "Data/Images/Bg.PNG"},
      {"data/images/bg.png", "Data/Images/Bg.PNG"},
      {"DATA\\IMAGES\\BG.png", "Data/Images/Bg.PNG"},
      // A missing file keeps its own spelling after the folders that exist.
      {"data/images/New.png", "Data/Images/New.png"},
      {"nothere/x", "nothere/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(fs::nativePath(c.engine), c.native) << c.engine;
  // isFile and isDirectory map names the same case-insensitive way, and a folder never counts as a
  // file.
  EXPECT_TRUE(fs::isFile("data\\IMAGES\\bg.png"));
  EXPECT_TRUE(fs::isDirectory("DATA"));
  EXPECT_FALSE(fs::isFile("DATA"));
}

TEST_F(FsTest, ShiftJisNamesBecomeUtf8OnDisk) {
  auto f = fs::File::open(sj("音楽/曲.txt"), "wb");
  // Opening for writing does not create missing folders.
  EXPECT_EQ(f, nullptr) << "the folder does not exist yet";
  ASSERT_TRUE(fs::createDirectories(sj("音楽")));
  f = fs::File::open(sj("音楽/曲.txt"), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(f->write("abc", 3));
  ASSERT_TRUE(f->close());
  EXPECT_EQ(dir.read("音楽/曲.txt"), "abc");
  bool found = false;
  // listDirectory gives names back as engine text, so they are compared with sj() rather than with
  // the UTF-8 name on disk.
  for (const auto& e : fs::listDirectory(sj("音楽")))
    found |= e.name == sj("曲.txt") && !e.isDirectory;
  EXPECT_TRUE(found);
}

TEST_F(FsTest, TextModeWritesCrLf) {
  // "w" and "wt" turn each \n into \r\n, so the 4 bytes written become 6; "wb" stores them
  // unchanged. Each mode overwrites the same t.txt.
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
  // Exactly one entry remains in save, so the intermediate file the atomic write used is gone.
  EXPECT_EQ(fs::listDirectory("save").size(), 1u);
  // A missing parent folder fails the write, sets errno to ENOENT, and lastErrorIsNotFound reports
  // it.
  EXPECT_FALSE(fs::writeFileAtomic("missing/s.dat", "x"));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(fs::lastErrorIsNotFound());
}

// Each failing call keeps its reason as the system's text, the text messages show.
TEST_F(FsTest, FailuresKeepTheirReason) {
  dir.write("file.txt", "x");
  dir.write("folder/in.txt", "y");
  // Each row holds a call that must fail and the errno whose system text it must leave as the last
  // error.
  const struct {
    const char* what;
    std::function<bool()> fails;  // true when the call failed as it should
    int error;
  } cases[] = {
      {"open missing", [] { return fs::File::open("missing.txt", "rb") == nullptr; }, ENOENT},
      {"open in missing folder", [] { return !fs::File::open("no/x.txt", "wb"); }, ENOENT},
      {"open a folder to write", [] { return !fs::File::open("folder", "wb"); }, EISDIR},
      {"open below a file", [] { return !fs::File::open("file.txt/x", "rb"); }, ENOTDIR},
      {"read missing",
       [] {
         std::string out;
         return !fs::readFile("missing.txt", out);
       },
       ENOENT},
      {"remove missing", [] { return !fs::removeFile("missing.txt"); }, ENOENT},
      {"move onto a file", [] { return !fs::moveFile("folder/in.txt", "file.txt"); }, EEXIST},
      {"move missing", [] { return !fs::moveFile("missing.txt", "new.txt"); }, ENOENT},
      {"copy missing", [] { return !fs::copyFile("missing.txt", "new.txt"); }, ENOENT},
      {"folder over a file", [] { return !fs::createDirectories("file.txt/sub"); }, ENOTDIR},
      {"folder that is a file", [] { return !fs::createDirectories("file.txt"); }, ENOTDIR},
      {"write in missing folder", [] { return !fs::writeFileAtomic("no/x.txt", "x"); }, ENOENT},
      {"list missing", [] { return fs::listDirectory("missing").empty(); }, ENOENT},
  };
  // listDirectory reports failure only as an empty list, so the kept error text is what tells a
  // missing folder from an empty one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A different reason first, so a call that keeps none is caught.
    ASSERT_FALSE(c.error == EISDIR ? fs::File::open("missing.txt", "rb")
                                   : fs::File::open("folder", "wb"));
    ASSERT_TRUE(c.fails());
    // The kept text must be exactly the system text for the expected errno, and "not found" must
    // hold only for ENOENT.
    EXPECT_EQ(fs::lastErrorText(), fs::systemErrorText(c.error));
    EXPECT_EQ(fs::lastErrorIsNotFound(), c.error == ENOENT);
  }
  // The refused move and the folder creations left both files as they were.
  EXPECT_EQ(dir.read("file.txt"), "x");
  EXPECT_EQ(dir.read("folder/in.txt"), "y");
}

TEST_F(FsTest, SuccessLeavesTheLastFailureAndEachThreadKeepsItsOwn) {
  dir.write("file.txt", "x");
  // ENOTDIR becomes the last failure here; the successful read, the open whose internal look-up
  // fails, and exists() answering false must all leave it in place.
  ASSERT_EQ(fs::File::open("file.txt/x", "rb"), nullptr);
  std::string out;
  ASSERT_TRUE(fs::readFile("file.txt", out));
  ASSERT_NE(fs::File::open("new.txt", "wb"), nullptr);  // the path mapper's look-up fails inside
  ASSERT_TRUE(fs::isFile("NEW.TXT"));
  EXPECT_FALSE(fs::exists("missing.txt"));  // an answer, not a failure
  EXPECT_EQ(fs::lastErrorText(), fs::systemErrorText(ENOTDIR));

  std::string otherText;
  // A failure in another thread sets that thread's own text; after join this thread still sees
  // ENOTDIR, so the last error is kept per thread.
  std::thread other([&] {
    fs::File::open("missing.txt", "rb");
    otherText = fs::lastErrorText();
  });
  other.join();
  EXPECT_EQ(otherText, fs::systemErrorText(ENOENT));
  EXPECT_EQ(fs::lastErrorText(), fs::systemErrorText(ENOTDIR));
  EXPECT_FALSE(fs::lastErrorIsNotFound());
}

TEST_F(FsTest, CopyMoveRemove) {
  dir.write("a.txt", "1234");
  // The source is named in a different case than on disk and resolves through the mapper; removing
  // c.txt a second time returns false.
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

namespace tsumugi {
namespace {

TEST_F(FsTest, DocumentsFolderFollowsTheUserDirsThenDocumentsThenHome) {
  // HOME is saved to be restored at the end, and XDG_CONFIG_HOME points inside the temporary
  // folder so no real user-dirs file is read.
  const char* saved = std::getenv("HOME");
  const std::string savedHome = saved ? saved : "";
  const std::string home = dir.path() + "/home";
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home + "/cfg").c_str(), 1);

  // The checks run from weakest to strongest source: the bare home folder, then a Documents
  // subfolder, then the user-dirs entry, which overrides both.
  dir.write("home/keep", "");
  EXPECT_EQ(fs::documentsFolder(), home + "/");  // nothing else: the home folder
  dir.write("home/Documents/keep", "");
  EXPECT_EQ(fs::documentsFolder(), home + "/Documents/");
  dir.write("home/cfg/user-dirs.dirs",
            "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_DOCUMENTS_DIR=\"$HOME/"
            "\xe6\x96\x87\xe6\x9b\xb8\"\n");
  // $HOME in the entry is expanded, a trailing "/" is added, and the UTF-8 path comes back
  // converted to engine text.
  EXPECT_EQ(fs::documentsFolder(),
            utf8ToSjis(home + "/\xe6\x96\x87\xe6\x9b\xb8/"));  // as engine text
  // An absolute entry without $HOME is used as written, plus the trailing "/".
  dir.write("home/cfg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n");
  EXPECT_EQ(fs::documentsFolder(), "/srv/docs/");
  ::unsetenv("HOME");
  // With HOME unset the answer is empty, even though the config file still names /srv/docs.
  EXPECT_EQ(fs::documentsFolder(), "");

  ::setenv("HOME", savedHome.c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace tsumugi
