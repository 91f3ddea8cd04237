// The graphics device on OpenGL, read back pixel by pixel: geometry and texel centres, row order,
// blend factors, formats, texture stages, pixel shaders, copies, locks, mip levels, Present
// through rectangles, device loss, and the caps profile.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/clock.h"
#include "support/gfx_support.h"

namespace tsumugi::gfx::test {
namespace {

// Colours are 0xAARRGGBB, the layout readTarget returns for 32-bit targets.
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kWhite = 0xFFFFFFFF;

// [geometry]
// ---------------------------------------------------------------------------------------

TEST_F(DeviceTest, ClearRectanglesKeepRowZeroOnTop) {
  // The pixels come back row-major from the top, so row y, column x is at index y * 8 + x.
  useTarget(8, 4);
  ASSERT_EQ(device->clear(0, nullptr, kClearTarget, kBlue, 0, 0), kOk);
  const Rect top{0, 0, 8, 1};
  // Clipped to (6,2)-(8,4): columns 6-7 of rows 2-3 turn green, while (5,2) stays blue.
  const Rect corner{6, 2, 20, 20};  // reaches past the target: clipped
  ASSERT_EQ(device->clear(1, &top, kClearTarget, kRed, 0, 0), kOk);
  ASSERT_EQ(device->clear(1, &corner, kClearTarget, kGreen, 0, 0), kOk);
  const auto px = readTarget();
  for (int x = 0; x < 8; ++x) EXPECT_EQ(px[x], kRed) << x;
  EXPECT_EQ(px[1 * 8 + 3], kBlue);
  EXPECT_EQ(px[2 * 8 + 5], kBlue);
  EXPECT_EQ(px[2 * 8 + 6], kGreen);
  EXPECT_EQ(px[3 * 8 + 7], kGreen);
}

TEST_F(DeviceTest, PreTransformedQuadCoversWholePixelsAtHalfOffsets) {
  useTarget(8, 6);
  plainState();
  device->clear(0, nullptr, kClearTarget, 0, 0, 0);
  // The right and bottom edges are exclusive: 5 - 2 = 3 columns and 3 - 1 = 2 rows.
  drawQuad(pixelQuad(2, 1, 5, 3, kGreen));  // columns 2-4, rows 1-2
  const auto px = readTarget();
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
      EXPECT_EQ(px[y * 8 + x], inside ? kGreen : 0u) << x << "," << y;
    }
  }
}

TEST_F(DeviceTest, TransformedQuadLandsWhereTheViewportPutsIt) {
  useTarget(8, 8);
  plainState();
  device->clear(0, nullptr, kClearTarget, 0, 0, 0);
  // All three transforms are identity, so the vertex positions are used directly as clip space.
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  device->setTransform(TransformState::World, identity);
  device->setTransform(TransformState::View, identity);
  device->setTransform(TransformState::Projection, identity);
  // Clip space with y up; pixel edge e (centres on whole numbers) is x = (e + 0.5) * 2 / 8 - 1.
  auto ndcX = [](float edge) { return (edge + 0.5f) * 2 / 8 - 1; };
  // For example, ndcX(0.5) = 1 * 2 / 8 - 1 = -0.75 and ndcX(2.5) = -0.25; the 8-pixel viewport
  // maps these to x = 1 and x = 3, covering the centres of columns 1 and 2. Likewise ndcY(-0.5) =
  // 1, the top edge, and ndcY(1.5) = 0.5.
  auto ndcY = [](float edge) { return 1 - (edge + 0.5f) * 2 / 8; };
  struct Vertex {
    float x, y, z;
    uint32_t color;
  };
  // Pixels [1, 3) x [0, 2): the top rows.
  const Vertex quad[4] = {{ndcX(0.5f), ndcY(-0.5f), 0.5f, kRed},
                          {ndcX(2.5f), ndcY(-0.5f), 0.5f, kRed},
                          {ndcX(0.5f), ndcY(1.5f), 0.5f, kRed},
                          {ndcX(2.5f), ndcY(1.5f), 0.5f, kRed}};
  // The FVF declares a position plus a diffuse colour per vertex, matching Vertex; the stride
  // passed is sizeof(Vertex).
  device->setFvf(kFvfXyz | kFvfDiffuse);
  ASSERT_EQ(device->drawPrimitiveUp(Primitive::TriangleStrip, 2, quad, sizeof(Vertex)), kOk);
  const auto px = readTarget();
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 1 && x < 3 && y < 2;
      EXPECT_EQ(px[y * 8 + x], inside ? kRed : 0u) << x << "," << y;
    }
  }
}

TEST_F(DeviceTest, TexelCentresMapOneToOneWithEitherFilter) {
  std::vector<uint32_t> picture(4 * 3);
  // Each texel is a distinct grey: i * 0x151515 for i up to 11 gives channels up to 0xE7, so no
  // channel carries into the next.
  for (uint32_t i = 0; i < picture.size(); ++i) picture[i] = 0xFF000000 | (i * 0x151515);
  auto tex = texture(4, 3, picture);
  // Both filters must return the picture exactly. That holds only if every pixel centre lands on a
  // texel centre, since a half-texel shift would make the linear filter mix neighbouring texels.
  for (uint32_t filter : {kFilterPoint, kFilterLinear}) {
    useTarget(4, 3);
    plainState();
    device->setSamplerState(0, SamplerState::MinFilter, filter);
    device->setSamplerState(0, SamplerState::MagFilter, filter);
    device->setTexture(0, tex.get());
    drawQuad(pixelQuad(0, 0, 4, 3));
    EXPECT_EQ(readTarget(), picture) << "filter " << filter;
  }
}

// [blending]
// ---------------------------------------------------------------------------------------

struct BlendCase {
  // The values written to the SrcBlend, DestBlend and BlendOp render states.
  uint32_t src, dst, op;
};

