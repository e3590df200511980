// SPDX-License-Identifier: GPL-3.0-or-later
// The byte mutator of the fixed-seed mutation tests: a few random edits per call (flip, insert a
// dictionary word, delete, duplicate, truncate, overwrite), reproducible from the generator.
#pragma once

#include "tests/support/test_support.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace pm::test {

inline std::string mutate(const std::string& seed, std::mt19937& rng,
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
      if (!dictionary.empty()) s.insert(at, dictionary[pick(dictionary.size())]);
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

// Fragments of hostile input that the mutation runs insert (`mutate`'s dictionary), in tables
// by grammar so that the runs of every XML, XMP, JSON and text reader share them; a run joins
// the tables its reader parses and adds its own grammar's words.

// XML markup's corners: tags cut short and closed twice, references broken and out of range,
// both quotes, CDATA, comments and processing instructions.
inline const std::vector<std::string> kXmlMarkupFragments = {
    "<",    ">",  "/>", "</", "&",         ";",   "&amp;", "&#x", "&#", "&#x110000;",
    "&#0;", "\"", "'",  "=",  "<![CDATA[", "]]>", "<!--",  "-->", "<?", "?>"};

// An XMP packet's namespaces and RDF containers: a prefix bound to its namespace and to another,
// list items, descriptions opened and closed, and the develop settings' prefix.
inline const std::vector<std::string> kXmpPacketFragments = {
    "xmlns:",
    "xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"",
    "xmlns:crs='http://example.com/'",
    "<rdf:li>",
    "</rdf:li>",
    "<rdf:Seq>",
    "</rdf:Seq>",
    "<rdf:Description ",
    "</rdf:Description>",
    "rdf:parseType='Resource'",
    "crs:",
    "<crs:Tint>",
    "</crs:Tint>",
    "<crs:Look>",
    "</crs:Look>"};

// JSON's punctuation and literals, and a number JSON has no word for.
inline const std::vector<std::string> kJsonFragments = {"{",  "}",    "[",     "]",    ",", ":",
                                                        "\"", "true", "false", "null", "-", "NaN"};

// Values every text reader must refuse or take whole: a number past a double's range, negative
// zero, nan, three kinds of white space, a UTF-8 sequence cut short and a byte that starts none.
inline const std::vector<std::string> kHostileValueFragments = {"1e999", "-0",   "nan",  " ",
                                                                "\t",    "\r\n", "\xC3", "\xFF"};

// The tables joined into one dictionary in order, each fragment once.
inline std::vector<std::string> joinFragments(std::initializer_list<std::vector<std::string>> tables) {
  std::vector<std::string> out;
  for (const std::vector<std::string>& table : tables)
    for (const std::string& fragment : table)
      if (std::find(out.begin(), out.end(), fragment) == out.end()) out.push_back(fragment);
  return out;
}

// Every file of a folder, in name order so that a run is reproducible.
inline std::vector<std::string> readSeeds(const std::string& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::vector<std::string> seeds;
  for (const auto& f : files) seeds.push_back(readFile(f.string()));
  return seeds;
}

// Runs check over every seed, then over a fixed-seed series of mutants (now and then a mutant of
// a mutant, to reach faults two edits deep). The environment variable, when set, gives the
// number of mutants for longer runs by hand.
template <class Check>
void runMutations(const std::vector<std::string>& seeds, const std::vector<std::string>& dictionary,
                  size_t defaultCount, const char* countVariable, Check check) {
  size_t count = defaultCount;
  if (const char* env = std::getenv(countVariable)) count = std::strtoull(env, nullptr, 10);
  std::mt19937 rng(20261217);
  for (const auto& seed : seeds) check(seed);
  for (size_t i = 0; i < count && !seeds.empty(); ++i) {
    std::string mutant = mutate(seeds[i % seeds.size()], rng, dictionary);
    if (i % 7 == 0) mutant = mutate(mutant, rng, dictionary);
    check(mutant);
  }
}

} // namespace pm::test
