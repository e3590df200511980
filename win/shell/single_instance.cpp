// SPDX-License-Identifier: GPL-3.0-or-later
// Single instance: lock file, listening socket, hand-over protocol and the receiving side.
#include "win/shell/single_instance.h"

#include "foundation/folders.h"
#include "foundation/json.h"
#include "foundation/log.h"
#include "win/shell/services.h"
#include "win/shell/shell.h"
#include "win/shell/ui_thread.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

namespace pm::app {
namespace {

namespace fs = std::filesystem;

// A command line larger than this is not a command line.
constexpr uint32_t kMaxHandOverBytes = 1u << 20;
// How often a second start retries while the first one is binding its socket.
constexpr auto kRetryPause = std::chrono::milliseconds(20);
constexpr char kMagic[4] = {'P', 'M', 'W', '1'};
constexpr char kAck = 'A';

// The mutex guards ready and pending, which the listener thread and the UI side share. A
// descriptor of -1 means not open, and releaseSingleInstance relies on that to close just what was
// opened.
struct Instance {
  std::mutex lock;
  int lockFd = -1;
  int listenFd = -1;
  int wakeFd = -1;
  std::string socketPath;
  std::thread listener;
  bool ready = false;
  std::vector<HandOver> pending;
};

// The object is not deleted, so no static destructor can meet a std::thread that is still
// joinable, which would terminate the process.
Instance& instance() {
  static Instance* i = new Instance; // lives for the whole process
  return *i;
}

bool fillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // A path that fills sun_path completely is refused too, because the last byte must stay zero as
  // terminator; with the 108 bytes of Linux, 107 characters fit.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  return true;
}

// The kernel supplies these credentials, so they do not depend on anything the other side writes.
// Both ends call this before exchanging data.
bool peerIsUs(int fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == getuid();
}

bool readAll(int fd, void* data, size_t size) {
  char* p = static_cast<char*>(data);
  // A stream socket may hand over a message in pieces, so the loop continues until size bytes have
  // arrived. A closed connection (0) and an expired timeout (-1) both end it with false.
  while (size > 0) {
    const ssize_t got = recv(fd, p, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    size -= size_t(got);
  }
  return true;
}

bool writeAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL turns a vanished receiver into an error return; a plain send would raise
    // SIGPIPE, which by default ends the process.
    const ssize_t sent = send(fd, p, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    p += sent;
    size -= size_t(sent);
  }
  return true;
}

void setTimeouts(int fd, int ms) {
  // Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us. The limit
  // applies to each single recv or send, not to the whole message.
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

void deliver(HandOver handOver) {
  Instance& in = instance();
  // Testing ready and queueing happen under one lock, so a hand-over cannot land in pending after
  // secondLaunchesReady has emptied it. The lock is released before the work is posted to the UI
  // thread.
  std::unique_lock<std::mutex> hold(in.lock);
  if (!in.ready) {
    in.pending.push_back(std::move(handOver));
    return;
  }
  hold.unlock();
  pm::runOnUiThread([h = std::move(handOver)] { receiveSecondLaunch(h); });
}

// One connection: check the peer, read the message, acknowledge, queue it.
void serve(int fd) {
  if (!peerIsUs(fd)) {
    pm::log::write("app", "second launch refused: the sender belongs to another user");
    return;
  }
  // The listener thread serves one connection at a time, so a silent sender would otherwise hold
  // up the next launches and the join at shutdown.
  setTimeouts(fd, kHandOverTimeoutMs);
  char header[kHandOverHeaderBytes];
  if (!readAll(fd, header, sizeof header)) return;
  // The length is checked against the limit before the buffer is allocated, so a bad header cannot
  // request more than 1 MiB.
  const std::optional<uint32_t> size = handOverBodySize(std::string_view(header, sizeof header));
  if (!size) return;
  std::string bytes(*size, '\0');
  HandOver handOver;
  if (!readAll(fd, bytes.data(), *size) || !decodeHandOver(bytes, handOver)) return;
  // The acknowledgement tells the sender that the message was complete and readable, not that its
  // path was opened. The hand-over is delivered even if this write fails.
  writeAll(fd, &kAck, 1);
  deliver(std::move(handOver));
}

void listen(int listenFd, int wakeFd) {
  for (;;) {
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake descriptor is looked at first, so shutdown does not wait for connections still
    // queued on the socket.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    serve(fd);
    close(fd);
  }
}

// Binds the socket after the lock was taken: a socket file left by a killed instance is stale.
bool startListening(Instance& in, const std::string& folder) {
  in.socketPath = folder + "/instance.sock";
  sockaddr_un address;
  if (!fillAddress(in.socketPath, address)) return false;
  // bind fails when the path already exists. Removing the file is right here because the caller
  // holds the lock, so no running instance is listening on it.
  unlink(in.socketPath.c_str());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
    close(fd);
    return false;
  }
  chmod(in.socketPath.c_str(), 0600);
  in.listenFd = fd;
  in.wakeFd = eventfd(0, EFD_CLOEXEC);
  // The thread receives copies of both descriptors, so both must exist before it starts and stay
  // open until it has been joined.
  in.listener = std::thread(listen, in.listenFd, in.wakeFd);
  return true;
}

// Sends the hand-over over one connection and waits for the acknowledgement until the deadline.
bool sendHandOver(int fd, const std::string& message, std::chrono::steady_clock::time_point deadline) {
  if (!peerIsUs(fd)) return false;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // A zero timeout would mean waiting without limit, so the remaining time is raised to at least 1
  // ms, even when the deadline has already passed.
  setTimeouts(fd, int(std::max<long>(1, left.count())));
  const std::string header = handOverHeader(message.size());
  if (!writeAll(fd, header.data(), header.size()) || !writeAll(fd, message.data(), message.size()))
    return false;
  char ack = 0;
  return readAll(fd, &ack, 1) && ack == kAck;
}

} // namespace

