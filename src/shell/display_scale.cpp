/*
 * Holds the process-wide display scale factor behind a getter and setter, starting at 1.0.
 */
#include "shell/display_scale.h"

namespace tsumugi {

namespace {
double g_displayScaleFactor = 1.0;
}  // namespace

double displayScaleFactor() {
  return g_displayScaleFactor;
}
void setDisplayScaleFactor(double factor) {
  g_displayScaleFactor = factor;
}

}  // namespace tsumugi
