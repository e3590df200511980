// SPDX-License-Identifier: GPL-3.0-or-later
// A labels.bin as the tests write it: its header fields, labels with translations and
// embeddings, and any field made wrong on purpose.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pm::search::testing {

struct Label {
  std::string name;
  std::vector<std::string> translations; // one per language
  std::vector<int8_t> embedding;         // dimension values
};

// A labels.bin: header fields as given, the labels' records, padding, the embeddings.
struct LabelsFile {
  std::string magic = "PMLABELS";
  uint32_t version = 1;
  uint32_t dimension = 16;
  float scale = 1.0f;
  uint32_t id = 0x00c0ffee;
  std::vector<std::string> languages;
  std::vector<Label> labels;
  int64_t countOverride = -1; // the N written, when not the labels' count

  std::string bytes() const {
    std::string out = magic;
    auto u32 = [&out](uint32_t v) {
      for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
    };
    u32(version);
    u32(countOverride >= 0 ? uint32_t(countOverride) : uint32_t(labels.size()));
    u32(dimension);
    u32(uint32_t(languages.size()));
    uint32_t scaleBits = 0;
    std::memcpy(&scaleBits, &scale, 4);
    u32(scaleBits);
    u32(id);
    std::string header = "test vocabulary";
    header.resize(40, '\0');
    out += header;
    for (std::string code : languages) {
      code.resize(8, '\0');
      out += code;
    }
    auto text = [&out](const std::string& s) {
      out += char(s.size() & 0xFF);
      out += char(s.size() >> 8);
      out += s;
    };
    for (const Label& l : labels) {
      text(l.name);
      for (size_t a = 0; a < languages.size(); ++a) text(a < l.translations.size() ? l.translations[a] : "");
    }
    while (out.size() % 4) out += '\x55';
    for (const Label& l : labels)
      for (uint32_t j = 0; j < dimension; ++j) out += char(j < l.embedding.size() ? l.embedding[j] : 0);
    return out;
  }
};

} // namespace pm::search::testing
