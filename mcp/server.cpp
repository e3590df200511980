// SPDX-License-Identifier: GPL-3.0-or-later
// Socket server: listening, accepting, the per-client reader and writer threads, discovery files.
#include "mcp/server.h"

#include "foundation/atomic_write.h"
#include "foundation/build_info.h"
#include "foundation/folders.h"
#include "foundation/json.h"
#include "mcp/log_tail.h"
#include "mcp/protocol.h"
#include "win/shell/ui_thread.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace pm::mcp::server {

namespace {

struct Client {
  int32_t id = 0;
  int fd = -1;
  int wakeFd = -1; // eventfd, signalled when the client is dropped
  std::thread writer;
  std::mutex queueLock;
  std::condition_variable queueSignal;
  std::deque<std::string> outgoing;
  bool closing = false;   // no line is queued any more; the writer ends once the queue is empty
  bool finishing = false; // with closing: the client ended its input, the lines queued still leave
  ~Client() {
    if (fd >= 0) ::close(fd);
    if (wakeFd >= 0) ::close(wakeFd);
  }
};

struct ServerState {
  std::mutex lock; // guards clients and nextClientId
  std::map<int32_t, std::shared_ptr<Client>> clients;
  int32_t nextClientId = 1;
  std::thread acceptThread;
  int stopFd = -1; // eventfd, created on the first start and kept
  int listenFd = -1;
  std::atomic<bool> running{false};
  std::mutex namesLock; // guards the two paths below, read by any thread
  std::string pipeName;
  std::string discoveryFile;
  std::mutex peerLock;
  PeerCheck peerCheck;
  // Client threads still running, for tests that must see them end.
  std::mutex threadsLock;
  std::condition_variable threadsDone;
  int liveThreads = 0;
};

ServerState& st() {
  static ServerState* s = new ServerState(); // never destroyed: client threads may outlive main
  return *s;
}

void threadStarted() {
  std::lock_guard<std::mutex> g(st().threadsLock);
  ++st().liveThreads;
}

void threadEnded() {
  std::lock_guard<std::mutex> g(st().threadsLock);
  if (--st().liveThreads == 0) st().threadsDone.notify_all();
}

void signal(int efd) {
  uint64_t one = 1;
  ssize_t ignored = ::write(efd, &one, sizeof one);
  (void)ignored;
}

// Waits until fd is ready for `events` or the wake descriptor fires; false on wake or error.
bool waitReady(int fd, short events, int wakeFd) {
  for (;;) {
    pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[1].revents) return false;
    if (fds[0].revents & (events | POLLHUP | POLLERR)) return true;
  }
}

// Writes the rest of a line from done on, waiting for the socket alone (the wake descriptor has
// fired) for at most kFinishLineMillis in all: a client that reads nothing more is not waited for
// past that, and then loses its connection with the line. A client that ended its input and still
// reads (patient) is waited for as long as the socket takes a piece within kFinishLineMillis.
constexpr int kFinishLineMillis = 1500;

bool finishLine(int fd, const std::string& line, size_t done, bool patient = false) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFinishLineMillis);
  while (done < line.size()) {
    const size_t chunk = std::min(limits().writeChunk, line.size() - done);
    ssize_t n = ::send(fd, line.data() + done, chunk, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += size_t(n);
      if (patient) deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFinishLineMillis);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p = {fd, POLLOUT, 0};
    if (::poll(&p, 1, int(left)) < 0 && errno != EINTR) return false;
  }
  return true;
}

void dropClient(const std::shared_ptr<Client>& client, bool tellProtocol) {
  {
    std::lock_guard<std::mutex> g(st().lock);
    auto it = st().clients.find(client->id);
    if (it == st().clients.end() || it->second != client) return;
    st().clients.erase(it);
  }
  {
    std::lock_guard<std::mutex> g(client->queueLock);
    client->closing = true;
    client->finishing = false;
  }
  client->queueSignal.notify_all();
  signal(client->wakeFd);
  if (tellProtocol) {
    const int32_t id = client->id;
    pm::runOnUiThread([id] { protocol::handleLine(id, std::nullopt); });
  }
}

