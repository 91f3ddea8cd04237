// Textures and render targets: the row converters, the picture and tile writers with their edge
// cases, sprite render targets, the text writers' lock path and the screen read-back.
#include "render/textures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "persist/settings.h"
#include "render/renderer.h"
#include "support/command_helpers.h"
#include "support/render_fixture.h"

namespace tsumugi {
namespace {

using Strings = std::vector<std::string>;

// [converters]
// -------------------------------------------------------------------------------------

uint16_t convert16(RowConverter convert, uint32_t bgra) {
  // The value is copied in host byte order, so on a little-endian machine the bytes go in as B, G,
  // R, A. In every call in this file the length argument counts the bytes on the 32-bit side: 4
  // here for one source pixel, and 8 for two.
  uint8_t in[4];
  std::memcpy(in, &bgra, 4);
  uint8_t out[2];
  convert(in, out, 4);
  // The two output bytes are put back together low byte first, as a 16-bit texel is stored in
  // memory.
  return static_cast<uint16_t>(out[0] | (out[1] << 8));
}

// A4R4G4B4 keeps the top nibble of each channel. For example, 0x80FF4020 gives alpha 8, red F,
// green 4 and blue 2, which makes 0x8F42.
TEST(RowConverters, SixteenBitWritersAndTheReader) {
  const struct {
    uint32_t argb;
    uint16_t a4r4g4b4, r5g6b5;
  } cases[] = {
      {0xFFFFFFFF, 0xFFFF, 0xFFFF},
      {0x00000000, 0x0000, 0x0000},
      {0x80FF4020, 0x8F42, 0xFA04},  // r 255>>3=31, g 64>>2=16, b 32>>3=4
      {0x1F0F0F0F, 0x1000, 0x0861},  // low nibbles and bits dropped
  };
  for (const auto& c : cases) {
    // Printing the input in hex identifies the failing row of the table.
    EXPECT_EQ(convert16(convertRowToA4R4G4B4, c.argb), c.a4r4g4b4) << std::hex << c.argb;
    EXPECT_EQ(convert16(convertRowToR5G6B5, c.argb), c.r5g6b5) << std::hex << c.argb;
  }
  // Read back: white keeps no low bits (248, 252, 248) and gets alpha 255.
  const uint8_t white[4] = {0xFF, 0xFF, 0x00, 0xF8};  // 0xFFFF, then red only (0xF800)
  uint32_t out[2];
  // The four input bytes hold two 16-bit texels, and 8 is the byte size of the two 32-bit pixels
  // written.
  convertRowFromR5G6B5(white, reinterpret_cast<uint8_t*>(out), 8);
  EXPECT_EQ(out[0], 0xFFF8FCF8u);
  EXPECT_EQ(out[1], 0xFFF80000u);
  uint32_t copied[2];
  const uint32_t source[2] = {0x12345678, 0x9ABCDEF0};
  copyRow(reinterpret_cast<const uint8_t*>(source), reinterpret_cast<uint8_t*>(copied), 8);
  // Checking the second word shows that all 8 bytes were copied, not only the first pixel.
  EXPECT_EQ(copied[1], 0x9ABCDEF0u);
}

// [writers]
// ----------------------------------------------------------------------------------------

// A texture whose level has any format, locks that can fail, and a visible buffer.
class FakeTexture final : public gfx::Texture {
 public:
  FakeTexture(gfx::Format format, uint32_t width, uint32_t height)
      : format_(format), width_(width), height_(height), bits_(width * height * 4, 0xAB) {}
  // The reference counts are fixed and nothing is ever deleted, because each fake lives on the
  // test's stack.
  uint32_t addRef() override { return 1; }
  uint32_t release() override { return 1; }
  uint32_t levelCount() override { return 1; }
  gfx::HResult getLevelDesc(uint32_t, gfx::SurfaceDesc* desc) override {
    if (failDesc) return gfx::kErrInvalidCall;
    desc->format = format_;
    desc->width = width_;
    desc->height = height_;
    return gfx::kOk;
  }
  // The writers under test must not depend on surface levels, because this call always fails.
  gfx::HResult getSurfaceLevel(uint32_t, gfx::Surface**) override { return gfx::kErrInvalidCall; }
  gfx::HResult lockRect(uint32_t, gfx::LockedRect* locked, const gfx::Rect*,
                        uint32_t flags) override {
    // The flags are recorded before any failure check, so a test sees every lock attempt in order,
    // including the refused ones.
    lockFlags.push_back(flags);
    // Only locks that ask for discard are refused, so a retry without that flag gets through to
    // the buffer.
    if (failDiscard && (flags & gfx::kLockDiscard)) return gfx::kErrInvalidCall;
    if (failLock) return gfx::kErrInvalidCall;
    locked->bits = bits_.data();
    // The pitch is always four bytes per texel, whatever format_ says, which matches the size of
    // the buffer.
    locked->pitch = static_cast<int32_t>(width_ * 4);
    return gfx::kOk;
  }
  gfx::HResult unlockRect(uint32_t) override {
    // This fails after the writer has already filled the buffer, which exercises the reporting of
    // unlock errors.
    return failUnlock ? gfx::kErrWasStillDrawing : gfx::kOk;
  }

