/*
 * Connects the sprite table to the renderer's frame. drawGroupSurfaces renders each group's
 * members into the surface of the sprite that owns the group. drawScreenSprites draws the members
 * of group 0 that have one key sign. Both pick images through sceneImage and pass lists of sprite
 * numbers to drawSpriteRange. installSpriteScene registers these functions, along with the
 * device-reset, release and commit hooks.
 */
#include "sprite/sprite_scene.h"

#include "core/runtime/hooks.h"
#include "render/renderer.h"
#include "render/textures.h"
#include "sprite/sprite_draw.h"
#include "sprite/sprite_table.h"

namespace tsumugi {

namespace {

// Copies the sprite numbers out in the iteration order of the group's keys, so drawing works on a
// snapshot of the list rather than on the live container.
std::vector<int32_t> groupMembers(const SpriteGroup& group) {
  std::vector<int32_t> members;
  members.reserve(group.members.size());
  for (const auto& [key, sprite] : group.members) members.push_back(sprite);
  return members;
}

// Every blank sprite's drawing surface is a default-pool texture: released before a device
// reset and made again (empty) after it.
void forEachSurfaceImage(void (*action)(SpriteImage&)) {
  // Both images of each sprite are visited; null images and images without a drawing surface are
  // skipped.
  for (auto& pair : spriteTable().images) {
    for (auto& image : pair) {
      if (image && image->surface) action(*image);
    }
  }
}

}  // namespace

std::vector<int32_t> screenMembers(bool nonNegative) {
  std::vector<int32_t> members;
  auto it = spriteTable().groups.find(0);
  if (it == spriteTable().groups.end()) return members;
  for (const auto& [key, sprite] : it->second.members) {
    // A key takes its sign from orderKey, so a negative order moves a sprite into the < 0 pass:
    // sprite 5 with order -1 has key -1019 and is listed only when nonNegative is false.
    if ((key >= 0) == nonNegative) members.push_back(sprite);
  }
  return members;
}

SpriteImage* sceneImage(int32_t sprite, bool preview) {
  const SpriteSlot* slot = slotAt(sprite);
  if (slot == nullptr) return nullptr;
  // The back image is chosen only while the sprite has staged changes and no fade runs; an empty
  // back holder falls through to the front.
  if (preview && slot->state != 0 && slot->fading == 0) {
    if (SpriteImage* back = backImage(sprite)) return back;
  }
  return frontImage(sprite);
}

void drawGroupSurfaces(int32_t preview) {
  for (const auto& [number, group] : spriteTable().groups) {
    // Group 0 is the screen itself, which drawScreenSprites draws; empty groups have nothing to
    // draw.
    if (number <= 0 || group.members.empty()) continue;
    SpriteImage* owner = sceneImage(number, preview != 0);
    // An owner image whose render-target surface is absent, for example released before a device
    // reset and not yet made again, is skipped.
    if (owner != nullptr && !owner->target.surface) continue;
    const std::vector<int32_t> members = groupMembers(group);
    gfx::Surface* surface = owner ? owner->target.surface.get() : nullptr;
    drawIntoGroupSurface(surface, number, [&] {
      const float aspect =
          owner->texH > 0 ? static_cast<float>(owner->width) / static_cast<float>(owner->height)
                          : 1.0f;
      // Members are placed around the centre of the owner's texture; a 512 x 256 texture gives the
      // centre (256, 128).
      drawSpriteRange(preview != 0, members, owner->texW / 2.0f, owner->texH / 2.0f, aspect);
    });
  }
}

void drawScreenSprites(int32_t preview, bool nonNegativeKeys) {
  const ScreenGeometry& g = renderer().geometry;
  // Nothing is drawn until the render size is known, which also keeps the aspect division away
  // from zero.
  if (g.renderWidth <= 0 || g.renderHeight <= 0) return;
  drawSpriteRange(preview != 0, screenMembers(nonNegativeKeys), g.renderWidth / 2.0f,
                  g.renderHeight / 2.0f,
                  static_cast<float>(g.renderWidth) / static_cast<float>(g.renderHeight));
}

void installSpriteScene() {
  installHook(hooks().commitAll, commitAllSprites);
  SceneHooks& h = sceneHooks();
  installHook(h.drawGroupSurfaces, drawGroupSurfaces);
  installHook(h.drawScreenSprites, drawScreenSprites);
  installHook(h.releaseSpriteTargets, [] {
    forEachSurfaceImage([](SpriteImage& image) {
      // The tiles hold the same texture as the target (see the recreate hook), so both must be
      // cleared for the default-pool texture to be let go.
      image.tiles.clear();
      image.target = SpriteTarget{};
    });
  });
  installHook(h.recreateSpriteTargets, [] {
    forEachSurfaceImage([](SpriteImage& image) {
      // The surface comes back empty at the stored texture size and becomes the image's single
      // tile; if creation fails, the image keeps no tiles.
      if (createRenderTargetTexture(image.target, image.texW, image.texH)) {
        image.tiles.assign(1, image.target.texture);
      }
    });
  });
  installHook(h.releaseSprites, clearSpriteTable);
}

}  // namespace tsumugi
