// The download layer against a tiny HTTP server on 127.0.0.1 run by the test itself.
#include "platform/net.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/local_http_server.h"

namespace tsumugi::net {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using TestServer = test::LocalHttpServer;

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
            "not found", HttpFailure::None},
        ReplyCase{"ServerError",
                  "HTTP/1.1 500 Oops\r\nConnection: close\r\nContent-Length: 4\r\n\r\noops", "oops",
                  HttpFailure::None},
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
