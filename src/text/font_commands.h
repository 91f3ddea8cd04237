// The font commands and the text module's start-up: the glyph layers become the four text
// layers, the font registrations and the installed-font list.
// Owns: the default font name and style (`setFontFileDefault`, `setFontStyleDefault`) and the
// list `getFontListNum` builds.
// May include what text may.
//
// Decided here:
// - Font names are cut to 255 bytes at a character boundary.
// - `getFontListStr` with an index outside the list reports "リストの範囲を超えています" and
//   leaves the variable as it was.
// - The list has no vertical ("@") names: installed faces are listed by family, and fontconfig
//   has no vertical families; flag bit 0 therefore changes nothing.
#pragma once

#include "core/runtime/commands.h"

namespace tsumugi {

extern const EngineModule kFontModule;

}  // namespace tsumugi
