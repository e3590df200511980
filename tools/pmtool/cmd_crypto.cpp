// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool sha256, base64 and uuid: digests, Base64 text and identifiers of the foundation.
#include "foundation/crypto.h"
#include "foundation/input_file.h"
#include "tools/pmtool/command.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

constexpr size_t kChunkBytes = 3 * 65536;    // a multiple of 3 so Base64 pieces join without padding
constexpr unsigned long kMaxUuids = 1000000; // keeps a typo from printing forever

// Streams a file (or standard input when the name is empty) to fn in chunks; false after
// printing an error. A file named must be a regular file: a FIFO named is refused rather than
// waited on (a stream comes through standard input).
bool readChunks(const std::string& name, const std::function<void(std::string_view)>& fn) {
  pm::InputFile file;
  if (!name.empty()) {
    std::string error;
    file = pm::InputFile::open(name, &error);
    if (!file) {
      if (file.failure() == pm::InputFileFailure::NotRegular)
        std::fprintf(stderr, "pmtool: cannot read %s: not a regular file\n", name.c_str());
      else
        std::fprintf(stderr, "pmtool: cannot open %s: %s\n", name.c_str(), std::strerror(file.openErrno()));
      return false;
    }
  }
  const int fd = name.empty() ? STDIN_FILENO : file.fd();
  std::string buffer(kChunkBytes, '\0');
  size_t filled = 0;
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "pmtool: cannot read %s: %s\n", name.empty() ? "standard input" : name.c_str(),
                   std::strerror(errno));
      ok = false;
      break;
    }
    filled += size_t(n);
    if (n == 0 || filled == buffer.size()) {
      if (filled > 0) fn(std::string_view(buffer.data(), filled));
      filled = 0;
      if (n == 0) break;
    }
  }
  return ok;
}

bool optionalFile(const pmtool::Args& args, std::string& name) {
  if (args.size() > 1) return false;
  name = args.empty() || args[0] == "-" ? std::string() : args[0];
  return true;
}

int sha256Command(const pmtool::Args& args) {
  std::string name;
  if (!optionalFile(args, name)) return pmtool::usageError("usage: pmtool sha256 [FILE]");
  pm::crypto::Sha256 hasher;
  if (!readChunks(name, [&](std::string_view piece) { hasher.update(piece); })) return 1;
  std::printf("%s\n", hasher.finishHex().c_str());
  return 0;
}

int base64Command(const pmtool::Args& args) {
  std::string name;
  if (!optionalFile(args, name)) return pmtool::usageError("usage: pmtool base64 [FILE]");
  // Every chunk but the last is a whole number of 3-byte groups, so the pieces join.
  if (!readChunks(name, [](std::string_view piece) {
        const std::string text = pm::crypto::base64Encode(piece);
        std::fwrite(text.data(), 1, text.size(), stdout);
      })) {
    return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int uuidCommand(const pmtool::Args& args) {
  unsigned long count = 1;
  if (args.size() > 1) return pmtool::usageError("usage: pmtool uuid [COUNT]");
  if (args.size() == 1) {
    const std::string& a = args[0];
    const auto [end, ec] = std::from_chars(a.data(), a.data() + a.size(), count);
    if (ec != std::errc() || end != a.data() + a.size() || count > kMaxUuids) {
      return pmtool::usageError("uuid: COUNT must be a number from 0 to 1000000");
    }
  }
  for (unsigned long i = 0; i < count; ++i) {
    const std::string id = pm::crypto::uuidString();
    if (id.empty()) {
      std::fprintf(stderr, "pmtool: no random bytes available\n");
      return 1;
    }
    std::printf("%s\n", id.c_str());
  }
  return 0;
}

} // namespace

PMTOOL_COMMAND("sha256", "[FILE]  SHA-256 of the file (standard input without one) in hex", sha256Command);
PMTOOL_COMMAND("base64", "[FILE]  Base64 of the file (standard input without one), no line breaks",
               base64Command);
PMTOOL_COMMAND("uuid", "[COUNT]  print COUNT (default 1) random version-4 UUIDs", uuidCommand);
