// A tiny HTTP server on 127.0.0.1 for tests of downloads: one canned reply per connection.
// Header-only so that every test folder can use it (the platform tests link only the platform
// library).
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tsumugi::test {

// Serves one canned reply per connection, in order, on 127.0.0.1 at a free port. A reply of
// nullopt accepts the request and then stays silent until the client gives up. Every wait is
// bounded, so a broken client cannot hang the test; the destructor stops and joins the thread.
class LocalHttpServer {
 public:
  explicit LocalHttpServer(std::vector<std::optional<std::string>> replies)
      : replies_(std::move(replies)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
      return;
    }
    port_ = ntohs(addr.sin_port);
    for (auto& reply : replies_) {
      if (!reply) continue;
      for (size_t at; (at = reply->find("%PORT%")) != std::string::npos;) {
        reply->replace(at, 6, std::to_string(port_));
      }
    }
    thread_ = std::thread([this] { serve(); });
  }

  ~LocalHttpServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kLimit{10};  // longest any single wait may take

  // Waits until `fd` is readable, the server is stopped, or the limit passes.
  bool waitReadable(int fd, Clock::time_point deadline) {
    while (!stop_ && Clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) return true;
    }
    return false;
  }

  void serve() {
    for (const auto& reply : replies_) {
      if (!waitReadable(listener_, Clock::now() + kLimit)) return;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      const auto deadline = Clock::now() + kLimit;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos && waitReadable(client, deadline)) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      if (reply) {
        // MSG_NOSIGNAL: a client that stops reading early must not kill the test with SIGPIPE.
        for (size_t sent = 0; sent < reply->size();) {
          const ssize_t n =
              ::send(client, reply->data() + sent, reply->size() - sent, MSG_NOSIGNAL);
          if (n <= 0) break;
          sent += static_cast<size_t>(n);
        }
        ::shutdown(client, SHUT_WR);
      }
      // Linger until the client closes, so it never sees a reset instead of the reply.
      while (waitReadable(client, deadline) && ::recv(client, buffer, sizeof buffer, 0) > 0) {
      }
      ::close(client);
    }
  }

  std::vector<std::optional<std::string>> replies_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

}  // namespace tsumugi::test
