/*
 * Installs the engine's modules as one fixed list: the interpreter, then the language's commands,
 * the engine's, the renderer and the shell's.
 */
#include "shell/engine_modules.h"

#include "buttons/buttons.h"
#include "core/builtins/control_commands.h"
#include "core/builtins/file_commands.h"
#include "core/builtins/regexp_commands.h"
#include "core/builtins/setting_commands.h"
#include "core/builtins/string_commands.h"
#include "core/builtins/system_commands.h"
#include "core/builtins/text_list.h"
#include "core/builtins/variable_commands.h"
#include "core/lang/interpreter.h"
#include "core/runtime/commands.h"
#include "persist/already_read.h"
#include "render/render_commands.h"
#include "shell/data_folder_choice.h"
#include "shell/display_geometry.h"
#include "shell/main_window.h"
#include "shell/screen_mode.h"
#include "sprite/lookahead.h"
#include "sprite/sprite_commands.h"
#include "text/font_commands.h"
#include "text/message_window.h"
#include "text/text_sprites.h"

namespace tsumugi {

void installEngineModules() {
  // Order is meaningful. A later module's command replaces an earlier one of the same name, so the
  // shell's entries win over those above them. Reset also runs in this order. Moving the renderer
  // ahead of the settings would put its shutdown before their save.
  installModules({
      &kInterpreterModule,
      // The language's own commands.
      &kSystemModule,
      &kFileModule,
      &kVariableModule,
      &kStringModule,
      &kRegexpModule,
      &kTextListModule,
      &kControlModule,
      // Engine commands.
      &kJumpModeModule,
      &kAlreadyReadModule,
      &kSettingModule,
      &kImageCacheModule,
      &kSpriteModule,
      &kMessageModule,
      &kFontModule,
      &kTextSpriteModule,
      &kButtonModule,
      // The renderer (after the settings: its shutdown step follows their save).
      &kRenderModule,
      // The shell.
      &kDataFolderModule,
      &kMainWindowModule,
      &kDisplayModule,
      &kScreenModeModule,
  });
}

}  // namespace tsumugi
