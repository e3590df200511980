// SPDX-License-Identifier: GPL-3.0-or-later
// The crash-in-flight marker: the decode scopes' lock-free table, the signal-safe record writer,
// the program's fatal-signal handler and the reading of the previous run's record.
//
// The table is fixed static storage, every field an atomic, so that a signal handler reads it
// without locks and without touching freed memory (as the OpenFX host's call record does).
#include "foundation/in_flight.h"

#include "foundation/signal_stack.h"

#include "foundation/folders.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>

namespace pm::inflight {

namespace {

// Photos decoded at once: the program's decode pools are far smaller.
constexpr int kDecodeSlots = 64;
// Counts the closing NUL, so a slot keeps at most kPathBytes - 1 bytes of a path.
constexpr size_t kPathBytes = PATH_MAX;
constexpr uint64_t kFree = 0;
// Marks a slot that a DecodeScope has taken but not finished filling. nextSerial starts at 1, so a
// live serial is neither this value nor kFree in practice.
constexpr uint64_t kClaimed = ~uint64_t{0};
// Written by RecordWriter::start and required by parseMarker; a change here makes markers left by
// an earlier run unreadable.
constexpr const char* kFirstLine = "plovermark in-flight 1";

// The serial governs the other two fields: it goes from kFree to kClaimed while they are filled,
// then to a unique number, and back to kFree when the scope ends. Readers look at thread and path
// only when it holds a number.
struct DecodeSlot {
  std::atomic<uint64_t> serial{kFree};
  std::atomic<pid_t> thread{0};
  // Single atomic characters, because a handler on one thread may read the path while a scope on
  // another thread stores into the same slot.
  std::atomic<char> path[kPathBytes];
};

static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free &&
                  std::atomic<char>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the fatal-signal handler reads the table");

DecodeSlot decodeSlots[kDecodeSlots];
// Serials grow with each scope, so the larger of two live ones belongs to the decode that began
// later.
std::atomic<uint64_t> nextSerial{1};
// Stays -1 until openMarker succeeds; until then RecordWriter::begin fails and a crash leaves no
// record.
std::atomic<int> markerFd{-1};
// What the marker holds for this run: 0 nothing, 1 a decode record, 2 a plug-in record.
std::atomic<int> written{0};
thread_local int currentSlot = -1;

pid_t threadId() {
  thread_local pid_t id = gettid();
  return id;
}

// ---- Async-signal-safe code only from here to the end of the namespace (no allocation, no
// locks, no stdio).

// The record written straight into the marker through a small buffer (the handler may run on a
// small alternate stack): begin() rewinds, end() cuts the file at what was written.
class RecordWriter {
public:
  // Leaves the old content in place; only end() cuts the file to the new length.
  bool begin() {
    fd_ = markerFd.load(std::memory_order_acquire);
    return fd_ >= 0 && lseek(fd_, 0, SEEK_SET) == 0;
  }
  void add(const char* s) {
    while (*s) put(*s++);
  }
  // Up to n bytes of s, up to its NUL, escaped.
  void addEscaped(const char* s, size_t n) {
    for (size_t i = 0; i < n && s[i]; ++i) addEscaped(s[i]);
  }
  // Keeps a raw newline out of every value, since parseMarker splits the record at newlines. A tab
  // becomes \x09, and a backslash is doubled so that unescaping is unambiguous.
  void addEscaped(char ch) {
    static const char hex[] = "0123456789abcdef";
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, are not negative and mistaken for
    // control characters.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      put('\\');
      put('\\');
    } else if (c == '\n') {
      put('\\');
      put('n');
    } else if (c < 0x20) {
      put('\\');
      put('x');
      put(hex[c >> 4]);
      put(hex[c & 15]);
    } else {
      put(char(c));
    }
  }
  void addNumber(long long value) {
    char digits[24];
    int n = 0;
    // Negated in unsigned arithmetic, where even the smallest long long has a magnitude that fits.
    unsigned long long v = value < 0 ? 0ull - static_cast<unsigned long long>(value) : value;
    // Digits come out lowest first, hence the buffer read backwards below. The body runs once even
    // for zero, which gives "0".
    do {
      digits[n++] = char('0' + v % 10);
      v /= 10;
    } while (v && n < int(sizeof digits));
    if (value < 0) put('-');
    while (n > 0) put(digits[--n]);
  }
  // Every field begins with its newline instead of ending with one, so the caller closes the
  // record with a last newline.
  void start(const char* kind, int signal) {
    add(kFirstLine);
    add("\nkind=");
    add(kind);
    add("\nsignal=");
    addNumber(signal);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    add("\ntime=");
    addNumber(now.tv_sec);
  }
  // The flush must come first: written_ counts only bytes that reached the file. The cut then
  // removes the tail of a longer record written earlier, as when a short plug-in record replaces a
  // decode record.
  void end() {
    flush();
    while (ftruncate(fd_, off_t(written_)) != 0 && errno == EINTR) {
    }
  }

private:
  void put(char c) {
    if (used_ == sizeof buffer_) flush();
    buffer_[used_++] = c;
  }
  void flush() {
    const char* data = buffer_;
    size_t left = used_;
    // A short write goes on with the rest and an interrupted one is retried. On another error the
    // remainder is dropped, since a handler can do nothing more about it.
    while (left > 0) {
      const ssize_t n = ::write(fd_, data, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      data += n;
      left -= size_t(n);
      written_ += size_t(n);
    }
    used_ = 0;
  }
  int fd_ = -1;
  char buffer_[256];
  size_t used_ = 0;
  size_t written_ = 0;
};

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Indexed by signal number and filled by installFatalSignalHandler, so each signal is passed to
// the action it had before.
struct sigaction previousActions[NSIG];

// The record is written before the signal is passed on, because the previous action may end the
// process. errno is restored for the case where that action returns and the interrupted code goes
// on.
void onFatalSignal(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  writeDecodeCrash(signal);
  passToPrevious(signal, info, context, previousActions[signal]);
  errno = savedErrno;
}

} // namespace

// SA_SIGINFO tells which of the two handler forms is set. An ignored signal is treated like the
// default one, so the process ends instead of carrying on after a fatal signal.
void passToPrevious(int signal, siginfo_t* info, void* context, const struct sigaction& previous) {
  if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
    previous.sa_sigaction(signal, info, context);
  } else if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler != SIG_DFL &&
             previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  } else {
    // The default action: the signal is blocked while the handler runs, so it takes effect on
    // return (a fault re-executes its instruction and faults again).
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    // Needed for a signal that was sent, as by abort or kill, where no faulting instruction would
    // run again on return.
    raise(signal);
  }
}

