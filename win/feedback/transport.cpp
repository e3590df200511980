// SPDX-License-Identifier: GPL-3.0-or-later
// Feedback's availability, addresses, requests and verdicts.
#include "win/feedback/transport.h"

#include "foundation/build_info.h"
#include "foundation/http_client.h"
#include "foundation/json.h"
#include "win/feedback/report.h"
#include "win/shell/l10n.h"

#include <curl/curl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace pm::feedback {

namespace {

// Environment values of 1024 bytes or more count as unset.
constexpr size_t kEnvLimit = 1024;

// An unset, an empty and an overlong variable look the same to callers: an empty text. The longest
// value accepted has 1023 bytes.
std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return {};
  const size_t n = std::strlen(value);
  if (n == 0 || n >= kEnvLimit) return {};
  return std::string(value, n);
}

// A base ending in "/api//" becomes "/api", so the joined address has exactly one slash before
// "report" or "health".
std::string withoutTrailingSlashes(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

} // namespace

std::string ingestKey() {
  return pm::feedbackIngestKey();
}

// Only the exact text "1" switches feedback off; "true" or "01" does not. The variable is read at
// each call.
bool transportSwitchedOff() {
  return environmentValue("PM_FEEDBACK_OFF") == "1";
}

// The off switch wins over everything else. After that either a built-in key or an endpoint
// override is enough, so a build without a key can still report to an address given in the
// environment.
bool transportAvailable(std::string* reason) {
  if (transportSwitchedOff()) {
    if (reason) *reason = kSwitchedOffReason;
    return false;
  }
  if (ingestKey().empty() && endpointOverride().empty()) {
    if (reason)
      *reason = "this build has no feedback key (PM_FEEDBACK_INGEST_KEY was not set when it was built)";
    return false;
  }
  if (reason) reason->clear();
  return true;
}

std::string endpointOverride() {
  return environmentValue("PM_FEEDBACK_ENDPOINT");
}

std::string endpointBase() {
  const std::string over = endpointOverride();
  return over.empty() ? std::string(pm::feedbackEndpointBase()) : over;
}

std::string reportUrl() {
  return withoutTrailingSlashes(endpointBase()) + "/report";
}

std::string healthUrl() {
  return withoutTrailingSlashes(endpointBase()) + "/health";
}

// libcurl answers "Unknown error" for codes it does not know; the number says more, so 999 becomes
// "curl error 999".
std::string curlErrorText(int code) {
  const char* text = curl_easy_strerror(static_cast<CURLcode>(code));
  if (text && *text && std::strcmp(text, "Unknown error") != 0) return text;
  char fallback[32];
  std::snprintf(fallback, sizeof fallback, "curl error %d", code);
  return fallback;
}

HttpResult httpRequest(const std::string& url, const std::string& method, const std::string& body,
                       const std::vector<std::pair<std::string, std::string>>& headers, long timeoutMs,
                       const std::atomic<bool>* cancel) {
  HttpResult result;
  // Tested here as well as in transportAvailable, so a request made without asking there first
  // still stays off the network.
  if (transportSwitchedOff()) {
    result.failed = true;
    result.error = "feedback transport is off (PM_FEEDBACK_OFF=1)";
    return result;
  }
  // Reports carry host names, logs and crash texts: only an address the program's rule allows.
  if (!pm::net::parseUrl(url) || !pm::net::addressAllowed(url)) {
    result.failed = true;
    result.error = kMisconfiguredText;
    return result;
  }
  pm::net::Request request;
  request.url = url;
  // The comparison is exact: a method other than "POST" is sent as a GET, and its body is dropped
  // below.
  request.method = method == "POST" ? pm::net::Method::post : pm::net::Method::get;
  request.userAgent = "PlovermarkLinux/" + appVersion();
  request.connectTimeoutMs = timeoutMs;
  request.sendIdleMs = timeoutMs;
  request.receiveIdleMs = timeoutMs;
  // The pointer is handed on, not the value, so that stopSender can cut a running upload short;
  // the flag has to outlive the call.
  request.cancel = cancel;
  if (request.method == pm::net::Method::post) request.body = body;
  if (!body.empty() && request.method == pm::net::Method::post)
    request.headers.emplace_back("Content-Type", "application/json");
  for (const auto& [name, value] : headers)
    if (!name.empty()) request.headers.emplace_back(name, value);
  const pm::net::Response response = pm::net::perform(request);
  if (response.failed) {
    result.failed = true;
    // A refused address comes first and gets the same text as the check above; then curl's own
    // text, and the client's text only when there is no curl code.
    if (response.failure == pm::net::Failure::address)
      result.error = kMisconfiguredText;
    else if (response.curlCode != 0)
      result.error = curlErrorText(response.curlCode);
    else
      result.error = response.error;
    return result;
  }
  // An HTTP error such as 404 or 500 is an answer, not a failure: failed stays unset and
  // classifyUpload judges the status.
  result.status = static_cast<int32_t>(response.status);
  result.body = response.body;
  return result;
}

