// Textures and surfaces of the OpenGL backend: storage, levels, CPU copies, lock and unlock.
//
// Invariants:
// - Row 0 of the Direct3D picture is GL row 0 (t = 0); nothing is flipped here.
// - A managed texture's CPU copy is the truth: every unlock uploads the locked rectangle, and
//   Reset rebuilds the GL texture from the copies.
// - X8R8G8B8 storage is RGBA8 whose alpha is kept at 1 (cleared so at creation, never written by
//   draws, put back after blits) and sampled through a swizzle that reads alpha as 1.
#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>

#include "platform/gl/gl_device.h"

namespace tsumugi::gfx::gl {

namespace {

// Halves the side once per level and never goes below 1, so a 100-pixel side gives 12 at level 3
// (100 >> 3) and 1 at level 7, where the shift alone would give 0.
uint32_t levelSide(uint32_t side, uint32_t level) {
  return std::max<uint32_t>(1, side >> level);
}

// Zero is ruled out explicitly because 0 & (0 - 1) is also 0. For example, 8 & 7 = 0 passes, while
// 12 & 11 = 8 fails.
bool isPow2(uint32_t v) {
  return v != 0 && (v & (v - 1)) == 0;
}

// Allocates level `level` of the bound texture, from `data` (rows `pitch` bytes apart) or zeros.
void defineLevel(const GlFormat& f, uint32_t level, uint32_t width, uint32_t height,
                 const uint8_t* data, int32_t pitch) {
  // With no data, a zeroed buffer gives the level defined contents. Its rows are cpuPitch bytes
  // apart, so pitch is reset to match before the row length is derived from it.
  std::vector<uint8_t> zeros;
  if (data == nullptr) {
    zeros.assign(static_cast<size_t>(cpuPitch(width, f.bytes)) * height, 0);
    data = zeros.data();
    pitch = cpuPitch(width, f.bytes);
  }
  // Alignment 1 and a row length in pixels (pitch / bytes, e.g. 256 / 4 = 64) let GL step through
  // rows exactly pitch bytes apart. The skips are zeroed so reading starts at data's first pixel
  // whatever an earlier unpack left.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch / f.bytes);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), static_cast<GLint>(f.internalFormat),
               static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, f.format, f.type,
               data);
  // Only the row length is put back; unpack alignment stays at 1.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// Clears a surface's framebuffer: colour (0,0,0,0), alpha 1 for formats without alpha.
void clearNew(GLuint fbo, bool ignoreAlpha) {
  // glClear obeys the scissor test and the colour mask, so both are opened first; a leftover
  // scissor or mask from drawing would otherwise leave part of the surface uncleared. The
  // framebuffer stays bound for drawing afterwards.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0, 0, 0, ignoreAlpha ? 1.0f : 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

}  // namespace

// [surface]
// ----------------------------------------------------------------------------------------

GlSurface::GlSurface(GlDevice* device, SurfaceKind kind, GlTexture* owner, Format format, Pool pool,
                     uint32_t usage, uint32_t width, uint32_t height, uint32_t level)
    : device_(device),
      kind_(kind),
      owner_(owner),
      format_(format),
      pool_(pool),
      usage_(usage),
      width_(width),
      height_(height),
      level_(level) {
  // Only these pools keep a zeroed CPU copy from creation. Default-pool surfaces start without
  // one; a dynamic one gets a copy for the length of a lock.
  if (pool == Pool::Managed || pool == Pool::SystemMem || pool == Pool::Scratch) {
    cpu_.assign(static_cast<size_t>(pitch()) * height, 0);
  }
}

// Only plain surfaces are entered in the device's plainSurfaces_ set, so only they are taken out
// of it.
GlSurface::~GlSurface() {
  releaseGl();
  if (kind_ == SurfaceKind::Plain && device_) device_->plainSurfaces_.erase(this);
}

// A texture level shares its owner's count, so holding a level keeps the whole texture alive. A
// standalone surface counts in refs_.
uint32_t GlSurface::addRef() {
  if (owner_) return owner_->addRef();
  return ++refs_;
}

// An owned level never deletes itself; its owner holds it. A standalone surface deletes itself at
// zero, so the pointer is dead once 0 is returned.
uint32_t GlSurface::release() {
  if (owner_) return owner_->release();
  const uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

// Derived from width and format on every call, never stored.
int32_t GlSurface::pitch() const {
  return cpuPitch(width_, bytesPerPixel(format_));
}

// A texture level draws its image from the owner's texture, with level_ choosing which image.
GLuint GlSurface::glTexture() const {
  return owner_ ? owner_->texture_ : texture_;
}

HResult GlSurface::getDesc(SurfaceDesc* desc) {
  if (desc == nullptr) return kErrInvalidCall;
  desc->format = format_;
  desc->usage = usage_;
  desc->pool = pool_;
  desc->multiSampleType = samples_;
  desc->width = width_;
  desc->height = height_;
  return kOk;
}

// When samples_ >= 2, drawing goes into the multisample renderbuffer and texture_ becomes its
// single-level resolve target. The samples are cleared before the resolve framebuffer, because
// resolvedFramebuffer blits the samples into the texture and so copies already-cleared contents.
void GlSurface::createStorage() {
  if (!device_) return;
  device_->makeCurrent();
  GlFormat f;
  glFormatOf(format_, &f);
  if (samples_ >= 2) {
    glGenRenderbuffers(1, &renderbuffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer_);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, static_cast<GLsizei>(samples_),
                                     f.internalFormat, static_cast<GLsizei>(width_),
                                     static_cast<GLsizei>(height_));
  }
  glGenTextures(1, &texture_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  // Max level 0 makes a texture with only level 0 complete, since GL's default maximum level would
  // otherwise expect a mipmap chain.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  if (f.ignoreAlpha) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
  defineLevel(f, 0, width_, height_, nullptr, 0);
  if (pool_ == Pool::Default) {
    if (samples_ >= 2) clearNew(framebuffer(), f.ignoreAlpha);
    clearNew(resolvedFramebuffer(), f.ignoreAlpha);
  }
}

// Created lazily and cached in fbo_. It attaches the renderbuffer when there is one, otherwise
// image level_ of glTexture(). The framebuffer is left bound only on the call that creates it.
GLuint GlSurface::framebuffer() {
  if (fbo_ != 0 || !device_) return fbo_;
  device_->makeCurrent();
  glGenFramebuffers(1, &fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  if (renderbuffer_ != 0) {
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer_);
  } else {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, glTexture(),
                           static_cast<GLint>(level_));
  }
  return fbo_;
}

// For a single-sample surface this is just framebuffer(). Otherwise every call blits all samples
// into texture_, so the returned framebuffer reflects the latest drawing; call it after drawing,
// and expect a full-surface blit each time.
GLuint GlSurface::resolvedFramebuffer() {
  if (renderbuffer_ == 0) return framebuffer();
  if (resolveFbo_ == 0) {
    glGenFramebuffers(1, &resolveFbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, resolveFbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
  }
  // Resolve what was drawn into the samples.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer());
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo_);
  glDisable(GL_SCISSOR_TEST);
  const GLint w = static_cast<GLint>(width_);
  const GLint h = static_cast<GLint>(height_);
  glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  return resolveFbo_;
}

// The context is made current only when there is something to delete. Zeroing the handles makes a
// second call, such as the destructor after an earlier release, delete nothing twice.
void GlSurface::releaseGl() {
  if (device_ && (fbo_ || resolveFbo_ || texture_ || renderbuffer_)) device_->makeCurrent();
  if (fbo_) glDeleteFramebuffers(1, &fbo_);
  if (resolveFbo_) glDeleteFramebuffers(1, &resolveFbo_);
  if (texture_) glDeleteTextures(1, &texture_);
  if (renderbuffer_) glDeleteRenderbuffers(1, &renderbuffer_);
  fbo_ = resolveFbo_ = texture_ = renderbuffer_ = 0;
}

// Only one lock at a time is allowed. A default-pool surface can be locked only when it is
// dynamic, not a render target and not a back buffer. The rectangle must be non-empty and within
// the surface, with right and bottom exclusive: at width 64, right 64 passes and right 65 fails.
HResult GlSurface::lockRect(LockedRect* locked, const Rect* rect, uint32_t flags) {
  if (locked == nullptr || locked_) return kErrInvalidCall;
  if (!device_) return kErrInvalidDevice;
  if (HResult r = device_->injected("LockRect"); failed(r)) return r;
  const bool dynamic = pool_ == Pool::Default && (usage_ & kUsageDynamic) != 0 &&
                       !isRenderTarget() && kind_ != SurfaceKind::BackBuffer;
  if (pool_ == Pool::Default && !dynamic) return kErrInvalidCall;
  Rect r{0, 0, static_cast<int32_t>(width_), static_cast<int32_t>(height_)};
  if (rect) {
    if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
        rect->right > r.right || rect->bottom > r.bottom) {
      return kErrInvalidCall;
    }
    r = *rect;
  }
  const int bytes = bytesPerPixel(format_);
  // A dynamic default-pool surface holds no CPU copy between locks. The whole surface, not just
  // the rectangle, is read back through its framebuffer. With kLockDiscard nothing is read, and
  // the caller sees zeros.
  if (dynamic && cpu_.empty()) {
    // A dynamic default-pool texture is read back unless the caller discards its contents.
    cpu_.assign(static_cast<size_t>(pitch()) * height_, 0);
    if ((flags & kLockDiscard) == 0) {
      device_->makeCurrent();
      GlFormat f;
      glFormatOf(format_, &f);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer());
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glPixelStorei(GL_PACK_ROW_LENGTH, pitch() / bytes);
      glReadPixels(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), f.format,
                   f.type, cpu_.data());
      glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    }
  }
  // Bits point at (left, top) with rows a full surface pitch apart. With pitch 256, 4 bytes, top 2
  // and left 3, the offset is 2 * 256 + 3 * 4 = 524. The rectangle and flags are kept for
  // unlockRect.
  locked->pitch = pitch();
  locked->bits =
      cpu_.data() + static_cast<size_t>(r.top) * pitch() + static_cast<size_t>(r.left) * bytes;
  locked_ = true;
  lockedRect_ = r;
  lockFlags_ = flags;
  return kOk;
}