void writePluginCrashes(int signal, const char* const* plugins, const char* const* actions, int count) {
  // The count is tested first so that an empty call does not claim the marker. The exchange lets a
  // plug-in record replace a decode record (1 becomes 2) but not another plug-in record, so the
  // first of those stays.
  if (count <= 0 || written.exchange(2) == 2) return;
  RecordWriter r;
  if (!r.begin()) return;
  r.start("plug-in", signal);
  for (int i = 0; i < count; ++i) {
    r.add("\nplug-in=");
    // The "?" keeps the entry alive, as parseMarker drops plug-ins whose name is empty.
    r.addEscaped(plugins[i] ? plugins[i] : "?", 4096);
    r.add("\naction=");
    r.addEscaped(actions[i] ? actions[i] : "?", 4096);
  }
  r.add("\n");
  r.end();
}

void writePluginCrash(int signal, const char* plugin, const char* action) {
  writePluginCrashes(signal, &plugin, &action, 1);
}

bool writeDecodeCrash(int signal) {
  // The innermost decode of this thread, else the latest of any thread (a decode's own worker
  // threads crash during it as well).
  const pid_t self = gettid();
  int best = -1;
  uint64_t bestSerial = 0;
  bool bestIsOwn = false;
  for (int i = 0; i < kDecodeSlots; ++i) {
    // Acquire pairs with the release store that ends DecodeScope's filling, so once the number is
    // seen, the thread and path stored before it are seen too.
    const uint64_t serial = decodeSlots[i].serial.load(std::memory_order_acquire);
    if (serial == kFree || serial == kClaimed) continue;
    const bool own = decodeSlots[i].thread.load(std::memory_order_relaxed) == self;
    // A decode of the crashing thread beats any other, and among equals the larger serial wins.
    // With own serials 5 and 9 and another thread's 12, slot 9 is chosen; a thread without a
    // decode would take 12.
    if (best < 0 || (own && !bestIsOwn) || (own == bestIsOwn && serial > bestSerial)) {
      best = i;
      bestSerial = serial;
      bestIsOwn = own;
    }
  }
  int expected = 0;
  // Claims the marker only from 0, so a decode record never replaces an earlier record of either
  // kind. With no decode running, nothing is claimed.
  if (best < 0 || !written.compare_exchange_strong(expected, 1)) return false;
  RecordWriter r;
  if (!r.begin()) return false;
  r.start("decode", signal);
  r.add("\npath=");
  const DecodeSlot& slot = decodeSlots[best];
  for (size_t k = 0; k < kPathBytes; ++k) {
    const char c = slot.path[k].load(std::memory_order_relaxed);
    if (!c) break;
    r.addEscaped(c);
  }
  r.add("\n");
  // A plug-in record written meanwhile by another thread's handler wins.
  if (written.load() == 1) r.end();
  return true;
}

