// Sprite drawing: the rule tables, the matrix routines and the placement rules computed by hand,
// then small sprite images drawn on a headless device into a render target and read back
// (placement on whole pixels, the blend table, the colour operation, masks in the shader and the
// written form, the cross-fade and the member walk's choice of images).
#include "sprite/sprite_draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "persist/settings.h"
#include "render/renderer.h"
#include "render/rule_tables.h"
#include "render/textures.h"
#include "support/render_fixture.h"

namespace tsumugi {
namespace {

// [rule tables]
// -------------------------------------------------------------------------------------

TEST(RuleTables, EntriesAndClampedRows) {
  // Each case gives a row, an entry and the expected value. The values fit 255 x (entry - 255) /
  // row, truncated toward zero and clamped to 0..255, with row 0 all 255. For example, row 2 at
  // entry 256 gives 255 / 2 = 127, and row 511 at entry 1023 gives 255 x 768 / 511, which is
  // clamped to 255.
  const struct {
    int32_t row, entry, value;
  } rows8[] = {
      {0, 0, 255},      {0, 1023, 255},  // row 0: all 255
      {1, 254, 0},      {1, 255, 0},
      {1, 256, 255},    {2, 254, 0},  // 255 x -1 / 2 truncates to 0
      {2, 256, 127},    {2, 257, 255},
      {300, 555, 255},  {300, 554, 254},  // 255 x 299 / 300 = 254.15
      {511, 1023, 255}, {511, 510, 127},
  };
  for (const auto& c : rows8) {
    EXPECT_EQ(ruleRow8(c.row)[c.entry], c.value) << c.row << "," << c.entry;
  }
  // The four-bit table has the same shape, with its midpoint at entry 15 and the value in the high
  // nibble: row 31 at entry 30 gives 15 x 15 / 31 = 7, which is 0x70.
  const struct {
    int32_t row, entry, value;
  } rows4[] = {
      {0, 0, 0xF0},  {0, 63, 0xF0},  {1, 15, 0x00},  {1, 16, 0xF0}, {2, 16, 0x70},  // 15 / 2 = 7
      {2, 14, 0x00}, {31, 46, 0xF0}, {31, 30, 0x70},
  };
  for (const auto& c : rows4) {
    EXPECT_EQ(ruleRow4(c.row)[c.entry], c.value) << c.row << "," << c.entry;
  }
  // Rows outside the tables are clamped to them.
  EXPECT_EQ(ruleRow8(-3), ruleRow8(0));
  // These compare row pointers, so a clamped row is exactly the table's first row or its last one
  // (row 511 of the eight-bit table and row 31 of the four-bit table).
  EXPECT_EQ(ruleRow8(5000), ruleRow8(511));
  EXPECT_EQ(ruleRow4(-1), ruleRow4(0));
  EXPECT_EQ(ruleRow4(99), ruleRow4(31));
}

// [matrices]
// ---------------------------------------------------------------------------------------

void expectMatrix(const Matrix& got, const Matrix& want, const char* what) {
  // The 16 elements are compared one by one in storage order, each within 1e-5, and the message
  // names the failing index.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], 1e-5) << what << " [" << i << "]";
}

// The three coordinates are checked separately within the tolerance.
void expectVec(Vec3 got, Vec3 want, double tolerance = 1e-5) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

TEST(SpriteMatrices, MultiplyAndInverse) {
  // The matrices are row-vector matrices stored row by row, so elements 12 to 14 hold the
  // translation, here (3, 4, 5).
  const Matrix a = {1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 3, 4, 5, 1};
  const Matrix b = {2, 0, 0, 0, 1, 3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Row 0 of a x b: (1, 2, 0, 0) x b = (1 x 2 + 2 x 1, 2 x 3, 0, 0).
  expectMatrix(matrixMultiply(a, b), {4, 6, 0, 0, 1, 3, 0, 0, 0, 0, 2, 0, 10, 12, 5, 1}, "a x b");
  // Multiplying by the identity must return a unchanged.
  expectMatrix(matrixMultiply(a, matrixIdentity()), a, "a x I");

  Matrix inverse{};
  // a is invertible, so its product with the inverse must be the identity.
  ASSERT_TRUE(matrixInverse(a, &inverse));
  expectMatrix(matrixMultiply(a, inverse), matrixIdentity(), "a x inverse");
  // Scale 2 and translation (3, 4, 5): the inverse halves and moves back.
  const Matrix st = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 3, 4, 5, 1};
  ASSERT_TRUE(matrixInverse(st, &inverse));
  expectMatrix(inverse, {0.5, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 0.5, 0, -1.5, -2, -2.5, 1}, "st");

  Matrix untouched = matrixIdentity();
  Matrix singular = matrixIdentity();
  // A zero y scale makes the matrix singular.
  singular[5] = 0;
  // A failed inversion returns false and leaves the output matrix as it was.
  EXPECT_FALSE(matrixInverse(singular, &untouched));
  expectMatrix(untouched, matrixIdentity(), "left alone");
}

TEST(SpriteMatrices, LookAtPerspectiveRotationAndTransform) {
  // The sprites' view: the eye 2 units in front of the origin, looking along +z.
  expectMatrix(matrixLookAtLH({0, 0, -2}, {0, 0, 0}, {0, 1, 0}),
               {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 2, 1}, "sprite view");
  // Looking along -x from (1, 0, 0): right is +z, the origin is one unit ahead.
  const Matrix side = matrixLookAtLH({1, 0, 0}, {0, 0, 0}, {0, 1, 0});
  expectMatrix(side, {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1}, "side view");
  // The point one unit along +z lands one unit to the right (view +x) and one unit ahead (view
  // depth 1).
  expectVec(transformCoord({0, 0, 1}, side), {1, 0, 1});

  // 90 degrees, aspect 2, near 1, far 11: y scale 1, x scale 0.5, depth 1.1.
  const Matrix projection = matrixPerspectiveFovLH(1.5707963f, 2, 1, 11);
  // The x scale is the y scale, 1 / tan(45 degrees) = 1, divided by the aspect of 2. Depth maps as
  // 1.1 z - 1.1, so z 1 becomes 0 and z 11 becomes 1, and element 11 copies z into w.
  expectMatrix(projection, {0.5, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.1f, 1, 0, 0, -1.1f, 0}, "projection");
  expectVec(transformCoord({0, 0, 1}, projection), {0, 0, 0});         // near plane
  expectVec(transformCoord({0, 0, 11}, projection), {0, 0, 1});        // far plane
  expectVec(transformCoord({2, 1, 2}, projection), {0.5, 0.5, 0.55});  // divided by w = 2

  const float quarter = 1.5707963f;
  // Yaw turns about y and takes +x to -z; pitch turns about x and takes +y to +z; roll turns about
  // z and takes +x to +y.
  expectVec(transformCoord({1, 0, 0}, matrixRotationYawPitchRoll(quarter, 0, 0)), {0, 0, -1});
  expectVec(transformCoord({0, 1, 0}, matrixRotationYawPitchRoll(0, quarter, 0)), {0, 0, 1});
  expectVec(transformCoord({1, 0, 0}, matrixRotationYawPitchRoll(0, 0, quarter)), {0, 1, 0});
  // Roll first, then pitch, then yaw: x -> y -> z -> x.
  expectVec(transformCoord({1, 0, 0}, matrixRotationYawPitchRoll(quarter, quarter, quarter)),
            {1, 0, 0});
}

// [placement]
// -------------------------------------------------------------------------------------

TEST(SpritePlacement, AxisRules) {
  using T = PlacementTarget;
  // p is the position, o an offset, s the scale factor S, and s2 and k two further factors; the
  // cases pin which of them each target and resolution uses. For example, on the screen with S
  // 1.5, p 101 gives 151.5; at rest it becomes trunc(151.5 + 0.5) = 152, while an animation keeps
  // 151.5 and an offset adds S x o = 3, giving 154.5 unrounded.
  const struct {
    T target;
    int32_t resolution;
    float p, o;
    double s, s2, k;
    bool animated;
    float position, scale;
  } cases[] = {
      {T::Screen, 0, 100.25f, 0, 1, 1, 1, false, 100.25f, 1},  // S = 1: unrounded
      {T::Screen, 1, 100.25f, 2, 1, 1, 1, false, 102.25f, 1},
      {T::Screen, 0, 101, 0, 1.5, 0.75, 2, false, 152, 1},     // resting: whole pixels
      {T::Screen, 0, 101, 0, 1.5, 0.75, 2, true, 151.5f, 1},   // moving: smooth
      {T::Screen, 0, 101, 2, 1.5, 0.75, 2, false, 154.5f, 1},  // shaken: smooth
      {T::Screen, 1, 101, 0, 1.5, 0.75, 2, false, 151.5f, 1.5f},
      {T::Screen, 2, 101, 0, 1.5, 0.75, 2, false, 151.5f, 0.75f},
      {T::Screen, 0, -101, 0, 1.5, 0.75, 2, false, -151, 1},  // trunc(-151.5 + 0.5)
      {T::HighResolutionSurface, 0, 101, 0, 1.5, 0.75, 2, false, 152, 1},
      {T::HighResolutionSurface, 1, 101, 2, 1.5, 0.75, 2, false, 206, 2},
      {T::HighResolutionSurface, 2, 101, 2, 1.5, 0.75, 2, false, 206, 1},
      {T::HighResolutionSurface, 0, 101, 0, 0.5, 0.25, 2, false, 51, 1},
      {T::HighResolutionSurface, 1, 101, 2, 0.5, 0.25, 2, false, 103, 1},
      {T::HighResolutionSurface, 1, 101, 2, 1, 0.5, 2, false, 103, 1},
      {T::Surface, 0, 101, 2, 1.5, 0.75, 2, true, 154, 1},  // o + trunc(S p + 0.5)
      {T::Surface, 1, 101, 2, 1.5, 0.75, 2, false, 103, 1},
      {T::Surface, 0, 100.25f, 0, 1, 1, 1, false, 100.25f, 1},
  };
  // Every case goes through placeAxis once, and its position and scale are checked separately.
  for (const auto& c : cases) {
    const AxisPlacement got =
        placeAxis(c.target, c.resolution, c.p, c.o, c.s, c.s2, c.k, c.animated);
    EXPECT_FLOAT_EQ(got.position, c.position)
        << static_cast<int>(c.target) << " res " << c.resolution << " p " << c.p << " S " << c.s;
    EXPECT_FLOAT_EQ(got.scale, c.scale)
        << static_cast<int>(c.target) << " res " << c.resolution << " p " << c.p << " S " << c.s;
  }
}

// Clears the sprite table's images, slots, scroll and quake (the images hold textures, which
// must go before the device does).
void clearTable() {
  SpriteTable& table = spriteTable();
  for (auto& pair : table.images) {
    pair[0].reset();
    pair[1].reset();
  }
  // Every slot goes back to its defaults, so state, quake and tracks from one case cannot leak
  // into the next.
  for (SpriteSlot& slot : table.slots) slot = SpriteSlot{};
  // Both the current and the staged scroll are reset, because a preview is placed with the staged
  // one.
  table.scroll = table.stagedScroll = ScreenScroll{};
  table.screenQuakeX = table.screenQuakeY = 0;
  // screenQuakeTargets 0 shakes no layer.
  table.screenQuakeTargets = 0;
}

class PlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The renderer is shared, so its geometry is saved here and restored in TearDown.
    saved = renderer().geometry;
    ScreenGeometry& g = renderer().geometry;
    g.gameWidth = 320;
    g.gameHeight = 240;
    // With every factor at 1, target pixels equal game pixels, and positions read back unchanged.
    g.scaleFactor = g.hiresScale = g.hiresFactor = 1;
    // EffectSkip changes which quakes apply, so every test starts at 0.
    settings().EffectSkip = 0;
    clearTable();
  }
  void TearDown() override {
    renderer().geometry = saved;
    settings().EffectSkip = 0;
    clearTable();
  }

