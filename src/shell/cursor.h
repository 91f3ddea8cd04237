// The cursor: custom cursors from the story's files, the automatic hiding of an idle cursor, and
// the scripted moves with their glide.
// Owns: reading Windows cursor files (".cur", and the first frame of ".ani") and pictures into the
// cursor planes, in memory through the archive layer (no temporary file); the hiding state; the
// glide, which the pump step advances on the main thread. May include everything below the shell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "image/image.h"
#include "platform/window.h"

namespace tsumugi {

// The cursor planes of a picture: its pixels as the colour plane and a mask bit 1 (transparent)
// where alpha < 128 and past the right edge in each padded mask row; hot spot (0, 0).
CursorImage cursorFromImage(const ImageRecord& image);

// A ".cur" (or ".ico") file's first image, or a ".ani" file's first frame. Bitmap images of 1, 4,
// 8, 24 and 32 bits; PNG images through the image library. Nothing for a damaged file.
std::optional<CursorImage> parseCursorFile(std::string_view bytes);

// Loads the cursor `name` (the `CursorFile` setting at start-up and `setCursor`) and sets it; an
// empty name returns to the arrow. A file that cannot be read or decoded leaves the arrow.
void loadCursor(std::string_view name);
bool hasCustomCursor();

// The hiding of an idle cursor (each turn of the event poll, when `CursorClear` is nonzero).
void checkCursorHiding();
// Shows the cursor if hiding took it away (before a message box).
void revealCursor();

// setCursorPos (x, y, time, convert): with convert, (x, y) are game coordinates; else screen
// coordinates. Waits for a running glide to end first.
void setCursorPos(int32_t x, int32_t y, int32_t time, bool convert);
// The glide of keyboard navigation to game position (x, y): it always glides, for the duration
// glideDuration gives (at least 2 ms), even when `time` is 0.
void glideCursorToGame(int32_t x, int32_t y, int32_t time);
// Moves a running glide on to the present time; called by every pump step.
void advanceCursorGlide();
bool cursorGlideRunning();
// The glide's duration for a distance and a time argument.
uint32_t glideDuration(int32_t time, double distance);

void resetCursor();

}  // namespace tsumugi
