// The download layer against a tiny HTTP server on 127.0.0.1 run by the test itself.
#include "platform/net.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tsumugi::net {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Serves one canned reply per connection, in order, on 127.0.0.1 at a free port. A reply of
// nullopt accepts the request and then stays silent until the client gives up. Every wait is
// bounded, so a broken client cannot hang the test; the destructor stops and joins the thread.
class TestServer {
 public:
  explicit TestServer(std::vector<std::optional<std::string>> replies)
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

  ~TestServer() {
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
  static constexpr auto kLimit = 10s;  // longest any single wait may take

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

class NetTest : public ::testing::Test {
 protected:
  // The layer takes its proxy from the environment; the test server must be reached directly.
  static void SetUpTestSuite() {
    ::setenv("no_proxy", "127.0.0.1", 1);
    ::setenv("NO_PROXY", "127.0.0.1", 1);
  }
};

struct ReplyCase {
  const char* name;
  std::string reply;
  std::optional<std::string> body;  // expected body; nullopt when the GET must fail
  HttpFailure failure;
  size_t maxBody = HttpOptions{}.maxBodyBytes;
};
void PrintTo(const ReplyCase& c, std::ostream* out) {
  *out << c.name;
}

const std::string kOk = "HTTP/1.1 200 OK\r\nConnection: close\r\n";

class NetReplyTest : public NetTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(NetReplyTest, BodyOrFailure) {
  const ReplyCase& c = GetParam();
  TestServer server({c.reply});
  HttpOptions options;
  options.maxBodyBytes = c.maxBody;
  const HttpResult result = httpGet(server.url("/file.txt"), options);
  EXPECT_EQ(result.failure, c.failure) << result.detail;
  EXPECT_EQ(result.body, c.body);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, NetReplyTest,
    ::testing::Values(
        ReplyCase{"WithLength", kOk + "Content-Length: 5\r\n\r\nhello", "hello", HttpFailure::None},
        // The layer returns bytes; where the text ends is the caller's business.
        ReplyCase{"ZeroBytesKept", kOk + "Content-Length: 3\r\n\r\na" + std::string(1, '\0') + "b",
                  "a" + std::string(1, '\0') + "b", HttpFailure::None},
        ReplyCase{"WithoutLength", kOk + "\r\nhello", std::nullopt, HttpFailure::NoContentLength},
        ReplyCase{"ZeroLength", kOk + "Content-Length: 0\r\n\r\n", std::nullopt,
                  HttpFailure::NoContentLength},
        ReplyCase{"MalformedLength", kOk + "Content-Length: 5x\r\n\r\nhello", std::nullopt,
                  HttpFailure::NoContentLength},
        ReplyCase{"ChunkedWithoutLength",
                  kOk + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", std::nullopt,
                  HttpFailure::NoContentLength},
        ReplyCase{"LongerThanAnnounced", kOk + "Content-Length: 5\r\n\r\nhello world", "hello",
                  HttpFailure::None},
        // Chunked framing delivers every byte sent, so here the layer itself must stop at the
        // announced length.
        ReplyCase{"ChunkedLongerThanAnnounced",
                  kOk + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n"
                        "b\r\nhello world\r\n0\r\n\r\n",
                  "hello", HttpFailure::None},
        ReplyCase{"ShorterThanAnnounced", kOk + "Content-Length: 10\r\n\r\nhello", std::nullopt,
                  HttpFailure::Transport},
        ReplyCase{"ChunkedShorterThanAnnounced",
                  kOk + "Content-Length: 10\r\nTransfer-Encoding: chunked\r\n\r\n"
                        "5\r\nhello\r\n0\r\n\r\n",
                  std::nullopt, HttpFailure::Transport},
        ReplyCase{
            "NotFound",
            "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 9\r\n\r\nnot found",
            std::nullopt, HttpFailure::Status},
        ReplyCase{"ServerError",
                  "HTTP/1.1 500 Oops\r\nConnection: close\r\nContent-Length: 4\r\n\r\noops",
                  std::nullopt, HttpFailure::Status},
        ReplyCase{"LengthAboveCap", kOk + "Content-Length: 1000\r\n\r\n" + std::string(1000, 'x'),
                  std::nullopt, HttpFailure::TooLarge, 999},
        ReplyCase{"LengthAtCap", kOk + "Content-Length: 4\r\n\r\nabcd", "abcd", HttpFailure::None,
                  4},
        // A length no buffer could hold must be refused before anything is allocated.
        ReplyCase{"HostileLength", kOk + "Content-Length: 18446744073709551615\r\n\r\nabc",
                  std::nullopt, HttpFailure::TooLarge}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetTest, RequestIsAnUncachedGetOfPathAndQuery) {
  TestServer server({kOk + "Content-Length: 2\r\n\r\nok"});
  ASSERT_EQ(httpGet(server.url("/dir/news.txt?id=7&x=%41")).body, "ok");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& r = requests[0];
  EXPECT_EQ(r.rfind("GET /dir/news.txt?id=7&x=%41 HTTP/1.1\r\n", 0), 0u) << r;
  EXPECT_NE(r.find("\r\nCache-Control: no-cache\r\n"), std::string::npos) << r;
  EXPECT_NE(r.find("\r\nPragma: no-cache\r\n"), std::string::npos) << r;
}

TEST_F(NetTest, FollowsRedirectsWithinHttp) {
  TestServer server(
      {"HTTP/1.1 302 Found\r\nConnection: close\r\nLocation: "
       "http://127.0.0.1:%PORT%/moved.txt\r\nContent-Length: 0\r\n\r\n",
       kOk + "Content-Length: 5\r\n\r\nmoved"});
  const HttpResult result = httpGet(server.url("/old.txt"));
  EXPECT_EQ(result.body, "moved") << result.detail;
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].rfind("GET /moved.txt ", 0), 0u);
}

// A server must not be able to send the client to a local file or another protocol.
TEST_F(NetTest, RedirectToOtherSchemeFails) {
  for (const char* target : {"file:///etc/passwd", "ftp://127.0.0.1/x"}) {
    TestServer server({"HTTP/1.1 302 Found\r\nConnection: close\r\nLocation: " +
                       std::string(target) + "\r\nContent-Length: 0\r\n\r\n"});
    const HttpResult result = httpGet(server.url("/"));
    EXPECT_FALSE(result.body) << target;
    EXPECT_EQ(result.failure, HttpFailure::UnsupportedScheme) << target << ": " << result.detail;
  }
}

TEST_F(NetTest, OnlyHttpAndHttpsSchemes) {
  for (const char* url : {"ftp://127.0.0.1/file.txt", "file:///etc/hostname", "127.0.0.1/file.txt",
                          "gopher://127.0.0.1/", "", "http:/127.0.0.1/"}) {
    const HttpResult result = httpGet(url);
    EXPECT_FALSE(result.body) << url;
    EXPECT_EQ(result.failure, HttpFailure::UnsupportedScheme) << url;
  }
}

TEST_F(NetTest, SchemeIsCaseInsensitive) {
  TestServer server({kOk + "Content-Length: 2\r\n\r\nok"});
  std::string url = server.url("/");
  url.replace(0, 4, "HTTP");
  EXPECT_EQ(httpGet(url).body, "ok");
}

// Returns a loopback port on which nothing listens (bound, read, released).
uint16_t closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  ::close(fd);
  return ntohs(addr.sin_port);
}

