// SPDX-License-Identifier: GPL-3.0-or-later
// The datagram layout of helper messages: a 20-byte header, the bytes, a descriptor beside them.
#include "foundation/helper_process/helper_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pm::helper {

namespace {

// Packs a message into one datagram and unpacks it at the other end, both directions sharing one
// header layout and size cap. Sending gathers header and bytes into a single sendmsg, with the
// descriptor as control data. Receiving polls against the deadline, takes the datagram whole, owns
// its descriptors and checks it before it touches the caller's message. Interrupted system calls
// are retried.
constexpr uint32_t kMagic = 0x50484d50; // "PMHP"

// Goes over the socket as it lies in memory, so both processes must agree on the fields and their
// order.
struct WireHeader {
  uint32_t magic;
  uint32_t kind;
  uint32_t status;
  uint32_t timeLimitMs;
  uint32_t pauseMs;
};

// 20 + 61440 = 61460 bytes, the longest datagram the sender makes; a longer one arrives with
// MSG_TRUNC set.
constexpr size_t kDatagramBytes = sizeof(WireHeader) + kMaxHelperMessageBytes;

} // namespace

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool sendHelperMessage(int socket, const HelperMessage& message, const RequestLimits& limits) {
  if (message.bytes.size() > kMaxHelperMessageBytes) return false;
  const WireHeader header{kMagic, message.kind, message.status, limits.timeLimitMs, limits.pauseMs};
  iovec parts[2];
  parts[0].iov_base = const_cast<WireHeader*>(&header);
  parts[0].iov_len = sizeof header;
  parts[1].iov_base = const_cast<uint8_t*>(message.bytes.data());
  parts[1].iov_len = message.bytes.size();
  msghdr msg{};
  msg.msg_iov = parts;
  msg.msg_iovlen = message.bytes.empty() ? 1 : 2;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  if (message.fd.valid()) {
    std::memset(control, 0, sizeof control);
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    // The kernel gives the receiver a duplicate, so the message still owns and later closes this
    // one.
    const int fd = message.fd.get();
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  }
  for (;;) {
    const ssize_t n = ::sendmsg(socket, &msg, MSG_NOSIGNAL);
    if (n >= 0) return size_t(n) == sizeof header + message.bytes.size();
    if (errno != EINTR) return false;
  }
}

ReceiveResult receiveHelperMessage(int socket, HelperMessage& message, RequestLimits* limits,
                                   std::chrono::steady_clock::time_point deadline) {
  using Clock = std::chrono::steady_clock;
  for (;;) {
    int timeout = -1;
    if (deadline != Clock::time_point::max()) {
      // The cast drops fractions: with 0.6 ms left this is 0 and the call times out, even if a
      // message is already waiting.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return ReceiveResult::timedOut;
      timeout = int(std::min<long long>(left, 1 << 30));
    }
    pollfd p{socket, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return ReceiveResult::closed;
    if (ready == 0) continue; // the loop's deadline check decides
    break;
  }
  std::vector<uint8_t> datagram(kDatagramBytes);
  iovec part{datagram.data(), datagram.size()};
  // Room for four descriptors though one is allowed, so a second one is seen and closed here.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
  msghdr msg{};
  msg.msg_iov = &part;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n;
  do {
    n = ::recvmsg(socket, &msg, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return ReceiveResult::closed;
  // Every descriptor that came is owned at once, so none leaks whatever is wrong with the message.
  std::vector<UniqueFd> fds;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    // One descriptor gives CMSG_LEN(4) - CMSG_LEN(0) = 4 bytes, so a count of 1.
    const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      fds.emplace_back(fd);
    }
  }
  if ((msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) || size_t(n) < sizeof(WireHeader) || fds.size() > 1)
    return ReceiveResult::malformed;
  WireHeader header;
  std::memcpy(&header, datagram.data(), sizeof header);
  if (header.magic != kMagic) return ReceiveResult::malformed;
  // Only a datagram that passed every check gets here; after any other result the caller's message
  // and limits are unchanged.
  message.kind = header.kind;
  message.status = header.status;
  message.bytes.assign(datagram.begin() + sizeof header, datagram.begin() + n);
  message.fd = fds.empty() ? UniqueFd() : std::move(fds.front());
  if (limits) *limits = RequestLimits{header.timeLimitMs, header.pauseMs};
  return ReceiveResult::received;
}

} // namespace pm::helper