// The blend equation on 0..1 channels, as Direct3D defines it (alpha uses the same factors).
uint32_t expectedBlend(const BlendCase& c, uint32_t source, uint32_t dest) {
  // Takes the byte at shift and scales it to 0..1.
  auto channel = [](uint32_t v, int shift) { return ((v >> shift) & 0xFF) / 255.0; };
  // sa and da feed the alpha factors for all four channels, alpha itself included.
  const double sa = channel(source, 24), da = channel(dest, 24);
  uint32_t out = 0;
  for (int shift : {0, 8, 16, 24}) {
    const double s = channel(source, shift), d = channel(dest, shift);
    auto factor = [&](uint32_t f) -> double {
      switch (f) {
        case kBlendZero:
          return 0;
        case kBlendOne:
          return 1;
        case kBlendSrcColor:
          return s;
        case kBlendInvSrcColor:
          return 1 - s;
        case kBlendSrcAlpha:
          return sa;
        case kBlendInvSrcAlpha:
          return 1 - sa;
        case kBlendDestAlpha:
          return da;
        case kBlendInvDestAlpha:
          return 1 - da;
        case kBlendDestColor:
          return d;
        case kBlendInvDestColor:
          return 1 - d;
        case kBlendBlendFactor:
          // Matches the BlendFactor state 0xFF804080 set in the test: green 0x40, alpha 0xFF, red
          // and blue 0x80.
          return shift == 8 ? 0x40 / 255.0 : shift == 24 ? 1 : 0x80 / 255.0;
        default:
          return 1;
      }
    };
    double r = 0;
    switch (c.op) {
      case kBlendOpAdd:
        r = s * factor(c.src) + d * factor(c.dst);
        break;
      case kBlendOpSubtract:
        r = s * factor(c.src) - d * factor(c.dst);
        break;
      case kBlendOpRevSubtract:
        r = d * factor(c.dst) - s * factor(c.src);
        break;
      // Min and Max ignore both factors.
      case kBlendOpMin:
        r = std::min(s, d);
        break;
      case kBlendOpMax:
        r = std::max(s, d);
        break;
    }
    // Clamping before rounding sends negative results to 0. For example, One/One Subtract on blue
    // is 0x20 - 0xC0, which gives 0.
    r = std::clamp(r, 0.0, 1.0);
    out |= static_cast<uint32_t>(std::lround(r * 255)) << shift;
  }
  return out;
}

TEST_F(DeviceTest, BlendFactorsAndOperationsMatchTheEquation) {
  const BlendCase cases[] = {
      {kBlendOne, kBlendZero, kBlendOpAdd},
      {kBlendSrcAlpha, kBlendInvSrcAlpha, kBlendOpAdd},
      {kBlendSrcAlpha, kBlendOne, kBlendOpAdd},
      {kBlendSrcAlpha, kBlendOne, kBlendOpRevSubtract},
      {kBlendZero, kBlendInvSrcColor, kBlendOpAdd},
      {kBlendZero, kBlendSrcColor, kBlendOpAdd},
      {kBlendInvDestColor, kBlendOne, kBlendOpAdd},
      {kBlendInvDestColor, kBlendInvSrcColor, kBlendOpAdd},
      {kBlendDestAlpha, kBlendInvDestAlpha, kBlendOpAdd},
      {kBlendOne, kBlendOne, kBlendOpSubtract},
      {kBlendOne, kBlendOne, kBlendOpMin},
      {kBlendOne, kBlendOne, kBlendOpMax},
      {kBlendBlendFactor, kBlendZero, kBlendOpAdd},
  };
  // The source alpha 0x80 and dest alpha 0xC0 make every alpha factor something other than 0 or 1.
  const uint32_t source = 0x80FF4020, dest = 0xC02080C0;
  useTarget(2, 2);
  plainState();
  // Each case clears to dest again, so no case blends onto the result of the one before.
  for (const BlendCase& c : cases) {
    device->clear(0, nullptr, kClearTarget, dest, 0, 0);
    device->setRenderState(RenderState::AlphaBlendEnable, 1);
    device->setRenderState(RenderState::SrcBlend, c.src);
    device->setRenderState(RenderState::DestBlend, c.dst);
    device->setRenderState(RenderState::BlendOp, c.op);
    device->setRenderState(RenderState::BlendFactor, 0xFF804080);
    drawQuad(pixelQuad(0, 0, 2, 2, source));
    const uint32_t want = expectedBlend(c, source, dest);
    const uint32_t got = readTarget()[0];
    // A distance of at most 1 is accepted, since the GPU may round differently from lround.
    EXPECT_LE(channelDistance(got, want), 1)
        << std::hex << "src " << c.src << " dst " << c.dst << " op " << c.op << ": got " << got
        << " want " << want;
  }
}

TEST_F(DeviceTest, TargetsWithoutAlphaReadItAsOneAndNeverWriteIt) {
  // The clear colour carries alpha 0, yet the target is read as if its alpha were 1.
  useTarget(2, 2, Format::X8R8G8B8);
  plainState();
  device->clear(0, nullptr, kClearTarget, 0x00102030, 0, 0);
  // Destination alpha 1: the inverse is 0, so the target is replaced by the source.
  device->setRenderState(RenderState::AlphaBlendEnable, 1);
  device->setRenderState(RenderState::SrcBlend, kBlendDestAlpha);
  device->setRenderState(RenderState::DestBlend, kBlendInvDestAlpha);
  drawQuad(pixelQuad(0, 0, 2, 2, 0x40A0B0C0));
  // The colour comes from the source, while the alpha byte stays FF rather than the source's 0x40.
  EXPECT_EQ(readTarget()[0], 0xFFA0B0C0u);
}

// [formats]
// ----------------------------------------------------------------------------------------

