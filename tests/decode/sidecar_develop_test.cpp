// SPDX-License-Identifier: GPL-3.0-or-later
// A photo's develop and chain between sidecar text and the renderer's forms: the develop map and
// its report, the chain's three properties (hash against sha256sum, version by graph features),
// CDATA and escaped chains read back, and the sidecar parser reading the chain written.

#include "decode/chain_document.h"
#include "decode/develop_map.h"
#include "xmp/namespaces.h"
#include "xmp/sidecar_parser.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace sidecar_develop_test {

const std::string kCompanion(pm::xmp::ns::kCompanion);

std::string packet(const std::string& attributes, const std::string& body = "") {
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n <rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
         "  <rdf:Description rdf:about=\"\" xmlns:crs=\"" +
         std::string(pm::xmp::ns::kDevelopSettings) + "\"" + attributes +
         (body.empty() ? "/>" : ">" + body + "</rdf:Description>") + "\n </rdf:RDF>\n</x:xmpmeta>\n";
}

TEST(SidecarDevelop, DevelopMapAndReport) {
  ns::Dict report{{"stale", 1.0}};
  const ns::Dict empty = pm::decode::JWDevelopSettingsFromSidecar("", &report);
  EXPECT_EQ(report,
            (ns::Dict{{"cameraProfile", ""}, {"colorSpace", ""}, {"fields", int64_t{0}}, {"iccName", ""}}));
  EXPECT_EQ(report.get("fields").kind, ns::Any::Kind::Int);
  pm::decode::JWDevelopSettingMap defaults;
  pm::decode::JWDevelopDefaults(defaults);
  ASSERT_EQ(empty.size(), defaults.size());
  for (const auto& [key, value] : defaults) {
    const ns::Any got = empty.get(key);
    if (value.isText) {
      EXPECT_EQ(got.kind, ns::Any::Kind::String) << key;
      EXPECT_EQ(got.text, value.text) << key;
    } else {
      EXPECT_EQ(got.kind, ns::Any::Kind::Double) << key;
      EXPECT_EQ(got.real, value.number) << key;
    }
  }

  const ns::Dict develop = pm::decode::JWDevelopSettingsFromSidecar(
      packet(" crs:Exposure2012=\"1.5\" crs:JWICCProfile=\" Wide.icc \" crs:JWColorSpace=\"PQ\""), &report);
  EXPECT_EQ(develop.get("cr.adj.0").real, 1.5);
  EXPECT_EQ(develop.get("cr.colorSpace").text, "pq");
  EXPECT_EQ(
      report,
      (ns::Dict{
          {"cameraProfile", ""}, {"colorSpace", "PQ"}, {"fields", int64_t{3}}, {"iccName", "Wide.icc"}}));
  EXPECT_EQ(pm::decode::JWDevelopSettingsFromSidecar(packet(" crs:Tint=\"3\"")).get("cr.adj.2").real, 3);
}

TEST(SidecarDevelop, DevelopWrittenIntoText) {
  ns::Dict develop{{"cr.adj.n", 1.0}, {"cr.adj.0", 0.75}, {"cr.masks", "[]"}, {"cr.ignored", ns::Dict{}}};
  const auto text = pm::decode::JWWriteDevelopIntoXMPText(packet(""), develop, "P3.icc");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, packet(" crs:Exposure2012=\"0.75\" crs:JWICCProfile=\"P3.icc\" crs:JWMasks=\"[]\""));
  EXPECT_FALSE(pm::decode::JWWriteDevelopIntoXMPText("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>", develop, ""));
  EXPECT_FALSE(pm::decode::JWWriteDevelopIntoXMPText(packet("").substr(0, 120), develop, ""));
}

