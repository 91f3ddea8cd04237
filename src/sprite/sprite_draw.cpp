// Sprite drawing: placement matrices, the blend table, the colour operation, masks (shader and
// written forms), the cross-fade of standing pictures and the walk over a group's members.
//
// Index: [matrices] [placement] [blend] [drawing] [walk]
#include "sprite/sprite_draw.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "core/runtime/error.h"
#include "persist/settings.h"
#include "render/renderer.h"
#include "render/rule_tables.h"

namespace tsumugi {

using gfx::failed;
using gfx::HResult;

namespace {

// One texture drawn, or two (a mask or a cross-fade); both with the 32-byte vertex.
constexpr uint32_t kSpriteFvf1 = gfx::kFvfXyz | gfx::kFvfDiffuse | gfx::kFvfTex1;
constexpr uint32_t kSpriteFvf2 = gfx::kFvfXyz | gfx::kFvfDiffuse | gfx::kFvfTex2;

constexpr float kDegreesToRadians = 0.01745329f;

// On a blank surface made by spg, flags bit 0x04 marks a high-resolution surface: its members
// are placed by the high-resolution factor.
constexpr uint32_t kSurfaceHighResolution = 0x04;

}  // namespace

// [matrices]
// ---------------------------------------------------------------------------------------

Matrix matrixIdentity() {
  Matrix m{};
  m[0] = m[5] = m[10] = m[15] = 1;
  return m;
}

Matrix matrixMultiply(const Matrix& a, const Matrix& b) {
  Matrix out{};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[r * 4 + k] * b[k * 4 + c];
      out[r * 4 + c] = sum;
    }
  }
  return out;
}

bool matrixInverse(const Matrix& m, Matrix* out) {
  // The adjugate over the determinant, in double: the placement inverts a product whose entries
  // span several orders of magnitude (a 0.01 radian field of view, a viewport in pixels).
  double a[16];
  for (int i = 0; i < 16; ++i) a[i] = m[i];
  double inv[16];
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
           a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] -
           a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
           a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] -
            a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] -
           a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
           a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
           a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
            a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
           a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
           a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
            a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
            a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
           a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
           a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
            a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
            a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
  const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  if (det == 0 || !std::isfinite(det)) return false;
  for (int i = 0; i < 16; ++i) (*out)[i] = static_cast<float>(inv[i] / det);
  return true;
}

