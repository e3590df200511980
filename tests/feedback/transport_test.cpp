// SPDX-License-Identifier: GPL-3.0-or-later
// The upload transport against the loopback server: availability, addresses, requests, verdicts.
#include "tests/support/loopback_server.h"
#include "win/feedback/transport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class FeedbackTransport : public testing::Test {
protected:
  void SetUp() override {
    unsetenv("PM_FEEDBACK_OFF");
    unsetenv("PM_FEEDBACK_ENDPOINT");
  }
  void TearDown() override { SetUp(); }
};

TEST_F(FeedbackTransport, AvailabilityAndAddresses) {
  std::string reason;
  // The test build has no ingest key.
  ASSERT_TRUE(pm::feedback::ingestKey().empty());
  EXPECT_FALSE(pm::feedback::transportAvailable(&reason));
  EXPECT_NE(std::string::npos, reason.find("PM_FEEDBACK_INGEST_KEY"));
  setenv("PM_FEEDBACK_ENDPOINT", "https://feedback.example.org", 1);
  EXPECT_TRUE(pm::feedback::transportAvailable(&reason));
  EXPECT_EQ("", reason);
  for (const char* base :
       {"https://feedback.example.org", "https://feedback.example.org/", "https://feedback.example.org//"}) {
    setenv("PM_FEEDBACK_ENDPOINT", base, 1);
    EXPECT_EQ("https://feedback.example.org/report", pm::feedback::reportUrl()) << base;
    EXPECT_EQ("https://feedback.example.org/health", pm::feedback::healthUrl()) << base;
  }
  const struct {
    const char* value;
    bool off;
  } switches[] = {{"1", true}, {"true", false}, {"0", false}, {"01", false}, {"", false}};
  for (const auto& c : switches) {
    setenv("PM_FEEDBACK_OFF", c.value, 1);
    EXPECT_EQ(c.off, !pm::feedback::transportAvailable(&reason)) << c.value;
    if (c.off) {
      EXPECT_EQ("PM_FEEDBACK_OFF=1", reason);
    }
  }
  setenv("PM_FEEDBACK_OFF", "1", 1);
  const pm::feedback::HttpResult off = pm::feedback::httpGet("https://feedback.example.org/health", 1000);
  EXPECT_TRUE(off.failed);
  EXPECT_EQ("feedback transport is off (PM_FEEDBACK_OFF=1)", off.error);
  std::string message;
  EXPECT_EQ(pm::feedback::UploadVerdict::retryLater, pm::feedback::classifyUpload(off, &message));
  EXPECT_EQ("network error \xE2\x80\x94 feedback transport is off (PM_FEEDBACK_OFF=1)", message);
}

TEST_F(FeedbackTransport, EndpointsTheAddressRuleRefusesAreMisconfigured) {
  for (const char* url : {"127.0.0.1:8080/report", "http://feedback.example.org/report",
                          "ftp://127.0.0.1/report", "not a url"}) {
    const pm::feedback::HttpResult r = pm::feedback::httpRequest(url, "POST", "{}", {}, 1000);
    EXPECT_TRUE(r.failed) << url;
    EXPECT_EQ("the endpoint is misconfigured", r.error) << url;
    EXPECT_EQ(0, r.status);
  }
}

TEST_F(FeedbackTransport, RequestsCarryTheirHeadersAndBody) {
  pm::test::allowLoopbackNetwork();
  pm::test::LoopbackServer server;
  ASSERT_TRUE(server.running()) << server.error();
  server.answer("/report", pm::test::LoopbackReply::text("{\"ok\":true,\"id\":\"r1\"}"));
  server.answer("/health", pm::test::LoopbackReply::text("ok"));
  const pm::feedback::HttpResult post =
      pm::feedback::httpRequest(server.url("/report"), "POST", "{\"type\":\"feedback\"}",
                                {{"X-Api-Key", "0123abcd"}, {"", "skipped"}}, 5000);
  ASSERT_FALSE(post.failed) << post.error;
  EXPECT_EQ(200, post.status);
  EXPECT_EQ("{\"ok\":true,\"id\":\"r1\"}", post.body);
  const pm::feedback::HttpResult empty =
      pm::feedback::httpRequest(server.url("/report"), "POST", "", {}, 5000);
  EXPECT_EQ(200, empty.status);
  const pm::feedback::HttpResult get = pm::feedback::httpGet(server.url("/health"), 5000);
  EXPECT_EQ(200, get.status);
  const auto requests = server.requests();
  ASSERT_EQ(3u, requests.size());
  EXPECT_EQ("POST", requests[0].method);
  EXPECT_EQ("{\"type\":\"feedback\"}", requests[0].body);
  EXPECT_EQ("application/json", requests[0].header("Content-Type").value_or(""));
  EXPECT_EQ("0123abcd", requests[0].header("X-Api-Key").value_or(""));
  EXPECT_EQ("PlovermarkLinux/27.0 build 5", requests[0].header("User-Agent").value_or(""));
  EXPECT_FALSE(requests[1].header("Content-Type"));
  EXPECT_FALSE(requests[1].header("X-Api-Key"));
  EXPECT_EQ("GET", requests[2].method);
  EXPECT_EQ("/health", requests[2].path);
  EXPECT_FALSE(requests[2].header("Content-Type"));

  pm::test::ClosedPort closed;
  const pm::feedback::HttpResult refused = pm::feedback::httpGet(closed.url("/health"), 5000);
  EXPECT_TRUE(refused.failed);
  EXPECT_FALSE(refused.error.empty());
  std::string message;
  EXPECT_EQ(pm::feedback::UploadVerdict::retryLater, pm::feedback::classifyUpload(refused, &message));
  EXPECT_EQ(0u, message.rfind("network error \xE2\x80\x94 "));
}

