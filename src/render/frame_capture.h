// Frame capture: presented frames saved as PNG files, so whole-story tests and authors can look
// at what a story shows.
// Owns: the capture settings of a run (`--capture DIR`, `--capture-at T,...`), the file naming,
// and taking a frame. A frame is taken from sceneTarget just before Present: the game's own
// pixels at the render size, never the window's overlays (menus, tooltips, dialogs).
// May include what render/renderer.h may.
//
// File names (in the capture folder):
//   every frame:          frame-NNNNNN.png   N = the frame's number, from 1, in present order
//   chosen virtual times: at-TTTTTTTT.png    T = the requested time in ms (of the engine's clock)
//                                            the first frame presented at or after T
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"

namespace tsumugi {

struct FrameCaptureOptions {
  std::string folder;           // Shift-JIS; empty: no capture
  std::vector<uint32_t> times;  // empty: every frame; else only the frames at these times
};

void setFrameCapture(FrameCaptureOptions options);
const FrameCaptureOptions& frameCapture();

// Called by presentFrame before Present: saves the frame when the options ask for it.
void captureFrameIfDue();

// The capture of the frame about to be presented, as an image record (B, G, R, A; alpha 255),
// or null when there is no scene target or it cannot be read. Free with freeImage.
ImageRecord* captureSceneImage();

}  // namespace tsumugi
