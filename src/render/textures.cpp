// Textures and render targets: converters, picture and tile writers, sprite targets, text locks,
// read-back.
#include "render/textures.h"

#include <cstring>

#include "core/convert/convert.h"
#include "core/runtime/error.h"
#include "render/renderer.h"

namespace tsumugi {

using gfx::failed;
using gfx::HResult;

namespace {

void reportFailure(std::string_view text, HResult result) {
  // The text is the prefix of the report; callers end it with a space so that the name from
  // d3dErrorName follows it.
  errord(std::string(text) + d3dErrorName(result));
}

}  // namespace

// [converters]
// -------------------------------------------------------------------------------------

void copyRow(const uint8_t* in, uint8_t* out, size_t bytes) {
  std::memcpy(out, in, bytes);
}

void convertRowToA4R4G4B4(const uint8_t* in, uint8_t* out, size_t bytes) {
  // Only whole 4-byte pixels are read (a trailing 1 to 3 bytes is ignored), and each one yields 2
  // output bytes, low byte first.
  for (size_t i = 0; i + 4 <= bytes; i += 4, out += 2) {
    const uint32_t b = in[i], g = in[i + 1], r = in[i + 2], a = in[i + 3];
    // G & 0xF0 already sits in green's bits 4 to 7; B 0xFF, G 0x80, R 0x40, A 0xFF gives 0x0F |
    // 0x80 | 0x400 | 0xF000 = 0xF48F, written as 0x8F, 0xF4.
    const uint32_t v = (g & 0xF0) | (b >> 4) | ((r >> 4) << 8) | ((a >> 4) << 12);
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
  }
}

void convertRowToR5G6B5(const uint8_t* in, uint8_t* out, size_t bytes) {
  for (size_t i = 0; i + 4 <= bytes; i += 4, out += 2) {
    const uint32_t b = in[i], g = in[i + 1], r = in[i + 2];
    // Alpha is dropped; white (B, G, R all 0xFF) gives 0x1F | 0x7E0 | 0xF800 = 0xFFFF.
    const uint32_t v = (b >> 3) | ((g >> 2) << 5) | ((r >> 3) << 11);
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
  }
}

void convertRowFromR5G6B5(const uint8_t* in, uint8_t* out, size_t bytes) {
  // Here `bytes` counts the output, so i steps by 4 while `in` steps by 2.
  for (size_t i = 0; i + 4 <= bytes; i += 4, in += 2) {
    const uint32_t v = in[0] | (in[1] << 8);
    const uint32_t pixel =
        0xFF000000u | ((v >> 11) << 19) | (((v >> 5) & 0x3F) << 10) | ((v & 0x1F) << 3);
    std::memcpy(out + i, &pixel, 4);
  }
}

// [pictures]
// ---------------------------------------------------------------------------------------

gfx::Ref<gfx::Texture> createTexture(int32_t width, int32_t height, int32_t levels) {
  gfx::Ref<gfx::Texture> texture;
  gfx::Device* d = device();
  // Before the device exists, or for an empty or negative size, the report uses the invalid-call
  // name and the returned reference stays empty.
  if (d == nullptr || width <= 0 || height <= 0) {
    reportFailure("CreateTexture ", gfx::kErrInvalidCall);
    return texture;
  }
  // `levels` goes to the device unchanged, and the texture takes the renderer's textureFormat,
  // which the writers below convert into.
  const HResult hr = d->createTexture(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                      static_cast<uint32_t>(levels), 0, renderer().textureFormat,
                                      gfx::Pool::Managed, texture.put());
  if (failed(hr)) reportFailure("CreateTexture ", hr);
  return texture;
}

namespace {

// The texel layout of a level's format: the converter and bytes per texel, or none.
bool converterFor(gfx::Format format, RowConverter* convert, int* bytes) {
  // Only these four formats can be written; any other makes writeLevel report "<who> not D3DFMT"
  // and return the wrong-format code.
  switch (format) {
    case gfx::Format::A8R8G8B8:
    case gfx::Format::X8R8G8B8:
      *convert = copyRow;
      *bytes = 4;
      return true;
    case gfx::Format::R5G6B5:
      *convert = convertRowToR5G6B5;
      *bytes = 2;
      return true;
    case gfx::Format::A4R4G4B4:
      *convert = convertRowToA4R4G4B4;
      *bytes = 2;
      return true;
    default:
      return false;
  }
}

// The shared body of the two writers: `rows` source rows of `columns` pixels, `sourcePitch` bytes
// apart, into a level whose rows below are zeroed down to `textureRows`.
HResult writeLevel(const char* who, gfx::Texture* texture, uint32_t level, const uint8_t* source,
                   size_t sourcePitch, int32_t columns, int32_t rows, int32_t textureRows) {
  gfx::SurfaceDesc desc;
  // The level's own size and format, not the caller's, decide the converter and the clipping
  // below.
  HResult hr = texture->getLevelDesc(level, &desc);
  if (failed(hr)) {
    reportFailure(std::string(who) + " GetLevelDesc ", hr);
    return hr;
  }
  RowConverter convert;
  int bytes;
  if (!converterFor(desc.format, &convert, &bytes)) {
    errord(std::string(who) + " not D3DFMT");
    return gfx::kErrWrongTextureFormat;
  }
  // Sizes from plug-ins are not trusted: a picture larger than the level is cut to it.
  columns = std::clamp(columns, 0, static_cast<int32_t>(desc.width));
  rows = std::clamp(rows, 0, static_cast<int32_t>(desc.height));
  // textureRows is raised to at least rows, so for rows 100 and textureRows 50 no extra rows are
  // zeroed, and it is capped at the level height.
  textureRows = std::clamp(textureRows, rows, static_cast<int32_t>(desc.height));
  gfx::LockedRect locked;
  // A discarding lock is tried first; when it fails, a plain lock of the whole level follows.
  hr = texture->lockRect(level, &locked, nullptr, gfx::kLockDiscard);
  if (failed(hr)) hr = texture->lockRect(level, &locked, nullptr, 0);
  if (failed(hr)) {
    reportFailure(std::string(who) + " LockRect ", hr);
    return hr;
  }
  auto* out = static_cast<uint8_t*>(locked.bits);
  const size_t rowBytes = static_cast<size_t>(columns) * bytes;
  const size_t pitch = static_cast<size_t>(locked.pitch);
  const size_t sourceRowBytes = static_cast<size_t>(columns) * 4;
  // The single-call path needs both sides packed; the converter takes the source byte count, so
  // for a 16-bit level 100 pixels wide rowBytes is 200, sourceRowBytes 400, and the path runs only
  // when the lock pitch is 200.
  if (pitch == rowBytes && sourcePitch == sourceRowBytes) {
    convert(source, out, sourceRowBytes * static_cast<size_t>(rows));
  } else {
    for (int32_t y = 0; y < rows; ++y) {
      uint8_t* line = out + pitch * static_cast<size_t>(y);
      convert(source + sourcePitch * static_cast<size_t>(y), line, sourceRowBytes);
      // The rest of each locked row, past the converted pixels, is zeroed.
      std::memset(line + rowBytes, 0, pitch - rowBytes);
    }
  }
  // Rows between the picture and textureRows are cleared at full pitch; on the packed path there
  // is no padding to clear.
  for (int32_t y = rows; y < textureRows; ++y) {
    std::memset(out + pitch * static_cast<size_t>(y), 0, pitch);
  }
  // An unlock failure is reported and returned like the others, although the pixels were already
  // written.
  hr = texture->unlockRect(level);
  if (failed(hr)) {
    reportFailure(std::string(who) + " UnlockRect ", hr);
    return hr;
  }
  return gfx::kOk;
}

}  // namespace

HResult writeTexture2(gfx::Texture* const* holder, const void* pixels, int32_t level,
                      const int32_t* width, const int32_t* height, const int32_t*,
                      const int32_t* textureHeight) {
  if (holder == nullptr || *holder == nullptr || pixels == nullptr || width == nullptr ||
      height == nullptr || textureHeight == nullptr) {
    return gfx::kErrInvalidCall;
  }
  // Level n halves every size n times: at level 1 a 300 x 200 picture writes 150 x 100 pixels,
  // read w x 4 bytes apart; a negative width gives pitch 0, and writeLevel clamps columns to 0.
  const int32_t shift = level & 31;
  const int32_t w = *width >> shift, h = *height >> shift;
  return writeLevel("writeTexture2", *holder, static_cast<uint32_t>(level & 255),
                    static_cast<const uint8_t*>(pixels), static_cast<size_t>(std::max(w, 0)) * 4, w,
                    h, *textureHeight >> shift);
}

HResult writeTextureRows(gfx::Texture* texture, uint32_t level, const uint32_t* pixels,
                         size_t pitch, int32_t columns, int32_t rows, int32_t textureRows) {
  if (texture == nullptr || pixels == nullptr) return gfx::kErrInvalidCall;
  // pitch counts pixels, hence the 4; there is no level shift here, and reports carry
  // writeTexture2's name.
  return writeLevel("writeTexture2", texture, level, reinterpret_cast<const uint8_t*>(pixels),
                    pitch * 4, columns, rows, textureRows);
}

HResult writeTexture3(gfx::Texture* const* holder, const void* pixels, int32_t level,
                      const int32_t* pictureWidth, const int32_t*, const int32_t*,
                      const int32_t* tileTextureHeight, const int32_t* column, const int32_t* row,
                      const int32_t* tileWidth, const int32_t* tileHeight) {
  if (holder == nullptr || *holder == nullptr || pixels == nullptr || pictureWidth == nullptr ||
      tileTextureHeight == nullptr || column == nullptr || row == nullptr || tileWidth == nullptr ||
      tileHeight == nullptr) {
    return gfx::kErrInvalidCall;
  }
  const int32_t shift = level & 31;
  // A tile's corner lies at a multiple of textureMax in the full picture and is shifted like the
  // sizes: tile edge 256, column 2, level 1 gives x = 512 >> 1 = 256.
  const int64_t edge = renderer().textureMax;
  const int32_t pictureW = *pictureWidth >> shift;
  // The tile's corner in the level's picture, in 64 bits.
  const int64_t x = (static_cast<int64_t>(*column) * edge) >> shift;
  const int64_t y = (static_cast<int64_t>(*row) * edge) >> shift;
  // A negative corner or width is rejected before any pointer arithmetic on `pixels`.
  if (x < 0 || y < 0 || pictureW < 0) return gfx::kErrInvalidCall;
  const auto* source =
      static_cast<const uint8_t*>(pixels) +
      (static_cast<size_t>(y) * static_cast<size_t>(pictureW) + static_cast<size_t>(x)) * 4;
  // Each tile row is read pictureW pixels apart, so the tile is cut out of the picture in place.
  return writeLevel("writeTexture3", *holder, static_cast<uint32_t>(level & 255), source,
                    static_cast<size_t>(pictureW) * 4, *tileWidth >> shift, *tileHeight >> shift,
                    *tileTextureHeight >> shift);
}

// [targets]
// ----------------------------------------------------------------------------------------

bool createRenderTargetTexture(SpriteTarget& target, int32_t width, int32_t height) {
  gfx::Device* d = device();
  // Both references are emptied first, so a failure before the texture is made leaves
  // target.texture empty; a later failure leaves it set.
  target.surface.reset();
  target.texture.reset();
  if (d == nullptr || width <= 0 || height <= 0) {
    reportFailure("CreateTexture RenderTarget ", gfx::kErrInvalidCall);
    return false;
  }
  HResult hr = d->createTexture(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1,
                                gfx::kUsageRenderTarget, renderer().textureFormat,
                                gfx::Pool::Default, target.texture.put());
  if (failed(hr)) {
    reportFailure("CreateTexture RenderTarget ", hr);
    return false;
  }
  hr = target.texture->getSurfaceLevel(0, target.surface.put());
  if (failed(hr)) {
    reportFailure("GetSurfaceLevel RenderTarget ", hr);
    return false;
  }
  hr = d->setRenderTarget(0, target.surface.get());
  if (failed(hr)) {
    reportFailure("CreateTexture RenderTarget ", hr);
    return false;
  }
  d->clear(0, nullptr, gfx::kClearTarget, 0x00000000, 1.0f, 0);
  // With no sceneTarget yet, the new surface stays the render target.
  if (renderer().sceneTarget) {
    hr = d->setRenderTarget(0, renderer().sceneTarget);
    if (failed(hr)) {
      reportFailure("CreateTexture RenderTarget ", hr);
      return false;
    }
  }
  return true;
}

bool writeTextTexture(gfx::Texture* texture, const char* who,
                      const std::function<void(uint8_t* rows, int32_t pitch)>& write) {
  gfx::LockedRect locked;
  // Flags 0 and a null rectangle lock all of level 0; when the lock fails, `write` is not called.
  HResult hr = texture->lockRect(0, &locked, nullptr, 0);
  if (failed(hr)) {
    reportFailure(std::string(who) + " LockRect ", hr);
    return false;
  }
  // `write` gets the lock's pitch, not the texture width, for stepping from row to row.
  write(static_cast<uint8_t*>(locked.bits), locked.pitch);
  hr = texture->unlockRect(0);
  if (failed(hr)) {
    reportFailure(std::string(who) + " UnlockRect ", hr);
    return false;
  }
  return true;
}

bool getRenderImage(uint32_t* pixels, int32_t width, int32_t height) {
  Renderer& r = renderer();
  gfx::Device* d = r.device.get();
  if (d == nullptr || r.sceneTarget == nullptr || pixels == nullptr || width <= 0 || height <= 0) {
    return false;
  }
  gfx::Ref<gfx::Surface> copy;
  // A system-memory copy in the back buffer's format: the scene target's pixels are read from
  // here, not from the target itself.
  HResult hr =
      d->createOffscreenPlainSurface(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                     r.backBufferFormat, gfx::Pool::SystemMem, copy.put());
  if (failed(hr)) {
    reportFailure("CreateOffscreenPlainSurface ", hr);
    return false;
  }
  hr = d->getRenderTargetData(r.sceneTarget, copy.get());
  if (failed(hr)) {
    reportFailure("GetRenderTargetData ", hr);
    return false;
  }
  gfx::LockedRect locked;
  hr = copy->lockRect(&locked, nullptr, gfx::kLockDiscard);
  if (failed(hr)) hr = copy->lockRect(&locked, nullptr, 0);
  if (failed(hr)) {
    reportFailure("getRenderImage LockRect ", hr);
    return false;
  }
  const auto* rows = static_cast<const uint8_t*>(locked.bits);
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  // Source rows are the lock pitch apart and output rows width x 4 bytes apart; rowBytes counts
  // the 32-bit output, which the 16-bit reader expects and copyRow copies as is.
  for (int32_t y = 0; y < height; ++y) {
    r.readRowConverter(rows + static_cast<size_t>(y) * static_cast<size_t>(locked.pitch),
                       reinterpret_cast<uint8_t*>(pixels) + rowBytes * static_cast<size_t>(y),
                       rowBytes);
  }
  hr = copy->unlockRect();
  if (failed(hr)) {
    reportFailure("getRenderImage UnlockRect ", hr);
    return false;
  }
  return true;
}

void getDirect3D9(void** direct3D, void** device) {
  // Each pointer is filled only when given, so a caller can ask for just one handle.
  if (direct3D) *direct3D = renderer().direct3D.get();
  if (device) *device = renderer().device.get();
}

int32_t getScreenWidth() {
  return renderer().geometry.renderWidth;
}

int32_t getScreenHeight() {
  const ScreenGeometry& g = renderer().geometry;
  // A zero game width gives 0 instead of a division by zero.
  if (g.gameWidth == 0) return 0;
  // The product is taken in 64 bits; game 800 x 600 at render width 1280 gives 600 x 1280 / 800 =
  // 960.
  return static_cast<int32_t>(static_cast<int64_t>(g.gameHeight) * g.renderWidth / g.gameWidth);
}

}  // namespace tsumugi
