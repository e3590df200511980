// SPDX-License-Identifier: GPL-3.0-or-later
// Log tail, line splitting, category and time filters and the bounded pattern search.
#include "mcp/log_tail.h"
#include "foundation/compat/ns_strings.h"

#include "foundation/input_file.h"
#include "foundation/log.h"
#include "foundation/time.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <sys/stat.h>

namespace pm::mcp {

namespace {

constexpr std::array<std::string_view, 9> kRoutineCategories = {
    "mcp", "cache", "scheduler", "preloader", "governor", "monitor", "catalog", "search", "gpu"};

// A category's " [" must start within the line's time stamp and a blank.
constexpr size_t kCategoryMaxStart = 40;

std::vector<std::string> readWindow(uint64_t* sizeOut) {
  const uint64_t size = logFileSize();
  if (sizeOut) *sizeOut = size;
  const bool partial = size > kLogTailBytes;
  std::string bytes = readLogBytes(partial ? size - kLogTailBytes : 0, kLogTailBytes);
  std::vector<std::string> lines = splitLogLines(bytes, partial);
  if (lines.size() > kLogWindowLines) lines.erase(lines.begin(), lines.end() - kLogWindowLines);
  return lines;
}

} // namespace

struct LogPattern::Impl {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;
  ~Impl() {
    if (context) pcre2_match_context_free(context);
    if (code) pcre2_code_free(code);
  }
};

std::unique_ptr<LogPattern> LogPattern::compile(std::string_view pattern, bool ignoreCase,
                                                std::string* error) {
  // Lines are not guaranteed UTF-8: invalid sequences simply never match.
  uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  if (ignoreCase) options |= PCRE2_CASELESS;
  int code = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                                       &code, &offset, nullptr);
  if (!compiled) {
    if (error) {
      std::array<PCRE2_UCHAR, 256> text{};
      pcre2_get_error_message(code, text.data(), text.size());
      *error = std::string(reinterpret_cast<const char*>(text.data())) + " (offset " +
               std::to_string(offset) + ")";
    }
    return nullptr;
  }
  std::unique_ptr<LogPattern> result(new LogPattern());
  result->impl_ = std::make_unique<Impl>();
  result->impl_->code = compiled;
  result->impl_->context = pcre2_match_context_create(nullptr);
  if (result->impl_->context) {
    pcre2_set_match_limit(result->impl_->context, kPatternMatchLimit);
    pcre2_set_depth_limit(result->impl_->context, kPatternDepthLimit);
  }
  return result;
}

LogPattern::~LogPattern() = default;

LogPattern::Match LogPattern::search(std::string_view line) const {
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(impl_->code, nullptr);
  if (!data) return Match::limit;
  int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(), 0, 0, data,
                       impl_->context);
  pcre2_match_data_free(data);
  if (rc >= 0) return Match::yes;
  if (rc == PCRE2_ERROR_NOMATCH) return Match::no;
  return Match::limit; // match, depth or heap limit, or another failure to decide
}

uint64_t logFileSize() {
  const std::string path = pm::log::filePathUtf8();
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return uint64_t(st.st_size);
}

std::string readLogBytes(uint64_t start, uint64_t maxCount) {
  const std::string path = pm::log::filePathUtf8();
  if (path.empty()) return {};
  const pm::InputFile file = pm::InputFile::open(path);
  if (!file.valid()) return {};
  const uint64_t size = file.size();
  if (start > size) start = 0;
  if (size - start > maxCount) start = size - maxCount;
  std::string out(size - start, '\0');
  size_t got = 0;
  while (got < out.size()) {
    const size_t want = std::min<uint64_t>(kLogReadChunk, out.size() - got);
    const ssize_t n = file.readAt(start + got, out.data() + got, want);
    if (n <= 0) break;
    got += size_t(n);
    if (size_t(n) < want) break; // the file ended early
  }
  out.resize(got);
  return out;
}

std::vector<std::string> splitLogLines(std::string_view text, bool skipFirst) {
  std::vector<std::string> lines;
  size_t pos = 0;
  if (skipFirst) {
    size_t lf = text.find('\n');
    if (lf == std::string_view::npos) return lines;
    pos = lf + 1;
  }
  while (pos < text.size()) {
    size_t lf = text.find('\n', pos);
    size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.emplace_back(line);
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  return lines;
}

std::string logCategory(std::string_view line) {
  if (line.size() <= 1) return {};
  size_t open = line.find(" [");
  if (open == std::string_view::npos || open > kCategoryMaxStart) return {};
  size_t close = line.find(']', open + 2);
  if (close == std::string_view::npos) return {};
  return std::string(line.substr(open + 2, close - open - 2));
}

bool showsInCallLog(std::string_view line) {
  const std::string category = logCategory(line);
  for (std::string_view routine : kRoutineCategories)
    if (category == routine) return false;
  return true;
}

GrepResult grepLog(size_t maxLines, const LogFilter& filter) {
  GrepResult result;
  std::string tag = filter.tag;
  if (tag.size() > 1 && tag.front() == '[' && tag.back() == ']') tag = tag.substr(1, tag.size() - 2);
  tag = pm::text::asciiLowercase(tag);
  for (std::string& line : readWindow(nullptr)) {
    if (!tag.empty()) {
      std::string category = logCategory(line);
      if (category.empty() || pm::text::asciiLowercase(category) != tag) continue;
    }
    if (filter.since >= 0) {
      size_t blank = line.find(' ');
      if (blank != std::string::npos) {
        std::optional<double> t = pm::time::parseIso(std::string_view(line).substr(0, blank));
        if (t && *t >= 0 && *t < filter.since) continue;
      }
    }
    if (filter.pattern) {
      LogPattern::Match m = filter.pattern->search(line);
      if (m == LogPattern::Match::limit) ++result.skippedByLimit;
      if (m != LogPattern::Match::yes) continue;
    }
    result.lines.push_back(std::move(line));
  }
  if (result.lines.size() > maxLines) result.lines.erase(result.lines.begin(), result.lines.end() - maxLines);
  return result;
}

LogWindowStats logWindowStats() {
  LogWindowStats stats;
  std::vector<std::string> lines = readWindow(&stats.bytes);
  stats.kept = lines.size();
  if (!lines.empty()) stats.firstKept = lines.front().substr(0, lines.front().find(' '));
  return stats;
}

std::vector<std::string> logLinesFrom(uint64_t offset, size_t maxLines) {
  std::vector<std::string> lines = splitLogLines(readLogBytes(offset, kLogTailBytes), false);
  if (lines.size() > maxLines) lines.erase(lines.begin(), lines.end() - maxLines);
  return lines;
}

std::string cutForLog(std::string_view message) {
  if (message.size() <= kMaxLogMessageBytes) return std::string(message);
  size_t end = kMaxLogMessageBytes;
  while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80) --end;
  return std::string(message.substr(0, end)) + "… (" + std::to_string(message.size()) + " bytes in all)";
}

void logMcp(std::string_view message) {
  pm::log::write("mcp", cutForLog(message));
}

} // namespace pm::mcp
