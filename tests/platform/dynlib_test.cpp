// Shared objects through dlopen, and script DLL names mapped to the files to load. The library
// loaded is the system's zlib (by soname, and as a copy placed in a plug-in folder).
#include "platform/dynlib.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tsumugi::dynlib {
namespace {

namespace stdfs = std::filesystem;
using VersionFunction = const char* (*)();

constexpr const char* kZlib = "libz.so.1";

TEST(DynamicLibraryTest, OpensBySonameAndFindsSymbols) {
  DynamicLibrary library;
  ASSERT_TRUE(library.open(kZlib)) << library.error();
  EXPECT_TRUE(library.error().empty());
  auto version = reinterpret_cast<VersionFunction>(library.symbol("zlibVersion"));
  ASSERT_NE(version, nullptr) << library.error();
  EXPECT_EQ(std::string(version()).substr(0, 2), "1.");

  EXPECT_EQ(library.symbol("DeviceLost"), nullptr);  // an optional export that is absent
  EXPECT_NE(library.error().find("DeviceLost"), std::string::npos) << library.error();

  DynamicLibrary moved(std::move(library));
  EXPECT_FALSE(library.isOpen());
  EXPECT_TRUE(moved.isOpen());
  EXPECT_NE(moved.symbol("zlibVersion"), nullptr);
  EXPECT_TRUE(moved.close());
  EXPECT_FALSE(moved.isOpen());
  EXPECT_EQ(moved.symbol("zlibVersion"), nullptr);
  EXPECT_TRUE(moved.close());  // closing twice is harmless
}

TEST(DynamicLibraryTest, FailuresCarryTheLoaderText) {
  const stdfs::path notALibrary = stdfs::temp_directory_path() / "tsumugi_not_a_library.so";
  std::ofstream(notALibrary) << "plain text";
  for (const std::string& path :
       {std::string("/nonexistent/tsumugi_plugin.so"), notALibrary.string()}) {
    DynamicLibrary library;
    EXPECT_FALSE(library.open(path)) << path;
    EXPECT_FALSE(library.isOpen());
    EXPECT_NE(library.error().find(path), std::string::npos) << library.error();
  }
  stdfs::remove(notALibrary);
}

struct NameCase {
  const char* name;
  std::string script;
  std::string mapped;
};
void PrintTo(const NameCase& c, std::ostream* out) {
  *out << c.name;
}

class MapLibraryNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(MapLibraryNameTest, DllNamesBecomeSharedObjects) {
  EXPECT_EQ(mapLibraryName(GetParam().script), GetParam().mapped);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MapLibraryNameTest,
    ::testing::Values(
        NameCase{"Lower", "ext.dll", "ext.so"}, NameCase{"Upper", "Ext.DLL", "Ext.so"},
        NameCase{"Mixed", "ext.Dll", "ext.so"}, NameCase{"Folder", "sub\\ext.dll", "sub/ext.so"},
        NameCase{"Absolute", "\\abs\\ext.dll", "/abs/ext.so"},
        NameCase{"NoExtension", "ext", "ext.so"},  // LoadLibrary's default extension
        NameCase{"DotInFolder", "v1.2\\ext", "v1.2/ext.so"},
        NameCase{"AlreadySo", "ext.so", "ext.so"},
        NameCase{"OtherExtension", "ext.dll.bak", "ext.dll.bak"},
        NameCase{"NamedDll", "dll", "dll.so"}, NameCase{"Empty", "", ""},
        // "ソ" is 83 5C in Shift-JIS: its second byte is no folder separator.
        NameCase{"ShiftJisTrailByte", "\x83\x5C\\\x83\x5C.dll", "\x83\x5C/\x83\x5C.so"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LibraryCandidatesTest, PluginFolderFirstForRelativeNames) {
  EXPECT_EQ(libraryCandidates("ext.dll"), (std::vector<std::string>{"plugin/ext.so", "ext.so"}));
  EXPECT_EQ(libraryCandidates("sub\\ext.dll"),
            (std::vector<std::string>{"plugin/sub/ext.so", "sub/ext.so"}));
  EXPECT_EQ(libraryCandidates("/abs/ext.dll"), (std::vector<std::string>{"/abs/ext.so"}));
  EXPECT_TRUE(libraryCandidates("").empty());
}

// A game folder as the current folder, and the real file behind zlib's soname to copy into it.
class GameFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    void* zlib = ::dlopen(kZlib, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(zlib, nullptr);
    Dl_info info{};
    ASSERT_NE(::dladdr(::dlsym(zlib, "zlibVersion"), &info), 0);
    zlibFile_ = info.dli_fname;
    zlibVersion_ = reinterpret_cast<VersionFunction>(::dlsym(zlib, "zlibVersion"))();
    ::dlclose(zlib);
  }

  test::TempGameDir game_;
  stdfs::path zlibFile_;
  std::string zlibVersion_;
};

TEST_F(GameFolderTest, FindsTheFileToLoad) {
  for (const char* file : {"plugin/Both.so", "Both.so", "Here.so", "Missing.so.txt"}) {
    game_.write(file, "x");
  }
  EXPECT_EQ(findLibraryFile("both.dll"), "plugin/Both.so");  // plug-in folder first, any case
  EXPECT_EQ(findLibraryFile("here.DLL"), "./Here.so");       // then as given
  EXPECT_EQ(findLibraryFile("PLUGIN\\BOTH"), "plugin/Both.so");
  // Nothing found: the name as given, with a "/" so the system search is never used.
  EXPECT_EQ(findLibraryFile("missing.dll"), "./missing.so");
  // A folder of that name is not a library.
  stdfs::create_directories("plugin/dir.so");
  EXPECT_EQ(findLibraryFile("dir.dll"), "./dir.so");
}

TEST_F(GameFolderTest, LoadsAPluginByItsScriptName) {
  stdfs::create_directories("plugin");
  stdfs::copy_file(zlibFile_, "plugin/Compress.so");
  DynamicLibrary library;
  ASSERT_TRUE(library.open(findLibraryFile("compress.dll"))) << library.error();
  auto version = reinterpret_cast<VersionFunction>(library.symbol("zlibVersion"));
  ASSERT_NE(version, nullptr) << library.error();
  EXPECT_EQ(version(), zlibVersion_);

  DynamicLibrary missing;
  EXPECT_FALSE(missing.open(findLibraryFile("absent.dll")));
  EXPECT_NE(missing.error().find("absent.so"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace tsumugi::dynlib