TEST_F(DeviceTest, SixteenBitTargetsKeepTheirBits) {
  useTarget(2, 1, Format::R5G6B5);
  plainState();
  device->clear(0, nullptr, kClearTarget, kWhite, 0, 0);
  const Rect right{1, 0, 2, 1};
  // Only the right pixel is cleared, to a colour whose bits below each 565 channel's precision are
  // dropped.
  device->clear(1, &right, kClearTarget, 0xFF08040F, 0, 0);
  const auto px = readTarget();
  EXPECT_EQ(px[0], 0xFFFFu);
  EXPECT_EQ(px[1], (1u << 11) | (1u << 5) | 1u);  // 8>>3, 4>>2, 15>>3
}

TEST_F(DeviceTest, FourBitTexturesSampleTheirNibbles) {
  // A4R4G4B4 value 0x8F42: alpha 8, red F, green 4, blue 2.
  auto tex = texture(1, 1, {0x8F42}, Format::A4R4G4B4);
  useTarget(1, 1);
  plainState();
  device->setTexture(0, tex.get());
  drawQuad(pixelQuad(0, 0, 1, 1));
  // Each nibble n widens to n * 0x11: 8 becomes 0x88, F becomes 0xFF, 4 becomes 0x44 and 2 becomes
  // 0x22.
  EXPECT_EQ(readTarget()[0], 0x88FF4422u);
}

TEST_F(DeviceTest, FourBitRenderTargetsStoreNibbles) {
  useTarget(1, 1, Format::A4R4G4B4);
  // The other direction keeps each channel's top nibble: 0x80, 0xFF, 0x40, 0x20 become 8, F, 4, 2.
  device->clear(0, nullptr, kClearTarget, 0x80FF4020, 0, 0);
  EXPECT_EQ(readTarget()[0], 0x8F42u);
}

TEST_F(DeviceTest, XrgbTexturesSampleOpaque) {
  // The texel's alpha byte 00 is ignored, so it samples as FF.
  auto tex = texture(1, 1, {0x00336699}, Format::X8R8G8B8);
  useTarget(1, 1);
  plainState();
  device->setTexture(0, tex.get());
  drawQuad(pixelQuad(0, 0, 1, 1));
  EXPECT_EQ(readTarget()[0], 0xFF336699u);
}

// [stages]
// -----------------------------------------------------------------------------------------

struct StageCase {
  const char* name;
  uint32_t op, arg1, arg2;
  uint32_t alphaOp, alphaArg1, alphaArg2;
  uint32_t want;
};

TEST_F(DeviceTest, SecondStageOperationsOnTheFirstStagesResult) {
  // Stage 0 gives the texture's colour with alpha = texture alpha x diffuse alpha:
  // (0x80 x 0x80 / 255 = 0x40) and colour 0x4080C0.
  constexpr uint32_t kTexel = 0x804080C0, kFactor = 0xFF102030;
  // Moves from t towards c by a. For red, 0x40 * 0.251 + 0x10 * 0.749 ≈ 28, which is 0x1C.
  auto blendTowards = [](uint32_t c, uint32_t t, double a) {
    return static_cast<uint32_t>(std::lround(c * a + t * (1 - a)));
  };
  const double a = 0x40 / 255.0;
  const uint32_t towards = (blendTowards(0x40, 0x10, a) << 16) |
                           (blendTowards(0x80, 0x20, a) << 8) | blendTowards(0xC0, 0x30, a);
  // Worked values: premultiply gives 0x40 * 0x40 / 255 ≈ 0x10, 0x20, 0x30; add gives 0x50, 0xA0,
  // 0xF0; subtract gives 0x30, 0x60, 0x90; modulate by the complement gives 0x40 * (1 - 0x10 /
  // 255) ≈ 0x3C, then 0x70, 0x9C. Disabled leaves stage 0's 0x404080C0.
  const StageCase cases[] = {
      {"disabled", kTopDisable, kTaTexture, kTaCurrent, kTopDisable, kTaTexture, kTaCurrent,
       0x404080C0},
      {"towards factor", kTopBlendCurrentAlpha, kTaCurrent, kTaTFactor, kTopSelectArg1, kTaCurrent,
       kTaCurrent, 0x40000000 | towards},
      {"premultiply", kTopModulate, kTaCurrent | kTaAlphaReplicate, kTaCurrent, kTopSelectArg1,
       kTaCurrent, kTaCurrent, 0x40102030},
      {"add factor", kTopAdd, kTaCurrent, kTaTFactor, kTopSelectArg1, kTaCurrent, kTaCurrent,
       0x4050A0F0},
      {"subtract factor", kTopSubtract, kTaCurrent, kTaTFactor, kTopSelectArg1, kTaCurrent,
       kTaCurrent, 0x40306090},
      {"modulate complement", kTopModulate, kTaCurrent, kTaTFactor | kTaComplement, kTopModulate,
       kTaCurrent, kTaTFactor, 0x403C709C},
  };
  auto tex = texture(1, 1, {kTexel});
  useTarget(1, 1);
  // All six stage-1 states are set in every case, so no case depends on what the previous one
  // left.
  for (const StageCase& c : cases) {
    plainState();
    device->setTexture(0, tex.get());
    device->setRenderState(RenderState::TextureFactor, kFactor);
    device->setTextureStageState(1, StageState::ColorOp, c.op);
    device->setTextureStageState(1, StageState::ColorArg1, c.arg1);
    device->setTextureStageState(1, StageState::ColorArg2, c.arg2);
    device->setTextureStageState(1, StageState::AlphaOp, c.alphaOp);
    device->setTextureStageState(1, StageState::AlphaArg1, c.alphaArg1);
    device->setTextureStageState(1, StageState::AlphaArg2, c.alphaArg2);
    // A white diffuse with alpha 0x80: this alpha multiplies the texel's 0x80 into stage 0's 0x40.
    drawQuad(pixelQuad(0, 0, 1, 1, 0x80FFFFFF));
    const uint32_t got = readTarget()[0];
    EXPECT_LE(channelDistance(got, c.want), 1) << c.name << std::hex << ": got " << got;
  }
}