TEST_F(NetTest, RefusedConnectionFailsFast) {
  const auto start = Clock::now();
  const HttpResult result = httpGet("http://127.0.0.1:" + std::to_string(closedPort()) + "/x");
  EXPECT_FALSE(result.body);
  EXPECT_EQ(result.failure, HttpFailure::Transport);
  EXPECT_FALSE(result.detail.empty());
  // Well inside the connect time-out: a refusal must not wait for it.
  EXPECT_LT(Clock::now() - start, 2s);
}

// A listener whose accept queue is full drops new connection attempts, as an unreachable host
// would: the connect time-out must end the wait.
TEST_F(NetTest, UnansweredConnectTimesOut) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 2; ++i) {
    fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    ::connect(fillers.back(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  std::this_thread::sleep_for(50ms);

  HttpOptions options;
  options.connectTimeout = 500ms;
  const auto start = Clock::now();
  const HttpResult result =
      httpGet("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/", options);
  const auto elapsed = Clock::now() - start;
  for (int fd : fillers) ::close(fd);
  ::close(listener);
  EXPECT_FALSE(result.body);
  EXPECT_EQ(result.failure, HttpFailure::Transport) << result.detail;
  EXPECT_GE(elapsed, 400ms);
  EXPECT_LT(elapsed, 3s) << result.detail;
}

// A server that accepts the request and never answers: the idle limit ends the wait, where no
// limit would leave the engine blocked until the server's own 10 s cap.
TEST_F(NetTest, SilentServerTimesOut) {
  TestServer server({std::nullopt});
  HttpOptions options;
  options.receiveTimeout = 1000ms;
  const auto start = Clock::now();
  const HttpResult result = httpGet(server.url("/"), options);
  const auto elapsed = Clock::now() - start;
  EXPECT_FALSE(result.body);
  EXPECT_EQ(result.failure, HttpFailure::Transport);
  EXPECT_GE(elapsed, 900ms);
  EXPECT_LT(elapsed, 6s);
}

TEST_F(NetTest, IsNetworkAliveAnswers) {
  // The answer depends on the machine; it must come, and come the same twice.
  const bool first = isNetworkAlive();
  EXPECT_EQ(isNetworkAlive(), first);
}

}  // namespace
}  // namespace tsumugi::net