  // Where a model point lands in target pixels (Direct3D's pixel-centre convention: the left edge
  // of pixel x is x - 0.5).
  static Vec3 toTarget(const SpriteImage& image, Vec3 model, float cx, float cy) {
    // The viewport maps clip space -1..1 onto 0..2cx across and 2cy..0 down, flipping y so that
    // pixel rows count downwards.
    Matrix viewport = matrixIdentity();
    viewport[0] = cx;
    viewport[5] = -cy;
    viewport[12] = cx;
    viewport[13] = cy;
    // With row vectors the order is model to world, then view, projection and viewport, from left
    // to right.
    const Matrix all = matrixMultiply(
        matrixMultiply(matrixMultiply(image.world, image.view), image.projection), viewport);
    return transformCoord(model, all);
  }

  ScreenGeometry saved;
};

TEST_F(PlacementTest, AnchorAndScaleFromQuakeScrollZoomAndSurfaces) {
  constexpr int32_t kSprite = 5;
  constexpr int32_t kOwner = 7;
  struct Case {
    const char* name;
    std::function<void(SpriteSlot&, SpriteImage&, SpriteTable&)> setup;
    bool preview;
    float x, y;           // where the anchor lands
    float width, height;  // the drawn size of the 8 x 8 tile texture
  };
  // Every case starts from a sprite at (100.25, 50) on a 320 x 240 game screen with an 8 x 8 tile
  // texture; with S at 1 the x stays fractional unless a case sets S.
  const Case cases[] = {
      {"plain", [](auto&, auto&, auto&) {}, false, 100.25f, 50, 8, 8},
      {"own quake", [](SpriteSlot& s, auto&, auto&) { s.quakeX = 3, s.quakeY = -2; }, false,
       103.25f, 48, 8, 8},
      {"own quake, EffectSkip 1",
       [](SpriteSlot& s, auto&, auto&) {
         s.quakeX = 3;
         // EffectSkip 1 drops the sprite's own quake.
         settings().EffectSkip = 1;
       },
       false, 100.25f, 50, 8, 8},
      {"screen quake",
       [](auto&, auto&, SpriteTable& t) {
         // screenQuakeTargets 1 shakes ordinary sprites; 2, in the cases that follow, shakes only
         // window-layer sprites.
         t.screenQuakeTargets = 1;
         t.screenQuakeX = 5, t.screenQuakeY = 6;
       },
       false, 105.25f, 56, 8, 8},
      {"screen quake, flag 0x10",
       [](auto&, SpriteImage& i, SpriteTable& t) {
         t.screenQuakeTargets = 1;
         t.screenQuakeX = 5;
         // kSpriteNoScreenQuake exempts the image from the screen quake.
         i.flags = kSpriteNoScreenQuake;
       },
       false, 100.25f, 50, 8, 8},
      {"screen quake for the window layer only",
       [](auto&, auto&, SpriteTable& t) {
         t.screenQuakeTargets = 2;
         t.screenQuakeX = 5;
       },
       false, 100.25f, 50, 8, 8},
      {"window layer shaken, not scrolled",
       [](auto&, SpriteImage& i, SpriteTable& t) {
         i.flags = kSpriteWindowLayer;
         t.screenQuakeTargets = 2;
         t.screenQuakeX = 5;
         // The window layer takes the screen quake but ignores this scroll of 40.
         t.scroll.scrollX = 40;
       },
       false, 105.25f, 50, 8, 8},
      {"window layer without screen quake keeps its own",
       [](SpriteSlot& s, SpriteImage& i, SpriteTable& t) {
         // kSpriteWindowNoQuake makes the window-layer sprite skip the screen quake, while the
         // slot's own quake of 1 still applies.
         i.flags = kSpriteWindowLayer | kSpriteWindowNoQuake;
         t.screenQuakeTargets = 2;
         t.screenQuakeX = 5;
         s.quakeX = 1;
       },
       false, 101.25f, 50, 8, 8},
      {"window layer, EffectSkip 2",
       [](SpriteSlot& s, SpriteImage& i, SpriteTable& t) {
         i.flags = kSpriteWindowLayer;
         t.screenQuakeTargets = 2;
         t.screenQuakeX = 5;
         s.quakeX = 1;
         // EffectSkip 2 drops both the screen quake and the own quake of a window-layer sprite.
         settings().EffectSkip = 2;
       },
       false, 100.25f, 50, 8, 8},
      {"scroll", [](auto&, auto&, SpriteTable& t) { t.scroll.scrollX = 10; }, false, 110.25f, 50, 8,
       8},
      {"scroll, flag 0x20",
       [](auto&, SpriteImage& i, SpriteTable& t) {
         t.scroll.scrollX = 10;
         // kSpriteNoScroll exempts the image from the scroll.
         i.flags = kSpriteNoScroll;
       },
       false, 100.25f, 50, 8, 8},
      {"zoom 200 about the centre",
       [](auto&, SpriteImage& i, SpriteTable& t) {
         i.x = 200;
         // zoomX 200 doubles the drawn width to 16 and the distance from the centre x of 160.
         t.scroll.zoomX = 200;
         t.scroll.scrollX = 1;
       },
       false, 241, 50, 16, 8},  // 200 + 1 + (200 - 160) x 100 / 100
      {"preview of a changed sprite: the staged view",
       [](SpriteSlot& s, auto&, SpriteTable& t) {
         // A preview of a sprite with staged changes is placed with the staged scroll of 20.
         s.state = kStateProperties;
         t.scroll.scrollX = 10;
         t.stagedScroll.scrollX = 20;
       },
       true, 120.25f, 50, 8, 8},
      {"preview of an unchanged sprite: the current view",
       [](auto&, auto&, SpriteTable& t) {
         t.scroll.scrollX = 10;
         // An unchanged sprite is previewed with the current scroll of 10.
         t.stagedScroll.scrollX = 20;
       },
       true, 110.25f, 50, 8, 8},
      {"S 1.5, resting",
       [](auto&, SpriteImage& i, auto&) {
         renderer().geometry.scaleFactor = 1.5;
         // y becomes 50 x 1.5 = 75, and x becomes 1.5 x 101 = 151.5, which is rounded to 152 at
         // rest.
         i.x = 101;
       },
       false, 152, 75, 8, 8},
      {"S 1.5, x animated",
       [](SpriteSlot& s, SpriteImage& i, auto&) {
         renderer().geometry.scaleFactor = 1.5;
         i.x = 101;
         // kTrackX marks x as animated, so it keeps 151.5.
         s.tracks = kTrackX;
       },
       false, 151.5f, 75, 8, 8},
      {"S 1.5, resolution 1",
       [](auto&, SpriteImage& i, auto&) {
         renderer().geometry.scaleFactor = 1.5;
         i.x = 101;
         // Resolution 1 also scales the texture by S: 8 x 1.5 = 12.
         i.resolution = 1;
       },
       false, 151.5f, 75, 12, 12},
      {"group surface of a high-resolution owner",
       [](auto&, SpriteImage& i, SpriteTable& t) {
         renderer().geometry.scaleFactor = 1.5;
         // The owner's front image has flags 0x04, so the member is placed with hiresFactor 2: 101
         // x 2 = 202 and 50 x 2 = 100, with a texture 16 across.
         renderer().geometry.hiresFactor = 2;
         i.group = kOwner;
         i.resolution = 1;
         i.x = 101;
         t.images[kOwner][0] = std::make_unique<SpriteImage>();
         t.images[kOwner][0]->flags = 0x04;
         t.screenQuakeTargets = 1;  // not applied to group members
         t.screenQuakeX = 5;
         t.scroll.scrollX = 10;  // nor the scroll
       },
       false, 202, 100, 16, 16},
      {"group surface of an ordinary owner",
       [](SpriteSlot& s, SpriteImage& i, SpriteTable& t) {
         renderer().geometry.scaleFactor = 1.5;
         i.group = kOwner;
         i.x = 101;
         // The member keeps the slot's own quake of 2, which is added outside the rounding.
         s.quakeX = 2;
         t.images[kOwner][0] = std::make_unique<SpriteImage>();
       },
       false, 154, 75, 8, 8},  // 2 + trunc(151.5 + 0.5)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearTable();
    settings().EffectSkip = 0;
    renderer().geometry.scaleFactor = 1;
    renderer().geometry.hiresFactor = 1;
    SpriteTable& table = spriteTable();
    SpriteImage image;
    image.x = 100.25f;
    image.y = 50;
    image.texW = image.texH = 8;
    // setup may change the slot, the local image and the table.
    c.setup(table.slots[kSprite], image, table);
    // The local image is passed as both front and back, with the centre (160, 120), a 4:3 aspect
    // and the case's preview flag.
    placeSprite(image, image, kSprite, 160, 120, 320.0f / 240.0f, c.preview);
    // Placing the image clears its dirty flag.
    EXPECT_FALSE(image.dirty);
    const Vec3 anchor = toTarget(image, {0, 0, 0}, 160, 120);
    // toTarget's pixel-centre convention puts the anchor half a pixel before the expected
    // position.
    EXPECT_NEAR(anchor.x, c.x - 0.5f, 2e-3);
    EXPECT_NEAR(anchor.y, c.y - 0.5f, 2e-3);
    // Two model units are one tile texture across and down.
    const Vec3 corner = toTarget(image, {2, -2, 0}, 160, 120);
    // Drawn size in target pixels, read from the anchor to the far corner.
    EXPECT_NEAR(corner.x - anchor.x, c.width, 2e-3);
    EXPECT_NEAR(corner.y - anchor.y, c.height, 2e-3);
  }
}

