// SPDX-License-Identifier: GPL-3.0-or-later
// Standard error as valid UTF-8: a stdio stream over descriptor 2 that filters what it writes.
#include "foundation/utf8_stderr.h"

#include "foundation/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace pm {

namespace {

// How many bytes a sequence that starts with this byte has; 0 for a byte that starts none.
size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

void writeAll(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(2, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return; // nowhere to say it
    done += size_t(n);
  }
}

// The bytes of a sequence a write left unfinished, waiting for the next: at most three. Plain
// storage, so it outlives every destructor that may still write a message at exit.
struct Carry {
  char bytes[4];
  size_t size;
};
Carry carry;

ssize_t filterWrite(void*, const char* data, size_t size) {
  std::string pending(carry.bytes, carry.size);
  pending.append(data, size);
  writeAll(filteredUtf8(pending, false));
  carry.size = std::min(pending.size(), sizeof carry.bytes);
  std::memcpy(carry.bytes, pending.data(), carry.size);
  return ssize_t(size);
}

int filterClose(void*) {
  std::string pending(carry.bytes, carry.size);
  carry.size = 0;
  writeAll(filteredUtf8(pending, true));
  return 0;
}

} // namespace

std::string filteredUtf8(std::string& pending, bool final) {
  size_t cut = pending.size();
  if (!final) {
    // A lead byte among the last three whose sequence the text does not yet complete waits.
    for (size_t back = 1; back <= 3 && back <= pending.size(); ++back) {
      const auto c = static_cast<unsigned char>(pending[pending.size() - back]);
      if ((c & 0xC0) == 0x80) continue; // a continuation byte: look further back
      const size_t length = sequenceLength(c);
      if (length > back) cut = pending.size() - back;
      break;
    }
  }
  std::string out = pm::text::validUtf8(std::string_view(pending).substr(0, cut));
  pending.erase(0, cut);
  return out;
}

void filterStandardErrorToUtf8() {
  cookie_io_functions_t functions{};
  functions.write = filterWrite;
  functions.close = filterClose;
  FILE* stream = fopencookie(nullptr, "w", functions);
  if (!stream) return;
  setvbuf(stream, nullptr, _IONBF, 0); // as unbuffered as the stream it replaces
  std::fflush(stderr);
  stderr = stream;
}

} // namespace pm
