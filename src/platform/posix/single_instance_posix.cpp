// The instance lock on a Unix socket in Linux's abstract namespace: binding fails while another
// process has the name bound, and the name goes when that process ends, crash or not. The name
// carries the user id, so other users' copies do not count, as another desktop's windows did not.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/convert/convert.h"
#include "platform/single_instance.h"

namespace tsumugi {

namespace {

constexpr char kRaise = 'R';

// The socket address of a name: "\0tsumugi/<uid>/<name>", the name cut at the address's size
// with its CRC-32 after it so long names that share a beginning stay apart.
socklen_t addressOf(std::string_view name, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::string text = "tsumugi/" + std::to_string(::getuid()) + "/";
  const size_t room = sizeof address.sun_path - 1 - text.size();
  if (name.size() <= room) {
    text += name;
  } else {
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", crc32_hash2(name.data(), name.size()));
    text += std::string(name.substr(0, room - 9)) + "#" + crc;
  }
  std::memcpy(address.sun_path + 1, text.data(), text.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + text.size());
}

// Connects to the holder of a name and asks it to come to the front; false when none listens.
bool askHolder(std::string_view name) {
  sockaddr_un address;
  const socklen_t length = addressOf(name, address);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
  if (connected) {
    const char request = kRaise;
    [[maybe_unused]] ssize_t sent = ::send(fd, &request, 1, MSG_NOSIGNAL);
  }
  ::close(fd);
  return connected;
}

}  // namespace

InstanceLock::Result InstanceLock::acquire(std::string_view name, std::string& error) {
  release();
  sockaddr_un address;
  const socklen_t length = addressOf(name, address);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return Result::Failed;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    const int bindError = errno;
    ::close(fd);
    if (bindError == EADDRINUSE) {
      askHolder(name);
      return Result::HeldElsewhere;
    }
    error = std::string("bind: ") + std::strerror(bindError);
    return Result::Failed;
  }
  if (::listen(fd, 4) != 0) {
    error = std::string("listen: ") + std::strerror(errno);
    ::close(fd);
    return Result::Failed;
  }
  fd_ = fd;
  return Result::Acquired;
}

bool InstanceLock::raiseRequested() {
  if (fd_ < 0) return false;
  bool requested = false;
  for (;;) {
    const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) break;  // EAGAIN: nobody else is waiting
    // A copy that connected asks to be raised; whatever it sent, coming to the front is all
    // another copy may ask for.
    requested = true;
    ::close(client);
  }
  return requested;
}

void InstanceLock::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool InstanceLock::heldElsewhere(std::string_view name) {
  return askHolder(name);
}

}  // namespace tsumugi
