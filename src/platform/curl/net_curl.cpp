// HTTP(S) GET on libcurl (see net.h for the contract).
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <mutex>

#include "platform/net.h"

namespace tsumugi::net {

namespace {

// curl_global_init is not safe to race with other curl calls; run it once, never clean up (the
// process keeps curl until it exits).
void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// State of one transfer, shared with the callbacks. Redirect and interim (1xx) responses pass
// through the header callback too, so each status line starts the response's state afresh; only
// the final response reaches the write callback.
struct Transfer {
  size_t maxBody = 0;
  long status = 0;
  std::optional<uint64_t> announced;  // Content-Length of the current response
  std::string body;
  bool overflowed = false;  // more than the announced bytes arrived; the transfer was stopped
  HttpFailure refused = HttpFailure::None;  // decided by the write callback before any byte
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  std::string_view line(data, length);
  if (startsWithIgnoringCase(line, "http/")) {
    t.status = 0;
    t.announced.reset();
    size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      std::string_view code = trim(line.substr(space + 1)).substr(0, 3);
      std::from_chars(code.data(), code.data() + code.size(), t.status);
    }
  } else if (startsWithIgnoringCase(line, "content-length:")) {
    std::string_view value = trim(line.substr(15));
    uint64_t n = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
    // A malformed or overflowing value announces nothing.
    if (error == std::errc() && end == value.data() + value.size() && !value.empty()) {
      t.announced = n;
    } else {
      t.announced.reset();
    }
  }
  return length;
}

// The checks that need only the final response's head. Also run after the transfer, for
// responses whose body never reached the write callback.
HttpFailure checkHead(const Transfer& t) {
  if (!t.announced || *t.announced == 0) return HttpFailure::NoContentLength;
  if (*t.announced > t.maxBody) return HttpFailure::TooLarge;
  return HttpFailure::None;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (t.body.empty()) {
    // First block: the head is complete. Refuse before reading a body of unknown or hostile size.
    t.refused = checkHead(t);
    if (t.refused != HttpFailure::None) return 0;
    t.body.reserve(static_cast<size_t>(*t.announced));
  }
  const size_t room = static_cast<size_t>(*t.announced) - t.body.size();
  if (length > room) {
    t.body.append(data, room);
    t.overflowed = true;
    return 0;  // stops the transfer: nothing past the announced length is read
  }
  t.body.append(data, length);
  return length;
}

struct CurlSlist {
  curl_slist* list = nullptr;
  ~CurlSlist() { curl_slist_free_all(list); }
};

struct CurlHandle {
  CURL* handle = curl_easy_init();
  ~CurlHandle() {
    if (handle) curl_easy_cleanup(handle);
  }
};

HttpResult fail(HttpFailure failure, long status, std::string detail = {}) {
  HttpResult r;
  r.failure = failure;
  r.status = status;
  r.detail = std::move(detail);
  return r;
}

}  // namespace

HttpResult httpGet(std::string_view url, const HttpOptions& options) {
  if (!startsWithIgnoringCase(url, "http://") && !startsWithIgnoringCase(url, "https://")) {
    return fail(HttpFailure::UnsupportedScheme, 0);
  }
  initCurlOnce();
  CurlHandle curl;
  if (!curl.handle) return fail(HttpFailure::Transport, 0, "curl_easy_init failed");
  CURL* h = curl.handle;

  Transfer t;
  t.maxBody = options.maxBodyBytes;
  CurlSlist headers;
  headers.list = curl_slist_append(headers.list, "Cache-Control: no-cache");
  headers.list = curl_slist_append(headers.list, "Pragma: no-cache");

  const std::string address(url);
  const long connectMs = static_cast<long>(std::max<int64_t>(1, options.connectTimeout.count()));
  const long idleSeconds =
      static_cast<long>(std::max<int64_t>(1, (options.receiveTimeout.count() + 999) / 1000));
  char errorText[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(h, CURLOPT_URL, address.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Tsumugi");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, idleSeconds);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // No signals: calls may run on any thread (the threaded resolver keeps the time-outs).
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);

  const CURLcode code = curl_easy_perform(h);

  if (t.refused != HttpFailure::None) return fail(t.refused, t.status);
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && t.overflowed)) {
    if (code == CURLE_UNSUPPORTED_PROTOCOL) return fail(HttpFailure::UnsupportedScheme, t.status);
    return fail(HttpFailure::Transport, t.status,
                errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(code)));
  }
  if (HttpFailure head = checkHead(t); head != HttpFailure::None) return fail(head, t.status);
  if (t.body.size() != *t.announced) {
    // Possible only when the framing is not the Content-Length (a chunked body that ended early).
    return fail(HttpFailure::Transport, t.status, "body shorter than its Content-Length");
  }
  HttpResult r;
  r.status = t.status;
  r.body = std::move(t.body);
  return r;
}

}  // namespace tsumugi::net
