// The two error reporters every command uses, and the error command name buffer.
// Owns: the report's way out (appended to "Information.txt" in the data folder and shown in a
// topmost "Error" box, or printed) and the error command name buffer. The context lines of a
// report come through the errorContext hook (core/runtime/hooks.h), which the interpreter and the
// host bridges install. May include core/convert, core/runtime and the platform layers.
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
// boundary). The dispatcher does this before every command runs.
void setErrorCommandName(std::string_view name);
// The same for a NUL-terminated name (a command table's, at every statement): copied as it is
// measured.
void setErrorCommandName(const char* name);
const char* errorCommandName();
// The buffer itself, for the exported getErrorCmd.
char* errorCommandNameBuffer();

}  // namespace tsumugi
