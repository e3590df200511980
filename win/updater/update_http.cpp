// SPDX-License-Identifier: GPL-3.0-or-later
// The updater's HTTP client: the feed address, a package download to a file, a feed fetch.
#include "win/updater/update_http.h"

#include "foundation/build_info.h"
#include "foundation/http_client.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace vxupdate {

namespace {

// Whether url is one the updater asks for at all (the switch aside).
bool usableAddress(const std::string& url) {
  const std::optional<pm::net::UrlParts> parts = pm::net::parseUrl(url);
  // An address that does not parse fails here first, so the lengths are read only from a parsed
  // one.
  return parts && parts->host.size() <= kMaxHostLength && parts->path.size() <= kMaxPathLength &&
         pm::net::addressAllowed(url);
}

// The text of a request that failed before its answer's head arrived.
std::string openError(const pm::net::Response& response) {
  // The two refusals made before any traffic keep their fixed texts; the others carry the curl
  // code, which tells the causes apart.
  switch (response.failure) {
  case pm::net::Failure::switchedOff:
    return pm::net::kSwitchedOffText;
  case pm::net::Failure::address:
    return pm::net::kAddressText;
  case pm::net::Failure::setup:
    return winhttp_error("the network session could not be opened", response.curlCode);
  case pm::net::Failure::connect:
    return winhttp_error("the server could not be reached", response.curlCode);
  default:
    return winhttp_error("the server did not answer", response.curlCode);
  }
}

// Whether the request failed or its body ended early; error takes the text.
bool transferFailed(const HttpRequest& request, std::string& error) {
  // Leaves error alone when the request has no text, so a message set by a download handler
  // survives the call.
  const std::string& text = request.error.empty() ? request.readError : request.error;
  if (text.empty()) return false;
  error = text;
  return true;
}

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a failure, since repeating it could loop for ever. Short writes
    // simply continue with the rest.
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

} // namespace

std::string feed_url() {
  const char* value = std::getenv("PM_UPDATE_FEED");
  if (value) {
    const size_t length = std::strlen(value);
    // A value of 2048 bytes or more is ignored as a whole, not cut, and the build's own feed is
    // used.
    if (length >= 1 && length < kFeedVariableLimit) return value;
  }
  return pm::updateFeedUrl();
}

std::string user_agent() {
  return std::string("Plovermark-Linux/") + pm::shortVersion();
}

std::string winhttp_error(const char* message, int code) {
  // snprintf cuts at 95 characters, and the code stands last: with " (curl error 28)", 16
  // characters, a message of up to 79 still fits whole.
  char text[kErrorTextLimit + 1];
  std::snprintf(text, sizeof text, "%s (curl error %d)", message ? message : "", code);
  return text;
}

HttpRequest http_open(const std::string& url, int32_t timeoutMs, const HttpBody& body) {
  HttpRequest request;
  if (pm::net::switchedOff()) {
    request.error = pm::net::kSwitchedOffText;
    return request;
  }
  if (!usableAddress(url)) {
    request.error = pm::net::kAddressText;
    return request;
  }
  pm::net::Request r;
  r.url = url;
  r.userAgent = user_agent();
  // One value serves all three limits. They bound connecting and idle time; no limit on the whole
  // duration is set here, so a large package may take longer than timeoutMs.
  r.connectTimeoutMs = timeoutMs;
  r.sendIdleMs = timeoutMs;
  r.receiveIdleMs = timeoutMs;
  r.cancel = body.cancel;
  // The status and length are stored before the caller's handler runs, because that handler
  // receives this same request. An absent handler lets the transfer go on.
  r.onHead = [&](const pm::net::Head& head) {
    request.status = int32_t(head.status);
    request.contentLength = head.contentLength;
    return !body.onHead || body.onHead(request);
  };
  r.sink = [&](const char* data, size_t size) { return !body.onData || body.onData(data, size); };
  const pm::net::Response response = pm::net::perform(r);
  request.status = int32_t(response.status);
  request.contentLength = response.contentLength;
  if (response.failure == pm::net::Failure::cancelled) {
    request.cancelled = true;
  } else if (response.failure == pm::net::Failure::interrupted) {
    request.readError = winhttp_error("the download was interrupted", response.curlCode);
  } else if (response.failed) {
    request.error = openError(response);
  }
  return request;
}