TEST_F(PlacementTest, MatricesStayUntilDirtyOrWhileTheQuakeRuns) {
  constexpr int32_t kSprite = 3;
  SpriteImage image;
  image.x = 40;
  image.y = 30;
  image.texW = image.texH = 4;
  image.rz = 90;  // a quarter turn about the anchor: model +x points down the screen
  placeSprite(image, image, kSprite, 160, 120, 320.0f / 240.0f, false);
  Vec3 right = toTarget(image, {2, 0, 0}, 160, 120);
  // The anchor stays at (39.5, 29.5); after the quarter turn, the model point (2, 0, 0), one
  // 4-texel tile along x, keeps the anchor's x and moves 4 in y.
  EXPECT_NEAR(right.x, 39.5f, 2e-3);
  EXPECT_NEAR(right.y, 29.5f - 4, 2e-3);

  image.x = 80;  // changed without the dirty flag: the old placement stays
  placeSprite(image, image, kSprite, 160, 120, 320.0f / 240.0f, false);
  // The placement still has x 40, so the anchor reads 39.5.
  EXPECT_NEAR(toTarget(image, {0, 0, 0}, 160, 120).x, 39.5f, 2e-3);

  SpriteSlot& slot = spriteTable().slots[kSprite];
  slot.quakeRunning = true;  // a running quake rebuilds every time
  slot.quakeX = 4;
  placeSprite(image, image, kSprite, 160, 120, 320.0f / 240.0f, false);
  // The rebuild takes both the new x of 80 and the quake: 80 + 4 - 0.5 = 83.5.
  EXPECT_NEAR(toTarget(image, {0, 0, 0}, 160, 120).x, 83.5f, 2e-3);
  slot.quakeX = -4;
  placeSprite(image, image, kSprite, 160, 120, 320.0f / 240.0f, false);
  // 80 - 4 - 0.5 = 75.5.
  EXPECT_NEAR(toTarget(image, {0, 0, 0}, 160, 120).x, 75.5f, 2e-3);
}

