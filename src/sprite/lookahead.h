// Look-ahead loading: finds the pictures the coming lines of the current script will load, keeps
// only those in the image cache and decodes the missing ones on worker threads before they are
// needed; and the voice look-ahead of the next voiced text line.
// Owns: the file templates, name templates and stop list (`lookahead_set`, `lookahead_stop`), the
// scan, the preload scheduler and its workers, and the commands `cacheClear`, `lookahead`,
// `lookahead_set`, `lookahead_stop`, `lookahead2`.
//
// Threads: the scan, the scheduler and every cache change run on the main thread. A worker only
// reads one file into a buffer of its own and decodes it into a record of its own; what it would
// have reported is queued and reported by the scheduler on the main thread once the workers are
// done.
//
// Decided here:
// - A template whose substitution matches nothing names no file (the line is passed over).
// - The mode-4 chain (a picture naming a further picture to load) visits each file once, so a
//   cycle ends.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/runtime/commands.h"

namespace tsumugi {

// The files the coming lines will load, stop-list names included (the scan of `lookahead`).
std::vector<std::string> lookaheadNames();

// Keeps the named pictures in the cache and loads the missing ones (workers as
// imageWorkerCount() says; one means on the calling thread), following the mode-4 chain.
void preloadImages(const std::vector<std::string>& names);

// The voice files of the next voiced text line ("vo/" + characters 2-4 of a voice name + "/" +
// the name + ".ogg"); empty when the next text line is not voiced.
std::vector<std::string> nextVoiceFiles();

// Who preloads the voices `lookahead2` finds: the sound system installs it when it starts. None:
// the voices are found and not preloaded.
void setVoicePreloader(std::function<void(const std::string& file)> preload);

// The commands; the reset empties the tables and the cache.
extern const EngineModule kImageCacheModule;

}  // namespace tsumugi
