// SPDX-License-Identifier: GPL-3.0-or-later
// The HTTP client against the loopback server: answers, redirects under the address rule, TLS,
// time limits, cancelling, the network switch and proxies.
#include "foundation/http_client.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_support.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace {

using pm::net::Failure;
using pm::net::perform;
using pm::net::Request;
using pm::net::Response;
using pm::test::LoopbackReply;
using pm::test::LoopbackServer;

Request get(const std::string& url) {
  Request r;
  r.url = url;
  r.connectTimeoutMs = 10000;
  r.sendIdleMs = 10000;
  r.receiveIdleMs = 10000;
  return r;
}

} // namespace

class HttpClient : public ::testing::Test {
protected:
  void SetUp() override { pm::test::allowLoopbackNetwork(); }
  void TearDown() override { pm::net::setTestCertificateAuthority(""); }

  // An https server with its own certificate, which the client is told to trust.
  std::unique_ptr<LoopbackServer> trustedTlsServer() {
    std::string error;
    auto certificate = pm::test::makeTestCertificate(&error);
    if (!certificate) {
      ADD_FAILURE() << error;
      return nullptr;
    }
    pm::net::setTestCertificateAuthority(certificate->certificateFile);
    pm::test::LoopbackOptions options;
    options.certificateFile = certificate->certificateFile;
    options.keyFile = certificate->keyFile;
    auto server = std::make_unique<LoopbackServer>(options);
    if (!server->running()) ADD_FAILURE() << server->error();
    return server;
  }
};

