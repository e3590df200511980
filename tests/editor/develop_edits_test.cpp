// SPDX-License-Identifier: GPL-3.0-or-later
// A develop write changes the develop the sidecar holds at that moment: the edits made on another
// one, the keys a sidecar keeps, and pmtool editor-sidecar set's checks of what it is given.
#include "editor/develop_sidecar.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pm::editor {
namespace {

ns::Dict dict(std::initializer_list<std::pair<const char*, ns::Any>> entries) {
  ns::Dict out;
  for (const auto& [key, value] : entries) out.set(key, value);
  return out;
}

TEST(DevelopEdits, AreMadeOnTheDevelopAsItStandsNow) {
  struct Case {
    const char* what;
    ns::Dict current, base, edited, expected;
  } cases[] = {
      {"another writer's key stays", dict({{"cr.adj.0", 0.0}, {"cr.adj.3", 40.0}}), dict({{"cr.adj.0", 0.0}}),
       dict({{"cr.adj.0", 1.5}}), dict({{"cr.adj.0", 1.5}, {"cr.adj.3", 40.0}})},
      {"the same key: this edit wins", dict({{"cr.adj.0", 2.0}}), dict({{"cr.adj.0", 0.0}}),
       dict({{"cr.adj.0", 1.5}}), dict({{"cr.adj.0", 1.5}})},
      {"a key left alone keeps the other writer's value", dict({{"cr.adj.0", 2.0}, {"cr.look", "bw"}}),
       dict({{"cr.adj.0", 0.0}, {"cr.look", "bw"}}), dict({{"cr.adj.0", 0.0}, {"cr.look", "warm"}}),
       dict({{"cr.adj.0", 2.0}, {"cr.look", "warm"}})},
      {"a key dropped is erased", dict({{"cr.look", "bw"}, {"cr.icc", "/p.icc"}}),
       dict({{"cr.look", "bw"}, {"cr.icc", "/p.icc"}}), dict({{"cr.look", "bw"}}), dict({{"cr.look", "bw"}})},
      {"an edited curve replaces the other's whole",
       dict({{"cr.tc.n", 3.0}, {"cr.tc.0", 0.0}, {"cr.tc.1", 0.0}, {"cr.tc.2", 0.5}}),
       dict({{"cr.tc.n", 4.0}, {"cr.tc.0", 0.0}, {"cr.tc.1", 0.0}, {"cr.tc.2", 1.0}, {"cr.tc.3", 1.0}}),
       dict({{"cr.tc.n", 2.0}, {"cr.tc.0", 0.2}, {"cr.tc.1", 0.1}}),
       dict({{"cr.tc.n", 2.0}, {"cr.tc.0", 0.2}, {"cr.tc.1", 0.1}})},
      {"a curve not edited stays the other's", dict({{"cr.tc.n", 2.0}, {"cr.tc.0", 0.3}, {"cr.tc.1", 0.4}}),
       dict({{"cr.tc.n", 2.0}, {"cr.tc.0", 0.0}, {"cr.tc.1", 0.0}}),
       dict({{"cr.tc.n", 2.0}, {"cr.tc.0", 0.0}, {"cr.tc.1", 0.0}, {"cr.adj.0", 1.0}}),
       dict({{"cr.tc.n", 2.0}, {"cr.tc.0", 0.3}, {"cr.tc.1", 0.4}, {"cr.adj.0", 1.0}})},
      {"nothing edited: the current develop", dict({{"cr.adj.5", -20.0}}), dict({{"cr.adj.0", 1.0}}),
       dict({{"cr.adj.0", 1.0}}), dict({{"cr.adj.5", -20.0}})},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(developsEqual(developWithEdits(c.current, c.base, c.edited), c.expected))
        << c.what << ": " << developToJSON(developWithEdits(c.current, c.base, c.edited));
}

TEST(DevelopEdits, TheKeysASidecarKeeps) {
  for (const char* key :
       {"cr.adj.0", "cr.adj.100", "cr.adj.n", "cr.tc.n", "cr.tcLb.7", "cr.hsl.12", "cr.cw.18", "cr.lutPath",
        "cr.straighten", "cr.cropB", "cr.look", "cr.icc", "pm.chain", "cr.ofxOn"})
    EXPECT_TRUE(isDevelopKey(key)) << key;
  for (const char* key : {"bogus.key", "cr.adj.101", "cr.adj.-1", "cr.adj.x", "cr.adj.", "cr.tcX.1", "cr.tfV",
                          "cr.hdr", "", "cr.tc.1x"})
    EXPECT_FALSE(isDevelopKey(key)) << key;
  EXPECT_TRUE(isTextDevelopKey("cr.masks"));
  EXPECT_FALSE(isTextDevelopKey("cr.adj.0"));
}

TEST(PmtoolEditorSidecar, SetChecksWhatItIsGiven) {
  const std::string dir = pm::test::makeTempDir("set");
  const std::string photo = dir + "/p.jpg";
  ASSERT_TRUE(pm::test::writeFile(photo, "x"));
  const std::string pmtool = pm::test::binPath("pmtool");
  struct Case {
    const char* what;
    std::vector<std::string> pairs;
    int status;
    std::string said;      // part of the output
    std::string attribute; // crs attribute expected afterwards ("" for none checked)
    std::string value;
  } cases[] = {
      {"an unknown key", {"bogus.key=1"}, 2, "\"bogus.key\" is not a develop key", "", ""},
      {"an unknown key among known ones: nothing written",
       {"cr.adj.3=20", "cr.nope=1"},
       2,
       "\"cr.nope\"",
       "crs:Contrast2012",
       ""},
      {"a slot past the last", {"cr.adj.101=1"}, 2, "not a develop key", "", ""},
      {"infinity",
       {"cr.adj.0=inf"},
       2,
       "cr.adj.0 wants a finite number, not \"inf\"",
       "crs:Exposure2012",
       ""},
      {"NaN", {"cr.adj.2=nan"}, 2, "wants a finite number", "crs:Tint", ""},
      {"a text for a number", {"cr.adj.0=bright"}, 2, "cr.adj.0 wants a number, not \"bright\"", "", ""},
      {"far out of range: written at its end", {"cr.adj.0=1e308"}, 0, "", "crs:Exposure2012", "5"},
      {"below the range (the tint offset in the program's own field)", {"cr.adj.2=-1e300"}, 0, "", "crs:JWTint",
       "-100"},
      {"in range", {"cr.adj.0=1.25"}, 0, "", "crs:Exposure2012", "1.25"},
      {"a text key", {"cr.lutPath=luts/Warm.cube"}, 0, "", "crs:JWLUTPath", "luts/Warm.cube"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv = {pmtool, "editor-sidecar", "set", photo};
    argv.insert(argv.end(), c.pairs.begin(), c.pairs.end());
    std::string output;
    EXPECT_EQ(pm::test::run(argv, &output), c.status) << output;
    EXPECT_NE(output.find(c.said), std::string::npos) << output;
    if (c.attribute.empty()) continue;
    const std::optional<std::string> text = readSidecarText(photo);
    const std::optional<std::string> value = text ? xmpAttribute(*text, c.attribute) : std::nullopt;
    if (c.value.empty())
      EXPECT_FALSE(value) << text.value_or("");
    else
      EXPECT_EQ(value, std::optional<std::string>(c.value)) << text.value_or("");
  }
}

} // namespace
} // namespace pm::editor
