// SPDX-License-Identifier: GPL-3.0-or-later
// A planned HTTP(S) server on 127.0.0.1 for the network tests, and a test certificate for it.
//
// The server is a python3 http.server script (tests/support/loopback_server.py) that this class
// starts and drives through a pipe. It answers each request target from a plan the test sets
// with answer() (status, headers, body, chunked, a stall or a cut after n bytes, a redirect, no
// answer at all), refuses CONNECT with 403 (so it doubles as a proxy that lets nothing through),
// and records every request (method, target, headers, body) before it answers. It listens at a
// port the system picks, serves https when given a certificate, and ends when this object is
// destroyed (its pipe closes) or after its lifetime.
//
// Tests run with PM_NETWORK_OFF=1 (tests/support/test_main.cpp); a test that talks to this server
// clears it first. Use one object from one thread at a time (the server itself answers any
// number of connections at once).
//
//   pm::test::LoopbackServer server;
//   server.answer("/feed.xml", pm::test::LoopbackReply::text("<rss/>"));
//   ... request server.url("/feed.xml") ...
//   EXPECT_EQ("GET", server.requests().at(0).method);
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace pm::test {

// One planned answer.
struct LoopbackReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers; // sent in order
  std::string body;
  std::string bodyFile;    // when set, the body is this file's bytes (large bodies)
  bool chunked = false;    // Transfer-Encoding: chunked instead of Content-Length
  int64_t stallAfter = -1; // send this many body bytes, then nothing more while the server runs
  int64_t cutAfter = -1;   // send this many body bytes, then close (the announced length stays whole)
  bool noAnswer = false;   // read the request, answer nothing while the server runs

  static LoopbackReply text(std::string body, int status = 200);
  // A redirect to location (absolute or relative), with an empty body.
  static LoopbackReply redirect(std::string location, int status = 302);
};

// One request as the server read it.
struct LoopbackRequest {
  std::string method; // "GET", "POST", "CONNECT", ...
  std::string path;   // the request target as sent: "/a?b=1", or "host:443" for CONNECT
  std::vector<std::pair<std::string, std::string>> headers; // in order, names as sent
  std::string body;

  // The value of the first header of that name (ASCII case ignored); nothing when absent.
  std::optional<std::string> header(std::string_view name) const;
};

struct LoopbackOptions {
  // Both set: serve https with this certificate (PEM files).
  std::string certificateFile;
  std::string keyFile;
  int lifetimeSeconds = 120;
};

class LoopbackServer {
public:
  explicit LoopbackServer(LoopbackOptions options = {});
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Whether the server started; error() says why not.
  bool running() const { return port_ > 0; }
  const std::string& error() const { return error_; }
  int port() const { return port_; }

  // "http://127.0.0.1:<port>" (https with a certificate) followed by path.
  std::string url(std::string_view path = "/") const;

  // Plans the reply to the request target path: a request is matched by its whole target first,
  // then by its path without the query. A later plan for the same target replaces the earlier.
  // Unplanned targets get 404 "not found". False when the server did not take it.
  bool answer(const std::string& path, const LoopbackReply& reply);

  // Every request read so far, in arrival order.
  std::vector<LoopbackRequest> requests();
  // Forgets the recorded requests.
  bool clearRequests();
  // Waits until at least count requests were read, however long that takes; false only when the
  // server ended first.
  bool waitForRequests(size_t count);

private:
  bool command(const std::string& line, std::string* answer);
  bool readLine(std::string* line);

  bool tls_ = false;
  pid_t pid_ = -1;
  int toServer_ = -1;
  int fromServer_ = -1;
  std::string pending_; // bytes read past the last line
  int port_ = 0;
  std::string error_;
};

// A port on 127.0.0.1 that refuses connections while this object lives: a socket bound to it
// that does not listen (so no other program can take the port meanwhile).
class ClosedPort {
public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  int port() const { return port_; } // 0 when no socket could be bound
  // "http://127.0.0.1:<port>" followed by path.
  std::string url(std::string_view path = "/") const;

private:
  int fd_ = -1;
  int port_ = 0;
};

// Lets this test process reach the loopback server: clears PM_NETWORK_OFF and the proxy
// variables (http_proxy, https_proxy, all_proxy, no_proxy and their upper-case forms), so the
// machine's own settings do not reach the test.
void allowLoopbackNetwork();

struct TestCertificate {
  std::string certificateFile; // PEM; also the authority that trusts it (it signs itself)
  std::string keyFile;
};

// A new self-signed certificate for "localhost" and 127.0.0.1, made with openssl in a new folder
// of the test's sandbox; nothing (error set) when openssl failed.
std::optional<TestCertificate> makeTestCertificate(std::string* error = nullptr);

} // namespace pm::test
