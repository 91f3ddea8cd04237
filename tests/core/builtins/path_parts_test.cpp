// Path parts: separator choice, runs of separators, the last dot, double-byte characters.
#include "core/builtins/path_parts.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tsumugi {
namespace {

using test::sj;

struct PathCase {
  const char* name;
  std::string path;
  std::string folder;
  std::string baseName;
  std::string extension;
};

class PathPartsTest : public ::testing::TestWithParam<PathCase> {};

// In every case fileName() must equal the base name followed by the extension.
TEST_P(PathPartsTest, Splits) {
  const PathCase& c = GetParam();
  PathParts parts;
  ASSERT_TRUE(splitPath(c.path, parts));
  EXPECT_EQ(parts.folder, c.folder);
  EXPECT_EQ(parts.baseName, c.baseName);
  EXPECT_EQ(parts.extension, c.extension);
  EXPECT_EQ(parts.fileName(), c.baseName + c.extension);
}

// The separator with more occurrences wins, and a tie keeps "/"; runs of separators collapse into
// one, a leading one stays, and a name that starts with a dot is all extension.
INSTANTIATE_TEST_SUITE_P(
    Table, PathPartsTest,
    ::testing::Values(
        PathCase{"BareName", "name.txt", "", "name", ".txt"},
        PathCase{"Folders", "a/b/c.tar.gz", "a/b/", "c.tar", ".gz"},
        PathCase{"RunsCountAsOne", "a//b///c", "a/b/", "c", ""},
        PathCase{"MoreBackslashesPickBackslash", "a\\b\\c/d.e", "a\\b\\c\\", "d", ".e"},
        PathCase{"TieKeepsSlash", "a\\b/c", "a/b/", "c", ""},
        PathCase{"DotOnlyInFolder", "dir.d/name", "dir.d/", "name", ""},
        PathCase{"TrailingSeparator", "save/", "save/", "", ""},
        PathCase{"LeadingSeparatorKept", "/tmp/x.dat", "/tmp/", "x", ".dat"},
        // 表 is 95 5C: its trail byte is no backslash.
        PathCase{"TrailByteIsNoSeparator", sj("表/表.txt"), sj("表/"), sj("表"), ".txt"},
        PathCase{"DotFile", "a/.hidden", "a/", "", ".hidden"}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty path is the one input shown where splitPath returns false.
TEST(PathParts, EmptyPathIsRefused) {
  PathParts parts;
  EXPECT_FALSE(splitPath("", parts));
}

}  // namespace
}  // namespace tsumugi
