// Textures and render targets: the texture primitives the sprites, the text layers, the
// screenshots and plug-ins use.
// Owns: the row converters between the 32-bit B, G, R, A pixels of the image library and the
// texture formats, picture textures, writing a picture or one tile of a tiled picture into a
// texture level, the render-target textures of blank sprites, the text writers' lock path, reading
// the rendered screen back, and the exported handles and screen sizes.
// May include what render/renderer.h may.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/gfx.h"

namespace tsumugi {

// --- row converters (bytes: the source byte count; 32-bit sources are B, G, R, A) ---
void copyRow(const uint8_t* in, uint8_t* out, size_t bytes);
// (G & 0xF0) | (B >> 4) | ((R >> 4) << 8) | ((A >> 4) << 12), 2 bytes per pixel.
void convertRowToA4R4G4B4(const uint8_t* in, uint8_t* out, size_t bytes);
// (B >> 3) | ((G >> 2) << 5) | ((R >> 3) << 11), 2 bytes per pixel.
void convertRowToR5G6B5(const uint8_t* in, uint8_t* out, size_t bytes);
// The read-back of 16-bit targets: `bytes` counts the 32-bit output (4 per pixel; the input has
// 2): 0xFF000000 | red5 << 19 | green6 << 10 | blue5 << 3, the low bits of each channel 0.
void convertRowFromR5G6B5(const uint8_t* in, uint8_t* out, size_t bytes);

// A picture texture (no usage, textureFormat, managed) with 1 or 2 levels. Null after the report
// "CreateTexture <error>".
gfx::Ref<gfx::Texture> createTexture(int32_t width, int32_t height, int32_t levels);

// Writes a whole picture into level (level & 255) of *holder; every size is shifted right by
// (level & 31) first. The texture width is not used (the pitch comes from the lock). Sizes are
// passed by address as plug-ins pass them. The result of the failing call, or D3D_OK.
gfx::HResult writeTexture2(gfx::Texture* const* holder, const void* pixels, int32_t level,
                           const int32_t* width, const int32_t* height, const int32_t* textureWidth,
                           const int32_t* textureHeight);

// Writes `columns` x `rows` pixels of a picture whose rows are `pitch` pixels apart into level
// `level` of `texture`, zeroing the level's rows below them down to `textureRows`: what
// writeTexture2 does for a picture of `columns` pixels a row, with its reports.
gfx::HResult writeTextureRows(gfx::Texture* texture, uint32_t level, const uint32_t* pixels,
                              size_t pitch, int32_t columns, int32_t rows, int32_t textureRows);

// Writes one tile: the tileWidth x tileHeight rectangle at (column x T, row x T) of the picture
// (T = the tile edge, textureMax), rows pictureWidth pixels apart, into the tile's texture.
gfx::HResult writeTexture3(gfx::Texture* const* holder, const void* pixels, int32_t level,
                           const int32_t* pictureWidth, const int32_t* pictureHeight,
                           const int32_t* tileTextureWidth, const int32_t* tileTextureHeight,
                           const int32_t* column, const int32_t* row, const int32_t* tileWidth,
                           const int32_t* tileHeight);

// A blank sprite's drawing surface: the render-target texture of its texture size and level 0.
struct SpriteTarget {
  gfx::Ref<gfx::Texture> texture;
  gfx::Ref<gfx::Surface> surface;
};
// Creates it (default pool, textureFormat), clears it to transparent black and makes sceneTarget
// the target again. False after the report; the caller frees the sprite image when the texture
// could not be made (`target.texture` is then empty).
bool createRenderTargetTexture(SpriteTarget& target, int32_t width, int32_t height);

// The text writers' path: locks level 0 of a text sprite's texture, lets `write` put the glyphs
// into the rows (first row, pitch), unlocks. `who` names the writer in the reports
// ("spStrSetString" or "spStrSetString2"). False after the report.
bool writeTextTexture(gfx::Texture* texture, const char* who,
                      const std::function<void(uint8_t* rows, int32_t pitch)>& write);

// Reads sceneTarget into a 32-bit buffer of width x height pixels. False after the report.
bool getRenderImage(uint32_t* pixels, int32_t width, int32_t height);

// The exported handles: the Direct3D object and the device, into whichever pointer is not null
// (opaque to plug-ins: this engine's device, not a Direct3D one).
void getDirect3D9(void** direct3D, void** device);
// The render width; the game height x render width / game width.
int32_t getScreenWidth();
int32_t getScreenHeight();

}  // namespace tsumugi
