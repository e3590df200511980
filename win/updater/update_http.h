// SPDX-License-Identifier: GPL-3.0-or-later
// The updater's HTTP client: the feed address, a package download to a file, a feed fetch.
//
// Every call blocks and runs on the updater's one worker thread; none keeps state between calls.
// Requests go through pm::net, so the network switch (PM_NETWORK_OFF), the address rule (https,
// plain http only to this computer, every redirect checked) and TLS verification hold for them.
// Errors are short lower-case English texts that the callers show as the detail of an error
// dialog; a libcurl failure ends in " (curl error N)".
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vxupdate {

// One buffer a download fills from the transfer's pieces and writes when full and at the end.
inline constexpr size_t kDownloadChunk = 262144;
// A feed body is cut after the piece that takes it past this many bytes.
inline constexpr size_t kFetchCap = 8388608;
inline constexpr size_t kMaxHostLength = 255;
inline constexpr size_t kMaxPathLength = 4095;
// PM_UPDATE_FEED counts when it holds 1 to 2047 bytes.
inline constexpr size_t kFeedVariableLimit = 2048;
// The longest text winhttp_error gives.
inline constexpr size_t kErrorTextLimit = 95;

// What http_open learned of one request. The transfer is one libcurl request from the first
// byte to the last, so this holds no handle: the body reaches the handlers given to http_open.
struct HttpRequest {
  std::string error;          // empty when the request was sent and its answer's head arrived
  int32_t status = 0;         // the final answer's status; 0 when none
  uint64_t contentLength = 0; // its Content-Length; 0 when absent
  std::string readError;      // the body ended early: "the download was interrupted (curl error N)"
  bool cancelled = false;     // the cancel flag ended the transfer
};

// Handlers of the answer that http_open runs. onHead sees status and Content-Length once the
// final answer's head is in; onData each piece of its body. Either returning false stops the
// transfer (no error is set for it).
struct HttpBody {
  std::function<bool(const HttpRequest& head)> onHead;
  std::function<bool(const char* data, size_t size)> onData;
  const std::atomic<bool>* cancel = nullptr; // may be null
};

struct DownloadResult {
  bool succeeded = false;     // the whole body was written
  bool cancelled = false;     // the progress function asked to stop, or the cancel flag was set
  bool networkFailed = false; // the request failed, or the body ended early
  int32_t status = 0;
  uint64_t bytesWritten = 0;
  std::string error; // empty on success and on cancellation
};

struct FetchResult {
  bool networkFailed = false; // the request failed, or the body ended early
  std::string error;
  int32_t status = 0;
  std::string body; // what was read, whatever the status
};

// Called after each write of a download with the bytes written so far and the Content-Length
// (0 when the server sent none); false stops the download.
using DownloadProgress = std::function<bool(uint64_t written, uint64_t contentLength)>;

// The feed's address: PM_UPDATE_FEED when it holds 1 to 2047 bytes, else the build's feed
// (possibly empty: the build has no feed and updates are off). Not checked here: a request to an
// address the rule refuses fails with "the address is not valid".
std::string feed_url();

// "Plovermark-Linux/" and the short version.
std::string user_agent();

// "<message> (curl error <code>)", at most 95 characters.
std::string winhttp_error(const char* message, int code);

// Runs one GET of url: the switch, then the address (http or https under the rule, a host of at
// most 255 and a path of at most 4095 characters), then the request with timeoutMs as its connect
// limit and its send and receive idle limits. The handlers see the final answer.
HttpRequest http_open(const std::string& url, int32_t timeoutMs, const HttpBody& body = {});

// Downloads url into the file at path (created or emptied) through one 262144-byte buffer. Any
// status but 200 gives "HTTP <status>" and no file. With a limit (the length the feed announced;
// 0: none), an answer whose Content-Length exceeds it, or a body that grows past it, ends the
// transfer at once with "the download is larger than the update feed announced": no file, or one
// that holds at most the limit's bytes. The file keeps what
// was written whatever the outcome; removing a partial file is the caller's work.
DownloadResult http_download(const std::string& url, const std::string& path, int32_t timeoutMs,
                             const DownloadProgress& progress = {}, const std::atomic<bool>* cancel = nullptr,
                             uint64_t limit = 0);

// Fetches url's body into memory, whatever the status, cut past 8388608 bytes. A body that ends
// early sets networkFailed with "the download was interrupted (curl error N)" and keeps what came.
FetchResult http_fetch(const std::string& url, int32_t timeoutMs, const std::atomic<bool>* cancel = nullptr);

} // namespace vxupdate
