// SDL's video subsystem and the OpenGL library, started once and kept for the life of the
// process. Mesa's drivers do not unload cleanly (what they keep would be reported as leaks of
// unknown code once they are gone), and a window that follows a dialog would load them again.
#include <SDL.h>

#include "platform/sdl/sdl_dialogs.h"

namespace tsumugi {

bool startSdlVideo(std::string& error) {
  static bool started = false;
  if (started) return true;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = std::string("SDL_Init: ") + SDL_GetError();
    return false;
  }
  // A driver without OpenGL (SDL's dummy driver) simply has none to hold.
  SDL_GL_LoadLibrary(nullptr);
  started = true;
  return true;
}

}  // namespace tsumugi