TEST_F(DeviceTest, SecondStageSamplesItsOwnTextureAndCoordinates) {
  // The mask path: stage 0 takes the mask's alpha, stage 1 selects the picture's colour and
  // multiplies its alpha in; each stage reads its own coordinate set.
  auto mask = texture(2, 1, {0x80000000, 0xFF000000});
  auto picture = texture(2, 1, {0xFF112233, 0x80445566});
  useTarget(2, 1);
  plainState();
  device->setTexture(0, mask.get());
  device->setTexture(1, picture.get());
  device->setTextureStageState(1, StageState::ColorOp, kTopSelectArg1);
  device->setTextureStageState(1, StageState::ColorArg1, kTaTexture);
  device->setTextureStageState(1, StageState::AlphaOp, kTopModulate);
  device->setTextureStageState(1, StageState::AlphaArg1, kTaTexture);
  device->setTextureStageState(1, StageState::AlphaArg2, kTaCurrent);
  // Pre-transformed positions at -0.5 cover pixels 0-1 exactly. u0/v0 is coordinate set 0 and
  // u1/v1 is set 1.
  struct Vertex {
    float x, y, z, rhw;
    uint32_t color;
    float u0, v0, u1, v1;
  };
  // Set 1 is mirrored: pixel 0 reads picture texel 1 and the other way round.
  const Vertex quad[4] = {{-0.5f, -0.5f, 0, 1, kWhite, 0, 0, 1, 0},
                          {1.5f, -0.5f, 0, 1, kWhite, 1, 0, 0, 0},
                          {-0.5f, 0.5f, 0, 1, kWhite, 0, 1, 1, 1},
                          {1.5f, 0.5f, 0, 1, kWhite, 1, 1, 0, 1}};
  device->setFvf(kFvfXyzRhw | kFvfDiffuse | kFvfTex2);
  // Stage 1 reads coordinate set 1, the mirrored u1/v1.
  device->setTextureStageState(1, StageState::TexCoordIndex, 1);
  ASSERT_EQ(device->drawPrimitiveUp(Primitive::TriangleStrip, 2, quad, sizeof(Vertex)), kOk);
  const auto px = readTarget();
  // Pixel 0 gets picture texel 1 with colour 445566 and alpha 0x80 * 0x80 / 255 = 0x40. Pixel 1
  // gets texel 0 with alpha 0xFF * 0xFF / 255 = 0xFF.
  EXPECT_LE(channelDistance(px[0], 0x40445566), 1) << std::hex << px[0];
  EXPECT_LE(channelDistance(px[1], 0xFF112233), 1) << std::hex << px[1];
}

// [shaders]
// ----------------------------------------------------------------------------------------

TEST_F(DeviceTest, PixelShadersSeeRegistersAndConstants) {
  Ref<PixelShader> shader;
  // The first-line "// ps_2_0" names the shader model. The body uses registers oC0, s0, t0, v0 and
  // the constant array c.
  ASSERT_EQ(
      device->createPixelShader("// ps_2_0\n"
                                "void main() { oC0 = texture(s0, t0.xy) * c[0] + c[1] * v0; }\n",
                                shader.put()),
      kOk)
      << lastShaderLog();
  auto tex = texture(1, 1, {0xFF804020});
  useTarget(1, 1);
  plainState();
  device->setTexture(0, tex.get());
  device->setPixelShader(shader.get());
  // Two registers from eight floats: c[0] = (0.5, 0.5, 0.5, 1) and c[1] = (0.25, 0, 0, 0).
  const float constants[8] = {0.5f, 0.5f, 0.5f, 1.0f, 0.25f, 0.0f, 0.0f, 0.0f};
  ASSERT_EQ(device->setPixelShaderConstantF(0, constants, 2), kOk);
  drawQuad(pixelQuad(0, 0, 1, 1, 0xFFFFFFFF));
  // red 0x80 * 0.5 + 0.25 = 0x80, green 0x40 / 2, blue 0x20 / 2, alpha 1.
  EXPECT_LE(channelDistance(readTarget()[0], 0xFF802010), 1) << std::hex << readTarget()[0];
  // With the shader cleared, later draws in the fixture use the fixed-function stages again.
  device->setPixelShader(nullptr);
}

TEST_F(DeviceTest, ShadersNeedTheModelTheyWereWrittenFor) {
  // The caps profile is changed between TearDown and createDevice, so the new device is built with
  // it.
  TearDown();
  capsProfile().pixelShaderMajor = 2;
  createDevice();
  Ref<PixelShader> shader;
  // A ps_3_0 shader exceeds the profile's major version 2 and is refused, while the same body as
  // ps_2_0 is accepted.
  EXPECT_EQ(device->createPixelShader("// ps_3_0\nvoid main() { oC0 = v0; }\n", shader.put()),
            kErrInvalidCall);
  EXPECT_EQ(device->createPixelShader("// ps_2_0\nvoid main() { oC0 = v0; }\n", shader.put()), kOk);
  // A shader that fails to compile is refused too, and its message stays readable through
  // lastShaderLog.
  EXPECT_EQ(device->createPixelShader("// ps_2_0\nvoid main() { oC0 = nonsense; }\n", shader.put()),
            kErrInvalidCall);
  EXPECT_FALSE(lastShaderLog().empty());
}

// [copies]
// -----------------------------------------------------------------------------------------