namespace {

TEST_F(HttpClient, AnswersCarryStatusBodyLengthAndAddress) {
  LoopbackServer server;
  ASSERT_TRUE(server.running()) << server.error();
  LoopbackReply chunked = LoopbackReply::text("piece by piece");
  chunked.chunked = true;
  ASSERT_TRUE(server.answer("/ok", LoopbackReply::text("hello")));
  ASSERT_TRUE(server.answer("/missing", LoopbackReply::text("no such page", 404)));
  ASSERT_TRUE(server.answer("/chunked", chunked));
  struct Case {
    const char* path;
    long status;
    const char* body;
    uint64_t length;
  } cases[] = {{"/ok?x=1&y=2", 200, "hello", 5},
               {"/missing", 404, "no such page", 12},
               {"/chunked", 200, "piece by piece", 0}};
  for (const Case& c : cases) {
    Request request = get(server.url(c.path));
    request.userAgent = "Plovermark-Test/1";
    const Response r = perform(request);
    EXPECT_FALSE(r.failed) << c.path << ": " << r.error;
    EXPECT_EQ(Failure::none, r.failure) << c.path;
    EXPECT_EQ(c.status, r.status) << c.path;
    EXPECT_EQ(c.body, r.body) << c.path;
    EXPECT_EQ(c.length, r.contentLength) << c.path;
    EXPECT_EQ(server.url(c.path), r.finalUrl) << c.path;
  }
  const auto requests = server.requests();
  ASSERT_EQ(3u, requests.size());
  EXPECT_EQ("/ok?x=1&y=2", requests[0].path); // the query is carried
  EXPECT_EQ("Plovermark-Test/1", requests[0].header("User-Agent").value_or(""));
}

TEST_F(HttpClient, LoopbackRedirectIsFollowedAndARefusedHopIsTheAnswer) {
  LoopbackServer server;
  ASSERT_TRUE(server.running()) << server.error();
  ASSERT_TRUE(server.answer("/a", LoopbackReply::redirect("/b")));
  ASSERT_TRUE(server.answer("/b", LoopbackReply::text("arrived")));
  ASSERT_TRUE(server.answer("/away", LoopbackReply::redirect("http://192.0.2.1/x")));

  Response r = perform(get(server.url("/a")));
  EXPECT_FALSE(r.failed) << r.error;
  EXPECT_EQ(200, r.status);
  EXPECT_EQ("arrived", r.body);
  EXPECT_EQ(server.url("/b"), r.finalUrl);

  // Plain http to another computer: the redirect is not followed; its 302 is the answer.
  r = perform(get(server.url("/away")));
  EXPECT_FALSE(r.failed) << r.error;
  EXPECT_EQ(302, r.status);
  EXPECT_EQ(server.url("/away"), r.finalUrl);
  ASSERT_EQ(3u, server.requests().size());
}

TEST_F(HttpClient, RedirectHopsFollowTheAddressRule) {
  auto tls = trustedTlsServer();
  ASSERT_TRUE(tls && tls->running());
  LoopbackServer plain;
  ASSERT_TRUE(plain.running()) << plain.error();
  ASSERT_TRUE(plain.answer("/end", LoopbackReply::text("plain end")));
  ASSERT_TRUE(tls->answer("/end", LoopbackReply::text("tls end")));
  struct Case {
    const char* what;
    LoopbackServer* from;
    std::string location;
    bool followed;
  } cases[] = {
      {"https to loopback http", tls.get(), plain.url("/end"), false},
      {"https to https", tls.get(), tls->url("/end"), true},
      {"loopback http to loopback http", &plain, plain.url("/end"), true},
      {"http to another computer", &plain, "http://192.0.2.1/end", false},
      {"http to a name that is not this computer", &plain, "http://updates.invalid/end", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string start = "/start" + std::to_string(n++);
    ASSERT_TRUE(c.from->answer(start, LoopbackReply::redirect(c.location)));
    plain.clearRequests();
    const Response r = perform(get(c.from->url(start)));
    EXPECT_FALSE(r.failed) << c.what << ": " << r.error;
    EXPECT_EQ(c.followed ? 200 : 302, r.status) << c.what;
    EXPECT_EQ(c.followed ? c.location : c.from->url(start), r.finalUrl) << c.what;
    if (!c.followed && c.from != &plain) {
      EXPECT_TRUE(plain.requests().empty()) << c.what;
    }
  }
}

TEST_F(HttpClient, HopRuleTable) {
  struct Case {
    const char* from;
    const char* to;
    bool allowed;
  } cases[] = {
      {"https://a.example/", "https://b.example/x", true},
      {"https://a.example/", "http://127.0.0.1:8080/", false},
      {"https://a.example/", "http://b.example/", false},
      {"http://127.0.0.1/", "http://localhost:9/x", true},
      {"http://127.0.0.1/", "http://[::1]/", true},
      {"http://127.0.0.1/", "https://b.example/", true},
      {"http://127.0.0.1/", "http://192.0.2.1/", false},
      {"http://127.0.0.1/", "ftp://127.0.0.1/", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.allowed, pm::net::hopAllowed(c.from, c.to)) << c.from << " -> " << c.to;
}

TEST_F(HttpClient, AddressRuleTable) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://updates.example/feed.xml", true},
      {"https://192.0.2.1/", true},
      {"http://127.0.0.1:8080/x", true},
      {"http://127.9.8.7/", true},
      {"http://localhost/", true},
      {"http://LocalHost/", true},
      {"http://[::1]:9/", true},
      {"http://user:secret@127.0.0.1/", true},
      {"http://updates.example/feed.xml", false},
      {"http://127.0.0.1.example/", false},
      {"http://192.0.2.1/", false},
      {"ftp://127.0.0.1/", false},
      {"file:///etc/passwd", false},
      {"127.0.0.1/feed", false},
      {"", false},
      {"not a url", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.allowed, pm::net::addressAllowed(c.url)) << c.url;
  const Response refused = perform(get("ftp://127.0.0.1/"));
  EXPECT_TRUE(refused.failed);
  EXPECT_EQ(Failure::address, refused.failure);
  EXPECT_STREQ(pm::net::kAddressText, refused.error.c_str());
}

TEST_F(HttpClient, UserAndPasswordInTheAddressAreNotSent) {
  LoopbackServer server;
  ASSERT_TRUE(server.running()) << server.error();
  ASSERT_TRUE(server.answer("/x", LoopbackReply::text("x")));
  const Response r = perform(get("http://user:secret@127.0.0.1:" + std::to_string(server.port()) + "/x"));
  EXPECT_FALSE(r.failed) << r.error;
  ASSERT_EQ(1u, server.requests().size());
  EXPECT_FALSE(server.requests()[0].header("Authorization"));
  EXPECT_EQ(std::string::npos, r.finalUrl.find("secret"));
}

TEST_F(HttpClient, SelfSignedServerIsRefused) {
  std::string error;
  auto certificate = pm::test::makeTestCertificate(&error);
  ASSERT_TRUE(certificate) << error;
  pm::test::LoopbackOptions options;
  options.certificateFile = certificate->certificateFile;
  options.keyFile = certificate->keyFile;
  LoopbackServer server(options);
  ASSERT_TRUE(server.running()) << server.error();
  const Response r = perform(get(server.url("/")));
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(Failure::connect, r.failure);
  EXPECT_EQ(60, r.curlCode); // CURLE_PEER_FAILED_VERIFICATION
  EXPECT_NE(std::string::npos, r.error.find("certificate")) << r.error;
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClient, BodyThatStallsOrIsCutFailsAsInterrupted) {
  LoopbackServer server;
  ASSERT_TRUE(server.running()) << server.error();
  LoopbackReply stall = LoopbackReply::text(std::string(1000, 's'));
  stall.stallAfter = 10;
  LoopbackReply cut = LoopbackReply::text(std::string(100000, 'c'));
  cut.cutAfter = 70000;
  LoopbackReply silent;
  silent.noAnswer = true;
  ASSERT_TRUE(server.answer("/stall", stall));
  ASSERT_TRUE(server.answer("/cut", cut));
  ASSERT_TRUE(server.answer("/silent", silent));
  struct Case {
    const char* path;
    Failure failure;
    int curlCode;
    long status;
    size_t bodyBytes;
    const char* text;
  } cases[] = {
      {"/stall", Failure::interrupted, 28, 200, 10, "Timeout was reached"},
      {"/cut", Failure::interrupted, 18, 200, 70000, ""},
      {"/silent", Failure::noAnswer, 28, 0, 0, "Timeout was reached"},
  };
  for (const Case& c : cases) {
    Request request = get(server.url(c.path));
    request.receiveIdleMs = 300;
    const Response r = perform(request);
    EXPECT_TRUE(r.failed) << c.path;
    EXPECT_EQ(c.failure, r.failure) << c.path;
    EXPECT_EQ(c.curlCode, r.curlCode) << c.path << ": " << r.error;
    EXPECT_EQ(c.status, r.status) << c.path;
    EXPECT_EQ(c.bodyBytes, r.body.size()) << c.path;
    EXPECT_NE(std::string::npos, r.error.find(c.text)) << c.path << ": " << r.error;
  }
}

TEST_F(HttpClient, ClosedPortFailsToConnect) {
  pm::test::ClosedPort closed;
  ASSERT_GT(closed.port(), 0);
  const Response r = perform(get(closed.url()));
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(Failure::connect, r.failure);
  EXPECT_EQ(7, r.curlCode); // CURLE_COULDNT_CONNECT
  EXPECT_EQ(0, r.status);
}

TEST_F(HttpClient, PostSendsItsBodyAndHeaders) {
  LoopbackServer server;
  ASSERT_TRUE(server.running()) << server.error();
  ASSERT_TRUE(server.answer("/report", LoopbackReply::text("{\"ok\":true}", 201)));
  const std::string body = "{\"message\":\"hello\"}" + std::string(300000, ' ');
  Request request = get(server.url("/report"));
  request.method = pm::net::Method::post;
  request.body = body;
  request.headers = {
      {"Content-Type", "application/json"}, {"X-Api-Key", "0123abcd"}, {"", "skipped"}, {"X-Empty", ""}};
  Response r = perform(request);
  EXPECT_FALSE(r.failed) << r.error;
  EXPECT_EQ(201, r.status);
  EXPECT_EQ("{\"ok\":true}", r.body);
  // Without a Content-Type of the caller's none is sent (not libcurl's form type).
  request.headers.clear();
  request.body = "x";
  r = perform(request);
  EXPECT_FALSE(r.failed) << r.error;

  const auto requests = server.requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ("POST", requests[0].method);
  EXPECT_EQ(body, requests[0].body);
  EXPECT_EQ("application/json", requests[0].header("Content-Type").value_or(""));
  EXPECT_EQ("0123abcd", requests[0].header("X-Api-Key").value_or(""));
  EXPECT_EQ("", requests[0].header("X-Empty").value_or("absent"));
  EXPECT_FALSE(requests[0].header("Expect"));
  EXPECT_EQ("x", requests[1].body);
  EXPECT_FALSE(requests[1].header("Content-Type"));
}

TEST_F(HttpClient, RedirectOfAPostKeepsOrDropsTheBodyAndHeaders) {
  LoopbackServer server;
  LoopbackServer other; // another port: another origin
  ASSERT_TRUE(server.running() && other.running());
  ASSERT_TRUE(server.answer("/see-other", LoopbackReply::redirect("/done", 303)));
  ASSERT_TRUE(server.answer("/temporary", LoopbackReply::redirect("/done", 307)));
  ASSERT_TRUE(server.answer("/elsewhere", LoopbackReply::redirect(other.url("/done"), 307)));
  ASSERT_TRUE(server.answer("/done", LoopbackReply::text("done")));
  ASSERT_TRUE(other.answer("/done", LoopbackReply::text("done")));
  for (const char* path : {"/see-other", "/temporary", "/elsewhere"}) {
    Request request = get(server.url(path));
    request.method = pm::net::Method::post;
    request.body = "payload";
    request.headers = {{"X-Api-Key", "key"}};
    const Response r = perform(request);
    EXPECT_EQ(200, r.status) << path << ": " << r.error;
  }
  const auto requests = server.requests();
  ASSERT_EQ(5u, requests.size());
  EXPECT_EQ("GET", requests[1].method); // 303: a GET without the body
  EXPECT_EQ("", requests[1].body);
  EXPECT_EQ("POST", requests[3].method); // 307: the same POST again
  EXPECT_EQ("payload", requests[3].body);
  EXPECT_EQ("key", requests[3].header("X-Api-Key").value_or(""));
  const auto elsewhere = other.requests();
  ASSERT_EQ(1u, elsewhere.size());
  EXPECT_EQ("payload", elsewhere[0].body);
  EXPECT_FALSE(elsewhere[0].header("X-Api-Key")); // the caller's headers stay with their origin
}

TEST_F(HttpClient, HeadHandlerAndSinkMayStopTheTransfer) {
  LoopbackServer server;
  ASSERT_TRUE(server.running()) << server.error();
  ASSERT_TRUE(server.answer("/big", LoopbackReply::text(std::string(1 << 20, 'b'))));
  Request request = get(server.url("/big"));
  pm::net::Head seen;
  request.onHead = [&](const pm::net::Head& head) {
    seen = head;
    return false;
  };
  Response r = perform(request);
  EXPECT_FALSE(r.failed) << r.error;
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(200, seen.status);
  EXPECT_EQ(uint64_t(1 << 20), seen.contentLength);
  EXPECT_EQ(server.url("/big"), seen.url);

  size_t received = 0;
  request.onHead = nullptr;
  request.sink = [&](const char*, size_t size) {
    received += size;
    return received < 100000;
  };
  r = perform(request);
  EXPECT_FALSE(r.failed) << r.error;
  EXPECT_TRUE(r.stopped);
  EXPECT_GE(received, 100000u);
  EXPECT_LT(received, size_t(1 << 20));

  request.sink = nullptr;
  request.bodyLimit = 4096;
  r = perform(request);
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(4096u, r.body.size());
}

TEST_F(HttpClient, CancelFromAnotherThreadEndsTheTransfer) {
  LoopbackServer server;
  ASSERT_TRUE(server.running()) << server.error();
  LoopbackReply silent;
  silent.noAnswer = true;
  ASSERT_TRUE(server.answer("/wait", silent));
  std::atomic<bool> cancel{false};
  Request request = get(server.url("/wait"));
  request.receiveIdleMs = 0; // no idle limit: only the cancel can end it
  request.cancel = &cancel;
  std::thread canceller([&] {
    server.waitForRequests(1);
    cancel = true;
  });
  const Response r = pm::test::withinTime(
      "cancelled request", [&] { return perform(request); }, std::chrono::seconds(60));
  canceller.join();
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(Failure::cancelled, r.failure);
  EXPECT_EQ(42, r.curlCode); // CURLE_ABORTED_BY_CALLBACK
}

TEST_F(HttpClient, NetworkSwitchTable) {
  LoopbackServer server;
  ASSERT_TRUE(server.running()) << server.error();
  ASSERT_TRUE(server.answer("/", LoopbackReply::text("on")));
  struct Case {
    const char* value;
    bool off;
  } cases[] = {{"1", true},   {"yes", true}, {"false", true},    {"0", false},
               {"00", false}, {"", false},   {"disabled", false}};
  for (const Case& c : cases) {
    setenv("PM_NETWORK_OFF", c.value, 1);
    server.clearRequests();
    EXPECT_EQ(c.off, pm::net::switchedOff()) << c.value;
    const Response r = perform(get(server.url("/")));
    if (c.off) {
      EXPECT_TRUE(r.failed) << c.value;
      EXPECT_EQ(Failure::switchedOff, r.failure) << c.value;
      EXPECT_STREQ(pm::net::kSwitchedOffText, r.error.c_str());
      EXPECT_TRUE(server.requests().empty()) << c.value;
    } else {
      EXPECT_FALSE(r.failed) << c.value << ": " << r.error;
      EXPECT_EQ("on", r.body) << c.value;
      EXPECT_EQ(1u, server.requests().size()) << c.value;
    }
  }
}

TEST_F(HttpClient, HttpsGoesThroughTheProxyAsATunnel) {
  LoopbackServer proxy;
  ASSERT_TRUE(proxy.running()) << proxy.error();
  setenv("https_proxy", proxy.url("").c_str(), 1);
  const Response r = perform(get("https://updates.invalid/feed.xml"));
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(Failure::connect, r.failure) << r.error;
  const auto requests = proxy.requests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("CONNECT", requests[0].method);
  EXPECT_EQ("updates.invalid:443", requests[0].path);

  // This computer is never reached through the proxy.
  LoopbackServer direct;
  ASSERT_TRUE(direct.answer("/", LoopbackReply::text("direct")));
  setenv("http_proxy", proxy.url("").c_str(), 1);
  EXPECT_EQ("direct", perform(get(direct.url("/"))).body);
  EXPECT_EQ(1u, proxy.requests().size());
}

} // namespace