DecodeScope::DecodeScope(std::string_view path) {
  pm::ensureAlternateSignalStack();
  previous_ = currentSlot;
  // When all slots are taken the loop ends without a claim, and the decode goes on unrecorded.
  for (int i = 0; i < kDecodeSlots; ++i) {
    uint64_t expected = kFree;
    // The exchange lets one thread alone win a free slot, and kClaimed hides it from the handler
    // while the fields below are stored.
    if (!decodeSlots[i].serial.compare_exchange_strong(expected, kClaimed, std::memory_order_acquire))
      continue;
    std::atomic_thread_fence(std::memory_order_release);
    DecodeSlot& slot = decodeSlots[i];
    slot.thread.store(threadId(), std::memory_order_relaxed);
    const size_t n = std::min(path.size(), kPathBytes - 1);
    for (size_t k = 0; k < n; ++k) slot.path[k].store(path[k], std::memory_order_relaxed);
    slot.path[n].store('\0', std::memory_order_relaxed);
    // Must stay the last store: it publishes the slot, and a handler that saw the number earlier
    // could read a half-written path.
    slot.serial.store(nextSerial.fetch_add(1, std::memory_order_relaxed), std::memory_order_release);
    slot_ = i;
    currentSlot = i;
    break;
  }
}

DecodeScope::~DecodeScope() {
  // The old thread and path stay behind but are ignored once the serial is kFree.
  if (slot_ >= 0) decodeSlots[slot_].serial.store(kFree, std::memory_order_release);
  currentSlot = previous_;
}

std::string markerPath() {
  const std::string root = folders::localDataRoot();
  return root.empty() ? std::string() : root + "/in-flight";
}

