// SPDX-License-Identifier: GPL-3.0-or-later
// A planned HTTP(S) server on 127.0.0.1 for the network tests, and a test certificate for it.
#include "tests/support/loopback_server.h"

#include "foundation/json.h"
#include "tests/support/test_support.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Handed to posix_spawnp, so the script runs with the environment this process has at that moment.
extern char** environ;

namespace pm::test {

namespace {

using vxjson::JsonValue;

// How long one answer of the script may take before the server counts as gone.
constexpr int kAnswerWaitMs = 30000;

// Request and reply bodies travel as hex because a JSON string cannot carry arbitrary bytes.
// Reading the bytes as unsigned char keeps values from 0x80 up from giving a negative index.
std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Reverses hex and takes digits of either case, since | 0x20 turns 'A' into 'a': "4a" gives 4 << 4
// | 10 = 74. It does not check the digits, and a lone last digit is dropped.
std::string unhex(std::string_view text) {
  auto value = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string out;
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(char(value(text[i]) << 4 | value(text[i + 1])));
  return out;
}

// An array of two-element arrays keeps the order of the headers and allows a name to occur twice,
// which an object keyed by name would not.
JsonValue pairs(const std::vector<std::pair<std::string, std::string>>& list) {
  JsonValue array = JsonValue::array();
  for (const auto& [name, value] : list) {
    JsonValue pair = JsonValue::array();
    pair.push(JsonValue::fromString(name));
    pair.push(JsonValue::fromString(value));
    array.push(std::move(pair));
  }
  return array;
}

} // namespace

LoopbackReply LoopbackReply::text(std::string body, int status) {
  LoopbackReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

LoopbackReply LoopbackReply::redirect(std::string location, int status) {
  LoopbackReply reply;
  reply.status = status;
  reply.headers.emplace_back("Location", std::move(location));
  return reply;
}

std::optional<std::string> LoopbackRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // The lengths are compared first because strncasecmp looks at no more than name.size()
    // characters: without that, "Content" would match "Content-Type".
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
  }
  return std::nullopt;
}

LoopbackServer::LoopbackServer(LoopbackOptions options) {
  // A write to a server that has gone must fail, not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  // With only one of the two files set, the server speaks plain http.
  tls_ = !options.certificateFile.empty() && !options.keyFile.empty();
  std::vector<std::string> args = {"python3",
                                   std::string(PM_SOURCE_DIR) + "/tests/support/loopback_server.py",
                                   "--lifetime", std::to_string(options.lifetimeSeconds)};
  if (tls_) {
    args.insert(args.end(), {"--cert", options.certificateFile, "--key", options.keyFile});
  }
  int in[2], out[2];
  // Close-on-exec keeps these descriptors out of child processes. If the script inherited the
  // writing end of its own input, it would never see that input close. The copies made by dup2 on
  // 0 and 1 do not carry the flag, so they survive the exec.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    error_ = "no pipe";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change or go away before the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copies of these ends. Keeping out[1] open here would hide the end of the
  // script's output, and readLine would wait for its full timeout instead of seeing the end.
  close(in[0]);
  close(out[1]);
  toServer_ = in[1];
  fromServer_ = out[0];
  if (rc != 0) {
    // The pid is not defined after a failed spawn, and the destructor signals and waits for a
    // positive one. The pipe ends are already stored, so it still closes them.
    pid_ = -1;
    error_ = "python3 could not be started";
    return;
  }
  std::string line;
  JsonValue hello;
  // The script's first line is a JSON object with the port it listens on. On failure port_ stays
  // 0, so running() is false and command() refuses to send.
  if (!readLine(&line) || !vxjson::parse(line, &hello) || hello.getInteger("port") <= 0) {
    error_ = "the server did not start: " + line;
    return;
  }
  port_ = int(hello.getInteger("port"));
}

