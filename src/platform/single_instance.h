// One running copy per window class, and the look-out for the settings program: the layer that
// stands where FindWindow by class name and by title stood.
// Owns: a name claimed by this process through a local socket (on Linux a socket in the abstract
// namespace, private to the user, gone with the process however it ends), the requests other
// copies send through it, and the test whether another process holds a name. Names are engine
// text (Shift-JIS), compared byte for byte. Includes nothing of the engine.
#pragma once

#include <string>
#include <string_view>

namespace tsumugi {

class InstanceLock {
 public:
  enum class Result {
    Acquired,       // this process holds the name now
    HeldElsewhere,  // another process holds it; it was asked to come to the front
    Failed,         // the system refused; `error` tells why
  };

  InstanceLock() = default;
  ~InstanceLock() { release(); }
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Claims the name. Main thread.
  Result acquire(std::string_view name, std::string& error);
  // True when another copy asked this one to come to the front since the last call. Never
  // blocks. Main thread.
  bool raiseRequested();
  void release();
  bool held() const { return fd_ >= 0; }

  // Whether some process holds `name`; when one does, it is asked to come to the front.
  static bool heldElsewhere(std::string_view name);

 private:
  int fd_ = -1;
};

}  // namespace tsumugi