// [device]
// ------------------------------------------------------------------------------------------

constexpr int32_t kTarget = 16;  // the render target's side

// Packs four 8-bit channels with alpha in the top byte, the layout of A8R8G8B8 texels.
uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return a << 24 | r << 16 | g << 8 | b;
}
// Shift 24 gives alpha, 16 red, 8 green and 0 blue.
uint32_t channel(uint32_t pixel, int shift) {
  return (pixel >> shift) & 0xFF;
}

class SpriteDrawTest : public test::RenderFixture {
 protected:
  void SetUp() override {
    RenderFixture::SetUp();
    // The table starts empty, so no images left from earlier tests get drawn.
    clearTable();
  }
  void TearDown() override {
    clearTable();
    // The target's references are released before RenderFixture::TearDown, just as the sprite
    // images' textures are cleared first.
    targetSurface.reset();
    targetTexture.reset();
    RenderFixture::TearDown();
  }

  // `screen`, then a kTarget x kTarget A8R8G8B8 render target as the current target, with the
  // scene's linear sampling.
  void start() {
    // The 64 x 48 screen brings the device up; drawing then goes to the 16 x 16 target, which
    // replaces the current render target.
    ASSERT_TRUE(screen(64, 48));
    ASSERT_EQ(
        device()->createTexture(kTarget, kTarget, 1, gfx::kUsageRenderTarget, gfx::Format::A8R8G8B8,
                                gfx::Pool::Default, targetTexture.put()),
        gfx::kOk);
    targetTexture->getSurfaceLevel(0, targetSurface.put());
    device()->setRenderTarget(0, targetSurface.get());
    // Stages 0 and 1 both filter linearly, so a half-texel misplacement would blend neighbouring
    // texels and show up in the colour checks.
    for (uint32_t s = 0; s < 2; ++s) {
      device()->setSamplerState(s, gfx::SamplerState::MinFilter, gfx::kFilterLinear);
      device()->setSamplerState(s, gfx::SamplerState::MagFilter, gfx::kFilterLinear);
      device()->setSamplerState(s, gfx::SamplerState::MipFilter, gfx::kFilterLinear);
    }
  }

  // Clears the colour of the whole current target, leaving depth and stencil alone.
  void clear(uint32_t color) { device()->clear(0, nullptr, gfx::kClearTarget, color, 1, 0); }

  std::vector<uint32_t> read() {
    gfx::Ref<gfx::Surface> copy;
    // getRenderTargetData copies the target into a system-memory surface, which can then be locked
    // for reading.
    EXPECT_EQ(device()->createOffscreenPlainSurface(kTarget, kTarget, gfx::Format::A8R8G8B8,
                                                    gfx::Pool::SystemMem, copy.put()),
              gfx::kOk);
    EXPECT_EQ(device()->getRenderTargetData(targetSurface.get(), copy.get()), gfx::kOk);
    gfx::LockedRect locked;
    copy->lockRect(&locked, nullptr, gfx::kLockReadOnly);
    std::vector<uint32_t> pixels(kTarget * kTarget);
    for (int32_t y = 0; y < kTarget; ++y) {
      // Rows are copied one at a time because the surface pitch may be wider than 16 x 4 bytes.
      std::memcpy(&pixels[y * kTarget], static_cast<uint8_t*>(locked.bits) + y * locked.pitch,
                  kTarget * 4);
    }
    copy->unlockRect();
    return pixels;
  }
  // Each call reads the whole target back again.
  uint32_t pixel(int32_t x, int32_t y) { return read()[y * kTarget + x]; }

  // A one-tile sprite image of a width x height picture (even sizes, so the texture is the
  // picture) anchored at its top-left corner, at (x, y).
  static std::unique_ptr<SpriteImage> makeImage(int32_t width, int32_t height,
                                                const std::vector<uint32_t>& pixels, float x = 0,
                                                float y = 0) {
    // The image uses the same model units as placement: each tile is two model units across and
    // down, drawn as texW x texH pixels.
    auto image = std::make_unique<SpriteImage>();
    image->width = image->cellW = width;
    image->height = image->cellH = height;
    image->texW = width;
    image->texH = height;
    image->tilesAcross = image->tilesDown = 1;
    image->tileTextureSizes = {{width, height}};
    image->x = x;
    image->y = y;
    image->cx = image->cy = 0;
    image->tiles.push_back(createTexture(width, height, 1));
    gfx::Texture* holder = image->tiles[0].get();
    EXPECT_EQ(writeTexture2(&holder, pixels.data(), 0, &width, &height, &width, &height), gfx::kOk);
    // The corners are top-left, bottom-left, top-right and bottom-right in model units, with y
    // negative downwards; the white diffuse lets the texture show unchanged, and the texture
    // coordinates run 0..1 over the tile.
    const SpriteVertex corners[4] = {{0, 0, 0, 0xFFFFFFFF, 0, 0, 0, 0},
                                     {0, -2, 0, 0xFFFFFFFF, 0, 1, 0, 1},
                                     {2, 0, 0, 0xFFFFFFFF, 1, 0, 1, 0},
                                     {2, -2, 0, 0xFFFFFFFF, 1, 1, 1, 1}};
    image->quads.push_back({corners[0], corners[1], corners[2], corners[3]});
    return image;
  }
  static std::unique_ptr<SpriteImage> solid(uint32_t color, float x = 0, float y = 0) {
    // A 4 x 4 block of one colour with its top-left corner at (x, y).
    return makeImage(4, 4, std::vector<uint32_t>(16, color), x, y);
  }
  static void setAlpha(SpriteImage& image, int32_t alpha) {
    image.alpha = alpha;
    for (SpriteQuad& quad : image.quads) {
      // The alpha goes into the top byte of each vertex's diffuse colour, with white in the rest,
      // the same form the sp command test finds in the vertices.
      for (SpriteVertex& v : quad) v.diffuse = static_cast<uint32_t>(alpha) << 24 | 0xFFFFFF;
    }
  }
  // 4 x 4 grey mask tiles (grey in the colour channels, alpha 255) in the texture format.
  static void addMask(SpriteImage& image, const std::vector<uint8_t>& greys) {
    std::vector<uint32_t> pixels;
    // The grey goes into red, green and blue, with alpha at 255.
    for (uint8_t g : greys) pixels.push_back(argb(255, g, g, g));
    int32_t side = 4;
    image.maskTiles.push_back(createTexture(4, 4, 1));
    gfx::Texture* holder = image.maskTiles[0].get();
    EXPECT_EQ(writeTexture2(&holder, pixels.data(), 0, &side, &side, &side, &side), gfx::kOk);
  }
  void draw(SpriteImage& image, int32_t sprite = 1) {
    // The target's centre (8, 8) serves as the screen centre, with aspect 1 and no preview; the
    // image is passed as both front and back.
    drawSprite(image, image, sprite, kTarget / 2.0f, kTarget / 2.0f, 1.0f, false);
  }
  // Puts images into sprite `n` (front index 0) and returns its slot.
  static SpriteSlot& place(int32_t n, std::unique_ptr<SpriteImage> front,
                           std::unique_ptr<SpriteImage> back = nullptr) {
    // The table takes ownership of both images; clearTable resets them after each test.
    spriteTable().images[n][0] = std::move(front);
    spriteTable().images[n][1] = std::move(back);
    return spriteTable().slots[n];
  }

