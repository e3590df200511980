// SPDX-License-Identifier: GPL-3.0-or-later
// One blocking HTTP request over libcurl, under the process's network switch and address rule.
//
// Every request of the program goes through perform(), which keeps no state between calls:
// - The switch: PM_NETWORK_OFF, read at every request, stops the whole program's network when it
//   holds 1 to 7 bytes and the first is not "0" ("1", "yes", "false"); an empty value, one that
//   starts with "0" and one of 8 bytes or more ("disabled") leave it on. Nothing connects then.
// - The address rule: "https" anywhere, plain "http" only to this computer (127.0.0.0/8, ::1,
//   "localhost"), for the first address and for every redirect. A user name or password in the
//   URL is not used; a query is carried. TLS certificates are always verified.
// - Redirects (301, 302, 303, 307, 308) are followed here, at most 10 hops, each under the rule;
//   a hop the rule refuses (https to http too) is not followed and its answer is the final one.
//   A 303, and a 301 or 302 of a POST, continue as a GET without the body. The caller's headers
//   go along only while scheme, host and port stay the same.
// - Time limits: connectTimeoutMs covers name resolution, connection and the TLS handshake; the
//   send and receive limits end a transfer on which no byte moved for that long (libcurl's code
//   28). There is no limit on a whole transfer.
// - Proxies: libcurl's https_proxy, all_proxy and no_proxy; addresses of this computer never go
//   through a proxy.
// Safe to call from any thread; the calls share nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pm::net {

// The error text of a request refused by the switch.
inline constexpr const char* kSwitchedOffText =
    "the network is switched off for this process (PM_NETWORK_OFF)";
// The error text of an address the rule refuses or that is not a URL.
inline constexpr const char* kAddressText = "the address is not valid";
// Redirects followed at most in one request.
inline constexpr int kMaxRedirects = 10;

// Whether PM_NETWORK_OFF switches the network off now.
bool switchedOff();

// An absolute URL taken apart by libcurl's parser.
struct UrlParts {
  std::string scheme; // lower case
  std::string host;   // an IPv6 address in brackets
  int port = 0;       // the URL's, else the scheme's default
  std::string path;   // "/" when the URL has none
  std::string query;  // without "?"; empty when none
};

// The parts of url; nothing when it is not an absolute URL of a scheme libcurl knows.
std::optional<UrlParts> parseUrl(std::string_view url);

// Whether host (as UrlParts gives it) names this computer: "localhost", 127.0.0.0/8 or [::1].
bool isLoopbackHost(std::string_view host);

// The address rule: an https URL, or an http URL whose host is this computer.
bool addressAllowed(std::string_view url);

// Whether a redirect from one address to another may be followed: the rule holds for the target,
// and an https address never leads to a plain http one.
bool hopAllowed(std::string_view from, std::string_view to);

enum class Method { get, post };

// The final answer's status line and headers, as the request's handlers see them.
struct Head {
  long status = 0;
  uint64_t contentLength = 0; // 0 when the answer has no Content-Length
  std::string url;            // the address that gave the answer, after the redirects followed
};

struct Request {
  std::string url;
  Method method = Method::get;
  // The body of a POST; it must stay alive until perform returns. No Content-Type is sent unless
  // headers name one.
  std::string_view body;
  // Sent in order as "name: value"; a pair with an empty name is skipped.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string userAgent; // none when empty
  long connectTimeoutMs = 30000;
  long sendIdleMs = 30000;
  long receiveIdleMs = 30000;
  // Called once when the final answer's headers are in; false stops the transfer (Response::stopped).
  std::function<bool(const Head&)> onHead;
  // Called with each piece of the final answer's body; false stops the transfer. Without a sink the
  // body is kept in Response::body, at most bodyLimit bytes: a longer one stops there.
  std::function<bool(const char* data, size_t size)> sink;
  size_t bodyLimit = 16u << 20;
  // Set from any thread to end the transfer (noticed within about a second); may be null.
  const std::atomic<bool>* cancel = nullptr;
};

// Why a request has no complete answer.
enum class Failure {
  none,
  switchedOff, // PM_NETWORK_OFF; nothing was sent
  address,     // not a URL, or refused by the address rule; nothing was sent
  setup,       // libcurl could not set the request up
  connect,     // resolve, connect, proxy or TLS failed (time-outs of that phase included)
  noAnswer,    // connected, but no complete status line and headers arrived
  interrupted, // the final answer's body ended early or stalled (its head had arrived)
  cancelled,   // the cancel flag was set
};

struct Response {
  bool failed = false; // no complete answer (see failure); false for stopped
  Failure failure = Failure::none;
  std::string error; // what failed, in English, when failed
  int curlCode = 0;  // libcurl's result of the last hop (0 when libcurl was not called)
  long status = 0;   // the final answer's status; 0 when none arrived
  uint64_t contentLength = 0;
  std::string finalUrl; // the address of the last hop asked
  std::string body;     // the body, when the request had no sink
  bool stopped = false; // onHead, the sink or the body limit stopped the transfer
};

// Runs the request to its end and returns its outcome. Never throws on its own; an exception of
// onHead or the sink ends the transfer and is rethrown here.
Response perform(const Request& request);

// Tests: trust only the certificates in this PEM file instead of the system's (verification stays
// on). Empty returns to the system's. Process-wide.
void setTestCertificateAuthority(const std::string& pemPath);

} // namespace pm::net