// The client ended its input and the protocol has handled its going (UI thread): what was queued
// for it until now still leaves, then the writer ends; nothing more is queued.
void finishClient(const std::shared_ptr<Client>& client) {
  {
    std::lock_guard<std::mutex> g(client->queueLock);
    if (client->closing) return; // dropped meanwhile
    client->closing = true;
    client->finishing = true;
  }
  client->queueSignal.notify_all();
  signal(client->wakeFd);
}

void writerLoop(std::shared_ptr<Client> client) {
  for (;;) {
    std::string message;
    bool finishing = false;
    {
      std::unique_lock<std::mutex> g(client->queueLock);
      client->queueSignal.wait(g, [&] { return !client->outgoing.empty() || client->closing; });
      if (client->outgoing.empty()) break;
      message = std::move(client->outgoing.front());
      client->outgoing.pop_front();
      finishing = client->finishing;
    }
    message += '\n';
    if (finishing) {
      if (!finishLine(client->fd, message, 0, true)) break;
      continue;
    }
    size_t done = 0;
    bool failed = false;
    while (done < message.size() && !failed) {
      const size_t chunk = std::min(limits().writeChunk, message.size() - done);
      ssize_t n = ::send(client->fd, message.data() + done, chunk, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        done += size_t(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        // A line begun is finished even when the client is being dropped (it closed its input,
        // or the server stops): a client never reads a cut line. One not begun is left out.
        if (!waitReady(client->fd, POLLOUT, client->wakeFd)) {
          {
            std::lock_guard<std::mutex> g(client->queueLock);
            finishing = client->finishing;
          }
          failed = finishing ? !finishLine(client->fd, message, done, true)
                             : done == 0 || !finishLine(client->fd, message, done);
          done = message.size(); // finished whole, or given up
        }
      } else {
        failed = true;
      }
    }
    if (failed) break; // the reader sees the broken connection and drops the client
  }
  threadEnded();
}

void readerLoop(std::shared_ptr<Client> client) {
  std::string buffer(limits().readChunk, '\0');
  std::string pending;
  bool inputEnded = false;
  for (;;) {
    if (!waitReady(client->fd, POLLIN, client->wakeFd)) break;
    ssize_t n = ::recv(client->fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    inputEnded = n == 0;
    if (n <= 0) break;
    pending.append(buffer.data(), size_t(n));
    for (std::string& text : takeLines(pending)) {
      // Parsed here, not on the UI thread: a line may be megabytes.
      auto message = std::make_shared<std::optional<vxjson::JsonValue>>(protocol::parseMessage(text));
      text = std::string();
      const int32_t id = client->id;
      pm::runOnUiThread([id, message] { protocol::handleMessage(id, message); });
    }
    if (pending.size() > limits().maxLineBytes) break;
  }
  if (inputEnded) {
    // The client closed: the protocol cancels its calls after the lines it sent before, and the
    // answers made until then still reach it. A stop of the server meanwhile drops it instead.
    const int32_t id = client->id;
    pm::runOnUiThread([id, client] {
      protocol::handleLine(id, std::nullopt);
      finishClient(client);
    });
    if (client->writer.joinable()) client->writer.join();
    dropClient(client, false);
  } else {
    dropClient(client, true);
  }
  if (client->writer.joinable()) client->writer.join();
  ::shutdown(client->fd, SHUT_RDWR);
  threadEnded();
}

void acceptLoop(int listenFd, int stopFd) {
  while (st().running) {
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) break;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    PeerCheck check;
    {
      std::lock_guard<std::mutex> g(st().peerLock);
      check = st().peerCheck;
    }
    if (!(check ? check(fd) : samePeerUser(fd))) {
      logMcp("client refused: the peer is not this user");
      ::close(fd);
      continue;
    }
    auto client = std::make_shared<Client>();
    client->fd = fd;
    client->wakeFd = ::eventfd(0, EFD_CLOEXEC);
    {
      std::lock_guard<std::mutex> g(st().lock);
      // One more than the limit is accepted (else it would hang in the backlog) and closed.
      if (client->wakeFd < 0 || st().clients.size() >= limits().maxClients) {
        client.reset();
      } else {
        client->id = st().nextClientId++;
        st().clients[client->id] = client;
      }
    }
    if (!client) continue; // the destructor closed the socket without a word
    logMcp("client " + std::to_string(client->id) + " connected");
    threadStarted();
    threadStarted();
    client->writer = std::thread(writerLoop, client);
    std::thread(readerLoop, client).detach();
  }
}

std::string ownPidText() {
  return std::to_string(::getpid());
}

std::string executablePath() {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

} // namespace

Limits& limits() {
  static Limits l;
  return l;
}

bool samePeerUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  return cred.uid == ::geteuid();
}

