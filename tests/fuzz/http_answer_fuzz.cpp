// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the answers of HTTP servers as the updater and the feedback sender read them:
// the bytes after the first are what a server on 127.0.0.1 sends back, whole, to every request
// (status line, headers, body; a redirect leads to the same answer again). The first byte picks
// the road: the feedback upload with the verdict on its answer and the server's JSON reply, the
// updater's feed fetch, or its package download with a size announced by the feed. Every road
// ends with a result that agrees with itself, and a download never keeps more than it may.
#include "foundation/http_client.h"
#include "foundation/text.h"
#include "tests/fuzz/fuzz_require.h"
#include "tests/fuzz/fuzz_scratch.h"
#include "win/feedback/transport.h"
#include "win/updater/update_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <strings.h>
#include <thread>

namespace {

// Far below the programs' own limits: the server never stalls, so a limit reached is a fault.
constexpr int32_t kTimeoutMs = 20000;
constexpr size_t kMaxInputBytes = 64u << 10;

using fuzz_support::require;

// The server: one thread that answers every connection with the current answer and closes it.
class AnswerServer {
public:
  AnswerServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      std::abort();
    port_ = ntohs(address.sin_port);
    std::thread([this] { serve(); }).detach(); // lives as long as the process
  }

  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

  void setAnswer(std::string_view answer) {
    std::lock_guard<std::mutex> guard(lock_);
    answer_.assign(answer);
  }

private:
  void serve() {
    for (;;) {
      const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) continue;
      readRequest(peer);
      std::string answer;
      {
        std::lock_guard<std::mutex> guard(lock_);
        answer = answer_;
      }
      for (size_t at = 0; at < answer.size();) {
        const ssize_t n = ::send(peer, answer.data() + at, answer.size() - at, MSG_NOSIGNAL);
        if (n <= 0) break;
        at += size_t(n);
      }
      ::shutdown(peer, SHUT_WR);
      char sink[4096];
      while (::recv(peer, sink, sizeof sink, 0) > 0) {
      } // until the client closes: its unread answer is never cut by a reset
      ::close(peer);
    }
  }

  // The request's head and, for a POST, its body (by its Content-Length).
  static void readRequest(int peer) {
    std::string request;
    char buffer[4096];
    size_t headEnd = std::string::npos;
    while (headEnd == std::string::npos) {
      const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, size_t(n));
      headEnd = request.find("\r\n\r\n");
    }
    size_t bodyLength = 0;
    for (const char* name : {"\r\nContent-Length:", "\r\ncontent-length:"}) {
      const size_t at = request.find(name);
      if (at != std::string::npos && at < headEnd)
        bodyLength = std::strtoul(request.c_str() + at + std::strlen(name), nullptr, 10);
    }
    while (request.size() < headEnd + 4 + bodyLength) {
      const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, size_t(n));
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::mutex lock_;
  std::string answer_;
};

AnswerServer& server() {
  static AnswerServer* instance = [] {
    // The loopback address only; the machine's proxies and the tests' network switch stay out.
    for (const char* name : {"PM_NETWORK_OFF", "PM_FEEDBACK_OFF", "http_proxy", "https_proxy", "all_proxy",
                             "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
      unsetenv(name);
    return new AnswerServer();
  }();
  return *instance;
}

void feedbackUpload(AnswerServer& s) {
  const pm::feedback::HttpResult result = pm::feedback::httpRequest(
      s.url("/api/reports"), "POST", "{\"message\":\"fuzz\"}", {{"X-Api-Key", "fuzz"}}, kTimeoutMs);
  require(result.failed != result.error.empty());
  std::string message;
  const pm::feedback::UploadVerdict verdict = pm::feedback::classifyUpload(result, &message);
  const bool success = !result.failed && result.status >= 200 && result.status <= 299;
  require((verdict == pm::feedback::UploadVerdict::delivered) == success);
  require(success == message.empty());
  pm::feedback::ServerAnswer answer;
  if (pm::feedback::parseServerAnswer(result.body, &answer)) require(answer.id.size() <= result.body.size());
}

void feedFetch(AnswerServer& s) {
  const vxupdate::FetchResult result = vxupdate::http_fetch(s.url("/appcast.xml"), kTimeoutMs);
  require(result.networkFailed == !result.error.empty());
  require(result.body.size() <= vxupdate::kFetchCap + kMaxInputBytes);
}

void packageDownload(AnswerServer& s, uint64_t limit) {
  const std::string path = fuzz_scratch::folder("http_answer_fuzz") + "/package.zip";
  ::unlink(path.c_str());
  const vxupdate::DownloadResult result =
      vxupdate::http_download(s.url("/package.zip"), path, kTimeoutMs, {}, nullptr, limit);
  require(!result.succeeded || (result.status == 200 && result.error.empty()));
  require(result.succeeded || result.cancelled || !result.error.empty());
  if (limit > 0) require(result.bytesWritten <= limit);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) require(uint64_t(st.st_size) == result.bytesWritten);
}

// Whether the answer sends the client to another computer (a Location header with a host that is
// not this one): the run stays on the loopback server, so such an answer is passed over.
bool leavesThisComputer(std::string_view answer) {
  for (size_t start = 0; start < answer.size();) {
    size_t end = answer.find('\n', start);
    if (end == std::string_view::npos) end = answer.size();
    std::string line(answer.substr(start, end - start));
    start = end + 1;
    if (line.size() < 9 || strncasecmp(line.c_str(), "location:", 9) != 0) continue;
    const std::string value = pm::text::trimWhitespace(line.substr(9));
    if (const auto parts = pm::net::parseUrl(value); parts && !pm::net::isLoopbackHost(parts->host))
      return true;
  }
  return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxInputBytes) return 0;
  const std::string_view answer(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (leavesThisComputer(answer)) return 0;
  AnswerServer& s = server();
  s.setAnswer(answer);
  switch (data[0] % 3) {
  case 0:
    feedbackUpload(s);
    break;
  case 1:
    feedFetch(s);
    break;
  default:
    packageDownload(s, data[0] < 128 ? 0 : uint64_t(data[0]) * 16);
    break;
  }
  return 0;
}
