// SPDX-License-Identifier: GPL-3.0-or-later
// The system fonts behind the text layer's own: one process-wide answer per code point (and
// request language) to "which installed face draws this character", asked of fontconfig at most
// once across every context and thread, and one shared copy of each face file's bytes. Colour-only
// faces are never chosen (the glyph atlas holds alpha only). Any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vg::systemfonts {

struct Face {
  std::string file;
  int index = 0; // the face within a collection file
  bool operator==(const Face&) const = default;
};

// The language the requests carry (fontconfig's FC_LANG: "ja", "zh-CN"); empty: none.
void setLanguage(const std::string& language);
std::string language();

// Starts fontconfig once; false when it cannot start (nothing is then found).
bool start();

// The face for the code point under the current language, none when no installed face has it.
// Code points below 1, the surrogates and those past U+10FFFF are never asked about. Two threads
// asking the same code point at once make one request: the second waits for the first's answer.
std::optional<Face> faceFor(uint32_t codePoint);

// The file's bytes, read once for the process (later callers share them); null when unreadable
// or larger than maxBytes.
std::shared_ptr<const std::vector<unsigned char>> fileBytes(const std::string& path, size_t maxBytes);

namespace detail {
// How many times fontconfig was asked for a face, and how many face files were read (tests).
uint64_t lookupCount();
uint64_t fileReadCount();
// Forgets every answer and file (tests).
void resetForTesting();
} // namespace detail

} // namespace vg::systemfonts