DownloadResult http_download(const std::string& url, const std::string& path, int32_t timeoutMs,
                             const DownloadProgress& progress, const std::atomic<bool>* cancel,
                             uint64_t limit) {
  DownloadResult result;
  // Counts bytes accepted from the transfer, while bytesWritten counts those already in the file;
  // the difference is what waits in the buffer.
  uint64_t received = 0;
  int fd = -1;
  std::vector<char> buffer(kDownloadChunk);
  size_t filled = 0;
  uint64_t announced = 0;
  // Writes the buffer out and reports progress; false ends the download.
  const auto writeOut = [&] {
    if (!writeAll(fd, buffer.data(), filled)) {
      result.error = "the download could not be written to disk";
      return false;
    }
    result.bytesWritten += filled;
    filled = 0;
    if (progress && !progress(result.bytesWritten, announced)) {
      result.cancelled = true;
      return false;
    }
    return true;
  };
  HttpBody body;
  body.cancel = cancel;
  body.onHead = [&](const HttpRequest& head) {
    result.status = head.status;
    announced = head.contentLength;
    // This check comes before the file is opened, so an error answer leaves a file already at path
    // untouched.
    if (head.status != 200) {
      result.error = "HTTP " + std::to_string(head.status);
      return false;
    }
    // A server that says at once that it sends more than the feed announced is not read at all.
    if (limit != 0 && head.contentLength > limit) {
      result.error = "the download is larger than the update feed announced";
      return false;
    }
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      result.error = "the download file could not be created";
      return false;
    }
    return true;
  };
  body.onData = [&](const char* data, size_t size) {
    // Past the announced length: what fits is kept, the rest is neither written nor waited for.
    bool tooLarge = false;
    // received never exceeds limit, so the subtraction cannot wrap. With a limit of 1000 and 900
    // received, a piece of 300 is cut to 100 and marked too large.
    if (limit != 0 && size > limit - received) {
      size = size_t(limit - received);
      tooLarge = true;
    }
    received += size;
    while (size > 0) {
      // A full buffer is written at once, so there is room here on each pass; a piece larger than
      // the buffer is split over several writes.
      const size_t take = std::min(size, buffer.size() - filled);
      std::memcpy(buffer.data() + filled, data, take);
      filled += take;
      data += take;
      size -= take;
      if (filled == buffer.size() && !writeOut()) return false;
    }
    if (tooLarge) {
      // What is left in the buffer goes to disk first. If that write fails or progress asks to
      // stop, that outcome stands instead of the size message.
      if ((filled == 0 || writeOut()) && !result.cancelled)
        result.error = "the download is larger than the update feed announced";
      return false;
    }
    return true;
  };
  const HttpRequest request = http_open(url, timeoutMs, body);
  if (transferFailed(request, result.error)) {
    result.networkFailed = true;
  } else if (request.cancelled) {
    result.cancelled = true;
  } else if (fd >= 0 && result.error.empty() && !result.cancelled) {
    // Writes the last, partly filled buffer. Progress can still cancel here, and then the download
    // does not succeed although its bytes are on disk. A 200 answer with an empty body succeeds
    // with an empty file.
    if (filled == 0 || writeOut()) result.succeeded = true;
  }
  if (result.cancelled) result.error.clear();
  if (fd >= 0) ::close(fd);
  return result;
}

FetchResult http_fetch(const std::string& url, int32_t timeoutMs, const std::atomic<bool>* cancel) {
  FetchResult result;
  HttpBody body;
  body.cancel = cancel;
  body.onData = [&](const char* data, size_t size) {
    result.body.append(data, size);
    // A body of exactly 8388608 bytes is still accepted; the piece that passes the cap is kept
    // whole and stops the transfer.
    return result.body.size() <= kFetchCap;
  };
  const HttpRequest request = http_open(url, timeoutMs, body);
  result.status = request.status;
  if (transferFailed(request, result.error)) {
    result.networkFailed = true;
  } else if (request.cancelled) {
    // FetchResult has no flag for cancellation, so it is reported as a network failure with its
    // own text, unlike in http_download.
    result.networkFailed = true;
    result.error = "the transfer was cancelled";
  }
  return result;
}

} // namespace vxupdate