TEST_F(DeviceTest, StretchRectRefusesWhatDirect3DRefuses) {
  // Two 8x8 render-target textures in the default pool, valid as both source and destination.
  Ref<Texture> a, b;
  Ref<Surface> sa, sb;
  ASSERT_EQ(
      device->createTexture(8, 8, 1, kUsageRenderTarget, Format::A8R8G8B8, Pool::Default, a.put()),
      kOk);
  ASSERT_EQ(
      device->createTexture(8, 8, 1, kUsageRenderTarget, Format::A8R8G8B8, Pool::Default, b.put()),
      kOk);
  a->getSurfaceLevel(0, sa.put());
  b->getSurfaceLevel(0, sb.put());
  struct Case {
    const char* name;
    Rect source, dest;
    HResult want;
  };
  // Rectangles are left, top, right, bottom, with right and bottom exclusive. Zero width or
  // height, right before left, an edge past 8, or a negative coordinate are each refused.
  const Case cases[] = {
      {"whole", {0, 0, 8, 8}, {0, 0, 8, 8}, kOk},
      {"scaled", {0, 0, 4, 4}, {2, 2, 8, 8}, kOk},
      {"empty source", {2, 2, 2, 6}, {0, 0, 4, 4}, kErrInvalidCall},
      {"empty dest", {0, 0, 4, 4}, {1, 1, 5, 1}, kErrInvalidCall},
      {"inverted source", {4, 0, 0, 4}, {0, 0, 4, 4}, kErrInvalidCall},
      {"inverted dest", {0, 0, 4, 4}, {0, 4, 4, 0}, kErrInvalidCall},
      {"source past the edge", {4, 4, 9, 8}, {0, 0, 4, 4}, kErrInvalidCall},
      {"dest past the edge", {0, 0, 4, 4}, {5, 5, 9, 9}, kErrInvalidCall},
      {"negative", {-1, 0, 3, 4}, {0, 0, 4, 4}, kErrInvalidCall},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(device->stretchRect(sa.get(), &c.source, sb.get(), &c.dest, kFilterNone), c.want)
        << c.name;
  }
  const Rect left{0, 0, 4, 4}, overlapping{2, 2, 6, 6}, apart{4, 4, 8, 8};
  // Rectangles on the same surface that overlap are refused.
  EXPECT_EQ(device->stretchRect(sa.get(), &left, sa.get(), &overlapping, kFilterNone),
            kErrInvalidCall);
  // Since right and bottom are exclusive, {0,0,4,4} and {4,4,8,8} share no pixel.
  EXPECT_EQ(device->stretchRect(sa.get(), &left, sa.get(), &apart, kFilterNone), kOk);
  // Plain textures are no source; managed ones no destination.
  auto managed = texture(8, 8, std::vector<uint32_t>(64, kRed));
  // The surface of the texture() helper's texture is refused both as source and as destination.
  Ref<Surface> sm;
  managed->getSurfaceLevel(0, sm.put());
  EXPECT_EQ(device->stretchRect(sm.get(), nullptr, sb.get(), nullptr, kFilterNone),
            kErrInvalidCall);
  EXPECT_EQ(device->stretchRect(sa.get(), nullptr, sm.get(), nullptr, kFilterNone),
            kErrInvalidCall);
}

TEST_F(DeviceTest, StretchRectCopiesAndScales) {
  useTarget(4, 4);
  device->clear(0, nullptr, kClearTarget, kBlue, 0, 0);
  const Rect topLeft{0, 0, 1, 1};
  device->clear(1, &topLeft, kClearTarget, kRed, 0, 0);
  Ref<Texture> other;
  Ref<Surface> otherSurface;
  device->createTexture(4, 4, 1, kUsageRenderTarget, Format::A8R8G8B8, Pool::Default, other.put());
  other->getSurfaceLevel(0, otherSurface.put());
  // The 2x2 source doubles into 4x4: red (0,0) fills (0,0)-(1,1), while (2,2) and (3,0) come from
  // the blue source pixels.
  const Rect source{0, 0, 2, 2}, dest{0, 0, 4, 4};
  ASSERT_EQ(device->stretchRect(target.get(), &source, otherSurface.get(), &dest, kFilterPoint),
            kOk);
  const auto px = read(otherSurface.get());
  EXPECT_EQ(px[0], kRed);
  EXPECT_EQ(px[1 * 4 + 1], kRed);
  EXPECT_EQ(px[2 * 4 + 2], kBlue);
  EXPECT_EQ(px[3], kBlue);
}

TEST_F(DeviceTest, StretchFiltersFollowTheCaps) {
  TearDown();
  // Without stretchLinear in the caps, a linear-filter request is refused and point is accepted;
  // null rectangles mean whole surfaces.
  capsProfile().stretchLinear = false;
  createDevice();
  useTarget(4, 4);
  Ref<Texture> other;
  Ref<Surface> otherSurface;
  device->createTexture(4, 4, 1, kUsageRenderTarget, Format::A8R8G8B8, Pool::Default, other.put());
  other->getSurfaceLevel(0, otherSurface.put());
  EXPECT_EQ(device->stretchRect(target.get(), nullptr, otherSurface.get(), nullptr, kFilterLinear),
            kErrInvalidCall);
  EXPECT_EQ(device->stretchRect(target.get(), nullptr, otherSurface.get(), nullptr, kFilterPoint),
            kOk);
}