// Only the locked rectangle is uploaded, and not for read-only locks. The default pool then drops
// its copy and frees the memory, so the next lock reads back again.
HResult GlSurface::unlockRect() {
  if (!locked_) return kErrInvalidCall;
  if (!device_) return kErrInvalidDevice;
  if (HResult r = device_->injected("UnlockRect"); failed(r)) return r;
  locked_ = false;
  if ((lockFlags_ & kLockReadOnly) == 0 && onGpu()) upload(lockedRect_);
  if (pool_ == Pool::Default) {
    cpu_.clear();
    cpu_.shrink_to_fit();
  }
  return kOk;
}

// Row length and skips let GL find the rectangle inside the full cpu_ buffer, so cpu_.data() is
// passed instead of an offset pointer. Left 3 and top 2 at 4 bytes and pitch 256 start at byte
// 524, the same pixel lockRect handed out. The skips are reset so later unpacks start at their
// data's first pixel.
void GlSurface::upload(const Rect& r) {
  device_->makeCurrent();
  GlFormat f;
  glFormatOf(format_, &f);
  glBindTexture(GL_TEXTURE_2D, glTexture());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch() / f.bytes);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, r.top);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, r.left);
  glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level_), r.left, r.top, r.width(), r.height(),
                  f.format, f.type, cpu_.data());
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
}