  gfx::Ref<gfx::Texture> targetTexture;
  gfx::Ref<gfx::Surface> targetSurface;
};

// Whether two colours agree within one step per RGB channel.
::testing::AssertionResult nearRgb(uint32_t got, uint32_t want, int tolerance = 1) {
  // Alpha is not compared; only red, green and blue must each be within the tolerance.
  for (int shift : {16, 8, 0}) {
    const int d = static_cast<int>(channel(got, shift)) - static_cast<int>(channel(want, shift));
    if (d > tolerance || d < -tolerance) {
      char text[64];
      std::snprintf(text, sizeof text, "got %08X, want %08X", got, want);
      return ::testing::AssertionFailure() << text;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_F(SpriteDrawTest, AnchoredSpritesLandOnWholePixels) {
  start();
  // Neighbouring texels differ strongly, so any half-pixel shift under linear filtering would
  // mix them.
  std::vector<uint32_t> picture(8);
  // Red rises and green falls by 36 per texel while blue alternates between 0 and 255, so
  // neighbouring texels differ strongly.
  for (int i = 0; i < 8; ++i) picture[i] = argb(255, i * 36, 255 - i * 36, (i % 2) * 255);
  // A 4 x 2 picture anchored at (3, 4).
  auto image = makeImage(4, 2, picture, 3, 4);
  // Blend 0 copies the source, so the target must hold the texels themselves.
  image->blend = 0;
  clear(0xFF000000);
  draw(*image);
  const std::vector<uint32_t> px = read();
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      // Pixel (3 + x, 4 + y) must hold texel (x, y).
      EXPECT_TRUE(nearRgb(px[(4 + y) * kTarget + 3 + x], picture[y * 4 + x])) << x << "," << y;
    }
  }
  EXPECT_EQ(px[4 * kTarget + 2], 0xFF000000u);  // left of the sprite
  EXPECT_EQ(px[4 * kTarget + 7], 0xFF000000u);  // right of it
  EXPECT_EQ(px[3 * kTarget + 3], 0xFF000000u);  // above
  EXPECT_EQ(px[6 * kTarget + 3], 0xFF000000u);  // below
}

TEST_F(SpriteDrawTest, EveryTileWithItsOwnQuad) {
  start();
  const uint32_t red = argb(255, 255, 0, 0), green = argb(255, 0, 255, 0);
  // Two 4 x 4 tiles side by side: the second quad starts two model units (one tile) further.
  auto image = solid(red, 2, 2);
  auto second = solid(green);
  // The second tile shares the green block's texture.
  image->tiles.push_back(second->tiles[0]);
  SpriteQuad quad = image->quads[0];
  // Two model units are 4 pixels, so the green tile covers pixels 6 to 9.
  for (SpriteVertex& v : quad) v.x += 2;
  image->quads.push_back(quad);
  image->tilesAcross = 2;
  clear(0xFF000000);
  draw(*image);
  EXPECT_TRUE(nearRgb(pixel(5, 3), red));
  EXPECT_TRUE(nearRgb(pixel(6, 3), green));
  EXPECT_TRUE(nearRgb(pixel(9, 5), green));
  // Pixel 10 lies past the second tile and stays black.
  EXPECT_EQ(pixel(10, 3), 0xFF000000u);

  // A cross-fade from the two-tile picture to a one-tile one draws only the tile both have.
  auto front = std::move(image);
  auto back = solid(green, 2, 2);
  // A fading value of 255 weights the mix 255 / 256 toward the back picture.
  place(8, std::move(front), std::move(back)).fading = 255;
  clear(0xFF000000);
  // With preview off, drawSpriteRange draws sprite 8 from the table's front and back images.
  drawSpriteRange(false, {8}, kTarget / 2.0f, kTarget / 2.0f, 1.0f);
  EXPECT_TRUE(nearRgb(pixel(3, 3), argb(255, 1, 254, 0)));  // f = 255 / 256 of the way
  // The front's second tile has no partner in the one-tile back image, so it is not drawn.
  EXPECT_EQ(pixel(7, 3), 0xFF000000u);
}

TEST_F(SpriteDrawTest, BlendTable) {
  start();
  const uint32_t dst = argb(255, 60, 120, 240);
  struct Case {
    int32_t blend;
    bool blendOp;
    uint32_t src;
  };
  // c = colour x alpha, t = the target, all in 0..1.
  auto expected = [&](const Case& k) {
    // a is the source alpha in the range 0..1.
    const double a = channel(k.src, 24) / 255.0;
    uint32_t out = 0xFF000000;
    for (int shift : {16, 8, 0}) {
      const double s = channel(k.src, shift) / 255.0, t = channel(dst, shift) / 255.0;
      const double c = s * a;
      double r = 0;
      switch (k.blend) {
        case 0:
          r = s;
          break;
        case 1:
        case 9:
        case -1:
          r = c + t * (1 - a);
          break;
        case 2:
          r = t + c;
          break;
        case 3:
          r = k.blendOp ? t - c : t * (1 - c);
          break;
        case 4:
          r = t * (c + 1 - a);
          break;
        case 5:
          r = c + t - c * t;
          break;
        case 6:
          r = std::max(c, t);
          break;
        case 7:
          r = std::min(c + 1 - a, t);
          break;
        case 8:
          r = c * (1 - t) + t * (1 - c);
          break;
      }
      // Each result is clamped to 0..1, then rounded to 8 bits.
      out |= static_cast<uint32_t>(std::lround(std::clamp(r, 0.0, 1.0) * 255)) << shift;
    }
    return out;
  };
  // One half-transparent and one opaque source, so that the alpha terms in each rule show.
  const uint32_t sources[] = {argb(128, 200, 100, 50), argb(255, 30, 220, 128)};
  for (uint32_t src : sources) {
    // Blends 9 and -1 are expected to draw like blend 1.
    for (int32_t blend : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1}) {
      for (bool blendOp : {true, false}) {
        // Only blend 3 has a different form without a blend operation (it multiplies by 1 - c
        // instead of subtracting c), so only blend 3 runs both ways.
        if (!blendOp && blend != 3) continue;
        const Case k{blend, blendOp, src};
        renderer().hasBlendOp = blendOp;
        auto image = solid(src, 6, 6);
        image->blend = blend;
        clear(dst);
        draw(*image);
        EXPECT_TRUE(nearRgb(pixel(7, 7), expected(k)))
            << "blend " << blend << (blendOp ? "" : " without blend op") << " src " << std::hex
            << src;
        // Pixels outside the 4 x 4 block at (6, 6) must keep the target colour.
        EXPECT_EQ(pixel(1, 1), dst) << "outside, blend " << blend;
      }
    }
  }
}