std::string runtimeFolder() {
  return pm::folders::runtime();
}

HandOver makeHandOver(int argc, char** argv) {
  HandOver h;
  std::error_code ec;
  h.cwd = fs::current_path(ec).string();
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i] ? argv[i] : "";
    // The receiving process may run in another folder, so relative arguments that exist are made
    // absolute here: "a/../b.jpg" in /home/x becomes /home/x/b.jpg. Arguments that name nothing on
    // disk, such as options, and the program name at index 0 pass unchanged.
    if (i > 0 && !arg.empty() && arg[0] != '/' && !h.cwd.empty()) {
      const fs::path full = (fs::path(h.cwd) / arg).lexically_normal();
      if (fs::exists(full, ec)) arg = full.string();
    }
    h.args.push_back(std::move(arg));
  }
  return h;
}

std::string encodeHandOver(const HandOver& handOver) {
  vxjson::JsonValue args = vxjson::JsonValue::array();
  for (const std::string& a : handOver.args) args.push(vxjson::JsonValue::fromString(a));
  vxjson::JsonValue root = vxjson::JsonValue::object();
  root.set("argv", std::move(args));
  root.set("cwd", vxjson::JsonValue::fromString(handOver.cwd));
  return vxjson::serialize(root);
}

std::string handOverHeader(size_t bodySize) {
  std::string header(kMagic, sizeof kMagic);
  // Writes the length with its lowest byte first, whatever the machine's byte order: 300 (0x12C)
  // becomes 2C 01 00 00. handOverBodySize reads it back the same way.
  for (int i = 0; i < 4; ++i) header.push_back(char((bodySize >> (8 * i)) & 0xFF));
  return header;
}

std::optional<uint32_t> handOverBodySize(std::string_view header) {
  if (header.size() != kHandOverHeaderBytes || header.substr(0, 4) != std::string_view(kMagic, 4))
    return std::nullopt;
  uint32_t size = 0;
  // The cast to unsigned char matters where char is signed: a byte 0x80 would otherwise widen to
  // 0xFFFFFF80 and set all higher bits.
  for (int i = 0; i < 4; ++i) size |= uint32_t(static_cast<unsigned char>(header[4 + i])) << (8 * i);
  if (size > kMaxHandOverBytes) return std::nullopt;
  return size;
}

bool decodeHandOver(std::string_view bytes, HandOver& out) {
  using Kind = vxjson::JsonValue::Kind;
  vxjson::JsonValue root;
  if (!vxjson::parse(bytes, &root) || root.kind != Kind::Object) return false;
  const vxjson::JsonValue* args = root.find("argv");
  const vxjson::JsonValue* cwd = root.find("cwd");
  if (!args || args->kind != Kind::Array || !cwd || cwd->kind != Kind::String) return false;
  // out is cleared once the outer shape is valid and may be partly filled when a later element is
  // not a string, so use it just after a true result.
  out = {};
  for (const vxjson::JsonValue& a : args->elements) {
    if (a.kind != Kind::String) return false;
    out.args.push_back(a.string);
  }
  out.cwd = cwd->string;
  return true;
}