  bool failDesc = false, failDiscard = false, failLock = false, failUnlock = false;
  std::vector<uint32_t> lockFlags;
  const std::vector<uint8_t>& bits() const { return bits_; }

 private:
  gfx::Format format_;
  uint32_t width_, height_;
  std::vector<uint8_t> bits_;
};

class TextureTest : public test::RenderFixture {
 protected:
  // An ASSERT inside a helper only returns from the helper, so a failed screen setup does not stop
  // the calling test.
  void screen() { ASSERT_TRUE(RenderFixture::screen(64, 48)); }
  Strings shown() const {
    Strings texts;
    // Reports are converted with sjisToUtf8 so they can be compared with the UTF-8 literals in the
    // tests.
    for (const std::string& r : reports()) texts.push_back(sjisToUtf8(r));
    return texts;
  }
  // The 32-bit texels of a managed texture level, row by row.
  static std::vector<uint32_t> texels(gfx::Texture* texture, uint32_t level) {
    gfx::SurfaceDesc desc;
    texture->getLevelDesc(level, &desc);
    gfx::LockedRect locked;
    EXPECT_EQ(texture->lockRect(level, &locked, nullptr, gfx::kLockReadOnly), gfx::kOk);
    std::vector<uint32_t> out(desc.width * desc.height);
    for (uint32_t y = 0; y < desc.height; ++y) {
      std::memcpy(&out[y * desc.width], static_cast<uint8_t*>(locked.bits) + y * locked.pitch,
                  desc.width * 4);
    }
    texture->unlockRect(level);
    return out;
  }
  static void fill(gfx::Texture* texture, uint32_t level, uint32_t value) {
    gfx::SurfaceDesc desc;
    texture->getLevelDesc(level, &desc);
    gfx::LockedRect locked;
    // The lock result is not checked. Every texel is overwritten with the value, so a writer that
    // skips a texel leaves it visible.
    texture->lockRect(level, &locked, nullptr, 0);
    for (uint32_t y = 0; y < desc.height; ++y) {
      auto* row =
          reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch);
      for (uint32_t x = 0; x < desc.width; ++x) row[x] = value;
    }
    texture->unlockRect(level);
  }
};

TEST_F(TextureTest, PictureIntoALargerTextureLeavesTheRestTransparent) {
  screen();
  auto texture = createTexture(128, 64, 1);
  ASSERT_TRUE(texture);
  fill(texture.get(), 0, 0xDEADBEEF);
  std::vector<uint32_t> picture(100 * 50);
  // Each pixel carries its own index, so a texel copied from the wrong place is caught.
  for (uint32_t i = 0; i < picture.size(); ++i) picture[i] = 0xFF000000 | i;
  const int32_t w = 100, h = 50, tw = 128, th = 64;
  gfx::Texture* holder = texture.get();
  ASSERT_EQ(writeTexture2(&holder, picture.data(), 0, &w, &h, &tw, &th), gfx::kOk);
  const auto t = texels(texture.get(), 0);
  EXPECT_EQ(t[0], 0xFF000000u);
  // The picture's row stride is 100 and the texture's is 128, so the last picture pixel (99, 49)
  // lands at 49 * 128 + 99.
  EXPECT_EQ(t[49 * 128 + 99], picture[49 * 100 + 99]);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 128; ++x) {
      if (x >= 100 || y >= 50) {
        // The fill of 0xDEADBEEF must have been replaced with zero everywhere outside the 100 x 50
        // area, so the writer clears the margin rather than leaving it.
        ASSERT_EQ(t[y * 128 + x], 0u) << x << "," << y;
      }
    }
  }
}

