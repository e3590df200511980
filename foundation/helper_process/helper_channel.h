// SPDX-License-Identifier: GPL-3.0-or-later
// Messages between a program and its helper processes: one datagram of a Unix socket pair per
// message (a small header, at most kMaxHelperMessageBytes of bytes and at most one descriptor,
// which carries anything larger, such as a memfd of pixels).
//
// This folder is a library of its own that needs only the C library, so that the RAW bridge
// (a shared library with no dependency on the program) links it as well as the program does.
#pragma once

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

namespace pm::helper {

// A descriptor owned by one object, closed when it goes.
class UniqueFd {
public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

private:
  int fd_ = -1;
};

// Bytes a message may carry besides its descriptor; more goes through a memfd.
inline constexpr size_t kMaxHelperMessageBytes = 60 * 1024;

struct HelperMessage {
  uint32_t kind = 0;   // what is asked; a reply carries its request's kind
  uint32_t status = 0; // replies: what the helper's handler answered (its own codes)
  std::vector<uint8_t> bytes;
  UniqueFd fd; // at most one descriptor travels with a message
};

// What a helper is told with each request, besides the request itself.
struct RequestLimits {
  uint32_t timeLimitMs = 0; // the helper ends itself a little after this (0: no limit)
  uint32_t pauseMs = 0;     // tests: the helper waits this long before it answers
};

// Sends one message (never raises SIGPIPE). False when the peer is gone or the message is too large.
bool sendHelperMessage(int socket, const HelperMessage& message, const RequestLimits& limits = {});

enum class ReceiveResult { received, closed, timedOut, malformed };

// Waits until the deadline (none: for ever) for one message. A reply that does not parse, a
// truncated one or one with more than one descriptor counts as malformed.
ReceiveResult receiveHelperMessage(
    int socket, HelperMessage& message, RequestLimits* limits,
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

} // namespace pm::helper
