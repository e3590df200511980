// SPDX-License-Identifier: GPL-3.0-or-later
// The stdio bridge's relay: standard input to the instance's socket and back, reconnection and
// the answers owed to the client when an instance goes away.
#include "mcp/bridge.h"

#include "mcp/protocol.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace pm::mcp {

namespace {

using vxjson::JsonValue;
using Kind = vxjson::JsonValue::Kind;

// Bytes asked for by one read of standard input or of the socket.
constexpr size_t kReadChunk = 64u << 10;
// Bytes handed to one write to the socket.
constexpr size_t kWriteChunk = 1u << 20;

// Ids of the bridge's own requests. The client never sent them, so pipeReader drops the answers
// that carry them.
constexpr const char* kReplayId = "plovermark-mcp:initialize";
constexpr const char* kProbeId = "plovermark-mcp:probe";

// A write may take only part of the bytes, so the loop goes on from where it stopped. A result of
// 0 counts as failure, which keeps the loop from spinning.
bool writeAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

JsonValue jsonrpcMessage() {
  JsonValue m = JsonValue::object();
  m.set("jsonrpc", JsonValue::fromString("2.0"));
  return m;
}

// Opens the socket and checks that an instance serves it: a connection that the server closes
// before it answers the probe (all its client places taken) is a failed attempt. Bytes read past
// the probe's answer are returned in leftover.
int openInstance(const std::string& path, int stopFd, std::string* leftover) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The size must stay below the array's, not equal it, because the copy below includes the
  // terminating zero.
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  // A successful connect only shows that the system queued the connection. The ping shows that an
  // instance is really reading it.
  JsonValue probe = jsonrpcMessage();
  probe.set("id", JsonValue::fromString(kProbeId));
  probe.set("method", JsonValue::fromString("ping"));
  if (!writePipeLine(fd, stopFd, probe.dumpSorted())) {
    ::close(fd);
    return -1;
  }
  std::string got;
  // One deadline covers the whole exchange. The time left is worked out anew on each round, so
  // bytes trickling in do not extend it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBridgeProbeMillis);
  char buffer[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) break;
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    int n = ::poll(fds, 2, int(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || fds[1].revents) break;
    ssize_t r = ::recv(fd, buffer, sizeof buffer, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got.append(buffer, size_t(r));
    // The answer may arrive in pieces, so the text is gathered until a line feed. The first line
    // is taken as the answer without being parsed.
    size_t lf = got.find('\n');
    if (lf != std::string::npos) {
      *leftover = got.substr(lf + 1); // the probe's answer itself is dropped
      return fd;
    }
  }
  ::close(fd);
  return -1;
}

} // namespace

BridgeConnection::~BridgeConnection() {
  if (fd >= 0) ::close(fd);
}

void BridgeState::writeClient(const std::string& line) {
  // The text and its line feed go out under one lock, because the main thread, the reader and the
  // reconnecting thread all write here.
  std::lock_guard<std::timed_mutex> g(stdoutLock);
  if (outputClosed) return;
  writeAll(stdoutFd, line + "\n"); // a failing output loses the line silently
}

void BridgeState::closeOutput() {
  // The wait is bounded because a client that has stopped reading can block a writer that holds
  // this lock, and the bridge must still end.
  if (!stdoutLock.try_lock_for(std::chrono::milliseconds(kBridgeFinishLineMillis))) return;
  outputClosed = true;
  stdoutLock.unlock();
}

void BridgeState::sendResult(const JsonValue& id, JsonValue result) {
  JsonValue m = jsonrpcMessage();
  m.set("id", id);
  m.set("result", std::move(result));
  writeClient(m.dumpSorted());
}

void BridgeState::sendError(const JsonValue& id, int32_t code, const std::string& message) {
  JsonValue error = JsonValue::object();
  error.set("code", JsonValue::fromNumber(code));
  error.set("message", JsonValue::fromString(message));
  JsonValue m = jsonrpcMessage();
  m.set("id", id);
  m.set("error", std::move(error));
  writeClient(m.dumpSorted());
}

void BridgeState::notifyToolsChanged() {
  JsonValue m = jsonrpcMessage();
  m.set("method", JsonValue::fromString("notifications/tools/list_changed"));
  writeClient(m.dumpSorted());
}

