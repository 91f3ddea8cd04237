// The image cache (budget, least-recently-used eviction, hits as copies, high-resolution
// variants, the automatic budget) and look-ahead loading (the scan's templates and stop list,
// pruning, preloading on workers, the mode-4 chain, the voice line).
#include "sprite/image_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "core/lang/interpreter.h"
#include "core/lang/script.h"
#include "core/runtime/hooks.h"
#include "persist/settings.h"
#include "sprite/lookahead.h"
#include "support/command_helpers.h"
#include "support/engine_fixture.h"
#include "support/picture_files.h"

namespace tsumugi {
namespace {

using test::Strings;
using test::writePicture;

constexpr uint64_t kMiB = uint64_t{1} << 20;

class ImageCacheTest : public test::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    dir.write("pic/keep", "");
    dir.write("z/pic/keep", "");
  }
  void TearDown() override {
    hooks().displayScaleFactor = nullptr;
    CommandTest::TearDown();
  }
  // Loads through the cache; the colour of the first pixel, 0 when the load failed.
  static uint32_t load(const std::string& name, int32_t* resolution = nullptr) {
    ImageRecord* image = loadCachedImage(name, resolution, true, true);
    if (image == nullptr) return 0;
    const uint32_t colour = image->pixels[0];
    freeImage(&image);
    return colour;
  }
  static bool cached(const std::string& name) { return cacheContains(imageNameKey(name)); }
};

TEST_F(ImageCacheTest, LeastRecentlyUsedGoesFirstAndAHitRefreshes) {
  writePicture("pic/a.bmp", 4, 4, 0xFF0000AA);
  writePicture("pic/b.bmp", 4, 4, 0xFF0000BB);
  writePicture("pic/c.bmp", 4, 4, 0xFF0000CC);
  setCacheBudget(2 * 64);  // two 4 x 4 pictures
  EXPECT_EQ(load("pic/a.bmp"), 0xFF0000AAu);
  EXPECT_EQ(load("pic/b.bmp"), 0xFF0000BBu);
  EXPECT_EQ(cacheTotal(), 128u);

  // A hit decodes nothing: the file may even be gone.
  std::remove("pic/a.bmp");
  EXPECT_EQ(load("pic/a.bmp"), 0xFF0000AAu);  // a is now the most recent
  EXPECT_EQ(load("pic/c.bmp"), 0xFF0000CCu);  // evicts b, the least recent
  EXPECT_TRUE(cached("pic/a.bmp"));
  EXPECT_FALSE(cached("pic/b.bmp"));
  EXPECT_TRUE(cached("pic/c.bmp"));
  EXPECT_EQ(cachedImageCount(), 2u);
  EXPECT_TRUE(reports().empty());
}

TEST_F(ImageCacheTest, HitsAreCopiesAndHeaderFieldsSurvive) {
  writePicture("pic/m.png", 3, 2, 0xFF123456, 7, "face.png");
  setCacheBudget(kMiB);
  ImageRecord* first = loadCachedImage("pic/m.png", nullptr, true, true);
  ASSERT_NE(first, nullptr);
  first->pixels[0] = 0;  // the caller's own record
  ImageRecord* second = loadCachedImage("pic/m.png", nullptr, true, true);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(second->pixels[0], 0xFF123456u);
  EXPECT_EQ(second->mode, 7);
  EXPECT_STREQ(second->name, "face.png");
  EXPECT_EQ(second->width, 3);
  freeImage(&first);
  freeImage(&second);
}

TEST_F(ImageCacheTest, BudgetZeroAndBypassReadEveryTime) {
  writePicture("pic/a.bmp", 4, 4, 0xFF0000AA);
  setCacheBudget(0);
  EXPECT_EQ(load("pic/a.bmp"), 0xFF0000AAu);
  EXPECT_EQ(cachedImageCount(), 0u);

  setCacheBudget(kMiB);
  ImageRecord* bypass = loadCachedImage("pic/a.bmp", nullptr, false, true);
  freeImage(&bypass);
  EXPECT_EQ(cachedImageCount(), 0u) << "a load that bypasses the cache keeps nothing";

  std::remove("pic/a.bmp");
  EXPECT_EQ(load("pic/a.bmp"), 0u);
  ASSERT_FALSE(reportLines().empty());
  EXPECT_EQ(reportLines().back(), "pic/a.bmp を読み込めませんでした");
}

