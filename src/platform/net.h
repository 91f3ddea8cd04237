// The network: the layer that stands where WinINet (downloads) and SensApi (link state) stood.
// Owns: one-shot HTTP(S) GET requests on libcurl and the "is there a network" question on
// getifaddrs. Includes nothing of the engine. Texts are bytes: addresses are ASCII URLs, bodies are
// returned exactly as received (the caller decides what a body means as text).
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tsumugi::net {

// The settings of one GET. The defaults are the download the engine's `fileDownload` makes.
struct HttpOptions {
  // Time allowed to resolve the host, connect and finish the TLS handshake.
  std::chrono::milliseconds connectTimeout{2000};
  // Longest silence allowed while waiting for the response or any later block of it. This is a
  // per-read idle limit, as WinINet's receive time-out was: a long transfer that keeps delivering
  // data is never cut. curl measures it in whole seconds, so it is rounded up to the next second
  // (at least one).
  std::chrono::milliseconds receiveTimeout{2000};
  // Largest announced body accepted. The body buffer is sized from the server's Content-Length,
  // so a hostile length must not be able to exhaust memory.
  size_t maxBodyBytes = size_t{64} << 20;
};

// Why a GET gave no body. Only tests and logs look at it: the engine turns every failure into the
// empty text.
enum class HttpFailure {
  None,
  UnsupportedScheme,  // not an http:// or https:// address (ftp://, file://, no scheme, ...)
  Transport,          // name lookup, connect, TLS, time-out, connection cut before the body ended
  NoContentLength,    // the response announced no Content-Length, or announced 0
  TooLarge,           // the announced Content-Length is above HttpOptions::maxBodyBytes
};

struct HttpResult {
  // The body on success: exactly the announced Content-Length bytes (zero bytes included).
  std::optional<std::string> body;
  HttpFailure failure = HttpFailure::None;
  long status = 0;     // the final HTTP status, 0 when no response arrived
  std::string detail;  // curl's error text for Transport failures, for logs; else empty
};

// One blocking GET of `url`, the download behind `fileDownload`.
//
// Caller: any thread (the engine calls it on the main thread and is blocked for up to the two
// time-outs). Each call owns its own curl handle; calls may run concurrently.
//
// What the request is: only the http and https schemes, also on redirects (which are followed,
// as WinINet followed them for fileDownload); the proxy comes from the environment (http_proxy,
// https_proxy, no_proxy: curl's default); TLS peers and host names are verified; the request
// carries "Cache-Control: no-cache" and "Pragma: no-cache" so no cache answers for the server;
// nothing is retried.
//
// What counts as success: a non-zero Content-Length not above maxBodyBytes, followed by that
// many body bytes, whatever the final status (the engine always judged by the Content-Length
// alone, so an error page that carries one is its body).
// A body longer than announced (a server that ignores its own header) keeps only the announced
// bytes: the transfer is stopped once they have arrived and the call succeeds with them. A body
// shorter than announced (the connection closed early) is a Transport failure.
HttpResult httpGet(std::string_view url, const HttpOptions& options = {});

// True when some network interface is up and running, is not a loopback interface, and has an
// IPv4 or IPv6 address: the "is there a network connection" answer behind `isNetworkAlive`. It says
// nothing about whether any host can be reached. Any thread; false when the interfaces cannot be
// listed.
bool isNetworkAlive();

}  // namespace tsumugi::net