// Undoes RecordWriter's format. Lines without "=" and unknown keys are skipped, and a record whose
// kind lacks its plug-in name or path, such as one cut short, gives no result.
std::optional<Record> parseMarker(std::string_view text) {
  auto unescape = [](std::string_view v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
      if (v[i] != '\\' || i + 1 >= v.size()) {
        out += v[i];
        continue;
      }
      const char c = v[++i];
      if (c == 'n') {
        // Both hex digits must be present; otherwise the "x" is kept as an ordinary character by
        // the last branch, which also turns a doubled backslash into one.
        out += '\n';
      } else if (c == 'x' && i + 2 < v.size()) {
        const std::string hex(v.substr(i + 1, 2));
        out += char(std::strtol(hex.c_str(), nullptr, 16));
        i += 2;
      } else {
        out += c;
      }
    }
    return out;
  };
  if (text.substr(0, std::strlen(kFirstLine)) != kFirstLine) return std::nullopt;
  Record r;
  std::string kind;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq);
    // Split at the first "=", so a value may contain more of them, and unescaped only after the
    // line has been cut out, so a restored newline cannot split it.
    const std::string value = unescape(line.substr(eq + 1));
    if (key == "kind")
      kind = value;
    else if (key == "signal")
      r.signal = std::atoi(value.c_str());
    else if (key == "time")
      r.time = std::atoll(value.c_str());
    else if (key == "plug-in")
      r.plugins.emplace_back(value, std::string());
    else if (key == "action" && !r.plugins.empty())
      r.plugins.back().second = value;
    else if (key == "path")
      r.path = value;
  }
  // Done after the loop, not during it: an action line belongs to the last plug-in read, so
  // dropping a nameless entry early would hand its action to the one before.
  std::erase_if(r.plugins, [](const auto& p) { return p.first.empty(); });
  if (!r.plugins.empty()) {
    r.plugin = r.plugins.front().first;
    r.action = r.plugins.front().second;
  }
  if (kind == "plug-in" && !r.plugin.empty()) {
    r.kind = Kind::pluginCall;
    return r;
  }
  if (kind == "decode" && !r.path.empty()) {
    r.kind = Kind::photoDecode;
    return r;
  }
  return std::nullopt;
}

// Reads the previous run's record, empties the file and keeps the descriptor open for this run, so
// the handler has no file to open. Each record is therefore returned once.
std::optional<Record> openMarker(const std::string& path) {
  if (path.empty()) return std::nullopt;
  // O_NOFOLLOW makes the open fail when the marker itself is a symbolic link, and O_CLOEXEC keeps
  // the descriptor out of programs started later.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string text;
  // Anything but a regular file of 1 byte to 64 KiB leaves the text empty, which parseMarker
  // reports as no record.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= 64 * 1024) {
    text.resize(size_t(st.st_size));
    const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
    text.resize(n > 0 ? size_t(n) : 0);
  }
  ::ftruncate(fd, 0);
  // The new descriptor is in place before the old one is closed, so a handler that starts after
  // the close finds an open one.
  const int previous = markerFd.exchange(fd, std::memory_order_acq_rel);
  if (previous >= 0) ::close(previous);
  written.store(0);
  return parseMarker(text);
}

void installFatalSignalHandler() {
  static std::once_flag once;
  // A second installation would save onFatalSignal as its own previous action, and passToPrevious
  // would then call it without end.
  std::call_once(once, [] {
    struct sigaction ours {};
    ours.sa_sigaction = onFatalSignal;
    // SA_ONSTACK runs the handler on the thread's alternate stack where one is set, which
    // DecodeScope asks for; after a stack overflow the normal stack has no room left for it.
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&ours.sa_mask);
    for (int signal : kFatalSignals) sigaction(signal, &ours, &previousActions[signal]);
  });
}

namespace {
struct Skips {
  std::mutex lock;
  std::set<std::string> paths;
};
Skips& skips() {
  // Never deleted, so the set is still usable while other static objects are destroyed at exit.
  static auto* s = new Skips;
  return *s;
}
} // namespace

void skipOnce(const std::string& path) {
  std::lock_guard<std::mutex> hold(skips().lock);
  skips().paths.insert(path);
}

// Erasing is both the test and the use: after one skipOnce the first call returns true and the
// next false. Marking a path twice before that still gives one skip.
bool takeSkip(const std::string& path) {
  Skips& s = skips();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.paths.erase(path) > 0;
}

} // namespace pm::inflight