TEST_F(TextureTest, MipLevelOneTakesHalfTheSizes) {
  screen();
  gfx::Ref<gfx::Texture> texture;
  // The texture is made directly through the device so it has two levels, and level 1 (64 x 32)
  // exists to be written.
  ASSERT_EQ(device()->createTexture(128, 64, 2, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed,
                                    texture.put()),
            gfx::kOk);
  fill(texture.get(), 1, 0xDEADBEEF);
  std::vector<uint32_t> picture(100 * 50, 0xFF00FF00);
  const int32_t w = 100, h = 50, tw = 128, th = 64;
  gfx::Texture* holder = texture.get();
  // The sizes given are those of level 0. Passing level 1 makes the writer halve all of them, to
  // 50 x 25 in a 64 x 32 level.
  ASSERT_EQ(writeTexture2(&holder, picture.data(), 1, &w, &h, &tw, &th), gfx::kOk);
  const auto t = texels(texture.get(), 1);  // 64 x 32
  EXPECT_EQ(t[0], 0xFF00FF00u);
  EXPECT_EQ(t[24 * 64 + 49], 0xFF00FF00u);  // 50 pixels per row, 25 rows
  EXPECT_EQ(t[24 * 64 + 50], 0u);
  EXPECT_EQ(t[25 * 64], 0u);
  EXPECT_EQ(t[31 * 64 + 63], 0u);
}

TEST_F(TextureTest, TilesComeFromTheirCornerOfThePicture) {
  screen();
  // The tile edge sets where each column and row starts: column 2 starts at x = 2 * 32 = 64 and
  // row 1 at y = 32. That leaves 80 - 64 = 16 by 40 - 32 = 8 pixels.
  renderer().textureMax = 32;  // the tile edge
  std::vector<uint32_t> picture(80 * 40);
  for (uint32_t y = 0; y < 40; ++y) {
    // Each texel encodes its own picture position as (y << 8) | x.
    for (uint32_t x = 0; x < 80; ++x) picture[y * 80 + x] = 0xFF000000 | (y << 8) | x;
  }
  auto tile = createTexture(32, 32, 1);
  fill(tile.get(), 0, 0xDEADBEEF);
  // Column 2, row 1: x from 64, y from 32; 16 x 8 pixels are left there.
  const int32_t pw = 80, ph = 40, ttw = 32, tth = 32, col = 2, row = 1, tileW = 16, tileH = 8;
  gfx::Texture* holder = tile.get();
  ASSERT_EQ(
      writeTexture3(&holder, picture.data(), 0, &pw, &ph, &ttw, &tth, &col, &row, &tileW, &tileH),
      gfx::kOk);
  const auto t = texels(tile.get(), 0);
  EXPECT_EQ(t[0], 0xFF000000u | (32 << 8) | 64);
  // The last copied texel, at tile position (15, 7), must come from picture position (79, 39).
  EXPECT_EQ(t[7 * 32 + 15], 0xFF000000u | (39 << 8) | 79);
  // Texels just right of and just below the 16 x 8 area must be cleared to zero.
  EXPECT_EQ(t[7 * 32 + 16], 0u);
  EXPECT_EQ(t[8 * 32], 0u);
}

TEST_F(TextureTest, SixteenBitTexturesGetConvertedTexels) {
  // ColorMode 1 makes the renderer choose A4R4G4B4 textures, as checked two lines below.
  settings().ColorMode = 1;
  screen();
  EXPECT_EQ(renderer().textureFormat, gfx::Format::A4R4G4B4);
  auto texture = createTexture(4, 1, 1);
  const uint32_t picture[2] = {0x80FF4020, 0xFFFFFFFF};
  const int32_t w = 2, h = 1, tw = 4, th = 1;
  gfx::Texture* holder = texture.get();
  ASSERT_EQ(writeTexture2(&holder, picture, 0, &w, &h, &tw, &th), gfx::kOk);
  gfx::LockedRect locked;
  texture->lockRect(0, &locked, nullptr, gfx::kLockReadOnly);
  // The level is read as 16-bit texels: the first two are converted like the row converter table,
  // and the third is the cleared margin.
  const auto* v = static_cast<const uint16_t*>(locked.bits);
  EXPECT_EQ(v[0], 0x8F42);
  EXPECT_EQ(v[1], 0xFFFF);
  EXPECT_EQ(v[2], 0);
  texture->unlockRect(0);
}