// [texture]
// ----------------------------------------------------------------------------------------

GlTexture::GlTexture(GlDevice* device, uint32_t width, uint32_t height, uint32_t levels,
                     uint32_t usage, Format format, Pool pool)
    : device_(device), format_(format), pool_(pool), usage_(usage) {
  // Each level is a surface owned by this texture, with sides halving: 100 x 40 over three levels
  // gives 100 x 40, 50 x 20 and 25 x 10. The texture is then entered in the device's textures_
  // set.
  for (uint32_t l = 0; l < levels; ++l) {
    levels_.push_back(std::make_unique<GlSurface>(device, SurfaceKind::TextureLevel, this, format,
                                                  pool, usage, levelSide(width, l),
                                                  levelSide(height, l), l));
  }
  device_->textures_.insert(this);
}

// The levels release their framebuffers, which attach this texture, before the texture itself is
// deleted.
GlTexture::~GlTexture() {
  for (auto& level : levels_) level->releaseGl();
  releaseGl();
  if (device_) device_->textures_.erase(this);
}

uint32_t GlTexture::release() {
  const uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

// Pending GL errors are drained first, so the out-of-memory check after the levels are defined
// refers only to this allocation. The max level is levels - 1 (3 levels give 2). Levels are filled
// from their CPU copies when these exist, otherwise with zeros.
bool GlTexture::createGl() {
  if (!device_) return false;
  device_->makeCurrent();
  GlFormat f;
  glFormatOf(format_, &f);
  while (glGetError() != GL_NO_ERROR) {
  }
  glGenTextures(1, &texture_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels_.size()) - 1);
  if (f.ignoreAlpha) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
  for (auto& level : levels_) {
    defineLevel(f, level->level_, level->width_, level->height_,
                level->cpu_.empty() ? nullptr : level->cpu_.data(), level->pitch());
  }
  if (glGetError() == GL_OUT_OF_MEMORY) return false;
  // Render targets always have one level (createTexture enforces this), so only level 0 gets a
  // framebuffer. If that framebuffer is incomplete with a non-RGBA8 format, level 0 is redefined
  // as RGBA8 while format_ stays as it was. The framebuffer is rebound for the second check, then
  // the new target is cleared.
  if (isRenderTarget()) {
    GlSurface& top = *levels_[0];
    const GLuint fbo = top.framebuffer();
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE &&
        f.internalFormat != GL_RGBA8) {
      // A 16-bit format the driver cannot render into: keep the format, store 8 bits.
      glBindTexture(GL_TEXTURE_2D, texture_);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(top.width_),
                   static_cast<GLsizei>(top.height_), 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
      glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    }
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    clearNew(fbo, f.ignoreAlpha);
  }
  return true;
}