TEST(SidecarDevelop, ChainPropertiesWritten) {
  const std::string chain =
      R"([{"cr":{"cr.adj.0":1},"enabled":true},{"cr":{},"enabled":true,"title":"A \"B\" & C"}])";
  const auto text = pm::decode::JWWriteChainIntoXMP(chain, packet(""));
  ASSERT_TRUE(text);
  const std::string hash = pm::decode::JWChainHash(chain);
  EXPECT_EQ(
      *text,
      packet(" xmlns:vorsk=\"" + kCompanion + "\" vorsk:Chain=\"" +
             R"([{&quot;cr&quot;:{&quot;cr.adj.0&quot;:1},&quot;enabled&quot;:true},{&quot;cr&quot;:{},)"
             R"(&quot;enabled&quot;:true,&quot;title&quot;:&quot;A \&quot;B\&quot; &amp; C&quot;}])" +
             "\" vorsk:ChainHash=\"" + hash + "\" vorsk:ChainVersion=\"1\""));
  EXPECT_EQ(pm::decode::JWChainFromXMP(*text), chain);

  // The digest is that of the text's bytes, as sha256sum makes it.
  if (pm::test::haveProgram("sha256sum")) {
    std::string out;
    ASSERT_EQ(pm::test::run({"sha256sum"}, &out, chain), 0);
    EXPECT_EQ(out.substr(0, 64), hash);
  }
  EXPECT_EQ(hash.size(), 64u);

  // Written again: the values change where they stand.
  const auto again = pm::decode::JWWriteChainIntoXMP("", *text);
  ASSERT_TRUE(again);
  EXPECT_EQ(pm::decode::JWChainFromXMP(*again), "[]");
  EXPECT_NE(again->find("vorsk:ChainHash=\"" + pm::decode::JWChainHash("[]") + "\""), std::string::npos);
  EXPECT_EQ(again->find("xmlns:vorsk"), again->rfind("xmlns:vorsk"));

  EXPECT_FALSE(pm::decode::JWWriteChainIntoXMP(chain, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>"));
}

TEST(SidecarDevelop, ChainVersion) {
  struct Case {
    const char* chain;
    const char* version;
  } cases[] = {
      {"[]", "1"},
      {R"([{"cr":{}},{"cr":{}}])", "1"},
      {R"([{"cr":{}},{"cr":{},"inputs":[]}])", "2"}, // inputs, even empty, are a graph feature
      {R"([{"kind":"splitter"}])", "2"},
      {R"([{"kind":"Splitter"}])", "1"},
      {"not a chain", "1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pm::decode::JWChainVersionOf(c.chain), c.version) << c.chain;
    const auto text = pm::decode::JWWriteChainIntoXMP(c.chain, packet(""));
    ASSERT_TRUE(text);
    EXPECT_NE(text->find(std::string("vorsk:ChainVersion=\"") + c.version + "\""), std::string::npos)
        << c.chain;
  }
  const pm::decode::ChainStepList steps = {
      pm::decode::JWMakeGraphNodeStep(pm::decode::JWChainNodeKind::combiner, "c", std::nullopt, {"a"})};
  const auto text = pm::decode::JWWriteChainStepsIntoXMP(steps, "");
  ASSERT_TRUE(text);
  EXPECT_EQ(pm::decode::JWChainFromXMP(*text), pm::decode::JWChainStepsToJSON(steps));
  EXPECT_NE(text->find("vorsk:ChainVersion=\"2\""), std::string::npos);
}

TEST(SidecarDevelop, ChainRead) {
  struct Case {
    const char* what;
    std::string packet;
    std::optional<std::string> chain;
  } cases[] = {
      {"an empty packet", "", {}},
      {"no chain", packet(" crs:Tint=\"1\""), {}},
      {"a CDATA element, literally",
       packet(" xmlns:vorsk=\"" + kCompanion + "\"",
              "\n   <vorsk:Chain><![CDATA[[{\"title\":\"a &amp; <b>\"}]]]></vorsk:Chain>\n  "),
       R"([{"title":"a &amp; <b>"}])"},
      {"an escaped element",
       packet(" xmlns:v=\"" + kCompanion + "\"", "<v:Chain>[{&quot;a&quot;:1}]</v:Chain>"), R"([{"a":1}])"},
      {"another namespace's Chain", packet(" xmlns:vorsk=\"http://example.com/\" vorsk:Chain=\"[]\""), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(pm::decode::JWChainFromXMP(c.packet), c.chain) << c.what;
}

TEST(SidecarDevelop, TheSidecarParserReadsTheChainWritten) {
  const std::string chain = R"([{"cr":{"cr.masks":"[\"a\"]\n"}},{"kind":"combiner","inputs":["#step0"]}])";
  const std::string exiftool = pm::test::readFile(pm::test::dataPath("decode/exiftool_develop.xmp"));
  for (const std::string& base : {std::string(), exiftool}) {
    const auto text = pm::decode::JWWriteChainIntoXMP(chain, base);
    ASSERT_TRUE(text);
    pm::xmp::XMPParser parser;
    const auto metadata = parser.parse(*text);
    ASSERT_TRUE(metadata) << *text;
    ASSERT_TRUE(metadata->cameraRaw);
    EXPECT_EQ(metadata->cameraRaw->chain, chain);
    if (!base.empty()) {
      ASSERT_TRUE(metadata->basic);
      EXPECT_EQ(metadata->basic->rating, 4);
    }
  }
}

} // namespace sidecar_develop_test
