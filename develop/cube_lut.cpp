// SPDX-License-Identifier: GPL-3.0-or-later
// .cube LUT files: the line grammar, the atlas, and the bounded cache keyed by path and mtime.
#include "develop/cube_lut.h"

#include "develop/image_utilities.h"
#include "foundation/input_file.h"
#include "foundation/log.h"

#include <charconv>
#include <cmath>
#include <map>
#include <mutex>
#include <sys/stat.h>

namespace pm::develop {

namespace cube_lut_detail {

bool isCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One decimal number after optional white space, as the C library's %f reads it (a leading
// '+' included), in the C locale whatever the process's locale is. Advances pos past it.
bool readNumber(std::string_view line, size_t& pos, float& value) {
  while (pos < line.size() && isCSpace(line[pos])) ++pos;
  size_t start = pos;
  // std::from_chars takes no leading '+', so it is stepped over here; the second test keeps "+-1"
  // from being read as -1.
  if (start < line.size() && line[start] == '+') {
    ++start;
    if (start < line.size() && line[start] == '-') return false;
  }
  // Read as a double and then narrowed, so 1e39 becomes an infinity that the parser refuses by
  // line number, instead of a range error that would make the line look like no entry at all.
  double d = 0;
  const char* first = line.data() + start;
  const char* last = line.data() + line.size();
  const auto [ptr, ec] = std::from_chars(first, last, d, std::chars_format::general);
  if (ec != std::errc() || ptr == first) return false;
  value = float(d);
  pos = size_t(ptr - line.data());
  return true;
}

// The integer after the size keyword: leading white space, an optional sign, digits up to the
// first non-digit (saturating); nothing readable gives 0.
int64_t readSize(std::string_view rest) {
  size_t i = 0;
  while (i < rest.size() && isCSpace(rest[i])) ++i;
  // The sign is kept so that a refusal can quote a size such as -5 as declared. Reading stops at
  // the first non-digit, so "33x" gives 33.
  bool negative = false;
  if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) negative = rest[i++] == '-';
  int64_t v = 0;
  for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i) {
    v = v * 10 + (rest[i] - '0');
    if (v > 1000000) v = 1000000; // far outside 2..256 already
  }
  return negative ? -v : v;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// A null image with n 0 is a remembered failure. stamp holds the cache counter's value at the last
// use.
struct CacheEntry {
  uint32_t mtime = 0;
  int32_t n = 0;
  RasterRef image;
  uint64_t stamp = 0;
};

// The mutex guards both entries and counter. The counter goes up on every hit and every store, so
// no two stamps are equal and the lowest marks the least recently used path.
struct Cache {
  std::mutex mutex;
  std::map<std::string, CacheEntry> entries;
  uint64_t counter = 0;
};

Cache& cache() {
  static Cache c;
  return c;
}

// The file's modification time in whole seconds (low 32 bits); 0 when it cannot be examined.
// stat only looks, so a FIFO is never opened here.
uint32_t modificationSeconds(const std::string& path) {
  struct stat st {};
  // A missing file is therefore remembered as a failure under time 0, and is tried again once it
  // can be examined and shows another time.
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return 0;
  return uint32_t(uint64_t(st.st_mtim.tv_sec));
}

} // namespace cube_lut_detail