// Runs once on the main thread before the reconnecting thread starts, and after that only on that
// thread, so two attempts never overlap.
bool BridgeState::connect() {
  std::string name = pipeName;
  if (name.empty()) {
    const std::vector<InstanceInfo> instances = listInstances();
    for (const InstanceInfo& i : instances) {
      // Without a pid the first entry listed is taken. With a pid that is not listed the attempt
      // fails instead of settling for another instance. A set pipeName skips this choice
      // altogether.
      if (pid == 0 || i.pid == pid) {
        name = i.pipe;
        break;
      }
    }
    if (name.empty()) return false;
  }
  std::string leftover;
  // Opened without pipeLock, since the probe may take up to kBridgeProbeMillis and client lines
  // must still be handled meanwhile.
  const int fd = openInstance(name, stopFd, &leftover);
  if (fd < 0) return false;
  auto connection = std::make_shared<BridgeConnection>();
  connection->fd = fd;
  std::string replay;
  bool initialized = false;
  {
    // Publishing the connection and copying the handshake under one lock settles who sends
    // initialize: a line handled earlier was answered offline and is replayed here, a later one
    // finds the connection and is forwarded by bridgeClientLine.
    std::lock_guard<std::mutex> g(pipeLock);
    if (inputEnded) return false; // the client is gone: the connection closes unused
    pipe = connection;
    replay = initializeLine;
    initialized = sawInitialized;
  }
  // The reader holds its own reference to the connection, so the socket stays open while it reads,
  // even after onPipeLost resets pipe.
  std::thread(pipeReader, this, connection, std::move(leftover)).detach();
  if (!replay.empty()) {
    JsonValue init;
    if (vxjson::parse(replay, &init) && init.kind == Kind::Object) {
      // The client has already had an answer to its initialize. Under the bridge's own id the
      // second answer is recognised in pipeReader and not passed on.
      init.set("id", JsonValue::fromString(kReplayId));
      writePipeLine(fd, stopFd, init.dumpSorted());
    }
    if (initialized) {
      JsonValue note = jsonrpcMessage();
      note.set("method", JsonValue::fromString("notifications/initialized"));
      writePipeLine(fd, stopFd, note.dumpSorted());
    }
    // The client may hold a tool list from the offline answers or an earlier instance, so it is
    // told to ask again. Without a remembered handshake there is nothing to correct.
    notifyToolsChanged();
  }
  return true;
}

void BridgeState::onPipeLost(const std::shared_ptr<BridgeConnection>& connection) {
  std::set<std::string> owed;
  {
    std::lock_guard<std::mutex> g(pipeLock);
    // Both a failed write and the ending reader come here. Comparing the pointers lets only the
    // first act, and keeps a late call for an old connection from dropping a newer one.
    if (!pipe || pipe != connection) return; // the other side of the race got here first
    pipe.reset();
    if (inputEnded) {
      // The instance closes after a client's end: what it did not answer, the close cancelled.
      pending.clear();
      // Wakes drainAnswers, which would otherwise wait out its full time for answers that will not
      // come.
      answersSignal.notify_all();
      ::shutdown(connection->fd, SHUT_RDWR);
      return;
    }
    // The ids are taken under the lock and answered outside it, because writing to the client can
    // block. The whole batch counts as one in writingAnswers, so drainAnswers still waits for it.
    owed.swap(pending);
    ++writingAnswers;
  }
  ::shutdown(connection->fd, SHUT_RDWR); // ends the reader; the socket closes with the last reference
  for (const std::string& idText : owed) {
    // Ids are stored as JSON text, so parsing gives back the original type: 7 stays a number and
    // "7" a string.
    JsonValue id;
    if (!vxjson::parse(idText, &id)) id = JsonValue::null();
    sendError(id, -32000, "Plovermark quit before answering");
  }
  notifyToolsChanged();
  answerWritten();
}

void BridgeState::endInput() {
  std::shared_ptr<BridgeConnection> connection;
  {
    // The flag is set under the same lock in which connect checks it, so a connection just being
    // opened is either seen here or discarded there.
    std::lock_guard<std::mutex> g(pipeLock);
    inputEnded = true;
    connection = pipe;
  }
  if (connection) ::shutdown(connection->fd, SHUT_WR);
}

void BridgeState::answerWritten() {
  {
    // Lowered under the lock, so drainAnswers cannot miss the change between testing its condition
    // and going to sleep.
    std::lock_guard<std::mutex> g(pipeLock);
    --writingAnswers;
  }
  answersSignal.notify_all();
}

void BridgeState::drainAnswers(double seconds) {
  std::unique_lock<std::mutex> g(pipeLock);
  // Both parts are needed: an answer being written has already left pending, and ending at that
  // moment could lose it.
  answersSignal.wait_for(g, std::chrono::duration<double>(seconds),
                         [this] { return pending.empty() && writingAnswers == 0; });
}