void setPeerCheck(PeerCheck check) {
  std::lock_guard<std::mutex> g(st().peerLock);
  st().peerCheck = std::move(check);
}

bool processAlive(int pid) {
  if (pid <= 0) return false;
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::string discoveryFolder() {
  const std::string root = pm::folders::localDataRoot();
  if (root.empty()) return {};
  const std::string folder = root + "/mcp";
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return folder;
}

std::string runtimeFolder() {
  return pm::folders::runtime();
}

void removeStaleDiscoveryFiles(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const int own = ::getpid();
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
    long pid = 0;
    for (size_t i = 0; i < name.size() && name[i] >= '0' && name[i] <= '9' && pid < 1'000'000'000; ++i)
      pid = pid * 10 + (name[i] - '0');
    if (pid == 0 || pid == own) continue;
    if (!processAlive(int(pid))) ::unlink((folder + "/" + name).c_str());
  }
  ::closedir(dir);
}

void removeStaleSockets(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const int own = ::getpid();
  constexpr std::string_view kPrefix = "mcp.";
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.compare(0, kPrefix.size(), kPrefix) != 0) continue;
    long pid = 0;
    for (size_t i = kPrefix.size();
         i < name.size() && name[i] >= '0' && name[i] <= '9' && pid < 1'000'000'000; ++i)
      pid = pid * 10 + (name[i] - '0');
    if (pid == 0 || pid == own || processAlive(int(pid))) continue;
    const std::string path = folder + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path.c_str());
  }
  ::closedir(dir);
}