bool parseCubeLUTText(std::string_view text, std::vector<float>& values, int32_t& n, std::string* refusal) {
  namespace d = cube_lut_detail;
  values.clear();
  n = 0;
  const auto refuse = [&](std::string why) {
    values.clear();
    n = 0;
    if (refusal) *refusal = std::move(why);
    return false;
  };
  size_t expected = 0;
  size_t lineNumber = 0;
  size_t lineStart = 0;
  // Every line ends at a line feed; the last one may have none.
  while (lineStart <= text.size()) {
    size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    std::string_view line = text.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;
    ++lineNumber;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    size_t first = 0;
    while (first < line.size() && (line[first] == ' ' || line[first] == '\t')) ++first;
    line.remove_prefix(first);
    if (line.empty() || line[0] == '#') continue;

    if (d::startsWith(line, "LUT_3D_SIZE ")) {
      const int64_t size = d::readSize(line.substr(12));
      if (size < kCubeLUTMinSize || size > kCubeLUTMaxSize)
        return refuse("it declares " + std::to_string(size) + " nodes a side (" +
                      std::to_string(kCubeLUTMinSize) + " to " + std::to_string(kCubeLUTMaxSize) +
                      " are read)");
      n = int32_t(size);
      // The range check above bounds this product: 33 nodes a side give 35,937 entries and 107,811
      // floats.
      expected = size_t(n) * size_t(n) * size_t(n) * 3;
      continue;
    }
    if (d::startsWith(line, "LUT_1D_SIZE")) return refuse("it is a one-dimensional LUT");
    if (d::startsWith(line, "TITLE") || d::startsWith(line, "DOMAIN_MIN") ||
        d::startsWith(line, "DOMAIN_MAX"))
      continue;
    float rgb[3];
    size_t pos = 0;
    // A line that does not start with three numbers, such as an unknown keyword, is passed over;
    // text after the third number is ignored.
    if (!d::readNumber(line, pos, rgb[0]) || !d::readNumber(line, pos, rgb[1]) ||
        !d::readNumber(line, pos, rgb[2]))
      continue;
    // Rows before the size line or past the declared count are passed over without a refusal, so a
    // file cannot grow values beyond its declared size. The finite test comes after this, so such
    // rows are not checked.
    if (n == 0 || values.size() + 3 > expected) continue;
    if (!std::isfinite(rgb[0]) || !std::isfinite(rgb[1]) || !std::isfinite(rgb[2]))
      return refuse("its entry on line " + std::to_string(lineNumber) + " is not a finite number");
    values.insert(values.end(), rgb, rgb + 3);
  }
  if (n < kCubeLUTMinSize) return refuse("it declares no LUT_3D_SIZE");
  // With 2 nodes a side, 7 rows leave 21 floats against 24, reported as 7 of the 8 entries.
  if (values.size() != expected)
    return refuse("it holds " + std::to_string(values.size() / 3) + " of the " +
                  std::to_string(expected / 3) + " entries its size declares");
  return true;
}

RasterRef JWLoadCubeLUT(const std::string& path, int32_t* size, std::string* refusal) {
  if (size) *size = 0;
  std::string why = pm::decode::lutFileRefusal(path);
  const auto refuse = [&](std::string text) -> RasterRef {
    if (refusal) *refusal = std::move(text);
    return nullptr;
  };
  if (!why.empty()) return refuse(std::move(why));
  std::vector<uint8_t> bytes;
  std::string readError;
  // The file's bytes and the parsed table are allocated inside the try, so running out of memory
  // there becomes a refusal like the others instead of an exception in the renderer.
  try {
    if (!readInputFile(path, bytes, &readError, pm::decode::kMaxLutFileBytes))
      return refuse("it cannot be read (" + readError + ")");
    std::vector<float> values;
    int32_t n = 0;
    if (!parseCubeLUTText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), values,
                          n, &why))
      return refuse(std::move(why));
    bytes = {};
    RasterRef atlas = JWLUTStripImage(values, n);
    if (!atlas) return refuse("its table could not be made");
    if (size) *size = n;
    return atlas;
  } catch (const std::bad_alloc&) {
    return refuse("out of memory");
  }
}

RasterRef JWCubeLUTFor(const std::string& path, int32_t* size) {
  namespace d = cube_lut_detail;
  if (size) *size = 0;
  // Taken before the file is read: if the file is rewritten during the load, the entry carries the
  // older time, and the next call sees a different second and reloads.
  const uint32_t mtime = d::modificationSeconds(path);
  d::Cache& c = d::cache();
  {
    // The lock covers the lookup and later the store, but not the load between them, so a slow
    // file does not hold up other threads. Two threads may load the same path at once; the later
    // store stays.
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.entries.find(path);
    // A remembered failure matches too and returns null with size 0, without opening the file
    // again.
    if (it != c.entries.end() && it->second.mtime == mtime) {
      it->second.stamp = ++c.counter;
      if (size) *size = it->second.n;
      return it->second.image;
    }
  }
  int32_t n = 0;
  std::string refusal;
  RasterRef image = JWLoadCubeLUT(path, &n, &refusal);
  // Said once per file version: the failure is cached with its time like a table.
  if (!image) pm::log::write("develop", "LUT " + path + " not used: " + refusal);
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    d::CacheEntry& e = c.entries[path];
    // Overwrites the entry of an older version of the same path, so a changed file takes no second
    // slot.
    e = {mtime, image ? n : 0, image, ++c.counter};
    // The entry just stored has the highest stamp, so it is not the one dropped; a ninth path
    // pushes out the one unused longest.
    while (c.entries.size() > kCubeLUTCacheEntries) {
      auto oldest = c.entries.begin();
      for (auto it = c.entries.begin(); it != c.entries.end(); ++it)
        if (it->second.stamp < oldest->second.stamp) oldest = it;
      c.entries.erase(oldest);
    }
  }
  if (image && size) *size = n;
  return image;
}

size_t cubeLUTCacheEntryCount() {
  namespace d = cube_lut_detail;
  std::lock_guard<std::mutex> lock(d::cache().mutex);
  return d::cache().entries.size();
}

} // namespace pm::develop
