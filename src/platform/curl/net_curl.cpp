// HTTP(S) GET on libcurl (see net.h for the contract).
//
// libcurl is opened on the first transfer rather than linked: it brings some thirty libraries
// along (TLS, Kerberos, LDAP, HTTP/2, ...) that most stories never use, and loading them at every
// start was a visible share of the engine's start-up time.
#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <mutex>

#include "platform/net.h"

namespace tsumugi::net {

namespace {

// The libcurl entry points the transfer uses.
struct CurlApi {
  CURLcode (*globalInit)(long flags) = nullptr;
  CURL* (*easyInit)() = nullptr;
  void (*easyCleanup)(CURL* handle) = nullptr;
  CURLcode (*easySetopt)(CURL* handle, CURLoption option, ...) = nullptr;
  CURLcode (*easyPerform)(CURL* handle) = nullptr;
  const char* (*easyStrerror)(CURLcode code) = nullptr;
  curl_slist* (*slistAppend)(curl_slist* list, const char* text) = nullptr;
  void (*slistFreeAll)(curl_slist* list) = nullptr;
};

template <typename F>
bool bind(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(library, name));
  return function != nullptr;
}

// Opens libcurl and runs curl_global_init (not safe to race with other curl calls) once per
// process, never cleaning up: the process keeps curl until it exits. Null when the library or an
// entry point is missing; `failure` then says why.
const CurlApi* curlApi(std::string& failure) {
  static CurlApi api;
  static std::string loadFailure;
  static std::once_flag once;
  std::call_once(once, [] {
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      loadFailure = dlerror();
      return;
    }
    CurlApi loaded;
    if (!bind(library, "curl_global_init", loaded.globalInit) ||
        !bind(library, "curl_easy_init", loaded.easyInit) ||
        !bind(library, "curl_easy_cleanup", loaded.easyCleanup) ||
        !bind(library, "curl_easy_setopt", loaded.easySetopt) ||
        !bind(library, "curl_easy_perform", loaded.easyPerform) ||
        !bind(library, "curl_easy_strerror", loaded.easyStrerror) ||
        !bind(library, "curl_slist_append", loaded.slistAppend) ||
        !bind(library, "curl_slist_free_all", loaded.slistFreeAll)) {
      loadFailure = dlerror();
      return;
    }
    loaded.globalInit(CURL_GLOBAL_DEFAULT);
    api = loaded;
  });
  failure = loadFailure;
  return api.easyInit ? &api : nullptr;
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
  const CurlApi& curl;
  curl_slist* list = nullptr;
  ~CurlSlist() { curl.slistFreeAll(list); }
};

struct CurlHandle {
  const CurlApi& curl;
  CURL* handle = curl.easyInit();
  ~CurlHandle() {
    if (handle) curl.easyCleanup(handle);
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
  std::string loadFailure;
  const CurlApi* api = curlApi(loadFailure);
  if (!api) return fail(HttpFailure::Transport, 0, "libcurl could not be loaded: " + loadFailure);
  CurlHandle curl{*api};
  if (!curl.handle) return fail(HttpFailure::Transport, 0, "curl_easy_init failed");
  CURL* h = curl.handle;

  Transfer t;
  t.maxBody = options.maxBodyBytes;
  CurlSlist headers{*api};
  headers.list = api->slistAppend(headers.list, "Cache-Control: no-cache");
  headers.list = api->slistAppend(headers.list, "Pragma: no-cache");

  const std::string address(url);
  const long connectMs = static_cast<long>(std::max<int64_t>(1, options.connectTimeout.count()));
  const long idleSeconds =
      static_cast<long>(std::max<int64_t>(1, (options.receiveTimeout.count() + 999) / 1000));
  char errorText[CURL_ERROR_SIZE] = {};

  api->easySetopt(h, CURLOPT_URL, address.c_str());
  api->easySetopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  api->easySetopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  api->easySetopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  api->easySetopt(h, CURLOPT_MAXREDIRS, 10L);
  api->easySetopt(h, CURLOPT_HTTPGET, 1L);
  api->easySetopt(h, CURLOPT_HTTPHEADER, headers.list);
  api->easySetopt(h, CURLOPT_USERAGENT, "Tsumugi");
  api->easySetopt(h, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
  api->easySetopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  api->easySetopt(h, CURLOPT_LOW_SPEED_TIME, idleSeconds);
  api->easySetopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  api->easySetopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // No signals: calls may run on any thread (the threaded resolver keeps the time-outs).
  api->easySetopt(h, CURLOPT_NOSIGNAL, 1L);
  api->easySetopt(h, CURLOPT_ERRORBUFFER, errorText);
  api->easySetopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  api->easySetopt(h, CURLOPT_HEADERDATA, &t);
  api->easySetopt(h, CURLOPT_WRITEFUNCTION, onBody);
  api->easySetopt(h, CURLOPT_WRITEDATA, &t);

  const CURLcode code = api->easyPerform(h);

  if (t.refused != HttpFailure::None) return fail(t.refused, t.status);
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && t.overflowed)) {
    if (code == CURLE_UNSUPPORTED_PROTOCOL) return fail(HttpFailure::UnsupportedScheme, t.status);
    return fail(HttpFailure::Transport, t.status,
                errorText[0] ? std::string(errorText) : std::string(api->easyStrerror(code)));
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
