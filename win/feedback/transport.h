// SPDX-License-Identifier: GPL-3.0-or-later
// The HTTP side of feedback: whether reports may be sent, the service's address and key, one
// request through the program's network client, and the verdict on an upload.
//
// The environment is read at every use: PM_FEEDBACK_OFF ("1" switches sending off) and
// PM_FEEDBACK_ENDPOINT (replaces the built-in address; the program's address rule holds for it:
// https, or plain http to this computer only). The key goes only into the X-Api-Key header and
// is never logged. Every function may run on any thread; requests share nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pm::feedback {

struct HttpResult {
  bool failed = false;
  std::string error;
  int32_t status = 0;
  std::string body;
};

enum class UploadVerdict { delivered = 0, retryLater = 1, refused = 2 };

struct ServerAnswer {
  bool ok = false;
  std::string id;
  int64_t code = 0;
  std::string error;
};

inline constexpr const char* kSwitchedOffReason = "PM_FEEDBACK_OFF=1";
inline constexpr const char* kMisconfiguredText = "the endpoint is misconfigured";
// Both callers' time limit for every phase of a request.
inline constexpr long kRequestTimeoutMs = 75000;

// The build's ingest key (a build setting), or empty.
std::string ingestKey();
bool transportSwitchedOff();
bool transportAvailable(std::string* reason = nullptr);
std::string endpointOverride();
std::string endpointBase();
std::string reportUrl();
std::string healthUrl();
// cancel, when given, ends the request early once set (from any thread); it then fails.
HttpResult httpRequest(const std::string& url, const std::string& method, const std::string& body,
                       const std::vector<std::pair<std::string, std::string>>& headers, long timeoutMs,
                       const std::atomic<bool>* cancel = nullptr);
HttpResult httpGet(const std::string& url, long timeoutMs);
// libcurl's text for one of its codes, else "curl error %d".
std::string curlErrorText(int code);
UploadVerdict classifyUpload(const HttpResult& result, std::string* message = nullptr);
bool parseServerAnswer(const std::string& body, ServerAnswer* answer);

} // namespace pm::feedback