TEST_F(SpriteDrawTest, ColourOperationModulateByBlendFactorOrShader) {
  start();
  // The default device set-up offers a blend factor.
  ASSERT_EQ(renderer().hasBlendFactor, 1);
  const uint32_t picture = argb(255, 200, 100, 50);
  const uint32_t halved = argb(255, 100, 50, 25);  // x 128 / 255
  auto image = solid(picture, 2, 2);
  // Colour operation 4 multiplies by the colour: 200 x 128 / 255 is about 100.
  image->colorOp = 4;
  image->color = argb(255, 128, 128, 128);
  clear(0xFF000000);
  draw(*image);
  EXPECT_TRUE(nearRgb(pixel(3, 3), halved));

  // A masked sprite on shader hardware: the shader applies it.
  addMask(*image, std::vector<uint8_t>(16, 255));
  clear(0xFF000000);
  // An all-white mask hides nothing, so the pixel still shows only the colour operation, now
  // applied by the shader.
  draw(*image);
  EXPECT_TRUE(nearRgb(pixel(3, 3), halved));

  // Adding (colour operation 7) through the texture factor and through the shader.
  image->colorOp = 7;
  // Colour operation 7 adds the colour: 200 + 20, 100 + 30, 50 + 40.
  image->color = argb(255, 20, 30, 40);
  clear(0xFF000000);
  draw(*image);
  EXPECT_TRUE(nearRgb(pixel(3, 3), argb(255, 220, 130, 90)));
  // Without the mask, the draw goes back to the texture-factor path.
  image->maskTiles.clear();
  clear(0xFF000000);
  draw(*image);
  EXPECT_TRUE(nearRgb(pixel(3, 3), argb(255, 220, 130, 90)));
}

TEST_F(SpriteDrawTest, ColorBlendOffLeavesPlainSpritesButNotMaskedOnes) {
  // ColorBlend is set before start, so the device comes up without a blend factor.
  settings().ColorBlend = 0;
  start();
  EXPECT_EQ(renderer().hasBlendFactor, 0);
  auto image = solid(argb(255, 200, 100, 50), 2, 2);
  image->colorOp = 4;
  image->color = argb(255, 128, 128, 128);
  clear(0xFF000000);
  draw(*image);
  // Without the factor, a plain sprite's colour operation is dropped.
  EXPECT_TRUE(nearRgb(pixel(3, 3), argb(255, 200, 100, 50)));
  addMask(*image, std::vector<uint8_t>(16, 255));
  clear(0xFF000000);
  draw(*image);
  // A masked sprite is still modulated, because the shader does it.
  EXPECT_TRUE(nearRgb(pixel(3, 3), argb(255, 100, 50, 25)));
}

// The 16 greys of the mask tests, row by row; the sprite at (0, 0) covers pixels 0..3.
const std::vector<uint8_t> kGreys = {0,   64,  126, 127,  //
                                     128, 129, 130, 200,  //
                                     255, 127, 128, 1,    //
                                     254, 100, 160, 90};

// Checks a masked draw: where `shown(grey)`, the picture; elsewhere the black target.
void expectMasked(const std::vector<uint32_t>& px, uint32_t picture,
                  const std::function<bool(uint8_t)>& shown, const std::string& what) {
  // Only the top-left 4 x 4 holds the sprite; index i maps to row i / 4 and column i % 4.
  for (int i = 0; i < 16; ++i) {
    const uint32_t got = px[(i / 4) * kTarget + i % 4];
    const uint32_t want = shown(kGreys[i]) ? picture : 0xFF000000;
    EXPECT_TRUE(nearRgb(got, want)) << what << ": grey " << int{kGreys[i]};
  }
}

TEST_F(SpriteDrawTest, MaskAtTheThresholdInBothForms) {
  start();
  const uint32_t picture = argb(255, 40, 200, 90);
  for (const bool written : {false, true}) {
    // pixelShaderMajor 0 selects the written form, where the mask texels' alpha is rewritten
    // before drawing; 2 selects the shader.
    renderer().pixelShaderMajor = written ? 0 : 2;
    for (const int32_t invert : {0, 1}) {
      auto image = makeImage(4, 4, std::vector<uint32_t>(16, picture));
      addMask(*image, kGreys);
      // Softness 1 with progress 256 puts the threshold at grey 128: grey 127 is hidden and 128
      // shown, and inverting swaps them.
      image->maskSoftness = 1;
      image->maskProgress = 256;
      image->maskInvert = invert;
      const std::string what =
          std::string(written ? "written" : "shader") + (invert ? ", inverted" : "");
      for (int pass = 0; pass < 2; ++pass) {  // the rewrite keeps the grey: the same again
        clear(0xFF000000);
        draw(*image);
        expectMasked(
            read(), picture, [&](uint8_t g) { return invert ? g < 128 : g >= 128; },
            what + " pass " + std::to_string(pass));
      }
    }
  }
}

TEST_F(SpriteDrawTest, WrittenMaskFollowsItsParametersAndANewMaskFromFrameToFrame) {
  start();
  renderer().pixelShaderMajor = 0;
  const uint32_t picture = argb(255, 40, 200, 90);
  auto image = makeImage(4, 4, std::vector<uint32_t>(16, picture));
  image->pictureW = image->pictureH = 4;  // so tileMaskImage lays the same quad out again
  addMask(*image, kGreys);
  image->maskSoftness = 1;
  // The frames repeat the same values, then invert, jump far below 0 (all shown), come back and
  // jump far above 512 (nothing shown); each change of parameters must change the written mask,
  // and an unchanged frame must give the same result.
  const struct {
    int32_t progress, invert;
  } frames[] = {{256, 0}, {256, 0}, {256, 1}, {-100000, 0}, {256, 0}, {100000, 0}};
  for (const auto& f : frames) {
    image->maskProgress = f.progress;
    image->maskInvert = f.invert;
    clear(0xFF000000);
    draw(*image);
    expectMasked(
        read(), picture,
        [&](uint8_t g) {
          // Progress below 0 shows everything, and progress above 512 hides everything.
          if (f.progress < 0) return true;
          if (f.progress > 512) return false;
          return f.invert ? g < 128 : g >= 128;
        },
        "progress " + std::to_string(f.progress) + " invert " + std::to_string(f.invert));
  }
  // A new mask with the parameters of the last frame is written before it is drawn.
  ImagePtr mask(createImage(4, 4, 32));
  // The new mask puts 255 - grey in red and blue and 0 in green, so the greys shown become those
  // with 255 - g >= 128.
  for (int i = 0; i < 16; ++i) mask->pixels[i] = argb(255, 255 - kGreys[i], 0, 255 - kGreys[i]);
  image->maskProgress = 256;
  // This draw writes the old mask with these parameters; the new mask tiled after it must still be
  // written, even though no parameter changes.
  clear(0xFF000000);
  draw(*image);
  // tileMaskImage lays the 4 x 4 image out as the new mask tiles.
  ASSERT_TRUE(tileMaskImage(*image, *mask));
  clear(0xFF000000);
  draw(*image);
  expectMasked(
      read(), picture, [](uint8_t g) { return 255 - g >= 128; }, "the new mask");
}

