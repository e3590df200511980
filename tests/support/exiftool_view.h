// SPDX-License-Identifier: GPL-3.0-or-later
// What standard tools make of a sidecar: exiftool's view of its XMP tags, and whether xmllint
// and exiv2 read it without a word. For tests that check nothing but the intended tags changed.
#pragma once

#include "foundation/json.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>

namespace pm::test {

// "group:tag" -> value as JSON text, without the tags in `ignored`. numeric: exiftool's -n
// (values as stored, not as printed).
inline std::map<std::string, std::string>
exiftoolView(const std::string& path, const std::set<std::string>& ignored, bool numeric = false) {
  std::string out;
  std::vector<std::string> argv{"exiftool", "-j", "-G", "-struct", "-XMP:all", path};
  if (numeric) argv.insert(argv.begin() + 2, "-n");
  EXPECT_EQ(run(argv, &out), 0) << out;
  std::map<std::string, std::string> view;
  vxjson::JsonValue parsed;
  if (!vxjson::parse(out, &parsed) || parsed.kind != vxjson::JsonValue::Kind::Array ||
      parsed.elements.size() != 1) {
    ADD_FAILURE() << "exiftool output: " << out;
    return view;
  }
  for (const auto& member : parsed.elements[0].members) {
    const std::string tag = member.key.substr(member.key.find(':') + 1);
    if (ignored.count(tag) || member.key == "SourceFile") continue;
    view[member.key] = vxjson::serialize(member.value, true);
  }
  return view;
}

// Accepted by xmllint (no message at all) and by exiv2's XMP toolkit (no error reported).
inline void expectWellFormed(const std::string& path) {
  std::string out;
  EXPECT_EQ(run({"xmllint", "--noout", path}, &out), 0);
  EXPECT_EQ(out, "") << readFile(path);
  EXPECT_EQ(run({"exiv2", "-pa", path}, &out), 0);
  EXPECT_EQ(out.find("rror"), std::string::npos) << out << readFile(path);
}

} // namespace pm::test
