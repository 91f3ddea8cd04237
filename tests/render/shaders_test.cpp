// The pixel shaders as the device runs them: each is drawn into one pixel with chosen coordinate
// sets and constants, and the pixel is compared with the computation the shader stands for.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "persist/settings.h"
#include "render/renderer.h"
#include "support/command_helpers.h"
#include "support/gfx_support.h"
#include "support/render_fixture.h"

namespace tsumugi {
namespace {

// A pixel of the target drawn with `sets` coordinate sets, the same at every vertex (so the pixel
// centre sees exactly these values).
struct Vertex {
  float x, y, z, rhw;
  uint32_t color;
  std::array<float, 16> uv;
};

class ShaderTest : public test::RenderFixture {
 protected:
  void SetUp() override {
    RenderFixture::SetUp();
    ASSERT_TRUE(screen(16, 16));
    ASSERT_EQ(device()->createTexture(1, 1, 1, gfx::kUsageRenderTarget, gfx::Format::A8R8G8B8,
                                      gfx::Pool::Default, targetTexture.put()),
              gfx::kOk);
    targetTexture->getSurfaceLevel(0, target.put());
  }
  void TearDown() override {
    target.reset();
    targetTexture.reset();
    RenderFixture::TearDown();
  }

  gfx::Ref<gfx::Texture> texture(uint32_t width, uint32_t height, const std::vector<uint32_t>& px) {
    gfx::Ref<gfx::Texture> t;
    device()->createTexture(width, height, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed,
                            t.put());
    gfx::LockedRect locked;
    t->lockRect(0, &locked, nullptr, 0);
    for (uint32_t y = 0; y < height; ++y) {
      std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, &px[y * width], width * 4);
    }
    t->unlockRect(0);
    return t;
  }

  // Draws the shader into the pixel and reads it back.
  uint32_t shade(ShaderId id, const std::vector<std::array<float, 2>>& sets,
                 const std::vector<std::array<float, 4>>& constants, gfx::Texture* t0,
                 gfx::Texture* t1 = nullptr, uint32_t diffuse = 0xFFFFFFFF) {
    gfx::Device* d = device();
    d->setRenderTarget(0, target.get());
    d->clear(0, nullptr, gfx::kClearTarget, 0, 0, 0);
    d->setRenderState(gfx::RenderState::AlphaBlendEnable, 0);
    d->setPixelShader(renderer().shaders[static_cast<size_t>(id)].get());
    for (size_t i = 0; i < constants.size(); ++i) {
      d->setPixelShaderConstantF(static_cast<uint32_t>(i), constants[i].data(), 1);
    }
    for (uint32_t s = 0; s < 2; ++s) {
      d->setSamplerState(s, gfx::SamplerState::MinFilter, gfx::kFilterPoint);
      d->setSamplerState(s, gfx::SamplerState::MagFilter, gfx::kFilterPoint);
      d->setSamplerState(s, gfx::SamplerState::MipFilter, gfx::kFilterNone);
    }
    d->setTexture(0, t0);
    d->setTexture(1, t1);
    Vertex v{0, 0, 0, 1, diffuse, {}};
    for (size_t i = 0; i < sets.size(); ++i) {
      v.uv[i * 2] = sets[i][0];
      v.uv[i * 2 + 1] = sets[i][1];
    }
    std::array<Vertex, 4> quad{v, v, v, v};
    quad[0].x = -0.5f, quad[0].y = -0.5f;
    quad[1].x = 0.5f, quad[1].y = -0.5f;
    quad[2].x = -0.5f, quad[2].y = 0.5f;
    quad[3].x = 0.5f, quad[3].y = 0.5f;
    // Eight sets; the vertex is laid out for them whatever the shader reads.
    d->setFvf(gfx::kFvfXyzRhw | gfx::kFvfDiffuse | (8u << gfx::kFvfTexCountShift));
    EXPECT_EQ(d->drawPrimitiveUp(gfx::Primitive::TriangleStrip, 2, quad.data(), sizeof(Vertex)),
              gfx::kOk);
    d->setPixelShader(nullptr);
    d->setTexture(0, nullptr);
    d->setTexture(1, nullptr);
    gfx::Ref<gfx::Surface> copy;
    d->createOffscreenPlainSurface(1, 1, gfx::Format::A8R8G8B8, gfx::Pool::SystemMem, copy.put());
    d->getRenderTargetData(target.get(), copy.get());
    gfx::LockedRect locked;
    copy->lockRect(&locked, nullptr, 0);
    const uint32_t pixel = *static_cast<uint32_t*>(locked.bits);
    copy->unlockRect();
    return pixel;
  }

