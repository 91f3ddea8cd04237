// The two error reporters every command uses, and the error command name buffer.
// Owns: building the report text (script context for the native host; stack context for the Lua
// and Squirrel hosts), appending shown reports to "Information.txt" and showing them in a topmost
// "Error" box. May include core state and the platform layers.
#pragma once

#include <string>
#include <string_view>

namespace tsumugi {

// Reports a command error with the calling host's context. show != 0: appended to
// "Information.txt" and shown in a message box; show == 0: printed on standard output.
void errorc(std::string_view message, int show = 1);
// Reports without script context: the message itself is shown or printed.
void errord(std::string_view message, int show = 1);

// Stores the name of the command being executed (cut to the 128-byte buffer at a character
// boundary). Every command implementation does this first thing.
void setErrorCommandName(std::string_view name);
const char* errorCommandName();
// The buffer itself, for the exported getErrorCmd.
char* errorCommandNameBuffer();

// The preparation every message box of the engine shares (error reports, confirm, inform): the
// main window's part (button captions, cursor visibility, centring on the window) once it exists.
void prepareMessageBox();

// The context lines errorc adds for the calling host. The Lua and Squirrel bridges install
// their own builder while they run; null restores the native one.
using ErrorContextBuilder = std::string (*)(std::string_view message);
void setErrorContextBuilder(ErrorContextBuilder builder);

}  // namespace tsumugi