TEST_F(FeedbackTransport, VerdictsOnTheServersAnswers) {
  pm::test::allowLoopbackNetwork();
  pm::test::LoopbackServer server;
  ASSERT_TRUE(server.running()) << server.error();
  using V = pm::feedback::UploadVerdict;
  const std::string dash = " \xE2\x80\x94 ";
  const struct {
    int status;
    std::string body;
    V verdict;
    std::string message;
  } cases[] = {
      {200, "{}", V::delivered, ""},
      {204, "", V::delivered, ""},
      {400, "{\"ok\":false,\"error\":\"bad payload\"}", V::refused,
       "the server rejected the report (HTTP 400)" + dash + "bad payload"},
      {400, "bad payload", V::refused, "the server rejected the report (HTTP 400)"},
      {401, "{\"error\":\"unknown key\"}", V::refused,
       "the server refused this app\xE2\x80\x99s key (HTTP 401)" + dash + "unknown key"},
      {403, "", V::refused, "the server refused this app\xE2\x80\x99s key (HTTP 403)"},
      {408, "", V::retryLater, "the server is busy (HTTP 408)" + dash + "will retry"},
      {413, "{\"error\":\"too big\"}", V::refused, "the attachments are too large for the server (HTTP 413)"},
      {429, "", V::retryLater, "too many reports in a short time" + dash + "will retry (HTTP 429)"},
      {500, "", V::retryLater, "the server is busy (HTTP 500)" + dash + "will retry"},
      {503, "", V::retryLater, "the server is busy (HTTP 503)" + dash + "will retry"},
      {301, "", V::refused, "the server rejected the report (HTTP 301)"},
      {404, "", V::refused, "the server rejected the report (HTTP 404)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    server.answer("/report", pm::test::LoopbackReply::text(c.body, c.status));
    const pm::feedback::HttpResult r =
        pm::feedback::httpRequest(server.url("/report"), "POST", "{}", {}, 5000);
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_EQ(c.status, r.status);
    std::string message = "unchanged";
    EXPECT_EQ(c.verdict, pm::feedback::classifyUpload(r, &message));
    EXPECT_EQ(c.message, message);
  }
  pm::feedback::HttpResult silent;
  std::string message;
  EXPECT_EQ(V::retryLater, pm::feedback::classifyUpload(silent, &message));
  EXPECT_EQ("no response from the server", message);
}

TEST_F(FeedbackTransport, ServerAnswers) {
  pm::feedback::ServerAnswer a;
  ASSERT_TRUE(
      pm::feedback::parseServerAnswer("{\"ok\":true,\"id\":\"x\",\"code\":-12.9,\"error\":\"e\"}", &a));
  EXPECT_TRUE(a.ok);
  EXPECT_EQ("x", a.id);
  EXPECT_EQ(-12, a.code);
  EXPECT_EQ("e", a.error);
  ASSERT_TRUE(pm::feedback::parseServerAnswer("{\"ok\":\"yes\",\"id\":3,\"error\":null}", &a));
  EXPECT_FALSE(a.ok);
  EXPECT_EQ("", a.id);
  EXPECT_EQ("", a.error);
  EXPECT_FALSE(pm::feedback::parseServerAnswer("[1]", &a));
  EXPECT_FALSE(pm::feedback::parseServerAnswer("<html>", &a));
}

} // namespace