  static uint32_t argb(double a, double r, double g, double b) {
    auto c = [](double v) {
      return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
    };
    return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
  }

  gfx::Ref<gfx::Texture> targetTexture;
  gfx::Ref<gfx::Surface> target;
};

TEST_F(ShaderTest, SharpAtTwiceTheSizeWeighsAQuarterTexelAsAnEighth) {
  // Texels black and white (W = 2); the point a quarter texel past texel 0's centre (u = 0.375),
  // k = 1.5: weight 0.125 towards texel 1.
  auto t = texture(2, 1, {0xFF000000, 0xFFFFFFFF});
  const float u = 0.375f, half = 0.5f / 2;
  const uint32_t got = shade(
      ShaderId::Sharp, {{u - half, 0.5f}, {u + half, 0.5f}, {u - half, 0.5f}, {u + half, 0.5f}},
      {{2, 1, 0, 0}, {1.5f, 0, 0, 0}}, t.get());
  EXPECT_LE(gfx::test::channelDistance(got, argb(1, 0.125, 0.125, 0.125)), 1) << std::hex << got;
}

TEST_F(ShaderTest, QuadWeightsAtTheHalf) {
  // Columns of values a, b, c around texel 4 of 8; f = 0.5 gives (-0.25, 0.75, 0.5).
  std::vector<uint32_t> px(8 * 8, 0xFF000000);
  for (int y = 0; y < 8; ++y) {
    px[y * 8 + 3] = 0xFF000000;  // a = 0
    px[y * 8 + 4] = 0xFF666666;  // b = 0.4
    px[y * 8 + 5] = 0xFFFFFFFF;  // c = 1
  }
  auto t = texture(8, 8, px);
  const float tx = 4.5f / 8, ty = 4.0f / 8;  // the (-0.5, -0.5) set: texel 4's centre across, f.y 0
  std::vector<std::array<float, 2>> sets;
  for (float dy : {-1.0f, 0.0f, 1.0f}) {
    for (float dx : {-1.0f, 0.0f, 1.0f}) sets.push_back({tx + dx / 8, ty + dy / 8});
  }
  sets.resize(8);  // the ninth is formed in the shader
  const uint32_t got = shade(
      ShaderId::Quad, sets,
      {{8, 8, 0, 0}, {0, 2.0f / 8, 0, 0}, {1, -1, 0, 0}, {-1, 0, 1, 0}, {0, 1, 0, 0}}, t.get());
  const double v = -0.25 * 0 + 0.75 * 0.4 + 0.5 * 1;
  EXPECT_LE(gfx::test::channelDistance(got, argb(1, v, v, v)), 1) << std::hex << got;
}

TEST_F(ShaderTest, MaskFadeTakesAlphaFromTheRule) {
  auto picture = texture(1, 1, {0xFF336699});
  for (const auto& [rule, alpha] :
       {std::pair{0x40u, 1.0}, std::pair{0x80u, 0.4941}, std::pair{0xFFu, 0.0}}) {
    auto ruleTexture = texture(1, 1, {0xFF000000 | rule << 16});
    // alpha = (c1.x - red) x c0.x with c0.x = 2, c1.x = 0.75.
    const uint32_t got = shade(ShaderId::MaskFade, {{0.5f, 0.5f}, {0.5f, 0.5f}},
                               {{2, 0, 0, 0}, {0.75f, 0, 0, 0}}, picture.get(), ruleTexture.get());
    EXPECT_LE(gfx::test::channelDistance(got, (argb(alpha, 0, 0, 0) & 0xFF000000) | 0x336699), 1)
        << std::hex << got;
  }
}

TEST_F(ShaderTest, AlphaMaskScalesAlphaAndAppliesTheColourOperation) {
  auto picture = texture(1, 1, {0xFF804020});
  auto mask = texture(1, 1, {0xFF800000});  // m = 0.502
  // a = min(c1.x - m c0.x, 1) = 1 - 0.502 = 0.498; colour x c2 for the modulate variant.
  const std::vector<std::array<float, 4>> constants = {{1, 0, 0, 0}, {1, 0, 0, 0}, {0.5f, 1, 1, 1}};
  const uint32_t plain = shade(ShaderId::AlphaMask1, {{0.5f, 0.5f}, {0.5f, 0.5f}}, constants,
                               picture.get(), mask.get());
  EXPECT_LE(gfx::test::channelDistance(plain, 0x7F804020), 1) << std::hex << plain;
  const uint32_t modulated = shade(ShaderId::AlphaMask1_4, {{0.5f, 0.5f}, {0.5f, 0.5f}}, constants,
                                   picture.get(), mask.get());
  EXPECT_LE(gfx::test::channelDistance(modulated, 0x7F404020), 1) << std::hex << modulated;
  const uint32_t added = shade(ShaderId::AlphaMask1_7, {{0.5f, 0.5f}, {0.5f, 0.5f}}, constants,
                               picture.get(), mask.get());
  EXPECT_LE(gfx::test::channelDistance(added, 0x7FFFFFFF), 1) << std::hex << added;
}

TEST_F(ShaderTest, StandCrossFadesByItsCases) {
  struct Case {
    const char* name;
    uint32_t a, b;
    double f;
    uint32_t want;
  };
  const double f = 0.25;
  const double b = f * (0x80 / 255.0), a = 1.0 * (1 - f), t = b + a * (1 - b);
  const Case cases[] = {
      {"equal texels stay", 0x80112233, 0x80112233, f, 0x80112233},
      {"new side transparent", 0xFFFF0000, 0x000000FF, f, argb(0.75, 1, 0, 0)},
      {"old side transparent", 0x00FF0000, 0xFF0000FF, f, argb(0.25, 0, 0, 1)},
      {"both opaque", 0xFFFF0000, 0xFF0000FF, f, argb(1, 0.75, 0, 0.25)},
      {"otherwise", 0xFFFF0000, 0x800000FF, f,
       argb(1 + (0x80 / 255.0 - 1) * f, 1 - b / t, 0, b / t)},
  };
  for (const Case& c : cases) {
    auto oldTexel = texture(1, 1, {c.a});
    auto newTexel = texture(1, 1, {c.b});
    const uint32_t got =
        shade(ShaderId::Stand, {{0.5f, 0.5f}, {0.5f, 0.5f}},
              {{static_cast<float>(c.f), 0, 0, 0}, {1, 1, 1, 1}}, oldTexel.get(), newTexel.get());
    EXPECT_LE(gfx::test::channelDistance(got, c.want), 1) << c.name << std::hex << ": got " << got;
  }
  // The variants apply constant 1 to the colour; the vertex colour applies last.
  auto oldTexel = texture(1, 1, {0xFF808080});
  const uint32_t got =
      shade(ShaderId::Stand4, {{0.5f, 0.5f}, {0.5f, 0.5f}}, {{0, 0, 0, 0}, {0.5f, 1, 0, 1}},
            oldTexel.get(), oldTexel.get(), 0x80FFFFFF);
  EXPECT_LE(gfx::test::channelDistance(got, 0x80408000), 1) << std::hex << got;
}

}  // namespace
}  // namespace tsumugi