LoopbackServer::~LoopbackServer() {
  if (toServer_ >= 0) close(toServer_); // the script ends when its input closes
  if (fromServer_ >= 0) close(fromServer_);
  if (pid_ > 0) {
    // The child is reaped as soon as it exits by itself, and then nothing may signal its pid,
    // which the system can reuse. Otherwise it is killed and waited for without a time limit, so
    // no zombie remains.
    if (pm::test::eventually([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; },
                             std::chrono::milliseconds(20), std::chrono::seconds(2)))
      return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// The path is appended as it is, so it must bring its own leading slash.
std::string LoopbackServer::url(std::string_view path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

// A read may return part of a line or several lines, so bytes past the newline wait in pending_:
// "ab\ncd" yields "ab" and keeps "cd" for the next call. On a timeout, an error or the end of the
// output it returns false and leaves the line empty.
bool LoopbackServer::readLine(std::string* line) {
  line->clear();
  for (;;) {
    const size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      *line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return true;
    }
    pollfd fd{fromServer_, POLLIN, 0};
    const int ready = poll(&fd, 1, kAnswerWaitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[65536];
    const ssize_t n = read(fromServer_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    pending_.append(buffer, size_t(n));
  }
}

// Sends one line and waits for one line back, so answers pair with commands by order alone. The
// text must contain no newline of its own.
bool LoopbackServer::command(const std::string& line, std::string* answer) {
  if (!running()) return false;
  const std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(toServer_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A pipe may accept only part of a long command, such as one with a large body, so the loop
    // goes on from where the last write stopped.
    done += size_t(n);
  }
  return readLine(answer);
}

bool LoopbackServer::answer(const std::string& path, const LoopbackReply& reply) {
  JsonValue r = JsonValue::object();
  r.set("status", JsonValue::fromNumber(reply.status));
  r.set("headers", pairs(reply.headers));
  r.set("body", JsonValue::fromString(hex(reply.body)));
  // The key is sent only when a file is named; the other fields go out with their defaults too.
  if (!reply.bodyFile.empty()) r.set("bodyFile", JsonValue::fromString(reply.bodyFile));
  r.set("chunked", JsonValue::fromBool(reply.chunked));
  r.set("stallAfter", JsonValue::fromNumber(double(reply.stallAfter)));
  r.set("cutAfter", JsonValue::fromNumber(double(reply.cutAfter)));
  r.set("noAnswer", JsonValue::fromBool(reply.noAnswer));
  JsonValue c = JsonValue::object();
  c.set("op", JsonValue::fromString("answer"));
  c.set("path", JsonValue::fromString(path));
  c.set("reply", std::move(r));
  std::string line;
  return command(vxjson::serialize(c), &line) && line.find("\"ok\"") != std::string::npos;
}

std::vector<LoopbackRequest> LoopbackServer::requests() {
  std::vector<LoopbackRequest> out;
  std::string line;
  JsonValue answer;
  // A failed command gives an empty list, which looks the same as a server that has recorded
  // nothing.
  if (!command("{\"op\":\"requests\"}", &line) || !vxjson::parse(line, &answer)) return out;
  const JsonValue* list = answer.find("requests");
  if (!list) return out;
  for (const JsonValue& item : list->elements) {
    LoopbackRequest request;
    request.method = item.getString("method");
    request.path = item.getString("path");
    request.body = unhex(item.getString("body"));
    if (const JsonValue* headers = item.find("headers")) {
      for (const JsonValue& pair : headers->elements) {
        if (pair.elements.size() == 2)
          request.headers.emplace_back(pair.elements[0].string, pair.elements[1].string);
      }
    }
    out.push_back(std::move(request));
  }
  return out;
}

bool LoopbackServer::clearRequests() {
  std::string line;
  return command("{\"op\":\"clear\"}", &line) && line.find("\"ok\"") != std::string::npos;
}

bool LoopbackServer::waitForRequests(size_t count) {
  pm::test::eventually([&] { return requests().size() >= count || !running(); },
                       std::chrono::milliseconds(20));
  return requests().size() >= count;
}

ClosedPort::ClosedPort() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed address asks for port 0, so the system picks a free one, and getsockname then
  // writes the chosen port into the same struct.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    // Reached only when each step worked; otherwise port_ keeps its 0. The descriptor stays open
    // until the destructor, which is what holds the port.
    port_ = ntohs(address.sin_port);
  }
}

ClosedPort::~ClosedPort() {
  if (fd_ >= 0) close(fd_);
}

std::string ClosedPort::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void allowLoopbackNetwork() {
  // Both spellings are cleared because programs differ in which they read. The change affects the
  // whole process and the children it starts later, and unsetenv must not run while other threads
  // read the environment.
  for (const char* name : {"PM_NETWORK_OFF", "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                           "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    unsetenv(name);
  }
}

std::optional<TestCertificate> makeTestCertificate(std::string* error) {
  const std::string dir = makeTempDir("certificate");
  TestCertificate certificate{dir + "/cert.pem", dir + "/key.pem"};
  std::string output;
  const int status =
      run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
           "-keyout", certificate.keyFile, "-out", certificate.certificateFile, "-days", "2", "-subj",
           "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"},
          &output);
  if (dir.empty() || status != 0) {
    if (error) *error = "openssl req failed: " + output;
    return std::nullopt;
  }
  return certificate;
}

} // namespace pm::test
