// Text sprites: `ssp_set`, `ssp`, `ssp_reset` and `ssp_draw`, pictures of one line of text made
// with the sprite text layers and put into sprites the way the sprite commands put pictures.
// Owns: the text sprites' font (`ssp_set`) and the picture of a text line.
// May include what text may.
//
// Decided here:
// - A text picture is as wide as the last glyph cell reaches (x of its byte x size / 2 plus the
//   texture edge E) and E high; an empty text (or only spaces) gives a 1 x 1 picture.
// - A font name is kept in the slot cut to its 40-byte field at a character boundary.
// - `ssp_draw` into a sprite that keeps no pixels (a blank surface) reports
//   " 画像が読み込まれていません".
#pragma once

#include <cstdint>
#include <string_view>

#include "core/runtime/commands.h"
#include "sprite/sprite_table.h"

namespace tsumugi {

// The picture of `text` (Shift-JIS) drawn with the full-size sprite text layer set to the font,
// size, style and colours given; null when memory runs out.
ImagePtr textPicture(std::string_view text, std::string_view font, int32_t size, int32_t style,
                     uint32_t colour1, uint32_t colour2, uint32_t colour3);

extern const EngineModule kTextSpriteModule;

}  // namespace tsumugi
