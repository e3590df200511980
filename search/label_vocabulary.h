// SPDX-License-Identifier: GPL-3.0-or-later
// The content-label vocabulary: labels with translations and signed 8-bit embeddings, read from
// labels.bin; the scoring of a photo's feature print against it, the searchable text of the
// chosen labels, and the lookup of a translation.
//
// labels.bin, little-endian: "PMLABELS", version 1, N labels (1..100000), dimension D (16..4096),
// L languages (0..64), a scale above 0, the vocabulary id, a 40-byte header text; L language codes
// of 8 bytes (NUL-padded); N records of 1 + L strings (a 16-bit length, then the bytes: the name,
// then one translation per language, empty for none); padding to a multiple of 4 from the start;
// N × D signed bytes, label after label; nothing after them. 72 bytes to 64 MiB in all.
//
// A loaded vocabulary is only read: any number of threads may use it at once.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace pm::search::vision {

class LabelVocabulary {
public:
  uint64_t labelCount = 0; // 0: no vocabulary is loaded
  uint64_t dimension = 0;
  float scale = 0;
  uint32_t vocabularyId = 0;
  std::vector<std::string> languages;
  std::vector<std::string> names;
  std::vector<std::string> translations;                  // label i, language a at i × L + a
  std::vector<int8_t> embeddings;                         // label i, value j at i × D + j
  std::vector<std::pair<std::string, int32_t>> nameIndex; // sorted by name bytes, then index

  // Reads the file into vocabulary (every field at once, only when the whole file is valid).
  static bool load(LabelVocabulary& vocabulary, const std::string& path, std::string& error);
  // The vocabulary id as 8 lower-case hexadecimal digits.
  static std::string idText(const LabelVocabulary& vocabulary);
  // The labels whose confidence (a softmax at temperature 1/100 over the scaled dot products) is
  // at least 0.03, best first (ties by label index), at most 12; none when the best product is
  // below 0.2 or the print's length is not the dimension.
  static std::vector<std::pair<std::string, double>> score(const LabelVocabulary& vocabulary,
                                                           const std::vector<float>& print);
  // Each label, its words of 3 characters or more, its translation into language and that one's
  // words, each token once (case ignored) in the form first met, separated by spaces.
  static std::string visionText(const LabelVocabulary& vocabulary,
                                const std::vector<std::pair<std::string, double>>& labels,
                                const std::string& language);
  // The label's translation into language (codes compared byte for byte); empty when none.
  static std::string translate(const LabelVocabulary& vocabulary, const std::string& name,
                               const std::string& language);
};

// Collects tokens into a text: trimmed, skipped when empty or already added (lower-cased key).
class VisionTextBuilder {
public:
  explicit VisionTextBuilder(std::string& text) : text_(text) {}
  void add(const std::string& token);

private:
  std::set<std::string> seen_;
  std::string& text_;
};

// The non-empty pieces between single spaces, in order.
std::vector<std::string> splitWords(const std::string& text);

} // namespace pm::search::vision