TEST_F(SpriteDrawTest, WrittenMaskRewritesOnlyTheAlpha) {
  start();
  renderer().pixelShaderMajor = 0;
  auto image = makeImage(4, 4, std::vector<uint32_t>(16, argb(255, 10, 20, 30)));
  addMask(*image, kGreys);
  // Softness 100, progress 300: m = (100 + 255) x 300 / 512 = 208, alpha = 255 - row 100 at
  // 255 + 208 - grey.
  image->maskSoftness = 100;
  image->maskProgress = 300;
  clear(0xFF000000);
  draw(*image);
  gfx::LockedRect locked;
  // The mask texels are read back after the draw to see what was written.
  ASSERT_EQ(image->maskTiles[0]->lockRect(0, &locked, nullptr, gfx::kLockReadOnly), gfx::kOk);
  for (int i = 0; i < 16; ++i) {
    uint32_t texel = 0;
    std::memcpy(&texel, static_cast<uint8_t*>(locked.bits) + (i / 4) * locked.pitch + (i % 4) * 4,
                4);
    const int32_t grey = kGreys[i];
    // For example, grey 200 gives 255 x 8 / 100 = 20 and alpha 235; grey 0 gives 530, clamped to
    // 255, and alpha 0; grey 255 gives a negative value, clamped to 0, and alpha 255.
    const int32_t value = std::clamp(255 * (208 - grey) / 100, 0, 255);
    // The colour channels keep the grey; only the alpha changes.
    EXPECT_EQ(texel, argb(255 - value, grey, grey, grey)) << "grey " << grey;
  }
  image->maskTiles[0]->unlockRect(0);
}

TEST_F(SpriteDrawTest, WrittenMaskInSixteenBitTextures) {
  start();
  renderer().pixelShaderMajor = 0;
  const uint32_t picture = argb(255, 40, 200, 90);
  auto image = makeImage(4, 4, std::vector<uint32_t>(16, picture));
  // An A4R4G4B4 mask: grey nibble q in red, green and blue, alpha 0xF.
  image->maskTiles.emplace_back();
  ASSERT_EQ(device()->createTexture(4, 4, 1, 0, gfx::Format::A4R4G4B4, gfx::Pool::Managed,
                                    image->maskTiles[0].put()),
            gfx::kOk);
  gfx::LockedRect locked;
  ASSERT_EQ(image->maskTiles[0]->lockRect(0, &locked, nullptr, 0), gfx::kOk);
  for (int i = 0; i < 16; ++i) {
    // q is the grey's top four bits: 127 gives 7 and 128 gives 8.
    const uint16_t q = kGreys[i] >> 4;
    const uint16_t texel = static_cast<uint16_t>(0xF000 | q << 8 | q << 4 | q);
    std::memcpy(static_cast<uint8_t*>(locked.bits) + (i / 4) * locked.pitch + (i % 4) * 2, &texel,
                2);
  }
  image->maskTiles[0]->unlockRect(0);
  // Softness 16 (w = 1), progress 256: n = 8, shown where the nibble is 8 or more.
  image->maskSoftness = 16;
  image->maskProgress = 256;
  clear(0xFF000000);
  draw(*image);
  expectMasked(
      read(), picture, [](uint8_t g) { return g >= 128; }, "16-bit");
  ASSERT_EQ(image->maskTiles[0]->lockRect(0, &locked, nullptr, gfx::kLockReadOnly), gfx::kOk);
  for (int i = 0; i < 16; ++i) {
    uint16_t texel = 0;
    std::memcpy(&texel, static_cast<uint8_t*>(locked.bits) + (i / 4) * locked.pitch + (i % 4) * 2,
                2);
    const uint16_t q = kGreys[i] >> 4;
    // The written alpha nibble is F where q is 8 or more and 0 otherwise; the colour nibbles are
    // untouched.
    EXPECT_EQ(texel, (q >= 8 ? 0xF000 : 0) | q << 8 | q << 4 | q) << "grey " << int{kGreys[i]};
  }
  image->maskTiles[0]->unlockRect(0);
}

TEST_F(SpriteDrawTest, WrittenMaskOutsideTheTablesStaysInsideThem) {
  start();
  renderer().pixelShaderMajor = 0;
  const uint32_t picture = argb(255, 40, 200, 90);
  const struct {
    int32_t softness, progress, invert;
    bool shown;  // everywhere
  } cases[] = {
      {5000, 100000, 0, false},                            // past the end of the last row: hidden
      {5000, -100000, 0, true},                            // before its start: whole
      {-7, 512, 0, false},                                 // row 0: all 255, so nothing shows
      {-7, 512, 1, true},       {1, 2000000000, 1, true},  // no overflow of the progress product
  };
  for (const auto& c : cases) {
    // A fresh image for each case, so no earlier rewrite carries over.
    auto image = makeImage(4, 4, std::vector<uint32_t>(16, picture));
    addMask(*image, kGreys);
    image->maskSoftness = c.softness;
    image->maskProgress = c.progress;
    image->maskInvert = c.invert;
    clear(0xFF000000);
    draw(*image);
    expectMasked(
        read(), picture, [&](uint8_t) { return c.shown; },
        "softness " + std::to_string(c.softness) + " progress " + std::to_string(c.progress));
  }
}

// The device's injected failures of the next test (static: the device keeps the hook).
bool failLock = false, failUnlock = false;

TEST_F(SpriteDrawTest, WrittenMaskLockFailuresAreReportedAndTheNextSpriteIsDrawn) {
  // The device asks the caps profile's fail hook about each call by name, and the returned code
  // becomes that call's result.
  gfx::capsProfile().fail = [](std::string_view call) {
    if (failLock && call == "LockRect") return gfx::kErrInvalidCall;
    if (failUnlock && call == "UnlockRect") return gfx::kErrWasStillDrawing;
    return gfx::kOk;
  };
  start();
  renderer().pixelShaderMajor = 0;
  // A red 4 x 4 block at (0, 0) with an all-white mask; the blue one at (8, 8), drawn after it,
  // carries no mask.
  auto masked = solid(argb(255, 200, 0, 0), 0, 0);
  addMask(*masked, std::vector<uint8_t>(16, 255));
  masked->maskSoftness = 1;
  place(1, std::move(masked));
  place(2, solid(argb(255, 0, 0, 200), 8, 8));
  // The first run fails the LockRect and the second the UnlockRect.
  for (const bool lock : {true, false}) {
    failLock = lock;
    failUnlock = !lock;
    clear(0xFF000000);
    drawSpriteRange(false, {1, 2}, kTarget / 2.0f, kTarget / 2.0f, 1.0f);
    // The failures are switched off before reading back, because read locks a surface too.
    failLock = failUnlock = false;
    EXPECT_EQ(pixel(1, 1), 0xFF000000u) << "the masked sprite is not drawn";
    EXPECT_TRUE(nearRgb(pixel(9, 9), argb(255, 0, 0, 200))) << "the next one is";
  }
  // One report per failure, naming the function, the failed call and the error, in the order of
  // the two runs.
  EXPECT_EQ(reports(), (test::Strings{"blitAlphaImageToScreen LockRect D3DERR_INVALIDCALL",
                                      "blitAlphaImageToScreen UnlockRect D3DERR_WASSTILLDRAWING"}));
}