bool writePipeLine(int fd, int stopFd, std::string line) {
  line += '\n';
  size_t done = 0;
  while (done < line.size()) {
    const size_t chunk = std::min(kWriteChunk, line.size() - done);
    // The send never blocks by itself. A full socket leads to the poll below, which also watches
    // stopFd, so an instance that does not read cannot hold up the bridge's end.
    ssize_t n = ::send(fd, line.data() + done, chunk, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      pollfd fds[2] = {{fd, POLLOUT, 0}, {stopFd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return false;
      if (fds[1].revents) return false;
      continue;
    }
    return false;
  }
  return true;
}

void bridgeClientLine(BridgeState& bridge, const std::string& line) {
  JsonValue message;
  if (!vxjson::parse(line, &message)) {
    bridge.sendError(JsonValue::null(), -32700, "parse error: not JSON");
    return;
  }
  // Refused here as the instance would refuse it, so the offline answers are as strict.
  if (const std::optional<protocol::MessageProblem> problem = protocol::messageProblem(message)) {
    bridge.sendError(problem->id, problem->code, problem->message);
    return;
  }
  // A response of the client: the instance asks nothing, so nothing waits for it.
  if (!message.has("method")) return;
  const std::string method = message.getString("method");
  const JsonValue* id = message.find("id");
  // A message without an id, or with a null one, is owed no answer and is not entered in pending.
  const bool hasId = id && id->kind != Kind::Null;
  std::shared_ptr<BridgeConnection> connection;
  // The same dump is used when pipeReader and the cancellation below remove an id, so the texts
  // match.
  std::string idText = hasId ? id->dumpSorted() : std::string();
  bool idTaken = false;
  {
    std::lock_guard<std::mutex> g(bridge.pipeLock);
    connection = bridge.pipe;
    // Refused here as the instance refuses it: the answers of the two would carry one id.
    idTaken = connection && hasId && !bridge.pending.insert(idText).second;
    // Kept even while offline, so that connect can replay it to an instance that starts later.
    if (!idTaken && method == "initialize") bridge.initializeLine = line;
    if (method == "notifications/initialized") bridge.sawInitialized = true;
    // A cancelled request is never answered: its id is the client's to use again.
    if (const JsonValue* params = message.find("params"); method == "notifications/cancelled" && params)
      if (const JsonValue* cancelled = params->find("requestId");
          cancelled && bridge.pending.erase(cancelled->dumpSorted()))
        bridge.answersSignal.notify_all();
  }
  // Sent after the lock is released, so a slow client does not keep the other threads from the
  // connection's state.
  if (idTaken) {
    bridge.sendError(*id, -32600, protocol::idInFlightMessage(idText));
    return;
  }
  if (!connection) {
    answerOffline(bridge, message);
    return;
  }
  // When the write fails, this request's id is already in pending, so onPipeLost answers it with
  // the others.
  if (!writePipeLine(connection->fd, bridge.stopFd, line)) bridge.onPipeLost(connection);
}

void pipeReader(BridgeState* bridge, std::shared_ptr<BridgeConnection> connection, std::string leftover) {
  std::string buffer = std::move(leftover);
  std::string chunk(kReadChunk, '\0');
  bool first = true;
  for (;;) {
    // Bytes left over from the probe are handled before the first wait, because poll does not
    // report what has already been read from the socket.
    if (!first || buffer.empty()) {
      pollfd fds[2] = {{connection->fd, POLLIN, 0}, {bridge->stopFd, POLLIN, 0}};
      int n = ::poll(fds, 2, -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || fds[1].revents) break;
      ssize_t r = ::recv(connection->fd, chunk.data(), chunk.size(), 0);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      buffer.append(chunk.data(), size_t(r));
    }
    first = false;
    size_t from = 0;
    // Whole lines are passed on and an unfinished one stays for the next read: "A\nB" sends A and
    // keeps B.
    for (size_t lf; (lf = buffer.find('\n', from)) != std::string::npos; from = lf + 1) {
      std::string line = buffer.substr(from, lf - from);
      if (line.empty()) continue;
      JsonValue message;
      bool owed = false;
      // Only a message with no method is an answer that can settle a request. Notifications, and
      // lines that do not parse, go to the client unchanged.
      if (vxjson::parse(line, &message) && message.kind == Kind::Object && !message.has("method")) {
        const JsonValue* id = message.find("id");
        if (id && id->kind != Kind::Null) {
          if (id->kind == Kind::String && (id->string == kReplayId || id->string == kProbeId)) continue;
          // Removing the id and raising writingAnswers under one lock leaves no moment at which
          // drainAnswers could take an unwritten answer as done. The lock ends with this block,
          // before the write to the client.
          std::lock_guard<std::mutex> g(bridge->pipeLock);
          owed = bridge->pending.erase(id->dumpSorted()) > 0;
          if (owed) ++bridge->writingAnswers;
        }
      }
      bridge->writeClient(line);
      if (owed) bridge->answerWritten();
    }
    buffer.erase(0, from);
  }
  // While the bridge is ending, no errors are sent for open requests.
  if (!bridge->quitting) bridge->onPipeLost(connection);
}

void reconnectLoop(BridgeState* bridge) {
  while (!bridge->quitting) {
    bool wanted;
    {
      std::lock_guard<std::mutex> g(bridge->pipeLock);
      wanted = bridge->pipe == nullptr && !bridge->inputEnded;
    }
    if (wanted) bridge->connect();
    // Polling stopFd serves as a sleep that the bridge's end cuts short. Otherwise the next look
    // comes after kBridgeRetrySeconds, also while connected, so a lost instance is noticed within
    // that time.
    pollfd stop = {bridge->stopFd, POLLIN, 0};
    ::poll(&stop, 1, int(kBridgeRetrySeconds * 1000));
  }
}

bool stdioBridgeRequested(int argc, char** argv, int* exitCode) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] && ::strcasecmp(argv[i], "--mcp-stdio") == 0) {
      *exitCode = runBridge(argc, argv);
      return true;
    }
  }
  return false;
}

