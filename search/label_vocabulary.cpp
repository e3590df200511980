// SPDX-License-Identifier: GPL-3.0-or-later
// The content-label vocabulary's loader, scoring, searchable text and translations.
#include "search/label_vocabulary.h"

#include "foundation/text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pm::search::vision {

namespace label_vocabulary_detail {

// The fields that load reads end at byte 32: magic at 0, version 8, label count 12, dimension 16,
// language count 20, scale 24, id 28. The 40 bytes after them are skipped, and the language codes
// start at 72.
constexpr size_t kHeaderBytes = 72;
constexpr size_t kMaxFileBytes = 67108864; // 64 MiB: read whole and checked in memory
constexpr uint32_t kMaxLabels = 100000;
constexpr uint32_t kMinDimension = 16, kMaxDimension = 4096;
constexpr uint32_t kMaxLanguages = 64;
constexpr size_t kKeptLabels = 12; // labels kept per photo
constexpr float kFloorScore = 0.2f;
constexpr double kFloorConfidence = 0.03;
// A score 0.01 below the best weighs e times less in the softmax. A label about 0.035 below the
// best has a weight of exp(-3.5), roughly 0.03, so anything further down cannot reach
// kFloorConfidence.
constexpr float kSharpness = 100.0f;

// Assembled byte by byte, so neither the host's byte order nor the alignment of p matters.
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads the whole file; false with error set.
bool readWhole(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "the content labels file is missing (" + path + ")";
    return false;
  }
  const off_t size = ::lseek(fd, 0, SEEK_END);
  // A failed lseek gives -1 and is caught here as well. The lower bound is what lets load read the
  // header fields without checking the length again.
  if (size < off_t(kHeaderBytes) || size > off_t(kMaxFileBytes)) {
    ::close(fd);
    error = "the content labels file has an unexpected size";
    return false;
  }
  bytes.resize(size_t(size));
  size_t done = 0;
  bool ok = ::lseek(fd, 0, SEEK_SET) == 0;
  // A read may deliver fewer bytes than asked, so it repeats until the buffer is full. A signal
  // only causes a retry; a return of 0 means the file ended before the measured size and counts as
  // a failure.
  while (ok && done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += size_t(n);
  }
  ::close(fd);
  if (!ok) error = "the content labels file could not be read";
  return ok;
}

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "caffè" is 6 bytes but 5
// characters.
size_t characterCount(const std::string& word) {
  size_t n = 0;
  for (unsigned char c : word)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// The whole text goes in before its words. For a one-word text the second add is dropped by the
// builder as a duplicate.
void addWithWords(VisionTextBuilder& builder, const std::string& text) {
  builder.add(text);
  for (const std::string& word : splitWords(text))
    if (characterCount(word) >= 3) builder.add(word);
}

} // namespace label_vocabulary_detail

using namespace label_vocabulary_detail;

bool LabelVocabulary::load(LabelVocabulary& vocabulary, const std::string& path, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!readWhole(path, bytes, error)) return false;
  const uint8_t* p = bytes.data();
  if (std::memcmp(p, "PMLABELS", 8) != 0 || le32(p + 8) != 1) {
    error = "the content labels file is not in the expected format";
    return false;
  }
  const uint32_t n = le32(p + 12), d = le32(p + 16), l = le32(p + 20);
  float scale = 0;
  std::memcpy(&scale, p + 24, 4);
  // Written as !(scale > 0) so that a NaN is refused too; scale <= 0 would let it through.
  if (n < 1 || n > kMaxLabels || d < kMinDimension || d > kMaxDimension || l > kMaxLanguages ||
      !(scale > 0)) {
    error = "the content labels file has an unexpected header";
    return false;
  }
  const size_t size = bytes.size();
  if (size < kHeaderBytes + 8 * size_t(l)) {
    error = "the content labels file is truncated";
    return false;
  }
  LabelVocabulary v;
  for (uint32_t a = 0; a < l; ++a) {
    const char* code = reinterpret_cast<const char*>(p + kHeaderBytes + 8 * a);
    // A code that fills all 8 bytes has no terminating NUL, hence the bounded length.
    v.languages.emplace_back(code, strnlen(code, 8));
  }
  size_t at = kHeaderBytes + 8 * size_t(l);
  v.names.reserve(n);
  v.translations.reserve(size_t(n) * l);
  // String 0 of a record is the name and strings 1 to L are its translations, so translations
  // fills up label by label, in the order that translate computes its index for.
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t s = 0; s <= l; ++s) {
      // at never exceeds size here, so the unsigned subtraction cannot wrap. Both checks compare
      // against the bytes left before anything is read.
      if (size - at < 2) {
        error = "the content labels file is truncated";
        return false;
      }
      const size_t length = size_t(p[at]) | size_t(p[at + 1]) << 8;
      at += 2;
      if (size - at < length) {
        error = "the content labels file is truncated";
        return false;
      }
      std::string text(reinterpret_cast<const char*>(p + at), length);
      at += length;
      (s == 0 ? v.names : v.translations).push_back(std::move(text));
    }
  // Rounds up to a multiple of 4: 1001 becomes 1004 and 1004 stays. This can step past the end of
  // the file, so at > size has to be tested before the subtraction below.
  at = (at + 3) & ~size_t(3);
  if (at > size || size - at != size_t(n) * d) {
    error = "the content labels file has an unexpected length";
    return false;
  }
  v.labelCount = n;
  v.dimension = d;
  v.scale = scale;
  v.vocabularyId = le32(p + 28);
  v.embeddings.assign(reinterpret_cast<const int8_t*>(p + at), reinterpret_cast<const int8_t*>(p + size));
  v.nameIndex.reserve(n);
  // Pairs sort by name, then by index, so among equal names the lowest index comes first and is
  // the one translate finds.
  for (uint32_t i = 0; i < n; ++i) v.nameIndex.emplace_back(v.names[i], int32_t(i));
  std::sort(v.nameIndex.begin(), v.nameIndex.end());
  // Everything was built in a local object; a failure on any path above leaves the caller's
  // vocabulary as it was.
  vocabulary = std::move(v);
  return true;
}