Matrix matrixLookAtLH(Vec3 eye, Vec3 at, Vec3 up) {
  auto normalize = [](Vec3 v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length == 0 ? v : Vec3{v.x / length, v.y / length, v.z / length};
  };
  auto cross = [](Vec3 a, Vec3 b) {
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  };
  auto dot = [](Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  const Vec3 z = normalize({at.x - eye.x, at.y - eye.y, at.z - eye.z});
  const Vec3 x = normalize(cross(up, z));
  const Vec3 y = cross(z, x);
  return {x.x,          y.x,          z.x,          0,  //
          x.y,          y.y,          z.y,          0,  //
          x.z,          y.z,          z.z,          0,  //
          -dot(x, eye), -dot(y, eye), -dot(z, eye), 1};
}

Matrix matrixPerspectiveFovLH(float fovY, float aspect, float zNear, float zFar) {
  const float yScale = 1.0f / std::tan(fovY / 2);
  const float xScale = yScale / aspect;
  const float depth = zFar / (zFar - zNear);
  return {xScale, 0,      0,
          0,  //
          0,      yScale, 0,
          0,  //
          0,      0,      depth,
          1,  //
          0,      0,      -zNear * depth,
          0};
}

Matrix matrixRotationYawPitchRoll(float yaw, float pitch, float roll) {
  // Roll about z, then pitch about x, then yaw about y (row vectors: Rz x Rx x Ry).
  const float sy = std::sin(yaw), cy = std::cos(yaw);
  const float sp = std::sin(pitch), cp = std::cos(pitch);
  const float sr = std::sin(roll), cr = std::cos(roll);
  return {cr * cy + sr * sp * sy,
          sr * cp,
          sr * sp * cy - cr * sy,
          0,  //
          cr * sp * sy - sr * cy,
          cr * cp,
          sr * sy + cr * sp * cy,
          0,  //
          cp * sy,
          -sp,
          cp * cy,
          0,  //
          0,
          0,
          0,
          1};
}

Vec3 transformCoord(Vec3 v, const Matrix& m) {
  const float x = v.x * m[0] + v.y * m[4] + v.z * m[8] + m[12];
  const float y = v.x * m[1] + v.y * m[5] + v.z * m[9] + m[13];
  const float z = v.x * m[2] + v.y * m[6] + v.z * m[10] + m[14];
  const float w = v.x * m[3] + v.y * m[7] + v.z * m[11] + m[15];
  if (w == 0) return {x, y, z};
  return {x / w, y / w, z / w};
}

// [placement]
// -------------------------------------------------------------------------------------

AxisPlacement placeAxis(PlacementTarget target, int32_t resolution, float p, float o, double s,
                        double s2, double k, bool animated) {
  const double sum = static_cast<double>(p) + o;
  // Rule R: a resting sprite lands on whole pixels, a moving or shaken one moves smoothly.
  auto ruleR = [&]() -> float {
    if (o != 0) return static_cast<float>(s * sum);
    if (animated) return static_cast<float>(s * p);
    return static_cast<float>(std::trunc(s * p + 0.5));
  };
  switch (target) {
    case PlacementTarget::Screen:
      if (s == 1.0) return {p + o, 1};
      if (resolution == 1) return {static_cast<float>(s * sum), static_cast<float>(s)};
      if (resolution == 2) return {static_cast<float>(s * sum), static_cast<float>(s2)};
      return {ruleR(), 1};
    case PlacementTarget::HighResolutionSurface:
      if (s > 1.0) {
        if (resolution == 1) return {static_cast<float>(k * sum), static_cast<float>(k)};
        if (resolution == 2) return {static_cast<float>(k * sum), 1};
        return {ruleR(), 1};
      }
      if (s < 1.0 && resolution != 1 && resolution != 2) return {ruleR(), 1};
      return {p + o, 1};
    case PlacementTarget::Surface:
      if (s == 1.0 || resolution == 1) return {p + o, 1};
      return {static_cast<float>(o + std::trunc(s * p + 0.5)), 1};
  }
  return {p + o, 1};
}

namespace {

// What placement takes from the target alone: the view, the projection and the unprojection
// (target pixels back to the sprites' plane), kept for the last centre and aspect placed on (the
// sprites of one range share them).
struct TargetMatrices {
  std::array<uint32_t, 3> key{};  // the bits of the centre and the aspect
  bool made = false;
  bool invertible = false;  // false for an empty target
  Matrix view{}, projection{}, unprojection{};
};
TargetMatrices g_targetMatrices;

const TargetMatrices& targetMatrices(float centreX, float centreY, float aspect) {
  TargetMatrices& m = g_targetMatrices;
  const std::array<uint32_t, 3> key = {std::bit_cast<uint32_t>(centreX),
                                       std::bit_cast<uint32_t>(centreY),
                                       std::bit_cast<uint32_t>(aspect)};
  if (m.made && m.key == key) return m;
  m.key = key;
  m.made = true;
  m.view = matrixLookAtLH({0, 0, -2}, {0, 0, 0}, {0, 1, 0});
  m.projection = matrixPerspectiveFovLH(0.01f, aspect, 0.01f, 100.0f);
  Matrix viewport = matrixIdentity();
  viewport[0] = centreX;
  viewport[5] = -centreY;
  viewport[12] = centreX;
  viewport[13] = centreY;
  m.invertible = matrixInverse(matrixMultiply(matrixMultiply(m.view, m.projection), viewport),
                               &m.unprojection);
  return m;
}

}  // namespace

void placeSprite(const SpriteImage& texture, SpriteImage& properties, int32_t sprite, float centreX,
                 float centreY, float aspect, bool preview) {
  SpriteImage& P = properties;
  const SpriteSlot* slot = slotAt(sprite);
  const SpriteTable& table = spriteTable();
  const int32_t effectSkip = settings().EffectSkip;
  const ScreenGeometry& geometry = renderer().geometry;

  const bool windowLayer = (P.flags & (kSpriteWindowLayer | kSpriteWindowNoQuake)) != 0;
  // Effect skipping turns the quakes of the sprite's layer off; the sprite's own running quake
  // moves it every frame.
  const bool quakes = !(effectSkip & (windowLayer ? 2 : 1));
  if (quakes && slot != nullptr && slot->quakeRunning) P.dirty = true;
  if (!P.dirty) return;
  P.dirty = false;

  float ox = 0, oy = 0;
  float sw = P.w, sh = P.h;
  if (quakes && slot != nullptr) {
    ox = slot->quakeX;
    oy = slot->quakeY;
  }
  if (P.group == 0) {
    // The screen quake, unless the sprite is exempt from it.
    const int32_t quakeTarget = windowLayer ? 2 : 1;
    const uint32_t exempt = windowLayer ? kSpriteWindowNoQuake : kSpriteNoScreenQuake;
    if (quakes && (table.screenQuakeTargets & quakeTarget) && !(P.flags & exempt)) {
      ox += table.screenQuakeX;
      oy += table.screenQuakeY;
    }
    if (!windowLayer && !(P.flags & kSpriteNoScroll)) {
      const ScreenScroll& view =
          preview && slot != nullptr && slot->state != 0 ? table.stagedScroll : table.scroll;
      // Zoom z (percent) about the game's centre c, scroll d, position p.
      auto axis = [](float z, float d, int32_t c, float p, float& o, float& scale) {
        if (z == 100) {
          o += d;
        } else {
          o += d + (p - static_cast<float>(c)) * (z - 100) / 100;
          scale *= z / 100;
        }
      };
      axis(view.zoomX, view.scrollX, geometry.gameWidth / 2, P.x, ox, sw);
      axis(view.zoomY, view.scrollY, geometry.gameHeight / 2, P.y, oy, sh);
    }
  }

  PlacementTarget target = PlacementTarget::Screen;
  if (P.group != 0) {
    target = PlacementTarget::Surface;
    const SpriteImage* owner = frontImage(P.group);
    if (owner != nullptr && (owner->flags & kSurfaceHighResolution)) {
      target = PlacementTarget::HighResolutionSurface;
    }
  }
  const uint32_t tracks = slot ? slot->tracks : 0;
  const AxisPlacement ax =
      placeAxis(target, P.resolution, P.x, ox, geometry.scaleFactor, geometry.hiresScale,
                geometry.hiresFactor, (tracks & kTrackX) != 0);
  const AxisPlacement ay =
      placeAxis(target, P.resolution, P.y, oy, geometry.scaleFactor, geometry.hiresScale,
                geometry.hiresFactor, (tracks & kTrackY) != 0);
  sw *= ax.scale;
  sh *= ay.scale;

  const TargetMatrices& m = targetMatrices(centreX, centreY, aspect);
  if (!m.invertible) return;  // an empty target: the previous matrices stay
  auto unproject = [&](float x, float y) { return transformCoord({x, y, 0.7f}, m.unprojection); };
  const Vec3 a = unproject(0, 0);
  const Vec3 b = unproject(static_cast<float>(texture.texW), static_cast<float>(texture.texH));
  const float scaleX = (b.x - a.x) * 0.5f * sw;
  const float scaleY = (b.y - a.y) * -0.5f * sh;
  Matrix world = matrixRotationYawPitchRoll(P.ry * kDegreesToRadians, P.rx * kDegreesToRadians,
                                            P.rz * kDegreesToRadians);
  for (int c = 0; c < 4; ++c) {
    world[c] *= scaleX;
    world[4 + c] *= scaleY;
  }
  const Vec3 anchor = unproject(ax.position - 0.5f, ay.position - 0.5f);
  world[12] = anchor.x;
  world[13] = anchor.y;
  world[14] = anchor.z;
  world[15] = 1;
  P.world = world;
  P.view = m.view;
  P.projection = m.projection;
}

// [blend]
// -----------------------------------------------------------------------------------------

namespace {

enum class Stage1 { Off, Premultiply, Towards };

struct BlendRow {
  Stage1 stage1;
  uint32_t towards;  // the texture factor of Stage1::Towards
  uint32_t op;
  uint32_t source;  // 0: the factors stay (min and max ignore them)
  uint32_t dest;
};

constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kWhite = 0xFFFFFFFF;

constexpr BlendRow kBlendRows[9] = {
    {Stage1::Off, 0, gfx::kBlendOpAdd, gfx::kBlendOne, gfx::kBlendZero},
    {Stage1::Off, 0, gfx::kBlendOpAdd, gfx::kBlendSrcAlpha, gfx::kBlendInvSrcAlpha},
    {Stage1::Off, 0, gfx::kBlendOpAdd, gfx::kBlendSrcAlpha, gfx::kBlendOne},
    {Stage1::Off, 0, gfx::kBlendOpRevSubtract, gfx::kBlendSrcAlpha, gfx::kBlendOne},
    {Stage1::Towards, kWhite, gfx::kBlendOpAdd, gfx::kBlendZero, gfx::kBlendSrcColor},
    {Stage1::Premultiply, 0, gfx::kBlendOpAdd, gfx::kBlendInvDestColor, gfx::kBlendOne},
    {Stage1::Premultiply, 0, gfx::kBlendOpMax, 0, 0},
    {Stage1::Towards, kWhite, gfx::kBlendOpMin, 0, 0},
    {Stage1::Premultiply, 0, gfx::kBlendOpAdd, gfx::kBlendInvDestColor, gfx::kBlendInvSrcColor},
};
// Row 3 on a device without blend operations: darken multiplicatively instead of subtracting.
constexpr BlendRow kDarkenRow = {Stage1::Towards, kBlack, gfx::kBlendOpAdd, gfx::kBlendZero,
                                 gfx::kBlendInvSrcColor};

}  // namespace

void applyBlendRow(int32_t blend) {
  gfx::Device* d = device();
  if (d == nullptr) return;
  if (blend < 0 || blend > 8) blend = 1;
  const BlendRow& row = blend == 3 && !renderer().hasBlendOp ? kDarkenRow : kBlendRows[blend];
  using gfx::StageState;
  switch (row.stage1) {
    case Stage1::Off:
      d->setTextureStageState(1, StageState::ColorOp, gfx::kTopDisable);
      break;
    case Stage1::Premultiply:
      d->setTextureStageState(1, StageState::ColorOp, gfx::kTopModulate);
      d->setTextureStageState(1, StageState::ColorArg1, gfx::kTaCurrent | gfx::kTaAlphaReplicate);
      d->setTextureStageState(1, StageState::ColorArg2, gfx::kTaCurrent);
      break;
    case Stage1::Towards:
      d->setTextureStageState(1, StageState::ColorOp, gfx::kTopBlendCurrentAlpha);
      d->setTextureStageState(1, StageState::ColorArg1, gfx::kTaCurrent);
      d->setTextureStageState(1, StageState::ColorArg2, gfx::kTaTFactor);
      d->setRenderState(gfx::RenderState::TextureFactor, row.towards);
      break;
  }
  d->setRenderState(gfx::RenderState::BlendOp, row.op);
  if (row.source != 0) {
    d->setRenderState(gfx::RenderState::SrcBlend, row.source);
    d->setRenderState(gfx::RenderState::DestBlend, row.dest);
  }
}

// [drawing]
// ---------------------------------------------------------------------------------------

namespace {

// The shader of `colorOp` among a kind's three (plain, modulating, adding): null for operations
// without a shader (drawn with no pixel shader, so the mask, the cross-fade and the colour
// operation have no effect).
gfx::PixelShader* shaderFor(int32_t colorOp, ShaderId plain, ShaderId modulate, ShaderId add) {
  ShaderId id;
  switch (colorOp) {
    case 0:
      id = plain;
      break;
    case gfx::kTopModulate:
      id = modulate;
      break;
    case gfx::kTopAdd:
      id = add;
      break;
    default:
      return nullptr;
  }
  return renderer().shaders[static_cast<size_t>(id)].get();
}

// The fixed-function colour operation on texture stage `stage`: the current colour with the
// sprite's colour as the texture factor, when the device has blend factors and the sprite has an
// operation.
void applyColorOp(gfx::Device* d, uint32_t stage, const SpriteImage& properties) {
  if (!renderer().hasBlendFactor || properties.colorOp == 0) return;
  d->setTextureStageState(stage, gfx::StageState::ColorOp,
                          static_cast<uint32_t>(properties.colorOp));
  d->setTextureStageState(stage, gfx::StageState::ColorArg1, gfx::kTaCurrent);
  d->setTextureStageState(stage, gfx::StageState::ColorArg2, gfx::kTaTFactor);
  d->setRenderState(gfx::RenderState::TextureFactor, properties.color);
}

// `color` as (red, green, blue, alpha), each / 255.
std::array<float, 4> colorConstant(uint32_t color) {
  const auto& toFloat = renderer().byteToFloat;
  return {toFloat[(color >> 16) & 0xFF], toFloat[(color >> 8) & 0xFF], toFloat[color & 0xFF],
          toFloat[color >> 24]};
}

void setTransforms(gfx::Device* d, const SpriteImage& image) {
  d->setTransform(gfx::TransformState::World, image.world.data());
  d->setTransform(gfx::TransformState::View, image.view.data());
  d->setTransform(gfx::TransformState::Projection, image.projection.data());
}

void drawQuad(gfx::Device* d, const SpriteQuad& quad) {
  d->drawPrimitiveUp(gfx::Primitive::TriangleStrip, 2, quad.data(), sizeof(SpriteVertex));
}

gfx::Texture* tileAt(const std::vector<gfx::Ref<gfx::Texture>>& tiles, size_t index) {
  return index < tiles.size() ? tiles[index].get() : nullptr;
}

// Floor division (the progress may be negative; the rule tables count from the floor).
int64_t floorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The written form's rewrite of one mask tile: every texel's alpha from its own grey level
// (the first byte: blue, or the blue nibble), which the rewrite never changes. The index into
// the rule row is clamped to it, so softness and progress outside their ranges read no further.
// False after the report when the lock or the unlock failed.
bool rewriteMaskTile(gfx::Texture* mask, const SpriteImage& image) {
  gfx::SurfaceDesc desc;
  if (failed(mask->getLevelDesc(0, &desc))) desc.format = gfx::Format::Unknown;
  gfx::LockedRect locked;
  HResult hr = mask->lockRect(0, &locked, nullptr, gfx::kLockDiscard);
  if (failed(hr)) hr = mask->lockRect(0, &locked, nullptr, 0);
  if (failed(hr)) {
    errord("blitAlphaImageToScreen LockRect " + d3dErrorName(hr));
    return false;
  }
  auto* rows = static_cast<uint8_t*>(locked.bits);
  const bool invert = image.maskInvert != 0;
  if (desc.format == gfx::Format::A8R8G8B8 || desc.format == gfx::Format::X8R8G8B8) {
    const int32_t v = std::clamp(image.maskSoftness, 0, kRuleRows8 - 1);
    const uint8_t* row = ruleRow8(v);
    const int64_t m = floorDiv((static_cast<int64_t>(v) + 255) * image.maskProgress, 512);
    uint8_t alphaOf[256];
    for (int32_t r = 0; r < 256; ++r) {
      const uint8_t value = row[std::clamp<int64_t>(255 + m - r, 0, kRuleEntries8 - 1)];
      alphaOf[r] = invert ? value : static_cast<uint8_t>(255 - value);
    }
    for (uint32_t y = 0; y < desc.height; ++y) {
      uint8_t* texel = rows + static_cast<size_t>(y) * locked.pitch;
      for (uint32_t x = 0; x < desc.width; ++x, texel += 4) texel[3] = alphaOf[texel[0]];
    }
  } else if (desc.format == gfx::Format::A4R4G4B4) {
    const int32_t w = std::clamp(image.maskSoftness >> 4, 0, kRuleRows4 - 1);
    const uint8_t* row = ruleRow4(w);
    const int64_t n = floorDiv((static_cast<int64_t>(w) + 15) * image.maskProgress, 512);
    uint8_t alphaOf[16];  // the high nibble of the second byte
    for (int32_t q = 0; q < 16; ++q) {
      const uint8_t value = row[std::clamp<int64_t>(15 + n - q, 0, kRuleEntries4 - 1)];
      alphaOf[q] = invert ? value : static_cast<uint8_t>(0xF0 - value);
    }
    for (uint32_t y = 0; y < desc.height; ++y) {
      uint8_t* texel = rows + static_cast<size_t>(y) * locked.pitch;
      for (uint32_t x = 0; x < desc.width; ++x, texel += 2) {
        texel[1] = static_cast<uint8_t>((texel[1] & 0x0F) | alphaOf[texel[0] & 0x0F]);
      }
    }
  }
  hr = mask->unlockRect(0);
  if (failed(hr)) {
    errord("blitAlphaImageToScreen UnlockRect " + d3dErrorName(hr));
    return false;
  }
  return true;
}

// A masked sprite without pixel shaders: stage 0 takes the mask tile (its rewritten alpha times
// the vertex alpha), stage 1 the picture tile's colour with its alpha multiplied in, stage 2 the
// colour operation.
void drawWrittenMask(gfx::Device* d, SpriteImage& texture, const SpriteImage& properties,
                     size_t count) {
  using gfx::StageState;
  applyColorOp(d, 2, properties);
  d->setPixelShader(nullptr);
  d->setFvf(kSpriteFvf2);
  d->setTextureStageState(1, StageState::ColorOp, gfx::kTopSelectArg1);
  d->setTextureStageState(1, StageState::ColorArg1, gfx::kTaTexture);
  d->setTextureStageState(1, StageState::AlphaOp, gfx::kTopModulate);
  d->setTextureStageState(1, StageState::AlphaArg1, gfx::kTaTexture);
  d->setTextureStageState(1, StageState::AlphaArg2, gfx::kTaCurrent);
  // The rewrite depends only on the mask parameters (and on the tiles' format, fixed when they
  // are made): tiles already written with these are drawn as they are.
  const SpriteImage::WrittenMask wanted{.softness = properties.maskSoftness,
                                        .progress = properties.maskProgress,
                                        .invert = properties.maskInvert,
                                        .tiles = count};
  const std::optional<SpriteImage::WrittenMask>& written = texture.writtenMask;
  const bool rewrite = !written || written->softness != wanted.softness ||
                       written->progress != wanted.progress || written->invert != wanted.invert ||
                       written->tiles < wanted.tiles;
  if (rewrite) texture.writtenMask.reset();
  bool complete = true;
  for (size_t i = 0; i < count; ++i) {
    gfx::Texture* mask = tileAt(texture.maskTiles, i);
    if (rewrite && mask != nullptr && !rewriteMaskTile(mask, properties)) {
      complete = false;
      break;
    }
    d->setTexture(1, texture.tiles[i].get());
    d->setTexture(0, mask);
    d->setTexture(2, nullptr);
    drawQuad(d, properties.quads[i]);
  }
  if (rewrite && complete) texture.writtenMask = wanted;
  d->setTextureStageState(1, StageState::ColorOp, gfx::kTopDisable);
  d->setTextureStageState(1, StageState::AlphaOp, gfx::kTopDisable);
  d->setTextureStageState(2, StageState::ColorOp, gfx::kTopDisable);
}

}  // namespace

void drawSprite(SpriteImage& texture, SpriteImage& properties, int32_t sprite, float centreX,
                float centreY, float aspect, bool preview) {
  if (!texture.hasTextures()) return;
  gfx::Device* d = device();
  if (d == nullptr) return;
  const Renderer& r = renderer();
  placeSprite(texture, properties, sprite, centreX, centreY, aspect, preview);
  setTransforms(d, properties);
  applyBlendRow(properties.blend);
  // A tile is drawn only where both images have it (the texture and property images of a
  // preview can come from different pictures).
  const size_t count = std::min(texture.tiles.size(), properties.quads.size());
  const bool masked = !texture.maskTiles.empty() && texture.maskTiles[0];

  if (!masked) {
    applyColorOp(d, 1, properties);
    d->setPixelShader(nullptr);
    d->setFvf(kSpriteFvf1);
    for (size_t i = 0; i < count; ++i) {
      d->setTexture(0, texture.tiles[i].get());
      d->setTexture(1, nullptr);
      drawQuad(d, properties.quads[i]);
    }
    return;
  }

  if (r.pixelShaderMajor < 2) {
    drawWrittenMask(d, texture, properties, count);
    return;
  }

  // The shader form: a = min(c1.x - m c0.x, 1) with m the mask's red. A softness below 1 (never
  // set by sp_mask) is taken as 1, so the constants stay finite.
  const double v = std::max(properties.maskSoftness, 1);
  const double s = 255.0 / v;
  const double n = (v + 255.0) * properties.maskProgress / 130560.0;
  const bool invert = properties.maskInvert != 0;
  const float c0[4] = {static_cast<float>(invert ? s : -s), 0, 0, 0};
  const float c1[4] = {static_cast<float>(invert ? n * s : 1.0 - n * s), 0, 0, 0};
  const std::array<float, 4> c2 = colorConstant(properties.color);
  d->setPixelShaderConstantF(0, c0, 1);
  d->setPixelShaderConstantF(1, c1, 1);
  d->setPixelShaderConstantF(2, c2.data(), 1);
  d->setPixelShader(shaderFor(properties.colorOp, ShaderId::AlphaMask1, ShaderId::AlphaMask1_4,
                              ShaderId::AlphaMask1_7));
  d->setFvf(kSpriteFvf2);
  for (size_t i = 0; i < count; ++i) {
    d->setTexture(0, texture.tiles[i].get());
    d->setTexture(1, tileAt(texture.maskTiles, i));
    drawQuad(d, properties.quads[i]);
  }
  d->setPixelShader(nullptr);
}

void drawSpriteCrossFade(SpriteImage& oldImage, SpriteImage& newImage, int32_t sprite,
                         float centreX, float centreY, float aspect, bool preview) {
  if (!oldImage.hasTextures()) return;
  gfx::Device* d = device();
  if (d == nullptr) return;
  const SpriteSlot* slot = slotAt(sprite);
  placeSprite(oldImage, newImage, sprite, centreX, centreY, aspect, preview);
  setTransforms(d, newImage);
  applyBlendRow(newImage.blend);
  const float c0[4] = {static_cast<float>((slot ? slot->fading : 0) / 256.0), 0, 0, 0};
  const std::array<float, 4> c1 = colorConstant(newImage.color);
  d->setPixelShaderConstantF(0, c0, 1);
  d->setPixelShaderConstantF(1, c1.data(), 1);
  d->setPixelShader(
      shaderFor(newImage.colorOp, ShaderId::Stand, ShaderId::Stand4, ShaderId::Stand7));
  d->setFvf(kSpriteFvf2);
  // The old and the new picture may be tiled differently: only the tiles of the old picture
  // that the new image has a quad for are drawn.
  const size_t count = std::min(oldImage.tiles.size(), newImage.quads.size());
  for (size_t i = 0; i < count; ++i) {
    d->setTexture(0, oldImage.tiles[i].get());
    d->setTexture(1, tileAt(newImage.tiles, i));
    drawQuad(d, newImage.quads[i]);
  }
  d->setPixelShader(nullptr);
}

// [walk]
// ------------------------------------------------------------------------------------------

bool spriteVisible(int32_t sprite, const SpriteImage& image) {
  if (image.alpha == 0) return false;
  const SceneHooks& hooks = sceneHooks();
  if ((image.flags & kSpriteWindowLayer) && hooks.windowLayerShown && !hooks.windowLayerShown()) {
    return false;
  }
  if ((settings().EffectSkip & 1) && hooks.movieStartingUp && hooks.movieStartingUp(sprite)) {
    return false;
  }
  return true;
}

void drawSpriteRange(bool preview, const std::vector<int32_t>& members, float centreX,
                     float centreY, float aspect) {
  const bool shaders = renderer().pixelShaderMajor >= 2;
  for (const int32_t n : members) {
    const SpriteSlot* slot = slotAt(n);
    if (slot == nullptr) continue;
    const bool back = preview && slot->state != 0 && slot->fading == 0;
    SpriteImage* image = back ? backImage(n) : frontImage(n);
    if (image == nullptr || !spriteVisible(n, *image)) continue;
    if (preview && slot->state >= kStateDelete) continue;
    SpriteImage* other = back ? frontImage(n) : backImage(n);
    if (slot->fading == 0 || !shaders || other == nullptr) {
      SpriteImage* texture = preview && slot->state == kStateProperties ? other : image;
      if (texture != nullptr) drawSprite(*texture, *image, n, centreX, centreY, aspect, preview);
    } else {
      drawSpriteCrossFade(*image, *other, n, centreX, centreY, aspect, preview);
    }
  }
}

}  // namespace tsumugi