std::string start() {
  ServerState& s = st();
  if (s.running) return {};
  if (s.acceptThread.joinable()) s.acceptThread.join();
  const std::string pid = ownPidText();
  const std::string runtime = runtimeFolder();
  {
    std::lock_guard<std::mutex> g(s.namesLock);
    s.pipeName = runtime.empty() ? std::string() : runtime + "/mcp." + pid;
  }
  if (s.stopFd < 0) {
    s.stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s.stopFd < 0) return "the stop event could not be created";
  }
  uint64_t drained = 0;
  while (::read(s.stopFd, &drained, sizeof drained) > 0) {
  }
  if (runtime.empty()) return "the runtime folder ($XDG_RUNTIME_DIR/plovermark) could not be made private";
  const std::string folder = discoveryFolder();
  if (folder.empty()) return "the discovery folder ($XDG_DATA_HOME/plovermark/mcp) could not be created";
  removeStaleDiscoveryFiles(folder);
  removeStaleSockets(runtime);

  const std::string socketPath = runtime + "/mcp." + pid;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socketPath.size() >= sizeof(addr.sun_path)) return "the socket path is too long: " + socketPath;
  std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::string("the socket could not be created: ") + std::strerror(errno);
  ::unlink(socketPath.c_str()); // a socket left by an earlier start of this process id
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::chmod(socketPath.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
    std::string error = std::string("the socket could not be opened: ") + std::strerror(errno);
    ::close(fd);
    ::unlink(socketPath.c_str());
    return error;
  }

  const std::string file = folder + "/" + pid + ".json";
  vxjson::JsonValue d = vxjson::JsonValue::object();
  d.set("executable", vxjson::JsonValue::fromString(executablePath()));
  d.set("pid", vxjson::JsonValue::fromNumber(::getpid()));
  d.set("pipe", vxjson::JsonValue::fromString(socketPath));
  d.set("started", vxjson::JsonValue::fromNumber(double(::time(nullptr))));
  d.set("version", vxjson::JsonValue::fromString(std::string(pm::shortVersion()) + " build " + pm::buildNumber()));
  pm::AtomicWriteOptions options;
  options.tempSuffix = ".tmp";
  options.newFileMode = 0600;
  if (!pm::atomicWriteFile(file, d.dumpSorted() + "\n", options)) {
    ::close(fd);
    ::unlink(socketPath.c_str());
    return "the discovery file could not be written";
  }
  {
    std::lock_guard<std::mutex> g(s.namesLock);
    s.discoveryFile = file;
  }
  s.listenFd = fd;
  s.running = true;
  s.acceptThread = std::thread(acceptLoop, fd, s.stopFd);
  logMcp("listening on " + socketPath + " (PID " + pid + ")");
  return {};
}

void stop(std::string_view reason) {
  ServerState& s = st();
  if (!s.running.exchange(false)) return;
  signal(s.stopFd);
  if (s.acceptThread.joinable()) s.acceptThread.join();
  ::close(s.listenFd);
  s.listenFd = -1;
  std::vector<std::shared_ptr<Client>> all;
  {
    std::lock_guard<std::mutex> g(s.lock);
    for (auto& [id, c] : s.clients) all.push_back(c);
  }
  for (auto& c : all) dropClient(c, false);
  std::string file, socketPath;
  {
    std::lock_guard<std::mutex> g(s.namesLock);
    file = std::move(s.discoveryFile);
    s.discoveryFile.clear();
    socketPath = s.pipeName;
  }
  if (!file.empty()) ::unlink(file.c_str());
  if (!socketPath.empty()) ::unlink(socketPath.c_str());
  logMcp("stopped: " + std::string(reason));
}

std::vector<std::string> takeLines(std::string& pending) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t lf; (lf = pending.find('\n', from)) != std::string::npos; from = lf + 1) {
    size_t end = lf;
    if (end > from && pending[end - 1] == '\r') --end;
    if (end > from) lines.emplace_back(pending, from, end - from);
  }
  pending.erase(0, from);
  return lines;
}

void send(int32_t id, std::string text) {
  std::shared_ptr<Client> client;
  {
    std::lock_guard<std::mutex> g(st().lock);
    auto it = st().clients.find(id);
    if (it == st().clients.end()) return;
    client = it->second;
  }
  {
    std::lock_guard<std::mutex> g(client->queueLock);
    if (client->closing) return;
    client->outgoing.push_back(std::move(text));
  }
  client->queueSignal.notify_one();
}

bool isRunning() {
  return st().running;
}

std::string pipeName() {
  std::lock_guard<std::mutex> g(st().namesLock);
  return st().pipeName;
}

std::string discoveryFilePath() {
  std::lock_guard<std::mutex> g(st().namesLock);
  return st().discoveryFile;
}

std::vector<int32_t> connectedClientIds() {
  std::vector<int32_t> ids;
  std::lock_guard<std::mutex> g(st().lock);
  for (const auto& [id, c] : st().clients) ids.push_back(id);
  return ids;
}

bool waitForClientThreads(double seconds) {
  std::unique_lock<std::mutex> g(st().threadsLock);
  return st().threadsDone.wait_for(g, std::chrono::duration<double>(seconds),
                                   [] { return st().liveThreads == 0; });
}

} // namespace pm::mcp::server