std::string LabelVocabulary::idText(const LabelVocabulary& vocabulary) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", vocabulary.vocabularyId);
  return text;
}

std::vector<std::pair<std::string, double>> LabelVocabulary::score(const LabelVocabulary& v,
                                                                   const std::vector<float>& print) {
  std::vector<std::pair<std::string, double>> result;
  if (v.labelCount == 0 || print.empty() || print.size() != v.dimension) return result;
  const size_t n = size_t(v.labelCount), d = size_t(v.dimension);
  std::vector<float> scores(n);
  float best = -1.0f;
  for (size_t i = 0; i < n; ++i) {
    const int8_t* e = v.embeddings.data() + i * d;
    float sum = 0;
    for (size_t j = 0; j < d; ++j) sum += float(e[j]) * print[j];
    scores[i] = v.scale * sum;
    best = std::max(best, scores[i]);
  }
  // Softmax confidences sum to 1 even when nothing matches well, so this absolute floor is what
  // lets a photo have no labels.
  if (best < kFloorScore) return result;
  // Subtracting the best score keeps every exponent at or below 0, so the best label's term is 1
  // and z is at least 1. Labels under the floor still count in z. Scores 0.30, 0.29 and 0.25 weigh
  // 1, 0.368 and 0.007, giving confidences of about 0.73, 0.27 and 0.005; the third is dropped.
  double z = 0;
  for (size_t i = 0; i < n; ++i) z += std::exp(double(kSharpness * (scores[i] - best)));
  std::vector<std::pair<double, size_t>> kept;
  for (size_t i = 0; i < n; ++i) {
    if (scores[i] < kFloorScore) continue;
    const double p = std::exp(double(kSharpness * (scores[i] - best))) / z;
    if (p >= kFloorConfidence) kept.emplace_back(p, i);
  }
  // std::sort is not stable, so the index decides ties and keeps the result repeatable.
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  if (kept.size() > kKeptLabels) kept.resize(kKeptLabels);
  for (const auto& [p, i] : kept) result.emplace_back(v.names[i], p);
  return result;
}

void VisionTextBuilder::add(const std::string& token) {
  const std::string t = pm::text::trimWhitespace(token);
  if (t.empty()) return;
  // Only the key is lower-cased; the text keeps the spelling of the first arrival, so "Dog"
  // followed by "dog" leaves "Dog".
  if (!seen_.insert(pm::text::lowercase(t)).second) return;
  if (!text_.empty()) text_ += ' ';
  text_ += t;
}

std::vector<std::string> splitWords(const std::string& text) {
  std::vector<std::string> words;
  size_t at = 0;
  // After the last word at becomes size + 1, which ends the loop. Runs of spaces give empty
  // pieces, which are skipped.
  while (at <= text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

std::string LabelVocabulary::visionText(const LabelVocabulary& vocabulary,
                                        const std::vector<std::pair<std::string, double>>& labels,
                                        const std::string& language) {
  std::string text;
  VisionTextBuilder builder(text);
  for (const auto& label : labels) {
    const std::string& name = label.first;
    addWithWords(builder, name);
    const std::string tr = translate(vocabulary, name, language);
    // Many words are the same in both languages; skipping them here avoids splitting the same text
    // twice.
    if (!tr.empty() && pm::text::lowercase(tr) != pm::text::lowercase(name)) addWithWords(builder, tr);
  }
  return text;
}

std::string LabelVocabulary::translate(const LabelVocabulary& v, const std::string& name,
                                       const std::string& language) {
  const auto lang = std::find(v.languages.begin(), v.languages.end(), language);
  if (lang == v.languages.end()) return {};
  // Binary search, valid only while nameIndex stays sorted as load leaves it.
  const auto it = std::lower_bound(
      v.nameIndex.begin(), v.nameIndex.end(), name,
      [](const std::pair<std::string, int32_t>& e, const std::string& key) { return e.first < key; });
  if (it == v.nameIndex.end() || it->first != name) return {};
  const size_t l = v.languages.size();
  // With 3 languages, label 4 in language 1 is at 4 × 3 + 1 = 13.
  const size_t at = size_t(it->second) * l + size_t(lang - v.languages.begin());
  return at < v.translations.size() ? v.translations[at] : std::string();
}

} // namespace pm::search::vision