TEST_F(SpriteDrawTest, CrossFadeOfStandingPictures) {
  start();
  const uint32_t a = argb(255, 200, 100, 0);
  const uint32_t b = argb(255, 0, 100, 200);
  // The fraction a fading value of 129 stands for.
  const double f = 129 / 256.0;
  auto mix = [&](int shift) {
    // Each channel is expected at a + (b - a) x f, rounded.
    return static_cast<uint32_t>(
        std::lround(channel(a, shift) + (double(channel(b, shift)) - channel(a, shift)) * f));
  };
  const uint32_t blended = argb(255, mix(16), mix(8), mix(0));
  const struct {
    const char* name;
    uint32_t newPicture;
    uint32_t want;  // drawn with blend 0: colour and alpha as the shader gives them
    int32_t wantAlpha;
  } cases[] = {
      {"two opaque pictures", b, blended, 255},
      {"a transparent new picture", argb(0, 0, 0, 0), a, 126},  // 255 x 127 / 256
      {"equal pictures", a, a, 255},
  };
  for (const auto& c : cases) {
    auto front = solid(a, 4, 4);
    auto back = solid(c.newPicture, 4, 4);
    // Blend 0 writes the shader's colour and alpha as they come, so both can be read back.
    front->blend = back->blend = 0;
    SpriteSlot& slot = place(3, std::move(front), std::move(back));
    // 129 is a running fade, as the commands test shows.
    slot.fading = 129;
    clear(0xFF000000);
    drawSpriteRange(false, {3}, kTarget / 2.0f, kTarget / 2.0f, 1.0f);
    const uint32_t got = pixel(5, 5);
    EXPECT_TRUE(nearRgb(got, c.want)) << c.name;
    EXPECT_NEAR(static_cast<int>(channel(got, 24)), c.wantAlpha, 1) << c.name;
  }
  // Without pixel shaders only the front (old) picture is drawn.
  renderer().pixelShaderMajor = 0;
  clear(0xFF000000);
  // A new back picture replaces the last case's, and the slot keeps its fading of 129.
  spriteTable().images[3][1] = solid(b, 4, 4);
  drawSpriteRange(false, {3}, kTarget / 2.0f, kTarget / 2.0f, 1.0f);
  EXPECT_TRUE(nearRgb(pixel(5, 5), a));
}

TEST_F(SpriteDrawTest, ColourOperationWithoutAShaderDrawsThePlainPicture) {
  start();
  const uint32_t picture = argb(255, 200, 100, 50);
  auto image = solid(picture, 2, 2);
  addMask(*image, std::vector<uint8_t>(16, 0));
  image->maskSoftness = 1;
  image->maskProgress = 512;  // would hide everything
  // With colour operation 10 the draw shows the plain picture: neither the colour nor the mask,
  // which at progress 512 would hide it, is applied.
  image->colorOp = 10;
  image->color = argb(255, 128, 128, 128);
  clear(0xFF000000);
  draw(*image);
  EXPECT_TRUE(nearRgb(pixel(3, 3), picture));

  // The same for a cross-fade: the old picture alone.
  auto front = solid(picture, 2, 2);
  auto back = solid(argb(255, 0, 0, 255), 2, 2);
  back->colorOp = 10;
  back->color = argb(255, 128, 128, 128);
  // The back picture carries colour operation 10, so the fade shows only the front picture.
  place(4, std::move(front), std::move(back)).fading = 129;
  clear(0xFF000000);
  drawSpriteRange(false, {4}, kTarget / 2.0f, kTarget / 2.0f, 1.0f);
  EXPECT_TRUE(nearRgb(pixel(3, 3), picture));
}

TEST_F(SpriteDrawTest, MembersChooseTheirImagesByPreviewAndVisibility) {
  start();
  const uint32_t red = argb(255, 255, 0, 0), green = argb(255, 0, 255, 0);
  constexpr uint32_t kNone = 0xFF000000;
  bool windowShown = true;
  bool movieStarting = false;
  // The hooks report whether the window layer is shown and whether a movie is starting up for
  // sprite 6, driven by the two locals.
  sceneHooks().windowLayerShown = [&] { return windowShown; };
  sceneHooks().movieStartingUp = [&](int32_t sprite) { return sprite == 6 && movieStarting; };
  struct Case {
    const char* name;
    bool preview;
    int32_t state;
    std::function<void(SpriteImage& front, SpriteImage& back)> setup;
    uint32_t at2, at10;  // the pixels at (2, 2) and (10, 10)
  };
  // Outside a preview the front (red at (2, 2)) is drawn whatever the pending state, and a pending
  // delete still shows. In a preview the state decides: a new picture shows the back (green at
  // (10, 10)), properties show the front's textures at the back's place, and a delete shows
  // nothing.
  const Case cases[] = {
      {"displayed", false, 0, nullptr, red, kNone},
      {"displayed, pending changes", false, 0x30, nullptr, red, kNone},
      {"displayed, pending delete", false, kStateDelete, nullptr, red, kNone},
      {"preview, no change", true, 0, nullptr, red, kNone},
      {"preview, new picture", true, 0x30, nullptr, kNone, green},
      {"preview, properties: front textures at the back's place", true, kStateProperties, nullptr,
       kNone, red},
      {"preview, delete", true, kStateDelete, nullptr, kNone, kNone},
      {"transparent", false, 0, [](SpriteImage& f, SpriteImage&) { f.alpha = 0; }, kNone, kNone},
      {"window layer, window hidden", false, 0,
       [&](SpriteImage& f, SpriteImage&) {
         f.flags = kSpriteWindowLayer;
         windowShown = false;
       },
       kNone, kNone},
      {"window layer, window shown", false, 0,
       [](SpriteImage& f, SpriteImage&) { f.flags = kSpriteWindowLayer; }, red, kNone},
      {"movie starting, EffectSkip 1", false, 0,
       [&](SpriteImage&, SpriteImage&) {
         movieStarting = true;
         settings().EffectSkip = 1;
       },
       kNone, kNone},
      {"movie starting, EffectSkip 0", false, 0,
       [&](SpriteImage&, SpriteImage&) { movieStarting = true; }, red, kNone},
  };
  for (const Case& c : cases) {
    windowShown = true;
    movieStarting = false;
    // setup may change these, so each case starts from the defaults.
    settings().EffectSkip = 0;
    auto front = solid(red, 0, 0);
    auto back = solid(green, 8, 8);
    if (c.setup) c.setup(*front, *back);
    SpriteSlot& slot = place(6, std::move(front), std::move(back));
    // The state is set after the images are placed.
    slot.state = c.state;
    clear(kNone);
    drawSpriteRange(c.preview, {6}, kTarget / 2.0f, kTarget / 2.0f, 1.0f);
    EXPECT_TRUE(nearRgb(pixel(2, 2), c.at2)) << c.name;
    EXPECT_TRUE(nearRgb(pixel(10, 10), c.at10)) << c.name;
  }
  // The hooks capture local variables by reference, so they are cleared before those variables go
  // out of scope.
  sceneHooks().windowLayerShown = nullptr;
  sceneHooks().movieStartingUp = nullptr;
}

}  // namespace
}  // namespace tsumugi