TEST_F(TextureTest, WritersRefuseOtherFormatsAndReportFailedSteps) {
  const uint32_t picture[4] = {1, 2, 3, 4};
  const int32_t w = 2, h = 2, tw = 2, th = 2, zero = 0;
  FakeTexture other(gfx::Format::X1R5G5B5, 2, 2);
  gfx::Texture* holder = &other;
  // A format the writers cannot fill is refused before any lock. No flags are recorded and the
  // 0xAB fill stays.
  EXPECT_EQ(writeTexture2(&holder, picture, 0, &w, &h, &tw, &th), gfx::kErrWrongTextureFormat);
  EXPECT_TRUE(other.lockFlags.empty());  // left untouched
  EXPECT_EQ(other.bits()[0], 0xAB);
  EXPECT_EQ(writeTexture3(&holder, picture, 0, &w, &h, &tw, &th, &zero, &zero, &w, &h),
            gfx::kErrWrongTextureFormat);

  FakeTexture discardless(gfx::Format::A8R8G8B8, 2, 2);  // discard refused, plain lock works
  discardless.failDiscard = true;
  holder = &discardless;
  EXPECT_EQ(writeTexture2(&holder, picture, 0, &w, &h, &tw, &th), gfx::kOk);
  // The refused discard lock is retried with no flags and no report is made, so the list of
  // reports below has no entry for it.
  EXPECT_EQ(discardless.lockFlags, (std::vector<uint32_t>{gfx::kLockDiscard, 0}));
  // Byte 4 is the low byte of the second texel, which holds picture[1], which is 2.
  EXPECT_EQ(discardless.bits()[4], 2);

  FakeTexture locked(gfx::Format::A8R8G8B8, 2, 2);
  locked.failLock = true;
  holder = &locked;
  // Here both the discard lock and the plain retry fail, and the lock's own error is returned.
  EXPECT_EQ(writeTexture2(&holder, picture, 0, &w, &h, &tw, &th), gfx::kErrInvalidCall);
  FakeTexture unlocking(gfx::Format::R5G6B5, 2, 2);
  unlocking.failUnlock = true;
  holder = &unlocking;
  // R5G6B5 passes the format check. The unlock error is returned even though the write itself went
  // through.
  EXPECT_EQ(writeTexture3(&holder, picture, 0, &w, &h, &tw, &th, &zero, &zero, &w, &h),
            gfx::kErrWasStillDrawing);
  FakeTexture descless(gfx::Format::A8R8G8B8, 2, 2);
  descless.failDesc = true;
  holder = &descless;
  EXPECT_EQ(writeTexture3(&holder, picture, 0, &w, &h, &tw, &th, &zero, &zero, &w, &h),
            gfx::kErrInvalidCall);
  // Each failure is reported as the writer's name, the failed step and the error's name, in the
  // order the calls were made. The format refusals say only "not D3DFMT".
  EXPECT_EQ(shown(), (Strings{"writeTexture2 not D3DFMT", "writeTexture3 not D3DFMT",
                              "writeTexture2 LockRect D3DERR_INVALIDCALL",
                              "writeTexture3 UnlockRect D3DERR_WASSTILLDRAWING",
                              "writeTexture3 GetLevelDesc D3DERR_INVALIDCALL"}));
}

TEST_F(TextureTest, SizesLargerThanTheLevelAreCutToIt) {
  // A plug-in's sizes are not trusted: nothing is written past the level.
  const uint32_t picture[16] = {};
  const int32_t w = 4, h = 4, tw = 4, th = 99;
  FakeTexture small(gfx::Format::A8R8G8B8, 2, 2);
  gfx::Texture* holder = &small;
  EXPECT_EQ(writeTexture2(&holder, picture, 0, &w, &h, &tw, &th), gfx::kOk);
  // Byte 0 is no longer 0xAB, so the write did happen, clipped to the 2 x 2 level.
  EXPECT_EQ(small.bits()[0], 0);
  EXPECT_EQ(small.bits().size(), 16u);
}

// [targets]
// ----------------------------------------------------------------------------------------