int runBridge(int argc, char** argv) {
  // Lives as long as the process (detached threads use it); the static keeps it reachable.
  static BridgeState* const bridge = new BridgeState();
  ::signal(SIGPIPE, SIG_IGN); // a closed client or socket shows as a failed write
  bridge->stopFd = ::eventfd(0, EFD_CLOEXEC);
  // The environment is read before the arguments, so --pipe and --pid override it. An empty
  // variable counts as unset.
  if (const char* p = std::getenv("PLOVERMARK_MCP_PIPE"); p && *p) bridge->pipeName = p;
  // A text that does not start with a number gives 0, which means no preference.
  if (const char* p = std::getenv("PLOVERMARK_MCP_PID"); p && *p)
    bridge->pid = int32_t(std::strtol(p, nullptr, 10));
  bool list = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // The following argument is consumed as the value, whatever it looks like. As the last
    // argument, with no value after it, the option is ignored.
    if (::strcasecmp(a, "--pipe") == 0 && i + 1 < argc) {
      bridge->pipeName = argv[++i];
    } else if (::strcasecmp(a, "--pid") == 0 && i + 1 < argc) {
      bridge->pid = int32_t(std::strtol(argv[++i], nullptr, 10));
    } else if (::strcasecmp(a, "--list") == 0) {
      list = true;
    }
  }
  // F_GETFD changes nothing and fails only when the descriptor is not open, which makes it a test
  // for a missing output.
  if (::fcntl(bridge->stdoutFd, F_GETFD) < 0) return 2;
  if (list) {
    for (const InstanceInfo& i : listInstances())
      bridge->writeClient(std::to_string(i.pid) + "\t" + i.pipe + "\t" + i.version + "\t" + i.executable);
    return 0;
  }
  if (::fcntl(bridge->stdinFd, F_GETFD) < 0 || bridge->stopFd < 0) return 2;
  // The first attempt finishes before any input is read, so with an instance running the client's
  // initialize reaches it instead of being answered offline.
  bridge->connect();
  std::thread(reconnectLoop, bridge).detach();
  std::string buffer;
  std::string chunk(kReadChunk, '\0');
  for (;;) {
    ssize_t n = ::read(bridge->stdinFd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buffer.append(chunk.data(), size_t(n));
    size_t from = 0;
    for (size_t lf; (lf = buffer.find('\n', from)) != std::string::npos; from = lf + 1) {
      // A carriage return before the line feed is cut off, so "abc\r\n" is handled as "abc", and
      // blank lines are skipped.
      size_t end = lf;
      if (end > from && buffer[end - 1] == '\r') --end;
      if (end > from) bridgeClientLine(*bridge, buffer.substr(from, end - from));
    }
    buffer.erase(0, from);
  }
  // The order matters from here on: the instance learns of the end, the owed answers get their
  // time, and only then are the threads stopped.
  bridge->endInput();
  bridge->drainAnswers(kBridgeDrainSeconds);
  // Set before the event is signalled, so a thread woken by stopFd already finds it true and
  // leaves its loop without treating the connection as lost.
  bridge->quitting = true;
  uint64_t one = 1;
  // Nobody reads the event, so stopFd stays readable and this one write wakes every thread polling
  // it, now or later.
  ssize_t ignored = ::write(bridge->stopFd, &one, sizeof one);
  (void)ignored;
  bridge->closeOutput();
  return 0;
}

} // namespace pm::mcp
