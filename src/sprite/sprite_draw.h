// Sprite drawing: one sprite image turned into pixels on the current render target.
// Owns: placement (the world, view and projection matrices from position, scale, rotations,
// anchor, the sprite's and the screen's quake, the screen scroll and zoom, and the display
// scale), the blend table, the colour operation, masks in the shader form and in the written
// form (the mask tiles' alpha rewritten from the rule tables), the two-image cross-fade of
// standing pictures, and the matrix routines these use.
// May include what sprite/sprite_table.h may.
//
// Everything runs on the main thread, inside a frame (between BeginScene and EndScene), with the
// renderer's fixed device state.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sprite/sprite_table.h"

namespace tsumugi {

// --- matrices (row vectors, left-handed, as the device's transforms take them) ---
using Matrix = std::array<float, 16>;
struct Vec3 {
  float x = 0, y = 0, z = 0;
};
Matrix matrixIdentity();
Matrix matrixMultiply(const Matrix& a, const Matrix& b);
// False (and `out` unchanged) when `m` is singular.
bool matrixInverse(const Matrix& m, Matrix* out);
Matrix matrixLookAtLH(Vec3 eye, Vec3 at, Vec3 up);
Matrix matrixPerspectiveFovLH(float fovY, float aspect, float zNear, float zFar);
// Yaw about y, pitch about x, roll about z (radians).
Matrix matrixRotationYawPitchRoll(float yaw, float pitch, float roll);
// (x, y, z, 1) x m divided by w.
Vec3 transformCoord(Vec3 v, const Matrix& m);

// Where the anchor of a sprite lands on one axis (see placeSprite), before the matrices: the
// position rule for the screen, a high-resolution group surface and any other group surface.
struct AxisPlacement {
  float position = 0;
  float scale = 1;  // the factor the axis scale is multiplied by
};
enum class PlacementTarget { Screen, HighResolutionSurface, Surface };
// p: `x` or `y`; o: the quake offset of that axis; s: the display scale factor S; s2: S2;
// k: the high-resolution factor K; animated: the axis's animation track runs.
AxisPlacement placeAxis(PlacementTarget target, int32_t resolution, float p, float o, double s,
                        double s2, double k, bool animated);

// Rebuilds `properties`' matrices when its dirty flag is set (texture: the image whose tile
// texture size is used; centre and aspect: of the target).
void placeSprite(const SpriteImage& texture, SpriteImage& properties, int32_t sprite, float centreX,
                 float centreY, float aspect, bool preview);
// The fixed-function and mask paths; nothing when `texture` has no first tile.
void drawSprite(SpriteImage& texture, SpriteImage& properties, int32_t sprite, float centreX,
                float centreY, float aspect, bool preview);
// The cross-fade path: textures of `oldImage`, properties and second textures of `newImage`.
void drawSpriteCrossFade(SpriteImage& oldImage, SpriteImage& newImage, int32_t sprite,
                         float centreX, float centreY, float aspect, bool preview);
// Draws each of `members` (sprite numbers of one group, in draw order) that the visibility test
// admits, choosing the images by the preview rules and the cross-fade state.
void drawSpriteRange(bool preview, const std::vector<int32_t>& members, float centreX,
                     float centreY, float aspect);

// Applies row `blend` of the blend table (stage 1 and the frame-buffer blend). Rows outside 0 to
// 8 are drawn as row 1.
void applyBlendRow(int32_t blend);

}  // namespace tsumugi
