// Font resolution: the face a text layer's font name stands for, and the fonts `addFontFile`
// registers.
// Owns: the in-engine font registrations (bytes kept in memory, looked up by family name) and
// the resolution order: a file in the program folder, a registered family, an installed face
// through fontconfig.
// May include what text may.
//
// Decided here:
// - `addFontFile` keeps the file's bytes in memory and registers every family name of every
//   face in it; no file is written anywhere, and there is no limit on the number of
//   registrations.
// - Installed faces are asked of fontconfig (language Japanese, bold weight for bold styles); a
//   name it does not know gets its best Japanese face, so only a system without any font fails
//   with "CreateFontIndirect <name>,<size>".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/font.h"

namespace tsumugi {

// Opens the face `name` (Shift-JIS) stands for and sets its pixel size. Null after the report
// ("FT_Err_Unknown_File_Format <name>", "FT_New_Face <name>", "CreateFontIndirect <name>,<size>",
// "FT_Set_Pixel_Sizes <name>,<size>").
// *source (optional) tells where the face came from.
enum class FontSource { None, File, Registered, Installed };
std::unique_ptr<font::Face> openFont(std::string_view name, int32_t size, bool bold,
                                     FontSource* source = nullptr);

// Sets the face's pixel size; null after "FT_Set_Pixel_Sizes <name>,<size>" when FreeType refuses
// it. A null face passes through.
std::unique_ptr<font::Face> sizedFace(std::unique_ptr<font::Face> face, std::string_view name,
                                      int32_t size);

// A font size and style at the display scale: size round(size x scale), style with bit 5 (the
// thick outline) at scale 2.
struct ScaledFont {
  int32_t size, style;
};
ScaledFont displayScaledFont(int32_t size, int32_t style, double scale);

// addFontFile: loads the file through the archives ("1,<file>" on failure) and registers its
// faces under their family names ("2,<file>" when FreeType cannot read it).
bool registerFontFile(std::string_view file);
// Forgets every registration.
void releaseFontRegistrations();
int32_t fontRegistrationCount();

// True when `name` names a file in the program folder (or is a path to a file), with its native
// path in *path.
bool fontFilePath(std::string_view name, std::string* path);

}  // namespace tsumugi