TEST_F(TextureTest, SpriteTargetsStartTransparentAndLeaveTheSceneTargetCurrent) {
  screen();
  SpriteTarget target;
  // The target is made in the renderer's texture format, in the default pool, with render-target
  // usage, as the checks below show.
  ASSERT_TRUE(createRenderTargetTexture(target, 16, 8));
  gfx::SurfaceDesc desc;
  target.surface->getDesc(&desc);
  EXPECT_EQ(desc.format, renderer().textureFormat);
  EXPECT_EQ(desc.pool, gfx::Pool::Default);
  EXPECT_TRUE(desc.usage & gfx::kUsageRenderTarget);
  gfx::Ref<gfx::Surface> current;
  device()->getRenderTarget(0, current.put());
  // Creating the target must leave render target 0 set to the scene target. Otherwise later
  // drawing would go into the sprite.
  EXPECT_EQ(current.get(), renderer().sceneTarget);
  gfx::Ref<gfx::Surface> copy;
  device()->createOffscreenPlainSurface(16, 8, desc.format, gfx::Pool::SystemMem, copy.put());
  // The target's contents are read by copying them into a system-memory surface of the same size
  // and format.
  ASSERT_EQ(device()->getRenderTargetData(target.surface.get(), copy.get()), gfx::kOk);
  gfx::LockedRect locked;
  copy->lockRect(&locked, nullptr, 0);
  // A zero first texel shows the target was cleared to transparent.
  EXPECT_EQ(*static_cast<uint32_t*>(locked.bits), 0u);
  copy->unlockRect();
}

TEST_F(TextureTest, SpriteTargetFailuresAreReported) {
  // The screen's own textures come first (three); the sprite's fails.
  gfx::capsProfile().fail = [creations = std::make_shared<int>(0)](std::string_view call) {
    return call == "CreateTexture" && ++*creations > 3 ? gfx::kErrOutOfVideoMemory : gfx::kOk;
  };
  screen();
  SpriteTarget target;
  EXPECT_FALSE(createRenderTargetTexture(target, 16, 16));
  // On failure the target keeps no texture, and the report names the RenderTarget variant of the
  // call.
  EXPECT_FALSE(target.texture);
  EXPECT_EQ(shown(), Strings{"CreateTexture RenderTarget D3DERR_OUTOFVIDEOMEMORY"});
}

TEST_F(TextureTest, TextWritersLockLevelZeroWithItsPitch) {
  screen();
  auto texture = createTexture(8, 2, 1);
  ASSERT_TRUE(writeTextTexture(texture.get(), "spStrSetString", [](uint8_t* rows, int32_t pitch) {
    // The callback writes row 1 through the pitch it is given. In an 8-wide level that is texel 8
    // + 7.
    reinterpret_cast<uint32_t*>(rows + pitch)[7] = 0xFF0000FF;
  }));
  EXPECT_EQ(texels(texture.get(), 0)[8 + 7], 0xFF0000FFu);

  FakeTexture failing(gfx::Format::A8R8G8B8, 2, 2);
  failing.failLock = true;
  // The callback must not run when the lock fails.
  EXPECT_FALSE(writeTextTexture(&failing, "spStrSetString", [](uint8_t*, int32_t) {
    ADD_FAILURE() << "written without a lock";
  }));
  FakeTexture unlocking(gfx::Format::A8R8G8B8, 2, 2);
  unlocking.failUnlock = true;
  // An unlock failure makes the call return false even though the callback ran. Reports carry the
  // name passed as the second argument.
  EXPECT_FALSE(writeTextTexture(&unlocking, "spStrSetString2", [](uint8_t*, int32_t) {}));
  EXPECT_EQ(shown(), (Strings{"spStrSetString LockRect D3DERR_INVALIDCALL",
                              "spStrSetString2 UnlockRect D3DERR_WASSTILLDRAWING"}));
}

TEST_F(TextureTest, ReadBackFailuresAreReported) {
  gfx::capsProfile().fail = [](std::string_view call) {
    return call == "GetRenderTargetData" ? gfx::kErrDeviceLost : gfx::kOk;
  };
  screen();
  std::vector<uint32_t> pixels(64 * 48);
  // The read-back fails when GetRenderTargetData fails, and the device error is reported under
  // that call's name.
  EXPECT_FALSE(getRenderImage(pixels.data(), 64, 48));
  EXPECT_EQ(shown(), Strings{"GetRenderTargetData D3DERR_DEVICELOST"});
}

TEST_F(TextureTest, PictureTexturesAreManagedAndReportFailures) {
  screen();
  auto texture = createTexture(16, 16, 2);
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->levelCount(), 2u);
  gfx::SurfaceDesc desc;
  texture->getLevelDesc(0, &desc);
  EXPECT_EQ(desc.pool, gfx::Pool::Managed);
  // Picture textures are managed, with no usage flags. A zero width makes creation fail, return
  // nothing and report the device error.
  EXPECT_EQ(desc.usage, 0u);
  EXPECT_FALSE(createTexture(0, 16, 1));
  EXPECT_EQ(shown(), Strings{"CreateTexture D3DERR_INVALIDCALL"});
}

}  // namespace
}  // namespace tsumugi
