/*
 * Keeps the run's capture settings and, once per presented frame, decides which PNG files that
 * frame becomes. It reads the scene target back into an image record and saves the record under
 * each name. setFrameCapture sorts the requested times and restarts both the frame number and the
 * index of the next pending time, so it must come before the frames it should count.
 * captureFrameIfDue is called before each Present, and captureSceneImage reads back through the
 * renderer's device and its row converter.
 */
#include "render/frame_capture.h"

#include <algorithm>
#include <cstdio>

#include "platform/clock.h"
#include "platform/fs.h"
#include "render/renderer.h"

namespace tsumugi {

namespace {

FrameCaptureOptions g_options;
// Counts the calls to captureFrameIfDue made while a folder is set, starting at 1. Only the
// frame-NNNNNN names use it.
uint64_t g_frameNumber = 0;
size_t g_nextTime = 0;  // the first requested time not yet captured

// A 64-bit value has at most 20 digits, so these names fit the 64-byte buffer.
std::string numbered(const char* format, unsigned long long value) {
  char name[64];
  std::snprintf(name, sizeof name, format, value);
  return name;
}

}  // namespace

// The sort lets captureFrameIfDue walk the times with one index. A time given twice produces the
// same name twice, and that file is saved twice.
void setFrameCapture(FrameCaptureOptions options) {
  std::sort(options.times.begin(), options.times.end());
  g_options = std::move(options);
  g_frameNumber = 0;
  g_nextTime = 0;
}

const FrameCaptureOptions& frameCapture() {
  return g_options;
}

ImageRecord* captureSceneImage() {
  Renderer& r = renderer();
  gfx::Device* d = r.device.get();
  if (d == nullptr || r.sceneTarget == nullptr) return nullptr;
  gfx::SurfaceDesc desc;
  if (gfx::failed(r.sceneTarget->getDesc(&desc))) return nullptr;
  // The scene at the render size: sceneTarget is render-sized in every frame routine.
  const int32_t width = std::min<int32_t>(static_cast<int32_t>(desc.width), r.geometry.renderWidth);
  const int32_t height =
      std::min<int32_t>(static_cast<int32_t>(desc.height), r.geometry.renderHeight);
  if (width <= 0 || height <= 0) return nullptr;
  // A lockable copy in system memory at the full surface size. Only its first width × height
  // pixels are read.
  gfx::Ref<gfx::Surface> copy;
  if (gfx::failed(d->createOffscreenPlainSurface(desc.width, desc.height, desc.format,
                                                 gfx::Pool::SystemMem, copy.put()))) {
    return nullptr;
  }
  if (gfx::failed(d->getRenderTargetData(r.sceneTarget, copy.get()))) {
    // A multisampled back buffer (Driver mode) cannot be read: resolve it into a plain target.
    gfx::Ref<gfx::Texture> resolved;
    gfx::Ref<gfx::Surface> resolvedSurface;
    if (gfx::failed(d->createTexture(desc.width, desc.height, 1, gfx::kUsageRenderTarget,
                                     desc.format, gfx::Pool::Default, resolved.put())) ||
        gfx::failed(resolved->getSurfaceLevel(0, resolvedSurface.put())) ||
        gfx::failed(d->stretchRect(r.sceneTarget, nullptr, resolvedSurface.get(), nullptr,
                                   gfx::kFilterNone)) ||
        gfx::failed(d->getRenderTargetData(resolvedSurface.get(), copy.get()))) {
      return nullptr;
    }
  }
  gfx::LockedRect locked;
  if (gfx::failed(copy->lockRect(&locked, nullptr, gfx::kLockReadOnly))) return nullptr;
  // Record rows are width × 4 bytes. readRowConverter fills each one from a pitch-sized row of the
  // locked copy, then alpha is set to opaque. Example: width 3 gives rowBytes 12, and bytes 3, 7
  // and 11 become 0xFF.
  ImageRecord* image = createImage(width, height, 24);
  if (image) {
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* out = reinterpret_cast<uint8_t*>(image->pixels) + rowBytes * static_cast<size_t>(y);
      r.readRowConverter(static_cast<const uint8_t*>(locked.bits) +
                             static_cast<size_t>(locked.pitch) * static_cast<size_t>(y),
                         out, rowBytes);
      for (size_t x = 3; x < rowBytes; x += 4) out[x] = 0xFF;
    }
  }
  // The copy is unlocked whether or not createImage gave a record.
  copy->unlockRect();
  return image;
}

void captureFrameIfDue() {
  if (g_options.folder.empty()) return;
  // The frame number rises even when no times are due, so frame-N numbering counts every presented
  // frame.
  ++g_frameNumber;
  std::vector<std::string> names;
  if (g_options.times.empty()) {
    names.push_back(numbered("frame-%06llu.png", g_frameNumber));
  } else {
    const uint32_t now = timeGetTime();
    // Every time already reached is served by this one frame. Example: times {100, 250} and the
    // first frame at 300 ms write at-00000100.png and at-00000250.png from the same image.
    while (g_nextTime < g_options.times.size() && g_options.times[g_nextTime] <= now) {
      names.push_back(numbered("at-%08llu.png", g_options.times[g_nextTime]));
      ++g_nextTime;
    }
  }
  if (names.empty()) return;
  ImageRecord* image = captureSceneImage();
  if (image == nullptr) return;
  // The folder is created before each save. A '/' is added only when the folder does not already
  // end in one.
  fs::createDirectories(g_options.folder);
  std::string folder = g_options.folder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  // 24-bit RGB PNG at zlib level 6, not interlaced (the pictures are opaque).
  for (const std::string& name : names) {
    saveImage(folder + name, image, static_cast<int32_t>(ImageKind::Png), 24, 6, 0);
  }
  freeImage(&image);
}

}  // namespace tsumugi