TEST_F(ImageCacheTest, APictureLargerThanTheBudgetIsNotKept) {
  writePicture("pic/a.bmp", 4, 4, 1);
  writePicture("pic/big.bmp", 16, 16, 2);
  setCacheBudget(100);
  load("pic/a.bmp");
  EXPECT_EQ(load("pic/big.bmp"), 2u);
  EXPECT_FALSE(cached("pic/big.bmp"));
  EXPECT_TRUE(cached("pic/a.bmp")) << "nothing is evicted for a picture that cannot fit";
  setCacheBudget(10);  // lowering the budget evicts at once
  EXPECT_EQ(cachedImageCount(), 0u);
}

TEST_F(ImageCacheTest, RecordsWithoutPixelsAreNotKept) {
  // The empty record a decoder gives for a picture kind it does not know.
  setCacheBudget(kMiB);
  cacheInsert(imageNameKey("pic/empty.tlg"), new ImageRecord{});
  EXPECT_FALSE(cached("pic/empty.tlg"));
  EXPECT_EQ(cacheTotal(), 0u);
}

TEST_F(ImageCacheTest, HighResolutionVariantWhenTheSceneIsScaled) {
  writePicture("pic/bg.bmp", 2, 2, 0xFF000001);
  writePicture("z/pic/bg.bmp", 4, 4, 0xFF000002);
  writePicture("pic/only.bmp", 2, 2, 0xFF000003);
  setCacheBudget(kMiB);
  int32_t resolution = 0;
  EXPECT_EQ(load("pic/bg.bmp", &resolution), 0xFF000001u);
  EXPECT_EQ(resolution, 1);

  hooks().displayScaleFactor = [] { return 2.0; };
  EXPECT_EQ(load("pic/bg.bmp", &resolution), 0xFF000002u);
  EXPECT_EQ(resolution, 2);
  EXPECT_TRUE(cached("z/pic/bg.bmp"));
  EXPECT_EQ(load("pic/only.bmp", &resolution), 0xFF000003u);
  EXPECT_EQ(resolution, 1);
  ImageRecord* asked = loadCachedImage("pic/bg.bmp", &resolution, true, false);
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(asked->width, 2) << "without the resolve flag the name is used as it is";
  freeImage(&asked);
}

TEST(ImageCacheBudget, AutomaticBudgetFromAvailableMemory) {
  const struct {
    uint64_t available;
    int32_t autoSize, maxMiB;
    uint64_t budget;
  } cases[] = {
      {8192 * kMiB, 0, 100, 100 * kMiB},  // the setting as it is
      {2048 * kMiB, 1, 100, 512 * kMiB}, {1024 * kMiB + 1, 1, 0, 512 * kMiB},
      {1024 * kMiB, 1, 0, 256 * kMiB},   {600 * kMiB, 1, 0, 256 * kMiB},
      {300 * kMiB, 1, 500, 308 * kMiB},  {300 * kMiB, 1, 100, 0},  // below 192 MiB: off
      {256 * kMiB, 1, 200, 8 * kMiB},    {255 * kMiB, 1, 4000, 0},
  };
  for (const auto& c : cases) {
    resetSettings();
    settings().CacheAutoSize = c.autoSize;
    settings().CacheMaxSize = c.maxMiB;
    EXPECT_EQ(cacheBudgetFromSettings(c.available), c.budget) << c.available / kMiB;
  }
  resetSettings();
}

class LookaheadTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    dir.write("pic/keep", "");
  }
  // Runs a story whose line 2 ends it, then looks ahead from there as `lookahead` on that line
  // would.
  void lookFrom(const std::string& lines) {
    ASSERT_TRUE(run({{"script/0.txt", setup + "end\n" + lines}}));
    interp().line = static_cast<int32_t>(std::count(setup.begin(), setup.end(), '\n'));
    setCacheBudget(kMiB);
  }
  std::string setup =
      "lookahead_set \"bg\", 's/^bg\\s+\"([^\"]+)\".*/$1/', 0\n"
      "lookahead_set \"face\", 's/^face\\s+\"([^\"]+)\".*/$1/', 1\n";
};