// Only the texture belongs to this object; framebuffers are released by the level surfaces.
void GlTexture::releaseGl() {
  if (texture_ && device_) {
    device_->makeCurrent();
    glDeleteTextures(1, &texture_);
  }
  texture_ = 0;
}

HResult GlTexture::getLevelDesc(uint32_t level, SurfaceDesc* desc) {
  if (level >= levels_.size()) return kErrInvalidCall;
  return levels_[level]->getDesc(desc);
}

// The reference is added to the texture, which the level shares, so releasing the returned surface
// balances it.
HResult GlTexture::getSurfaceLevel(uint32_t level, Surface** surface) {
  if (surface == nullptr || level >= levels_.size()) return kErrInvalidCall;
  if (device_) {
    if (HResult r = device_->injected("GetSurfaceLevel"); failed(r)) return r;
  }
  addRef();
  *surface = levels_[level].get();
  return kOk;
}

HResult GlTexture::lockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) {
  if (level >= levels_.size()) return kErrInvalidCall;
  return levels_[level]->lockRect(locked, rect, flags);
}

HResult GlTexture::unlockRect(uint32_t level) {
  if (level >= levels_.size()) return kErrInvalidCall;
  return levels_[level]->unlockRect();
}

// [device: creation of resources]
// -------------------------------------------------------------------

HResult GlDevice::createTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                Format format, Pool pool, Texture** texture) {
  // The out pointer is nulled first, so every failure below leaves it null.
  if (texture == nullptr) return kErrInvalidCall;
  *texture = nullptr;
  if (HResult r = injected("CreateTexture"); failed(r)) return r;
  if (width == 0 || height == 0 || bytesPerPixel(format) == 0) return kErrInvalidCall;
  if (pool != Pool::Default && pool != Pool::Managed && pool != Pool::SystemMem) {
    return kErrInvalidCall;
  }
  const bool renderTarget = (usage & kUsageRenderTarget) != 0;
  if (renderTarget && pool != Pool::Default) return kErrInvalidCall;
  if ((usage & kUsageDynamic) && pool == Pool::Managed) return kErrInvalidCall;
  if (width > caps_.maxTextureWidth || height > caps_.maxTextureHeight) return kErrInvalidCall;
  const bool pow2Sides = isPow2(width) && isPow2(height);
  if ((caps_.textureCaps & kTextureCapsSquareOnly) && width != height) return kErrInvalidCall;
  if ((caps_.textureCaps & kTextureCapsPow2) && !pow2Sides) {
    // Conditional support: one level, no wrapping (the sampler state is the caller's care).
    if (!(caps_.textureCaps & kTextureCapsNonPow2Conditional) || levels != 1) {
      return kErrInvalidCall;
    }
  }
  // Counts shifts until both sides reach 0: for 100 x 40, 100 >> 7 is the first shift that gives
  // 0, so full = 7 (100, 50, 25, 12, 6, 3, 1). levels 0 asks for that whole chain.
  uint32_t full = 1;
  while ((width >> full) > 0 || (height >> full) > 0) ++full;
  if (levels == 0) levels = full;
  if (levels > full) return kErrInvalidCall;
  if (levels > 1 && !(caps_.textureCaps & kTextureCapsMipMap)) return kErrInvalidCall;
  if (renderTarget && levels != 1) return kErrInvalidCall;

  // System-memory textures get no GL object and exist only as their levels' CPU copies. If GL
  // creation fails, the new texture is released and out of video memory is reported.
  makeCurrent();
  auto* created = new GlTexture(this, width, height, levels, usage, format, pool);
  if (pool != Pool::SystemMem && !created->createGl()) {
    created->release();
    return kErrOutOfVideoMemory;
  }
  *texture = created;
  return kOk;
}

// Managed is refused. Only the default pool gets GL storage; other pools keep only the CPU copy
// made by the constructor. The surface is entered in plainSurfaces_, and its destructor takes it
// out again.
HResult GlDevice::createOffscreenPlainSurface(uint32_t width, uint32_t height, Format format,
                                              Pool pool, Surface** surface) {
  if (surface == nullptr) return kErrInvalidCall;
  *surface = nullptr;
  if (HResult r = injected("CreateOffscreenPlainSurface"); failed(r)) return r;
  if (width == 0 || height == 0 || bytesPerPixel(format) == 0) return kErrInvalidCall;
  if (pool == Pool::Managed) return kErrInvalidCall;
  auto* created =
      new GlSurface(this, SurfaceKind::Plain, nullptr, format, pool, 0, width, height, 0);
  plainSurfaces_.insert(created);
  if (pool == Pool::Default) created->createStorage();
  *surface = created;
  return kOk;
}

}  // namespace tsumugi::gfx::gl
