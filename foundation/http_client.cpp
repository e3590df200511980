// SPDX-License-Identifier: GPL-3.0-or-later
// One blocking HTTP request over libcurl, under the process's network switch and address rule.
#include "foundation/http_client.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <exception>
#include <mutex>
#include <netinet/in.h>
#include <strings.h>

namespace pm::net {

namespace {

using Clock = std::chrono::steady_clock;

// PM_NETWORK_OFF counts only as a short word: a value of 8 bytes or more ("disabled") is taken
// for something else and leaves the network on.
constexpr size_t kSwitchMaxBytes = 7;

void ensureCurl() {
  // curl_global_init once per process, before the first handle.
  static const CURLcode ready = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)ready;
}

std::mutex& testAuthorityMutex() {
  static std::mutex m;
  return m;
}

std::string& testAuthorityPath() {
  static std::string path;
  return path;
}

std::string testAuthority() {
  std::lock_guard<std::mutex> lock(testAuthorityMutex());
  return testAuthorityPath();
}

class UrlHandle {
public:
  UrlHandle() : url_(curl_url()) {}
  ~UrlHandle() {
    if (url_) curl_url_cleanup(url_);
  }
  UrlHandle(const UrlHandle&) = delete;
  UrlHandle& operator=(const UrlHandle&) = delete;

