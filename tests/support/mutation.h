// SPDX-License-Identifier: GPL-3.0-or-later
// The byte mutator of the fixed-seed mutation tests: one to four edits (flip, insert a dictionary
// word, delete, duplicate, truncate, overwrite) drawn from the caller's generator, so a seed gives
// the same mutants on every run.
#pragma once

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace pm::test {

inline std::string mutateBytes(const std::string& seed, std::mt19937& rng,
                               const std::vector<std::string>& dictionary) {
  std::string s = seed;
  auto pick = [&](size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng) : 0; };
  const int edits = 1 + static_cast<int>(pick(4));
  for (int e = 0; e < edits; ++e) {
    size_t at = pick(s.size() + 1);
    switch (pick(6)) {
    case 0: // flip a byte
      if (!s.empty()) s[std::min(at, s.size() - 1)] ^= static_cast<char>(1 + pick(255));
      break;
    case 1: // insert a dictionary word
      s.insert(at, dictionary[pick(dictionary.size())]);
      break;
    case 2: // delete a short range
      s.erase(at, std::min(s.size() - std::min(at, s.size()), 1 + pick(16)));
      break;
    case 3: { // duplicate a range somewhere else
      size_t len = std::min<size_t>(s.size() - std::min(at, s.size()), 1 + pick(64));
      std::string piece = s.substr(std::min(at, s.size()), len);
      s.insert(pick(s.size() + 1), piece);
      break;
    }
    case 4: // truncate
      s.resize(at);
      break;
    default: // overwrite with a random byte
      if (!s.empty()) s[std::min(at, s.size() - 1)] = static_cast<char>(pick(256));
    }
  }
  return s;
}

} // namespace pm::test
