// The display scale factor: the factor between the story's game size and the size the scene is
// rendered at (Resolution / game width), which `screen` fixes.
// Owns: the process-wide factor. The display geometry code owns this file; until it exists the
// factor stays 1.0 (no high-resolution pictures are chosen). Includes nothing.
#pragma once

namespace tsumugi {

double displayScaleFactor();
// Set by `screen` once the sizes are known (and by tests).
void setDisplayScaleFactor(double factor);

}  // namespace tsumugi
