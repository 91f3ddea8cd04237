// The sprite commands: loading pictures, blank surfaces and masks into sprites, their drawing
// properties, groups and order, deletion, and the getters.
// Owns: the loading steps (the "?" parts of a file argument and difference pictures, the cut
// rectangle, standing pictures on a canvas with their delayed and cross-faded switches, putting
// a picture into a sprite) and the module that installs the sprites into the frame.
// May include what sprite/sprite_table.h may.
//
// Decided here:
// - A sprite number outside 0 to 999 is reported with the number and
//   " スプライト番号が不正です"; nothing else happens.
// - `sp_g` into a group that is the sprite itself, or whose owner chain leads back to it, is
//   reported with " グループの指定が不正です" and changes nothing.
// - The text sprites (`ssp_set`, `ssp`, `ssp_reset`, `ssp_draw`) are the text module's
//   (text/text_sprites.cpp): they need the glyph layers, which sit above the sprites. They make
//   their pictures through the helpers below.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/runtime/commands.h"
#include "image/image.h"
#include "sprite/sprite_table.h"

namespace tsumugi {

extern const EngineModule kSpriteModule;

// --- what other sprite makers share with the loading steps (the text sprites) ---

// " 画像が読み込まれていません".
const std::string& noImageMessage();
// A command error of the sprite number followed by `message`.
void reportSprite(int32_t sprite, std::string_view message);
// The slot of a valid sprite number, or null after " スプライト番号が不正です".
SpriteSlot* checkedSlot(int32_t sprite);
// Whether a jump is in progress (pictures are then 1 x 1 stand-ins).
bool fastForward();
// A width x height picture (each at least 1) of 32 bits, every pixel 0; null when it could not
// be allocated.
ImagePtr blankPicture(int32_t width, int32_t height);
// Puts `picture` into the sprite as `sp` does: the back image (with the current image's drawing
// properties when there is one) gets `flags`, `resolution` and the picture tiled into textures,
// and a sprite that had no image joins group 0. False (the sprite as it was) when the picture
// could not be tiled.
bool placePicture(int32_t sprite, ImagePtr picture, uint32_t flags, int32_t cells,
                  int32_t resolution);

// The image-switch step of standing pictures, run by the frame update: starts the delayed
// switches whose time has come and moves the running cross-fades; true while any is pending.
bool updateImageSwitches(uint32_t now);

}  // namespace tsumugi