TEST_F(LookaheadTest, ScanFindsTheComingFilesAndStopsAtAStopName) {
  setup += "lookahead_stop \"pic/stop.bmp\"\n";
  lookFrom(
      "bg \"pic\\a.bmp\", 1\n"
      "; bg \"pic/commented.bmp\"\n"
      "text line\n"
      "other \"pic/x.bmp\"\n"
      "bg \"pic/stop.bmp\"\n"
      "bg \"pic/after.bmp\"\n");
  // The stop line ended the scan; the stop name is kept all the same.
  EXPECT_EQ(lookaheadNames(), (Strings{"pic/a.bmp", "pic/stop.bmp"}));
}

TEST_F(LookaheadTest, NameTemplatesAndTheSpeakerLines) {
  // Lines with more than 8 arguments set the current name; the voice number of the next
  // speaker line turns its size letters into S.
  lookFrom(
      "face \"abcdefMhijL.bmp\", 1, 2, 3, 4, 5, 6, 7, 8\n"
      "【Ann,v050x】\n"
      "face \"short.bmp\", 1\n"
      "【Ann,v050x】\n");
  EXPECT_EQ(lookaheadNames(), (Strings{"abcdefMhijL.bmp", "abcdefShijS.bmp"}));
}

TEST_F(LookaheadTest, PreloadKeepsOnlyTheComingFilesAndFollowsModeFour) {
  writePicture("pic/a.bmp", 2, 2, 1);
  writePicture("pic/b.png", 2, 2, 2, 4, "c.png");  // names a further picture
  writePicture("pic/c.png", 2, 2, 3);
  writePicture("pic/old.bmp", 2, 2, 4);
  lookFrom("bg \"pic/a.bmp\"\nbg \"pic/b.png\"\nbg \"pic/missing.bmp\"\n");
  for (int threads : {1, 0}) {  // the Thread setting off (synchronous), then on (workers)
    SCOPED_TRACE(threads);
    settings().Thread = threads == 0;
    clearImageCache();
    ImageRecord* old = loadCachedImage("pic/old.bmp", nullptr, true, true);
    freeImage(&old);
    ASSERT_EQ(cachedImageCount(), 1u);
    io.boxes.clear();
    test::runNamed("lookahead", "");
    EXPECT_FALSE(cacheContains(imageNameKey("pic/old.bmp"))) << "pruned";
    for (const char* name : {"pic/a.bmp", "pic/b.png", "pic/c.png"}) {
      EXPECT_TRUE(cacheContains(imageNameKey(name))) << name;
    }
    // The missing file's load failures are reported on the main thread, after the workers.
    ASSERT_FALSE(io.boxes.shown().empty());
    for (const auto& box : io.boxes.shown()) {
      EXPECT_NE(sjisToUtf8(box.text).find("pic/missing.bmp"), std::string::npos);
    }
  }
}

TEST_F(LookaheadTest, OffWhenTheSettingSaysSoOrTheCacheIsOff) {
  writePicture("pic/a.bmp", 2, 2, 1);
  lookFrom("bg \"pic/a.bmp\"\n");
  settings().LookaHead = 0;
  test::runNamed("lookahead", "");
  EXPECT_EQ(cachedImageCount(), 0u);
  settings().LookaHead = 1;
  setCacheBudget(0);
  test::runNamed("lookahead", "");
  EXPECT_EQ(cachedImageCount(), 0u);
  setCacheBudget(kMiB);
  test::runNamed("lookahead", "");
  EXPECT_EQ(cachedImageCount(), 1u);
  test::runNamed("cacheClear", "");
  EXPECT_EQ(cachedImageCount(), 0u);
}

TEST_F(LookaheadTest, VoiceFilesOfTheNextVoicedLine) {
  ASSERT_TRUE(run({{"script/0.txt", "end\n"}}));
  // The voice look-ahead reads the main story's slot.
  interp().slots[2].lines.clear();
  parseScriptText(test::sj("end\n; comment\n\nbg \"x\"\n【Ann,xabcz,y123z,no】\n【Bob,q999r】\n"),
                  interp().slots[2].lines);
  interp().line = 0;
  EXPECT_EQ(nextVoiceFiles(), (Strings{"vo/abc/xabcz.ogg", "vo/123/y123z.ogg"}));
  Strings preloaded;
  setVoicePreloader([&](const std::string& file) { preloaded.push_back(file); });
  test::runNamed("lookahead2", "");
  EXPECT_EQ(preloaded.size(), 2u);
}

}  // namespace
}  // namespace tsumugi