TEST_F(DeviceTest, RenderTargetDataNeedsAMatchingSystemSurface) {
  useTarget(4, 4);
  Ref<Surface> wrongSize, wrongFormat, videoMemory;
  // Each surface differs from the 4x4 A8R8G8B8 target in exactly one of size, format or
  // system-memory pool.
  device->createOffscreenPlainSurface(4, 2, Format::A8R8G8B8, Pool::SystemMem, wrongSize.put());
  device->createOffscreenPlainSurface(4, 4, Format::R5G6B5, Pool::SystemMem, wrongFormat.put());
  device->createOffscreenPlainSurface(4, 4, Format::A8R8G8B8, Pool::Default, videoMemory.put());
  EXPECT_EQ(device->getRenderTargetData(target.get(), wrongSize.get()), kErrInvalidCall);
  EXPECT_EQ(device->getRenderTargetData(target.get(), wrongFormat.get()), kErrInvalidCall);
  EXPECT_EQ(device->getRenderTargetData(target.get(), videoMemory.get()), kErrInvalidCall);
}

// [locks]
// ------------------------------------------------------------------------------------------

TEST_F(DeviceTest, ManagedTexturesKeepTheirCopyThroughDiscardLocks) {
  // texture() fills a texture that keeps its own copy: a discard lock still shows the green, and
  // the pitch is at least 5 * 4 bytes.
  auto tex = texture(5, 2, std::vector<uint32_t>(10, kGreen));
  LockedRect locked;
  ASSERT_EQ(tex->lockRect(0, &locked, nullptr, kLockDiscard), kOk);
  EXPECT_GE(locked.pitch, 20);
  EXPECT_EQ(*static_cast<uint32_t*>(locked.bits), kGreen);
  // A second lock while one is held is refused, and so is a second unlock.
  EXPECT_EQ(tex->lockRect(0, &locked, nullptr, 0), kErrInvalidCall);  // locked twice
  EXPECT_EQ(tex->unlockRect(0), kOk);
  EXPECT_EQ(tex->unlockRect(0), kErrInvalidCall);
  // A rectangle lock points into the copy; only that rectangle is written.
  const Rect r{3, 1, 5, 2};
  ASSERT_EQ(tex->lockRect(0, &locked, &r, 0), kOk);
  // locked.bits points at texel (3,1), so index 0 changes only px[5 + 3].
  static_cast<uint32_t*>(locked.bits)[0] = kRed;
  tex->unlockRect(0);
  useTarget(5, 2);
  plainState();
  device->setTexture(0, tex.get());
  drawQuad(pixelQuad(0, 0, 5, 2));
  const auto px = readTarget();
  EXPECT_EQ(px[5 + 3], kRed);
  EXPECT_EQ(px[5 + 4], kGreen);
  EXPECT_EQ(px[0], kGreen);
  // Right edge 6 is past the width of 5.
  const Rect outside{4, 0, 6, 1};
  EXPECT_EQ(tex->lockRect(0, &locked, &outside, 0), kErrInvalidCall);
}

TEST_F(DeviceTest, VideoMemoryCannotBeLocked) {
  useTarget(4, 4);
  LockedRect locked;
  // Neither the render target nor a plain default-pool texture can be locked; a dynamic one can,
  // with a discard lock.
  EXPECT_EQ(target->lockRect(&locked, nullptr, 0), kErrInvalidCall);
  Ref<Texture> plain;
  device->createTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Default, plain.put());
  EXPECT_EQ(plain->lockRect(0, &locked, nullptr, 0), kErrInvalidCall);
  Ref<Texture> dynamic;
  device->createTexture(4, 4, 1, kUsageDynamic, Format::A8R8G8B8, Pool::Default, dynamic.put());
  EXPECT_EQ(dynamic->lockRect(0, &locked, nullptr, kLockDiscard), kOk);
  EXPECT_EQ(dynamic->unlockRect(0), kOk);
}

TEST_F(DeviceTest, MipLevelsHaveHalfSizesAndAreSampledWhenMinified) {
  Ref<Texture> tex;
  // Two levels: 8x4, then 4x2.
  ASSERT_EQ(device->createTexture(8, 4, 2, 0, Format::A8R8G8B8, Pool::Managed, tex.put()), kOk);
  ASSERT_EQ(tex->levelCount(), 2u);
  SurfaceDesc desc;
  tex->getLevelDesc(1, &desc);
  EXPECT_EQ(desc.width, 4u);
  EXPECT_EQ(desc.height, 2u);
  for (uint32_t level = 0; level < 2; ++level) {
    LockedRect locked;
    ASSERT_EQ(tex->lockRect(level, &locked, nullptr, 0), kOk);
    const uint32_t color = level == 0 ? kRed : kBlue;
    // Level l is 8 >> l by 4 >> l texels, and rows are stepped by pitch, not width.
    for (uint32_t y = 0; y < (4u >> level); ++y) {
      auto* row =
          reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch);
      for (uint32_t x = 0; x < (8u >> level); ++x) row[x] = color;
    }
    tex->unlockRect(level);
  }
  // Drawing the 8x4 texture into 4x2 minifies by 2, so a point mip filter picks level 1 (blue).
  useTarget(4, 2);
  plainState();
  device->setTexture(0, tex.get());
  device->setSamplerState(0, SamplerState::MipFilter, kFilterPoint);
  drawQuad(pixelQuad(0, 0, 4, 2));
  EXPECT_EQ(readTarget()[0], kBlue);
  // With no mip filter only level 0 (red) is sampled.
  device->setSamplerState(0, SamplerState::MipFilter, kFilterNone);
  drawQuad(pixelQuad(0, 0, 4, 2));
  EXPECT_EQ(readTarget()[0], kRed);
}

// [present]
// ----------------------------------------------------------------------------------------