// The file lock decides the role: whoever gets it listens, and everyone else sends its command
// line to the holder. The lock is tried again on each round, so a start that meets a quitting
// instance can still become the first one.
InstanceRole claimSingleInstance(int argc, char** argv) {
  const char* separate = std::getenv("PM_DEV_SEPARATE_INSTANCE");
  if (separate && std::strlen(separate) < 16 && std::strcmp(separate, "1") == 0)
    return InstanceRole::separate;
  const std::string folder = runtimeFolder();
  if (folder.empty()) {
    pm::log::write("app", "single instance: no runtime folder: running without the check");
    return InstanceRole::unavailable;
  }
  Instance& in = instance();
  const std::string lockPath = folder + "/instance.lock";
  // The file's existence means nothing; the flock on it counts, and the kernel drops that when the
  // process dies. O_CLOEXEC keeps programs started from here from inheriting the descriptor and
  // with it the lock.
  in.lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (in.lockFd < 0) {
    pm::log::write("app", "single instance: " + lockPath + " cannot be opened: running without the check");
    return InstanceRole::unavailable;
  }
  const std::string message = encodeHandOver(makeHandOver(argc, argv));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHandOverTimeoutMs);
  sockaddr_un address;
  const bool addressFits = fillAddress(folder + "/instance.sock", address);
  for (;;) {
    // Whoever holds the lock is the instance; it may still be binding its socket, or quitting.
    if (flock(in.lockFd, LOCK_EX | LOCK_NB) == 0) {
      if (startListening(in, folder)) return InstanceRole::first;
      pm::log::write("app",
                     "single instance: cannot listen on " + in.socketPath + ": running without the check");
      return InstanceRole::unavailable;
    }
    if (!addressFits) return InstanceRole::unavailable;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Connecting fails while the lock holder has not bound its socket yet or has already removed
    // it; the loop then pauses and starts over with the lock.
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      const bool taken = sendHandOver(fd, message, deadline);
      close(fd);
      // Once connected there is no second attempt, because the holder may have taken the message
      // although its acknowledgement was lost.
      return taken ? InstanceRole::forwarded : InstanceRole::notAnswered;
    }
    if (fd >= 0) close(fd);
    // The deadline is checked after an attempt, so the lock and the socket are each tried at least
    // once.
    if (std::chrono::steady_clock::now() >= deadline) return InstanceRole::notAnswered;
    std::this_thread::sleep_for(kRetryPause);
  }
}

void secondLaunchesReady() {
  Instance& in = instance();
  std::vector<HandOver> queued;
  {
    std::lock_guard<std::mutex> hold(in.lock);
    // Setting ready and taking the queue form one step under the lock: earlier hand-overs are
    // posted below, later ones by deliver itself.
    in.ready = true;
    queued.swap(in.pending);
  }
  for (HandOver& h : queued) pm::runOnUiThread([h = std::move(h)] { receiveSecondLaunch(h); });
}

void receiveSecondLaunch(const HandOver& handOver) {
  std::string line;
  for (const std::string& a : handOver.args) {
    if (!line.empty()) line += ' ';
    line += a;
  }
  pm::log::write("app", "second launch: " + line);
  if (Shell* s = shell()) s->bringToFront();
  openPathFromCommandLine(handOver.args);
}

// Takes down in reverse order: thread, socket, wake descriptor, lock. Fields are reset on the way,
// so a second call finds nothing to do.
void releaseSingleInstance() {
  Instance& in = instance();
  if (in.listener.joinable()) {
    // An eventfd takes an eight-byte number; a non-zero one makes it readable, which ends the poll
    // in listen.
    const uint64_t one = 1;
    (void)!write(in.wakeFd, &one, sizeof one);
    in.listener.join();
  }
  if (in.listenFd >= 0) {
    close(in.listenFd);
    in.listenFd = -1;
    // The socket file goes while the lock is still held. After unlocking, a new instance could
    // have bound the same path, and this would delete its file.
    unlink(in.socketPath.c_str());
  }
  if (in.wakeFd >= 0) {
    close(in.wakeFd);
    in.wakeFd = -1;
  }
  if (in.lockFd >= 0) {
    flock(in.lockFd, LOCK_UN);
    close(in.lockFd);
    in.lockFd = -1;
  }
}

bool openPathFromCommandLine(const std::vector<std::string>& args) {
  std::error_code ec;
  // Index 0 is the program itself. The first argument that exists on disk is opened and the rest
  // are ignored; false means none did.
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i].empty()) continue;
    fs::path p(args[i]);
    if (p.is_relative()) p = fs::current_path(ec) / p;
    p = p.lexically_normal();
    if (!fs::exists(p, ec)) continue;
    std::string path = p.string();
    // lexically_normal keeps a trailing slash, so "/pics/" becomes "/pics" here, while the root
    // "/" stays as it is.
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    pm::browser::openWhenReady(path);
    return true;
  }
  return false;
}

} // namespace pm::app
