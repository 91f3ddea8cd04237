// The sprites in the renderer's frame: the walk over the groups in draw order, the group
// surfaces, and the sprite table's answers to the renderer's seam.
// Owns: installing the sprite table's members of `SceneHooks` and the commitAll hook.
// May include what sprite/sprite_table.h may.
#pragma once

#include <cstdint>
#include <vector>

namespace tsumugi {

// The members of group 0 with keys >= 0 (nonNegative) or < 0, in draw order.
std::vector<int32_t> screenMembers(bool nonNegative);
// The image a frame uses for `sprite`: the back image while previewing a pending change (and no
// cross-fade runs), else the front image.
struct SpriteImage;
SpriteImage* sceneImage(int32_t sprite, bool preview);

// Draws every group surface (descending group number) and, into the scene target, the screen's
// members with keys >= 0 or < 0.
void drawGroupSurfaces(int32_t preview);
void drawScreenSprites(int32_t preview, bool nonNegativeKeys);

// Installs the sprite table's members of the renderer's seam and the commitAll hook.
void installSpriteScene();

}  // namespace tsumugi