// The window's pixel at (x, y), y counted from the top, read while the overlay runs.
uint32_t windowPixel(int x, int y, int windowHeight) {
  uint8_t rgba[4] = {};
  // GL counts rows from the bottom, hence windowHeight - 1 - y. The bytes are packed as 0xFFRRGGBB
  // with alpha forced opaque.
  glReadPixels(x, windowHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return 0xFF000000u | (rgba[0] << 16) | (rgba[1] << 8) | rgba[2];
}

TEST_F(DeviceTest, PresentFlipsIntoTheWindowThroughRectanglesBeforeTheOverlay) {
  Ref<Surface> back;
  // The back buffer and window are 64x48; the red clear fills rows 0-23 and the rest stays blue.
  ASSERT_EQ(device->getBackBuffer(0, 0, back.put()), kOk);
  device->setRenderTarget(0, back.get());
  device->clear(0, nullptr, kClearTarget, kBlue, 0, 0);
  const Rect top{0, 0, 64, 24};
  device->clear(1, &top, kClearTarget, kRed, 0, 0);
  std::vector<uint32_t> seen;
  // The callback runs during present, so seen holds what the window shows at that moment.
  device->setOverlay(
      [&] {
        seen = {windowPixel(0, 0, 48), windowPixel(63, 47, 48), windowPixel(10, 30, 48)};
      },
      nullptr);
  ASSERT_EQ(device->present(nullptr, nullptr, nullptr, nullptr), kOk);
  EXPECT_EQ(seen, (std::vector<uint32_t>{kRed, kBlue, kBlue}));
  // The back buffer's top-left quarter into the window's bottom-right quarter.
  const Rect source{0, 0, 32, 24}, dest{32, 24, 64, 48};
  // The source quarter is all red and lands at window (32,24)-(64,48). Only (63,47) shows it, and
  // the rest of the window reads black.
  ASSERT_EQ(device->present(&source, &dest, nullptr, nullptr), kOk);
  EXPECT_EQ(seen, (std::vector<uint32_t>{0xFF000000u, kRed, 0xFF000000u}));
  EXPECT_EQ(device->presentCount(), 2u);
  // Below a menu strip of 8 rows: the destination is relative to the client area.
  const Rect client{0, 8, 64, 48};
  // The client area starts 8 rows down, so the destination {0,0,64,40} covers window rows 8-47.
  // Window row 12 is client row 4, which maps to back-buffer row 4.8 (red); window row 47 maps to
  // about 46.8 (blue).
  device->setClientArea(&client);
  device->setOverlay(
      [&] {
        seen = {windowPixel(0, 4, 48), windowPixel(63, 47, 48), windowPixel(10, 12, 48)};
      },
      nullptr);
  const Rect whole{0, 0, 64, 40};
  ASSERT_EQ(device->present(nullptr, &whole, nullptr, nullptr), kOk);
  EXPECT_EQ(seen, (std::vector<uint32_t>{0xFF000000u, kBlue, kRed}));  // the strip stays black
  // Replacing an overlay calls the release callback given with it, exactly once; the earlier
  // overlays had none.
  int released = 0;
  device->setOverlay(nullptr, [&] { ++released; });
  device->setOverlay(nullptr, nullptr);
  EXPECT_EQ(released, 1);
}

TEST_F(DeviceTest, RasterFollowsTheClockAtSixtyWhenTheRefreshIsUnknown) {
  TearDown();
  capsProfile().refreshRate = 0;
  createDevice();
  VirtualClock virtualClock(1000);  // 1000 ms = 60 periods exactly: a blank begins
  setClock(&virtualClock);
  RasterStatus status;
  ASSERT_EQ(device->getRasterStatus(0, &status), kOk);
  EXPECT_TRUE(status.inVBlank);
  EXPECT_EQ(status.scanLine, 0u);
  virtualClock.advance(8);
  ASSERT_EQ(device->getRasterStatus(0, &status), kOk);
  EXPECT_FALSE(status.inVBlank);
  EXPECT_GT(status.scanLine, 0u);
  virtualClock.advance(9);  // 1017: 0.33 ms into the next period
  ASSERT_EQ(device->getRasterStatus(0, &status), kOk);
  EXPECT_TRUE(status.inVBlank);
  // The real clock is put back for later tests.
  setClock(nullptr);
}

// [loss]
// -------------------------------------------------------------------------------------------

TEST_F(DeviceTest, LostDeviceWaitsThenResetsOnceVideoMemoryIsLetGo) {
  auto managed = texture(2, 1, {kRed, kGreen});
  useTarget(2, 1);
  // The device stays lost through present, two cooperative-level checks and a reset, and only then
  // reports not-reset.
  device->simulateDeviceLoss(2);
  EXPECT_EQ(device->present(nullptr, nullptr, nullptr, nullptr), kErrDeviceLost);
  EXPECT_EQ(device->testCooperativeLevel(), kErrDeviceLost);
  EXPECT_EQ(device->testCooperativeLevel(), kErrDeviceLost);
  EXPECT_EQ(device->reset(&parameters), kErrDeviceLost);
  EXPECT_EQ(device->testCooperativeLevel(), kErrDeviceNotReset);
  // The render target still lives: refused.
  EXPECT_EQ(device->reset(&parameters), kErrInvalidCall);
  // Reset is refused while any default-pool reference is held; the fixture's target and its
  // texture are released first, then the back buffer.
  target.reset();
  targetTexture.reset();
  Ref<Surface> back;
  device->getBackBuffer(0, 0, back.put());
  EXPECT_EQ(device->reset(&parameters), kErrInvalidCall);  // so does a back-buffer reference
  back.reset();
  ASSERT_EQ(device->reset(&parameters), kOk);
  EXPECT_EQ(device->testCooperativeLevel(), kOk);
  EXPECT_EQ(device->present(nullptr, nullptr, nullptr, nullptr), kOk);
  // The managed texture came back from its copy.
  useTarget(2, 1);
  plainState();
  device->setTexture(0, managed.get());
  drawQuad(pixelQuad(0, 0, 2, 1));
  EXPECT_EQ(readTarget(), (std::vector<uint32_t>{kRed, kGreen}));
}

TEST_F(DeviceTest, ResetTakesNewParametersAndPutsStatesBack) {
  device->setRenderState(RenderState::AlphaBlendEnable, 1);
  // A copy of the fixture's parameters with a new back-buffer size. Reset applies it and returns
  // render states to their defaults, so blending goes back to 0.
  PresentParameters pp = parameters;
  pp.backBufferWidth = 100;
  pp.backBufferHeight = 30;
  ASSERT_EQ(device->reset(&pp), kOk);
  Ref<Surface> back;
  device->getBackBuffer(0, 0, back.put());
  SurfaceDesc desc;
  back->getDesc(&desc);
  EXPECT_EQ(desc.width, 100u);
  EXPECT_EQ(desc.height, 30u);
  // Starting at 1 makes a getRenderState that writes nothing fail the check.
  uint32_t blend = 1;
  device->getRenderState(RenderState::AlphaBlendEnable, &blend);
  EXPECT_EQ(blend, 0u);
}

TEST_F(DeviceTest, MultisampledBackBufferPresentsAndRefusesReadBack) {
  uint32_t quality = 0;
  // Four samples are offered with one quality level, while type 1 is not available.
  ASSERT_EQ(
      direct3D->checkDeviceMultiSampleType(0, DeviceType::Hal, Format::X8R8G8B8, true, 4, &quality),
      kOk);
  EXPECT_EQ(quality, 1u);
  EXPECT_EQ(
      direct3D->checkDeviceMultiSampleType(0, DeviceType::Hal, Format::X8R8G8B8, true, 1, &quality),
      kErrNotAvailable);
  PresentParameters pp = parameters;
  pp.multiSampleType = 4;
  ASSERT_EQ(device->reset(&pp), kOk);
  Ref<Surface> back;
  device->getBackBuffer(0, 0, back.put());
  device->clear(0, nullptr, kClearTarget, kGreen, 0, 0);
  uint32_t seen = 0;
  device->setOverlay([&] { seen = windowPixel(5, 5, 48); }, nullptr);
  ASSERT_EQ(device->present(nullptr, nullptr, nullptr, nullptr), kOk);
  EXPECT_EQ(seen, kGreen);
  device->setOverlay(nullptr, nullptr);
  Ref<Surface> copy;
  device->createOffscreenPlainSurface(64, 48, Format::X8R8G8B8, Pool::SystemMem, copy.put());
  // The multisampled back buffer presents normally but cannot be read back, even into a matching
  // system-memory surface.
  EXPECT_EQ(device->getRenderTargetData(back.get(), copy.get()), kErrInvalidCall);
}

// [profile]
// ----------------------------------------------------------------------------------------

TEST_F(DeviceTest, ProfileTakesTextureFeaturesAway) {
  TearDown();
  // The profile demands power-of-two sizes, a limit of 256 and no mip levels: 100 wide, 512 wide
  // and 2 levels are each refused, while 128x64 with one level passes.
  capsProfile().pow2 = true;
  capsProfile().maxTextureSize = 256;
  capsProfile().mipMap = false;
  createDevice();
  Caps caps;
  device->getDeviceCaps(&caps);
  EXPECT_TRUE(caps.textureCaps & kTextureCapsPow2);
  EXPECT_FALSE(caps.textureCaps & kTextureCapsMipMap);
  EXPECT_EQ(caps.maxTextureWidth, 256u);
  Ref<Texture> t;
  EXPECT_EQ(device->createTexture(100, 64, 1, 0, Format::A8R8G8B8, Pool::Managed, t.put()),
            kErrInvalidCall);
  EXPECT_EQ(device->createTexture(512, 64, 1, 0, Format::A8R8G8B8, Pool::Managed, t.put()),
            kErrInvalidCall);
  EXPECT_EQ(device->createTexture(128, 64, 2, 0, Format::A8R8G8B8, Pool::Managed, t.put()),
            kErrInvalidCall);
  EXPECT_EQ(device->createTexture(128, 64, 1, 0, Format::A8R8G8B8, Pool::Managed, t.put()), kOk);
  // A1R5G5B5 at an allowed size is refused as well.
  EXPECT_EQ(device->createTexture(64, 64, 1, 0, Format::A1R5G5B5, Pool::Managed, t.put()),
            kErrInvalidCall);
}

TEST_F(DeviceTest, ProfileFailsChosenCalls) {
  TearDown();
  // Only CreateTexture fails, with out-of-video-memory; every other call answers kOk.
  capsProfile().fail = [](std::string_view call) {
    return call == "CreateTexture" ? kErrOutOfVideoMemory : kOk;
  };
  // A HAL device with hardware vertex processing is refused, while software vertex processing is
  // allowed.
  capsProfile().createDevice = [](DeviceType type, uint32_t flags) {
    return type == DeviceType::Hal && (flags & kCreateHardwareVertexProcessing) ? kErrNotAvailable
                                                                                : kOk;
  };
  // A new Direct3D object is made after the hooks are set, rather than through the fixture's
  // createDevice.
  direct3D = Ref<Direct3D>(direct3DCreate9(kSdkVersion));
  PresentParameters pp;
  // Minimal present parameters: a 16x16 XRGB back buffer.
  pp.backBufferWidth = 16;
  pp.backBufferHeight = 16;
  pp.backBufferFormat = Format::X8R8G8B8;
  EXPECT_EQ(direct3D->createDevice(0, DeviceType::Hal, nullptr, kCreateHardwareVertexProcessing,
                                   &pp, device.put()),
            kErrNotAvailable);
  ASSERT_EQ(direct3D->createDevice(0, DeviceType::Hal, nullptr, kCreateSoftwareVertexProcessing,
                                   &pp, device.put()),
            kOk);
  Ref<Texture> t;
  EXPECT_EQ(device->createTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, t.put()),
            kErrOutOfVideoMemory);
}

}  // namespace
}  // namespace tsumugi::gfx::test
