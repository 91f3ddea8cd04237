// Helpers for the graphics device tests: a device on a hidden window, render targets, read-back
// and quads.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gfx.h"

namespace tsumugi::gfx::test {

// One pre-transformed vertex with a colour and one coordinate set (XYZRHW | DIFFUSE | TEX1).
struct TlVertex {
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};
inline constexpr uint32_t kTlFvf = kFvfXyzRhw | kFvfDiffuse | kFvfTex1;

// A strip covering the pixels [left, right) x [top, bottom), texture coordinates 0..1.
inline std::array<TlVertex, 4> pixelQuad(float left, float top, float right, float bottom,
                                         uint32_t color = 0xFFFFFFFF) {
  return {{{left - 0.5f, top - 0.5f, 0, 1, color, 0, 0},
           {right - 0.5f, top - 0.5f, 0, 1, color, 1, 0},
           {left - 0.5f, bottom - 0.5f, 0, 1, color, 0, 1},
           {right - 0.5f, bottom - 0.5f, 0, 1, color, 1, 1}}};
}

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { createDevice(); }
  void TearDown() override {
    target.reset();
    targetTexture.reset();
    device.reset();
    direct3D.reset();
    resetCapsProfile();
  }

  void createDevice(Format backBuffer = Format::X8R8G8B8, uint32_t width = 64,
                    uint32_t height = 48) {
    direct3D = Ref<Direct3D>(direct3DCreate9(kSdkVersion));
    ASSERT_TRUE(direct3D);
    PresentParameters pp;
    pp.backBufferWidth = width;
    pp.backBufferHeight = height;
    pp.backBufferFormat = backBuffer;
    ASSERT_EQ(direct3D->createDevice(0, DeviceType::Hal, nullptr,
                                     kCreateHardwareVertexProcessing | kCreateMultithreaded, &pp,
                                     device.put()),
              kOk);
    parameters = pp;
  }

  // A render-target texture of `format` that becomes the current target.
  void useTarget(uint32_t width, uint32_t height, Format format = Format::A8R8G8B8) {
    target.reset();
    targetTexture.reset();
    ASSERT_EQ(device->createTexture(width, height, 1, kUsageRenderTarget, format, Pool::Default,
                                    targetTexture.put()),
              kOk);
    ASSERT_EQ(targetTexture->getSurfaceLevel(0, target.put()), kOk);
    ASSERT_EQ(device->setRenderTarget(0, target.get()), kOk);
  }

  // The 32-bit pixels of a render target (16-bit formats as their raw values).
  std::vector<uint32_t> read(Surface* surface) {
    SurfaceDesc desc;
    surface->getDesc(&desc);
    Ref<Surface> copy;
    EXPECT_EQ(device->createOffscreenPlainSurface(desc.width, desc.height, desc.format,
                                                  Pool::SystemMem, copy.put()),
              kOk);
    EXPECT_EQ(device->getRenderTargetData(surface, copy.get()), kOk);
    LockedRect locked;
    EXPECT_EQ(copy->lockRect(&locked, nullptr, kLockReadOnly), kOk);
    std::vector<uint32_t> pixels(desc.width * desc.height);
    const int bytes = bytesPerPixel(desc.format);
    for (uint32_t y = 0; y < desc.height; ++y) {
      const auto* row = static_cast<const uint8_t*>(locked.bits) + y * locked.pitch;
      for (uint32_t x = 0; x < desc.width; ++x) {
        uint32_t v = 0;
        std::memcpy(&v, row + x * bytes, bytes);
        pixels[y * desc.width + x] = v;
      }
    }
    copy->unlockRect();
    return pixels;
  }
  std::vector<uint32_t> readTarget() { return read(target.get()); }

  // A managed texture filled row by row from `pixels` (32-bit formats) or `pixels16`.
  Ref<Texture> texture(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels,
                       Format format = Format::A8R8G8B8, uint32_t levels = 1) {
    Ref<Texture> t;
    EXPECT_EQ(device->createTexture(width, height, levels, 0, format, Pool::Managed, t.put()), kOk);
    if (!t) return t;
    LockedRect locked;
    EXPECT_EQ(t->lockRect(0, &locked, nullptr, 0), kOk);
    const int bytes = bytesPerPixel(format);
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * bytes,
                    &pixels[y * width + x], bytes);
      }
    }
    EXPECT_EQ(t->unlockRect(0), kOk);
    return t;
  }

  // Draws a quad of pre-transformed vertices.
  void drawQuad(const std::array<TlVertex, 4>& quad) {
    ASSERT_EQ(device->setFvf(kTlFvf), kOk);
    ASSERT_EQ(device->drawPrimitiveUp(Primitive::TriangleStrip, 2, quad.data(), sizeof(TlVertex)),
              kOk);
  }

  // The engine's plain state: no blending unless asked, stage 0 colour = texture,
  // alpha = texture x diffuse, clamped point sampling.
  void plainState() {
    device->setRenderState(RenderState::AlphaBlendEnable, 0);
    device->setTextureStageState(0, StageState::ColorOp, kTopSelectArg1);
    device->setTextureStageState(0, StageState::ColorArg1, kTaTexture);
    device->setTextureStageState(0, StageState::AlphaOp, kTopModulate);
    device->setTextureStageState(0, StageState::AlphaArg1, kTaTexture);
    device->setTextureStageState(0, StageState::AlphaArg2, kTaDiffuse);
    for (uint32_t s = 0; s < 2; ++s) {
      device->setSamplerState(s, SamplerState::AddressU, kAddressClamp);
      device->setSamplerState(s, SamplerState::AddressV, kAddressClamp);
    }
  }

  Ref<Direct3D> direct3D;
  Ref<Device> device;
  Ref<Texture> targetTexture;
  Ref<Surface> target;
  PresentParameters parameters;
};

// Channel distance of two A8R8G8B8 values (the largest of the four).
inline int channelDistance(uint32_t a, uint32_t b) {
  int most = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    most = std::max(most, d < 0 ? -d : d);
  }
  return most;
}

}  // namespace tsumugi::gfx::test