  // Parses url; false when it is not an absolute URL of a scheme libcurl knows.
  bool set(std::string_view url) {
    if (!url_ || url.find('\0') != std::string_view::npos) return false;
    return curl_url_set(url_, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK;
  }

  // Moves to url, which may be relative to the address held (as a redirect's Location is).
  bool setRelative(const std::string& url) {
    if (!url_ || url.find('\0') != std::string::npos) return false;
    return curl_url_set(url_, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  }

  std::string get(CURLUPart which, unsigned flags = 0) const {
    char* out = nullptr;
    if (curl_url_get(url_, which, &out, flags) != CURLUE_OK || !out) return {};
    std::string text(out);
    curl_free(out);
    return text;
  }

  void clear(CURLUPart which) { curl_url_set(url_, which, nullptr, 0); }

private:
  CURLU* url_;
};

std::optional<UrlParts> partsOf(const UrlHandle& handle) {
  UrlParts parts;
  parts.scheme = handle.get(CURLUPART_SCHEME);
  parts.host = handle.get(CURLUPART_HOST);
  if (parts.scheme.empty() || parts.host.empty()) return std::nullopt;
  const std::string port = handle.get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  parts.port = port.empty() ? 0 : std::atoi(port.c_str());
  parts.path = handle.get(CURLUPART_PATH);
  if (parts.path.empty()) parts.path = "/";
  parts.query = handle.get(CURLUPART_QUERY);
  return parts;
}

bool ruleAllows(const UrlParts& parts) {
  if (parts.scheme == "https") return true;
  return parts.scheme == "http" && isLoopbackHost(parts.host);
}

// The address a request asks for: url under the rule, without user name, password and fragment.
std::optional<std::string> requestAddress(std::string_view url, UrlParts* parts) {
  UrlHandle handle;
  if (!handle.set(url)) return std::nullopt;
  std::optional<UrlParts> p = partsOf(handle);
  if (!p || !ruleAllows(*p)) return std::nullopt;
  handle.clear(CURLUPART_USER);
  handle.clear(CURLUPART_PASSWORD);
  handle.clear(CURLUPART_OPTIONS);
  handle.clear(CURLUPART_FRAGMENT);
  std::string address = handle.get(CURLUPART_URL);
  if (address.empty()) return std::nullopt;
  if (parts) *parts = std::move(*p);
  return address;
}

// A Location value (absolute, or relative to base) as an absolute URL; empty when it is neither.
std::string resolveAgainst(const std::string& base, const std::string& location) {
  UrlHandle handle;
  if (!handle.set(base) || !handle.setRelative(location)) return {};
  return handle.get(CURLUPART_URL);
}

bool sameOrigin(const UrlParts& a, const UrlParts& b) {
  return a.scheme == b.scheme && a.port == b.port && strcasecmp(a.host.c_str(), b.host.c_str()) == 0;
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool holdsLineBreak(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

// One request to one address: the state libcurl's callbacks share.
struct Hop {
  Hop(const Request& r, Response& out) : request(r), response(out) {}

  const Request& request;
  Response& response;
  CURL* curl = nullptr;
  std::string address;
  bool plainHttp = false;
  bool loopback = false;
  bool mayFollow = false;
  bool sendsBody = false;

  bool connected = false;
  bool headDone = false;
  bool follow = false;
  std::string location; // the Location header of the answer being read
  std::string followAddress;
  long headStatus = 0;
  bool stopped = false;
  bool cancelled = false;
  bool idle = false;
  long idleLimitMs = 0; // the limit that ended the transfer
  bool peerRefused = false;
  std::exception_ptr exception;
  Clock::time_point lastMove = Clock::now();
  curl_off_t lastDown = 0;
  curl_off_t lastUp = 0;
  char errors[CURL_ERROR_SIZE] = {};

  bool cancelRequested() const { return request.cancel && request.cancel->load(std::memory_order_relaxed); }

  // Bytes of the answer arrived; false when the transfer is to end because it was cancelled.
  bool arrived() {
    lastMove = Clock::now();
    if (!cancelRequested()) return true;
    cancelled = true;
    return false;
  }

  // The end of a header block: a redirect to follow, or the final answer.
  bool headComplete() {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return true; // an interim answer (100 Continue); its headers only
    headDone = true;
    headStatus = status;
    if (isRedirect(status) && mayFollow && !location.empty()) {
      std::string target = resolveAgainst(address, location);
      if (!target.empty() && hopAllowed(address, target)) {
        follow = true;
        followAddress = std::move(target);
        return true;
      }
    }
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    response.status = status;
    response.contentLength = length > 0 ? uint64_t(length) : 0;
    if (!request.onHead) return true;
    Head head;
    head.status = status;
    head.contentLength = response.contentLength;
    head.url = address;
    try {
      if (!request.onHead(head)) stopped = true;
    } catch (...) {
      exception = std::current_exception();
    }
    return !stopped && !exception;
  }

  bool deliver(const char* data, size_t size) {
    if (follow) return true; // the body of a redirect that is followed
    if (request.sink) {
      try {
        if (!request.sink(data, size)) stopped = true;
      } catch (...) {
        exception = std::current_exception();
      }
      return !stopped && !exception;
    }
    const size_t room = request.bodyLimit - std::min(request.bodyLimit, response.body.size());
    response.body.append(data, std::min(room, size));
    if (size > room) stopped = true;
    return !stopped;
  }
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  Hop& hop = *static_cast<Hop*>(user);
  const size_t bytes = size * count;
  if (!hop.arrived()) return 0;
  if (hop.headDone) return bytes; // trailers of a chunked body
  const std::string_view line(data, bytes);
  if (line.rfind("HTTP/", 0) == 0) hop.location.clear(); // a new answer's status line
  if (bytes > 9 && strncasecmp(data, "Location:", 9) == 0) {
    std::string_view value = line.substr(9);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
      value.remove_suffix(1);
    hop.location = value;
  }
  // The blank line that ends a head: libcurl also takes a lone CR for it (and then reads on as
  // the body), so every line made of line ends alone counts, or the head would never end here.
  const bool blankLine = bytes > 0 && bytes <= 2 && line.find_first_not_of("\r\n") == std::string_view::npos;
  if (blankLine && !hop.headComplete()) return 0;
  return bytes;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  Hop& hop = *static_cast<Hop*>(user);
  const size_t bytes = size * count;
  if (!hop.arrived()) return 0;
  if (bytes == 0) return 0;
  return hop.deliver(data, bytes) ? bytes : 0;
}

int onProgress(void* user, curl_off_t, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow) {
  Hop& hop = *static_cast<Hop*>(user);
  if (hop.cancelRequested()) {
    hop.cancelled = true;
    return 1;
  }
  if (!hop.connected) return 0; // the connect limit rules until then
  const Clock::time_point now = Clock::now();
  if (downNow != hop.lastDown || upNow != hop.lastUp) {
    hop.lastDown = downNow;
    hop.lastUp = upNow;
    hop.lastMove = now;
    return 0;
  }
  const bool sending = hop.sendsBody && upNow < upTotal;
  const long limitMs = sending ? hop.request.sendIdleMs : hop.request.receiveIdleMs;
  if (limitMs > 0 && now - hop.lastMove >= std::chrono::milliseconds(limitMs)) {
    hop.idle = true;
    hop.idleLimitMs = limitMs;
    return 1;
  }
  return 0;
}

// Called once connected (TLS and proxy tunnel included), before the request is sent.
int onConnected(void* user, char* peerAddress, char*, int, int) {
  Hop& hop = *static_cast<Hop*>(user);
  hop.connected = true;
  hop.lastMove = Clock::now();
  // Plain http is for this computer only: checked again on the address actually reached.
  if (hop.plainHttp && !(peerAddress && isLoopbackHost(peerAddress))) {
    hop.peerRefused = true;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

class HeaderList {
public:
  ~HeaderList() { curl_slist_free_all(list_); }
  bool add(const std::string& line) {
    curl_slist* next = curl_slist_append(list_, line.c_str());
    if (!next) return false;
    list_ = next;
    return true;
  }
  curl_slist* get() const { return list_; }

private:
  curl_slist* list_ = nullptr;
};

// Runs one hop; false when the request could not be set up (response says why).
bool runHop(Hop& hop, Method method, std::string_view body, bool sendHeaders) {
  const Request& request = hop.request;
  Response& response = hop.response;
  hop.curl = curl_easy_init();
  if (!hop.curl) {
    response.curlCode = CURLE_FAILED_INIT;
    return false;
  }
  CURL* curl = hop.curl;
  HeaderList headers;
  bool namesContentType = false;
  bool listed = true;
  if (sendHeaders) {
    for (const auto& [name, value] : request.headers) {
      if (name.empty()) continue;
      if (holdsLineBreak(name) || holdsLineBreak(value)) {
        response.error = "a request header holds a line break";
        response.curlCode = CURLE_BAD_FUNCTION_ARGUMENT;
        curl_easy_cleanup(curl);
        hop.curl = nullptr;
        return false;
      }
      if (strcasecmp(name.c_str(), "Content-Type") == 0) namesContentType = true;
      // libcurl sends "name;" as a header with an empty value.
      listed = listed && headers.add(value.empty() ? name + ";" : name + ": " + value);
    }
  }
  // No "Expect: 100-continue" round trip before a body, and none of libcurl's form Content-Type.
  listed = listed && headers.add("Expect:");
  if (method == Method::post && !namesContentType) listed = listed && headers.add("Content-Type:");

  CURLcode rc = listed ? CURLE_OK : CURLE_OUT_OF_MEMORY;
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(curl, option, value);
  };
  set(CURLOPT_URL, hop.address.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs > 0 ? request.connectTimeoutMs : 0L);
  set(CURLOPT_ERRORBUFFER, hop.errors);
  set(CURLOPT_HTTPHEADER, headers.get());
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (!request.userAgent.empty()) set(CURLOPT_USERAGENT, request.userAgent.c_str());
  if (method == Method::post) {
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    set(CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
  } else {
    set(CURLOPT_HTTPGET, 1L);
  }
  set(CURLOPT_HEADERFUNCTION, onHeader);
  set(CURLOPT_HEADERDATA, &hop);
  // Bodies reach the sink in blocks of up to 256 KB (libcurl's default is 16 KB): a large
  // download makes a sixteenth of the calls and writes.
  set(CURLOPT_BUFFERSIZE, 256L * 1024);
  set(CURLOPT_WRITEFUNCTION, onBody);
  set(CURLOPT_WRITEDATA, &hop);
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, onProgress);
  set(CURLOPT_XFERINFODATA, &hop);
  set(CURLOPT_PREREQFUNCTION, onConnected);
  set(CURLOPT_PREREQDATA, &hop);
  // This computer is reached directly, never through a proxy.
  if (hop.loopback) set(CURLOPT_PROXY, "");
  const std::string authority = testAuthority();
  if (!authority.empty()) {
    set(CURLOPT_CAINFO, authority.c_str());
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  if (rc != CURLE_OK) {
    response.curlCode = rc;
    response.error = curl_easy_strerror(rc);
    curl_easy_cleanup(curl);
    hop.curl = nullptr;
    return false;
  }
  hop.sendsBody = method == Method::post && !body.empty();
  response.curlCode = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  hop.curl = nullptr;
  return true;
}

} // namespace

bool switchedOff() {
  const char* value = std::getenv("PM_NETWORK_OFF");
  if (!value) return false;
  const size_t length = std::strlen(value);
  return length >= 1 && length <= kSwitchMaxBytes && value[0] != '0';
}

std::optional<UrlParts> parseUrl(std::string_view url) {
  UrlHandle handle;
  if (!handle.set(url)) return std::nullopt;
  return partsOf(handle);
}

bool isLoopbackHost(std::string_view host) {
  if (host.size() == 9 && strncasecmp(host.data(), "localhost", 9) == 0) return true;
  std::string bare(host);
  if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  in_addr v4{};
  if (inet_pton(AF_INET, bare.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, bare.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    // An IPv4 loopback address written as IPv6 (::ffff:127.0.0.1).
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

bool addressAllowed(std::string_view url) {
  return requestAddress(url, nullptr).has_value();
}

bool hopAllowed(std::string_view from, std::string_view to) {
  UrlParts target;
  if (!requestAddress(to, &target)) return false;
  const std::optional<UrlParts> origin = parseUrl(from);
  return !(origin && origin->scheme == "https" && target.scheme != "https");
}

Response perform(const Request& request) {
  Response response;
  if (switchedOff()) {
    response.failed = true;
    response.failure = Failure::switchedOff;
    response.error = kSwitchedOffText;
    return response;
  }
  UrlParts parts;
  std::optional<std::string> address = requestAddress(request.url, &parts);
  if (!address) {
    response.failed = true;
    response.failure = Failure::address;
    response.error = kAddressText;
    return response;
  }
  ensureCurl();
  const UrlParts first = parts;
  Method method = request.method;
  std::string_view body = request.body;
  bool sendHeaders = true;
  for (int hops = 0;; ++hops) {
    Hop hop(request, response);
    hop.address = *address;
    hop.plainHttp = parts.scheme == "http";
    hop.loopback = isLoopbackHost(parts.host);
    hop.mayFollow = hops < kMaxRedirects;
    response.finalUrl = *address;
    response.body.clear();
    if (!runHop(hop, method, body, sendHeaders)) {
      response.failed = true;
      response.failure = Failure::setup;
      if (response.error.empty()) response.error = curl_easy_strerror(CURLcode(response.curlCode));
      return response;
    }
    if (hop.exception) std::rethrow_exception(hop.exception);
    if (hop.cancelled) {
      response.failed = true;
      response.failure = Failure::cancelled;
      response.error = "the transfer was cancelled";
      return response;
    }
    if (hop.follow && !hop.peerRefused) {
      UrlParts next;
      std::optional<std::string> nextAddress = requestAddress(hop.followAddress, &next);
      if (nextAddress) {
        if (hop.headStatus == 303 ||
            ((hop.headStatus == 301 || hop.headStatus == 302) && method == Method::post)) {
          method = Method::get;
          body = {};
        }
        if (!sameOrigin(first, next)) sendHeaders = false;
        address = std::move(nextAddress);
        parts = std::move(next);
        continue;
      }
    }
    if (hop.stopped) {
      response.stopped = true;
      return response;
    }
    const auto phaseFailure = [&] {
      return hop.headDone ? Failure::interrupted : hop.connected ? Failure::noAnswer : Failure::connect;
    };
    if (hop.peerRefused) {
      response.failed = true;
      response.failure = Failure::address;
      response.error = kAddressText;
    } else if (hop.idle) {
      response.failed = true;
      response.failure = phaseFailure();
      response.curlCode = CURLE_OPERATION_TIMEDOUT;
      char text[160];
      std::snprintf(text, sizeof text, "%s (no data moved for %ld ms)",
                    curl_easy_strerror(CURLE_OPERATION_TIMEDOUT), hop.idleLimitMs);
      response.error = text;
    } else if (response.curlCode != CURLE_OK) {
      response.failed = true;
      response.failure = phaseFailure();
      response.error = hop.errors[0] ? hop.errors : curl_easy_strerror(CURLcode(response.curlCode));
    } else if (!hop.headDone) {
      // libcurl finished without a head this reader saw end: no answer to hand on.
      response.failed = true;
      response.failure = hop.connected ? Failure::noAnswer : Failure::connect;
      response.error = "the answer ended before its headers did";
    }
    return response;
  }
}

void setTestCertificateAuthority(const std::string& pemPath) {
  std::lock_guard<std::mutex> lock(testAuthorityMutex());
  testAuthorityPath() = pemPath;
}

} // namespace pm::net
