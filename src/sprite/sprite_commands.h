// The sprite commands: loading pictures, blank surfaces, masks and text into sprites, their
// drawing properties, groups and order, deletion, and the getters.
// Owns: the loading steps (the "?" parts of a file argument and difference pictures, the cut
// rectangle, standing pictures on a canvas with their delayed and cross-faded switches), the
// text sprites' font choice, and the module that installs the sprites into the frame.
// May include what sprite/sprite_table.h may.
//
// Decided here:
// - A sprite number outside 0 to 999 is reported with the number and
//   " スプライト番号が不正です"; nothing else happens.
// - `sp_g` into a group that is the sprite itself, or whose owner chain leads back to it, is
//   reported with " グループの指定が不正です" and changes nothing.
// - Until text sprites get their glyphs, `ssp`, `ssp_reset` and `ssp_draw` record what they are
//   given and report " 文字スプライトを描画できません".
#pragma once

#include <cstdint>
#include <string_view>

#include "core/runtime/commands.h"
#include "image/image.h"

namespace tsumugi {

extern const EngineModule kSpriteModule;

// The image-switch step of standing pictures, run by the frame update: starts the delayed
// switches whose time has come and moves the running cross-fades; true while any is pending.
bool updateImageSwitches(uint32_t now);

}  // namespace tsumugi