HttpResult httpGet(const std::string& url, long timeoutMs) {
  return httpRequest(url, "GET", {}, {}, timeoutMs);
}

// Only a body that is not a JSON object is turned down, and answer is then left untouched. A
// member that is absent or of the wrong type keeps its default.
bool parseServerAnswer(const std::string& body, ServerAnswer* answer) {
  vxjson::JsonValue root;
  if (!vxjson::parse(body, &root) || root.kind != vxjson::JsonValue::Kind::Object) return false;
  ServerAnswer a;
  using Kind = vxjson::JsonValue::Kind;
  if (const auto* v = root.find("ok"); v && v->kind == Kind::Bool) a.ok = v->boolean;
  if (const auto* v = root.find("id"); v && v->kind == Kind::String) a.id = v->string;
  // The bound lies just below 2^63 (about 9.22e18), so the conversion to int64_t is defined; a
  // code of 12.7 becomes 12.
  if (const auto* v = root.find("code");
      v && v->kind == Kind::Number && std::isfinite(v->number) && std::fabs(v->number) < 9.2e18)
    a.code = static_cast<int64_t>(std::trunc(v->number));
  if (const auto* v = root.find("error"); v && v->kind == Kind::String) a.error = v->string;
  if (answer) *answer = a;
  return true;
}

// The verdict decides whether sendPass deletes the entry. Failed requests, a missing status, 408,
// 429 and 500 to 599 keep it for another try; 200 to 299 is delivered; other statuses, 302 or 404
// for example, are final refusals.
UploadVerdict classifyUpload(const HttpResult& result, std::string* message) {
  auto say = [message](std::string text) {
    if (message) *message = std::move(text);
  };
  if (result.failed) {
    say(pm::l10n::format("network error \xE2\x80\x94 %s", result.error.c_str()));
    return UploadVerdict::retryLater;
  }
  const int status = result.status;
  if (status <= 0) {
    say(pm::l10n::tr(std::string("no response from the server")));
    return UploadVerdict::retryLater;
  }
  if (status >= 200 && status <= 299) {
    say({});
    return UploadVerdict::delivered;
  }
  if (status == 408 || (status >= 500 && status <= 599)) {
    say(pm::l10n::format("the server is busy (HTTP %d) \xE2\x80\x94 will retry", status));
    return UploadVerdict::retryLater;
  }
  if (status == 429) {
    say(pm::l10n::tr(std::string("too many reports in a short time \xE2\x80\x94 will retry (HTTP 429)")));
    return UploadVerdict::retryLater;
  }
  std::string detail;
  // A proxy's HTML page or an empty body does not parse, so the detail stays empty and the message
  // ends after the status.
  if (ServerAnswer answer; parseServerAnswer(result.body, &answer) && !answer.error.empty())
    detail = " \xE2\x80\x94 " + answer.error;
  if (status == 401 || status == 403) {
    say(pm::l10n::format("the server refused this app\xE2\x80\x99s key (HTTP %d)%s", status, detail.c_str()));
  } else if (status == 413) {
    say(pm::l10n::tr(std::string("the attachments are too large for the server (HTTP 413)")));
  } else {
    say(pm::l10n::format("the server rejected the report (HTTP %d)%s", status, detail.c_str()));
  }
  return UploadVerdict::refused;
}

} // namespace pm::feedback
