// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the develop in the sidecar: patches of sidecars written by exiftool, exiv2 and the
// program lose nothing but the changed tags, refusals keep every byte, and the key rules.
#include "editor/develop_sidecar.h"

#include "decode/chain_document.h"
#include "decode/chain_step.h"
#include "editor/develop_map.h"
#include "foundation/input_file.h"
#include "foundation/log.h"
#include "xmp/sidecar_edits.h"
#include "xmp/sidecar_manager.h"

#include "raw/icc_profile_list.h"
#include "tests/raw/icc_test_support.h"
#include "tests/support/exiftool_view.h"
#include "tests/support/test_support.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace pm::editor {
namespace {

namespace fs = std::filesystem;

bool haveTools() {
  return pm::test::haveProgram("exiftool") && pm::test::haveProgram("xmllint") &&
         pm::test::haveProgram("exiv2") && pm::test::haveProgram("convert");
}

std::string slotKey(const char* field) {
  return "cr.adj." + std::to_string(slotForFieldName(field));
}

std::string makePhoto(const std::string& dir, const std::string& name) {
  const std::string photo = dir + "/" + name + ".jpg";
  EXPECT_EQ(pm::test::run({"convert", "-size", "8x8", "xc:gray", photo}), 0);
  return photo;
}

// The three kinds of sidecar: exiftool's (several Descriptions, element form, a bag, a look
// structure, a curve Seq), exiv2's (attributes) and the program's own (created by a write).
enum class Maker { exiftool, exiv2, program };
struct SidecarFixture {
  const char* name;
  Maker maker;
};
const SidecarFixture kFixtures[] = {
    {"byexiftool", Maker::exiftool}, {"byexiv2", Maker::exiv2}, {"byprogram", Maker::program}};

std::string makeSidecarFixture(const std::string& dir, const SidecarFixture& f) {
  const std::string photo = makePhoto(dir, f.name);
  const std::string sidecar = dir + "/" + f.name + ".xmp";
  std::string out;
  switch (f.maker) {
  case Maker::exiftool:
    EXPECT_EQ(
        pm::test::run({"exiftool", "-q", "-o", sidecar, "-XMP-xmp:Rating=3", "-XMP-xmp:Label=Red",
                       "-XMP-dc:Subject=alpha", "-XMP-dc:Subject=beta", "-XMP-dc:Title=Titolo & co",
                       "-XMP-crs:Exposure2012=+0.50", "-XMP-crs:Contrast2012=-12", "-XMP-crs:LookName=B&W 05",
                       "-XMP-crs:LookParameters={Version=14.0,ProcessVersion=11.0,Exposure2012=1.5}",
                       "-XMP-crs:ToneCurvePV2012Red=0, 0", "-XMP-crs:ToneCurvePV2012Red=128, 150",
                       "-XMP-crs:ToneCurvePV2012Red=255, 255"},
                      &out),
        0)
        << out;
    break;
  case Maker::exiv2:
    EXPECT_EQ(pm::test::run({"exiv2", "-M", "set Xmp.xmp.Rating 2", "-M", "set Xmp.xmp.Label Green", "-M",
                             "set Xmp.crs.Exposure2012 +0.30", "-M", "set Xmp.dc.subject Bag alpha", "-M",
                             "set Xmp.tiff.Make Cam", photo},
                            &out),
              0)
        << out;
    EXPECT_EQ(pm::test::run({"exiv2", "-f", "-eX", photo}, &out), 0) << out;
    EXPECT_EQ(pm::test::run({"convert", "-size", "8x8", "xc:gray", photo}), 0); // without its packet
    break;
  case Maker::program: {
    ns::Dict develop = developFromSidecar(std::nullopt);
    develop.set(slotKey("Exposure2012"), 0.7);
    EXPECT_EQ(writeDevelopToSidecar(photo, develop), "");
    break;
  }
  }
  EXPECT_TRUE(fs::exists(sidecar)) << f.name;
  return photo;
}

std::string chainText(const ns::Dict& settings) {
  return pm::decode::JWChainStepsToJSON({pm::decode::JWMakeDevelopStep(settings)});
}

struct Change {
  const char* what;
  std::set<std::string> tags; // exiftool tag names the change may touch
  void (*apply)(ns::Dict& develop);
};

const Change kChanges[] = {
    {"slot", {"Exposure2012"}, [](ns::Dict& d) { d.set(slotKey("Exposure2012"), -1.25); }},
    {"look bw", {"JWLook"}, [](ns::Dict& d) { d.set("cr.look", std::string("bw")); }},
    {"negative",
     {"JWNegative"},
     [](ns::Dict& d) { d.set("cr.negative", std::string("{\"base\":[0.1,0.2]}")); }},
    {"openfx off",
     {"JWOFXPlugin", "JWOFXParams", "JWOFXEnabled"},
     [](ns::Dict& d) {
       d.set("cr.ofxPlugin", std::string("org.example.blur"));
       d.set("cr.ofxParams", std::string("radius=3"));
       d.set("cr.ofxOn", int64_t(0));
     }},
    {"chain", {"Chain", "ChainHash", "ChainVersion"}, [](ns::Dict& d) { d.set("pm.chain", chainText(d)); }},
};

// Every tag of before keeps its value after (numbers compared as numbers), except `changed`.
void expectNothingLost(const std::map<std::string, std::string>& before,
                       const std::map<std::string, std::string>& after, const std::string& what) {
  for (const auto& [key, value] : before) {
    const auto found = after.find(key);
    if (found == after.end()) {
      ADD_FAILURE() << what << ": lost " << key << " = " << value;
      continue;
    }
    if (found->second == value) continue;
    char* endA = nullptr;
    char* endB = nullptr;
    const std::string a =
        value.size() > 1 && value.front() == '"' ? value.substr(1, value.size() - 2) : value;
    const std::string b = found->second.size() > 1 && found->second.front() == '"'
                              ? found->second.substr(1, found->second.size() - 2)
                              : found->second;
    const double x = std::strtod(a.c_str(), &endA);
    const double y = std::strtod(b.c_str(), &endB);
    const bool sameNumber = !a.empty() && !b.empty() && *endA == 0 && *endB == 0 && x == y;
    EXPECT_TRUE(sameNumber) << what << ": " << key << " was " << value << ", is " << found->second;
  }
}

TEST(DevelopSidecar, EachChangeOnEachKindOfSidecarLosesNothingElse) {
  if (!haveTools()) GTEST_SKIP() << "exiftool, exiv2, xmllint and convert are needed";
  const std::string dir = pm::test::makeTempDir("lost");
  for (const SidecarFixture& fixture : kFixtures) {
    for (const Change& change : kChanges) {
      const std::string sub = dir + "/" + fixture.name + "-" + std::to_string(&change - kChanges);
      fs::create_directories(sub);
      const std::string photo = makeSidecarFixture(sub, fixture);
      const std::string sidecar = sub + "/" + fixture.name + ".xmp";
      const std::string what = std::string(fixture.name) + " / " + change.what;
      const auto original = pm::test::exiftoolView(sidecar, {"ModifyDate"}, true);
      ASSERT_GT(original.size(), 2u) << what;
      ns::Dict develop = developFromSidecar(readSidecarText(photo));
      change.apply(develop);
      ASSERT_EQ(writeDevelopToSidecar(photo, develop), "") << what;
      pm::test::expectWellFormed(sidecar);
      std::set<std::string> ignored = change.tags;
      ignored.insert("ModifyDate");
      std::map<std::string, std::string> originalKept;
      for (const auto& [key, value] : original)
        if (!ignored.count(key.substr(key.find(':') + 1))) originalKept[key] = value;
      expectNothingLost(originalKept, pm::test::exiftoolView(sidecar, ignored, true), what);
      // The change reads back.
      const ns::Dict back = developFromSidecar(readSidecarText(photo));
      for (const auto& [key, value] : develop) {
        if (key.rfind("cr.adj.", 0) == 0 || key == "cr.look" || key == "cr.negative" ||
            key.rfind("cr.ofx", 0) == 0 || key == "pm.chain")
          EXPECT_TRUE(back.contains(key) && back.get(key).description() == value.description())
              << what << ": " << key << " = " << value.description() << " read "
              << back.get(key).description();
      }
    }
  }
}

TEST(DevelopSidecar, UndoingEachFieldRemovesItAndKeepsTheRest) {
  if (!haveTools()) GTEST_SKIP() << "exiftool, exiv2, xmllint and convert are needed";
  const std::string dir = pm::test::makeTempDir("removed");
  const std::string photo = makeSidecarFixture(dir, kFixtures[0]);
  const std::string sidecar = dir + "/byexiftool.xmp";
  ns::Dict develop = developFromSidecar(readSidecarText(photo));
  for (const Change& change : kChanges) change.apply(develop);
  develop.set("cr.masks", std::string(R"({"m":[{"c":[{"t":"radial","cx":0.4,"cy":0.5}],"adj":{"exp":1}}]})"));
  develop.set("cr.spots", std::string(R"([{"m":"heal","p":[[0.3,0.3]],"s":0.1,"src":[0.7,0.7]}])"));
  ASSERT_EQ(writeDevelopToSidecar(photo, develop), "");
  const std::string full = pm::test::readFile(sidecar);
  for (const char* attribute : {"crs:JWLook=", "crs:JWNegative=", "crs:JWOFXEnabled=\"False\"", "vorsk:Chain",
                                "crs:JWMasks=", "crs:JWSpots="})
    EXPECT_NE(full.find(attribute), std::string::npos) << attribute << "\n" << full;

  // On again: the enabled attribute goes; plug-in removed: all three; chain and negative gone.
  develop.set("cr.ofxOn", int64_t(1));
  ASSERT_EQ(writeDevelopToSidecar(photo, develop), "");
  EXPECT_EQ(pm::test::readFile(sidecar).find("JWOFXEnabled"), std::string::npos);
  EXPECT_NE(pm::test::readFile(sidecar).find("JWOFXPlugin"), std::string::npos);
  develop.erase("cr.ofxPlugin");
  develop.set("cr.negative", std::string("{}"));
  develop.erase("pm.chain");
  develop.erase("cr.look");
  // The whole develop without masks and spots (an undo of their first edit gives one) has none.
  develop.erase("cr.masks");
  develop.erase("cr.spots");
  ASSERT_EQ(writeDevelopToSidecar(photo, develop), "");
  const std::string text = pm::test::readFile(sidecar);
  for (const char* gone : {"JWOFX", "JWNegative", "vorsk:Chain", "JWLook", "JWMasks", "JWSpots"})
    EXPECT_EQ(text.find(gone), std::string::npos) << gone << "\n" << text;
  pm::test::expectWellFormed(sidecar);
  const auto view = pm::test::exiftoolView(sidecar, {}, true);
  ASSERT_TRUE(view.count("XMP:Rating")) << pm::test::readFile(sidecar);
  EXPECT_EQ(view.at("XMP:Rating"), "3");
}

TEST(DevelopSidecar, AnUnchangedDevelopWritesNothing) {
  if (!haveTools()) GTEST_SKIP() << "exiftool, exiv2, xmllint and convert are needed";
  const std::string dir = pm::test::makeTempDir("same");
  for (const SidecarFixture& fixture : kFixtures) {
    const std::string photo = makeSidecarFixture(dir, fixture);
    const std::string sidecar = dir + "/" + fixture.name + ".xmp";
    // One write settles the converter's own form; after it the same develop changes nothing.
    ASSERT_EQ(writeDevelopToSidecar(photo, developFromSidecar(readSidecarText(photo))), "");
    struct stat before {};
    ASSERT_EQ(::stat(sidecar.c_str(), &before), 0);
    const std::string bytes = pm::test::readFile(sidecar);
    EXPECT_EQ(writeDevelopToSidecar(photo, developFromSidecar(readSidecarText(photo))), "") << fixture.name;
    struct stat after {};
    ASSERT_EQ(::stat(sidecar.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << fixture.name;
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << fixture.name;
    EXPECT_EQ(pm::test::readFile(sidecar), bytes) << fixture.name;
  }
}

TEST(DevelopSidecar, AMissingSidecarIsCreatedThenPatchedAndDated) {
  const std::string dir = pm::test::makeTempDir("create");
  const std::string photo = dir + "/p.jpg";
  ASSERT_TRUE(pm::test::writeFile(photo, "not really a jpeg"));
  detail::setDevelopClock([] { return 1700000000.25; });
  ns::Dict develop = developFromSidecar(std::nullopt);
  develop.set("cr.look", std::string("bw"));
  EXPECT_EQ(writeDevelopToSidecar(photo, develop), "");
  detail::setDevelopClock(nullptr);
  const std::optional<std::string> text = readSidecarText(photo);
  ASSERT_TRUE(text);
  EXPECT_EQ(xmpAttribute(*text, "crs:JWLook"), std::optional<std::string>("bw"));
  EXPECT_NE(text->find("2023-11-14T22:13:20.250Z"), std::string::npos) << *text;
  EXPECT_EQ(developFromSidecar(text).get("cr.look").stringValue(), "bw");
  if (pm::test::haveProgram("xmllint")) pm::test::expectWellFormed(dir + "/p.xmp");
}

// A picture exported by another editor carries its develop in its own XMP packet: without a
// sidecar the editor starts from it (as the browser's renders show the photo), a sidecar wins
// once there is one, and a RAW file's embedded packet is never read as its develop.
TEST(DevelopSidecar, WithoutASidecarThePicturesEmbeddedDevelopIsRead) {
  if (!haveTools()) GTEST_SKIP() << "exiftool or ImageMagick missing";
  const std::string dir = pm::test::makeTempDir("embedded");
  const std::string photo = makePhoto(dir, "exported");
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-overwrite_original", "-XMP-crs:Exposure2012=+1.00",
                           "-XMP-crs:Contrast2012=+20", photo}),
            0);
  const std::string raw = dir + "/same.dng";
  fs::copy_file(photo, raw);

  EXPECT_FALSE(readSidecarText(photo));
  const ns::Dict embedded = developFromSidecar(readDevelopText(photo));
  EXPECT_DOUBLE_EQ(numberValue(embedded, slotKey("Exposure2012"), -99), 1.0);
  EXPECT_DOUBLE_EQ(numberValue(embedded, slotKey("Contrast2012"), -99), 20.0);
  EXPECT_FALSE(readDevelopText(raw));

  ns::Dict edited = embedded;
  edited.set(slotKey("Exposure2012"), 0.5);
  EXPECT_EQ(writeDevelopToSidecar(photo, edited), "");
  const ns::Dict fromSidecar = developFromSidecar(readDevelopText(photo));
  EXPECT_DOUBLE_EQ(numberValue(fromSidecar, slotKey("Exposure2012"), -99), 0.5);
  EXPECT_DOUBLE_EQ(numberValue(fromSidecar, slotKey("Contrast2012"), -99), 20.0);
}

TEST(DevelopSidecar, RefusalsKeepEveryByte) {
  const std::string dir = pm::test::makeTempDir("refused");
  ns::Dict develop = developFromSidecar(std::nullopt);
  develop.set("cr.look", std::string("bw"));
  struct Case {
    const char* name;
    std::string sidecarBytes; // empty: no sidecar
    bool photoOnDisk;
    bool readOnlyShare;
    std::string expected; // start of the message
  };
  const std::vector<Case> cases = {
      {"latin1", "<x:xmpmeta><rdf:RDF><rdf:Description caf\xE9=\"1\"/></rdf:RDF></x:xmpmeta>", true, false,
       "The sidecar "},
      {"nodesc", "<?xml version=\"1.0\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><other/></x:xmpmeta>", true,
       false, "The sidecar "},
      {"shared", "", true, true, "This photo is read-only."},
      {"gone", "", false, false, "The photo is no longer on disk"},
  };
  for (const Case& c : cases) {
    const std::string sub = dir + "/" + c.name;
    fs::create_directories(sub);
    const std::string photo = sub + "/p.jpg";
    if (c.photoOnDisk) ASSERT_TRUE(pm::test::writeFile(photo, "x"));
    if (!c.sidecarBytes.empty()) ASSERT_TRUE(pm::test::writeFile(sub + "/p.xmp", c.sidecarBytes));
    if (c.readOnlyShare) pm::xmp::setReadOnlySharedFolders({sub}, {});
    const std::string message = writeDevelopToSidecar(photo, develop);
    pm::xmp::setReadOnlySharedFolders({}, {});
    EXPECT_EQ(message.rfind(c.expected, 0), 0u) << c.name << ": " << message;
    if (!c.sidecarBytes.empty())
      EXPECT_EQ(pm::test::readFile(sub + "/p.xmp"), c.sidecarBytes) << c.name;
    else
      EXPECT_FALSE(fs::exists(sub + "/p.xmp")) << c.name;
  }
  // A photo's name that names no file: no sidecar is made beside it, by either write.
  for (const pm::test::OddFile kind : {pm::test::OddFile::fifo, pm::test::OddFile::folder}) {
    SCOPED_TRACE(pm::test::oddFileName(kind));
    const std::string sub = pm::test::makeTempDir("odd");
    const std::string photo = sub + "/p.jpg";
    ASSERT_TRUE(pm::test::makeOddFile(kind, photo));
    const std::string expected = kind == pm::test::OddFile::folder
                                     ? "p.jpg is a folder, not a photo: no sidecar is written for it."
                                     : "p.jpg is not a regular file: no sidecar is written for it.";
    EXPECT_EQ(writeDevelopToSidecar(photo, develop), expected);
    EXPECT_EQ(updateDevelopInSidecar(photo, [&](const ns::Dict&) { return develop; }), expected);
    EXPECT_EQ(pm::test::namesIn(sub), std::vector<std::string>{"p.jpg"});
    EXPECT_TRUE(pm::test::isOddFile(kind, photo));
  }
}

// A paste's source that is not a photo whose develop can be read would paste the defaults over
// the develop of every photo it is pasted onto: it is refused, saying why.
TEST(DevelopSidecar, ASourceWhoseDevelopCannotBeReadIsSaid) {
  const std::string dir = pm::test::makeTempDir("source");
  const std::string photo = dir + "/p.jpg";
  ASSERT_TRUE(pm::test::writeFile(photo, "x"));
  EXPECT_EQ(developSourceRefusal(photo), "");
  EXPECT_EQ(developSourceRefusal(dir + "/absent.jpg"), "no such photo");
  ASSERT_TRUE(pm::test::makeOddFile(pm::test::OddFile::fifo, dir + "/fifo.jpg"));
  EXPECT_EQ(developSourceRefusal(dir + "/fifo.jpg"), "not a regular file");
  ASSERT_TRUE(pm::test::makeOddFile(pm::test::OddFile::folder, dir + "/folder.jpg"));
  EXPECT_EQ(developSourceRefusal(dir + "/folder.jpg"), "a folder, not a photo");
  {
    // A photo the user may not read.
    static std::string refused;
    refused = photo;
    pm::setInputFileFaultHook([](pm::InputFileStep step, const std::string& path, size_t*) {
      return step == pm::InputFileStep::Open && path == refused ? EACCES : 0;
    });
    EXPECT_EQ(developSourceRefusal(photo), "it cannot be read: Permission denied");
    pm::setInputFileFaultHook(nullptr);
  }
  ASSERT_TRUE(pm::test::writeFile(dir + "/p.xmp", "<x:xmpmeta><rdf:Description caf\xE9=\"1\"/></x:xmpmeta>"));
  EXPECT_EQ(developSourceRefusal(photo), "its sidecar p.xmp cannot be read: it is not UTF-8 text");
}

TEST(DevelopSidecar, QuotesMarkupAndControlCharactersRoundTrip) {
  const std::string dir = pm::test::makeTempDir("escape");
  const std::string photo = dir + "/p.jpg";
  ASSERT_TRUE(pm::test::writeFile(photo, "x"));
  const std::string params = "a\"b&c<d>e'f\tg\nh\ri &amp; &#65;";
  ns::Dict develop = developFromSidecar(std::nullopt);
  develop.set("cr.ofxPlugin", std::string("org.example.<fx>"));
  develop.set("cr.ofxParams", params);
  ASSERT_EQ(writeDevelopToSidecar(photo, develop), "");
  const ns::Dict back = developFromSidecar(readSidecarText(photo));
  EXPECT_EQ(back.get("cr.ofxParams").stringValue(), params);
  EXPECT_EQ(back.get("cr.ofxPlugin").stringValue(), "org.example.<fx>");
  if (pm::test::haveProgram("exiftool")) {
    std::string out;
    ASSERT_EQ(pm::test::run({"exiftool", "-b", "-XMP-crs:JWOFXParams", dir + "/p.xmp"}, &out), 0);
    EXPECT_EQ(out, params);
  }
  // Written once, the same develop writes nothing more.
  const std::string bytes = pm::test::readFile(dir + "/p.xmp");
  EXPECT_EQ(writeDevelopToSidecar(photo, back), "");
  EXPECT_EQ(pm::test::readFile(dir + "/p.xmp"), bytes);
}

TEST(DevelopSidecar, AnElementFormChainIsLoggedAndTheRestWritten) {
  const std::string dir = pm::test::makeTempDir("element");
  const std::string photo = dir + "/p.jpg";
  ASSERT_TRUE(pm::test::writeFile(photo, "x"));
  const std::string sidecar = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                              "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n <rdf:RDF "
                              "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                              "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
                              "    xmlns:vorsk=\"http://ns.plovermark.org/vorsk/1.0/\" xmp:Rating=\"4\">\n"
                              "   <vorsk:Chain><![CDATA[[{\"kind\":\"develop\"}]]]></vorsk:Chain>\n  "
                              "</rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n"
                              "<?xpacket end=\"w\"?>";
  ASSERT_TRUE(pm::test::writeFile(dir + "/p.xmp", sidecar));
  ns::Dict develop = developFromSidecar(readSidecarText(photo));
  if (!develop.contains("pm.chain")) GTEST_SKIP() << "the chain reader does not read element-form chains";
  develop.erase("pm.chain");
  develop.set("cr.look", std::string("bw"));
  const size_t logBefore = pm::test::readFile(pm::log::filePath()).size();
  EXPECT_EQ(writeDevelopToSidecar(photo, develop), "");
  const std::string logged = pm::test::readFile(pm::log::filePath()).substr(logBefore);
  EXPECT_NE(logged.find("EDITOR: vorsk:Chain of p.jpg not removable (element form): left"), std::string::npos)
      << logged;
  const std::string text = pm::test::readFile(dir + "/p.xmp");
  EXPECT_EQ(xmpAttribute(text, "crs:JWLook"), std::optional<std::string>("bw"));
  EXPECT_NE(text.find("<vorsk:Chain>"), std::string::npos);
}

TEST(DevelopSidecar, ReadingRules) {
  EXPECT_EQ(developFromSidecar(std::nullopt), developFromSidecar(std::string()));
  const std::string base = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                           "xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" ";
  struct Case {
    const char* attributes;
    const char* key;
    std::optional<std::string> expected; // none: the key is unset
  };
  const Case cases[] = {
      {"crs:JWOFXEnabled=\"0\"", "cr.ofxOn", std::nullopt},
      {"crs:JWOFXPlugin=\"p\" crs:JWOFXEnabled=\"false\"", "cr.ofxOn", "0"},
      {"crs:JWOFXPlugin=\"p\" crs:JWOFXEnabled=\"no\"", "cr.ofxOn", std::nullopt},
      {"crs:JWOFXPlugin=\"p\" crs:JWOFXParams=\"\"", "cr.ofxParams", std::nullopt},
      {"crs:JWLook=\"bw\"", "cr.look", "bw"},
      {"crs:JWLook=\"no-such-look\"", "cr.look", std::nullopt},
      {"crs:JWNegative=\"\"", "cr.negative", std::nullopt},
      {"crs:JWNegative=\"{&quot;a&quot;:1}\"", "cr.negative", "{\"a\":1}"},
  };
  for (const Case& c : cases) {
    const ns::Dict develop = developFromSidecar(base + c.attributes + "/></rdf:RDF></x:xmpmeta>");
    if (!c.expected)
      EXPECT_FALSE(develop.contains(c.key)) << c.attributes;
    else
      EXPECT_EQ(develop.get(c.key).stringValue(), *c.expected) << c.attributes;
  }
}

TEST(DevelopSidecar, WhichKeysTravel) {
  const std::pair<const char*, bool> cases[] = {
      {"cr.adj.3", true},
      {"cr.tcL.n", true},
      {"cr.tcLa.0", true},
      {"cr.tc.0", true},
      {"cr.tcR.0", false},
      {"cr.tcG.n", false},
      {"cr.tcB.1", false},
      {"cr.tcR", true},
      {"pm.chain", false},
      {"pm.", false},
      {"pm", true},
      {"cr.masks", false},
      {"cr.masksExtra", true},
      {"cr.negative", false},
      {"cr.source", false},
      {"cr.colorSpace", false},
      {"cr.container", false},
      {"cr.nodeGamma", false},
      {"cr.spots", false},
      {"cr.maskLimitsNode", false},
      {"cr.nodeColorSpace", false},
      {"CR.masks", true},
      {"cr.lensOn", true},
  };
  for (const auto& [key, travels] : cases) EXPECT_EQ(isTransferableKey(key), travels) << key;
  ns::Dict develop{{"cr.negative", std::string("{}")},
                   {"cr.tcR.0", 0.5},
                   {"cr.tcL.0", 0.5},
                   {"cr.tc.0", 0.1},
                   {"pm.chain", "[]"},
                   {"cr.masks", "[]"}};
  dropNegativeAndChannelCurves(develop);
  EXPECT_EQ(develop, (ns::Dict{{"cr.tcL.0", 0.5}, {"cr.tc.0", 0.1}, {"pm.chain", "[]"}, {"cr.masks", "[]"}}));
}

TEST(DevelopSidecar, JsonFormAndMerge) {
  EXPECT_EQ(
      developToJSON(ns::Dict{{"cr.b", true}, {"cr.a", std::string("x")}, {"cr.n", ns::Any()}, {"cr.d", 0.1}}),
      "{\"cr.a\":\"x\",\"cr.b\":1,\"cr.d\":0.1}");
  const std::optional<ns::Dict> back =
      developFromJSON("{\"cr.b\":true,\"cr\":1,\"crx\":2,\"cr.\":3,\"pm.chain\":\"[]\","
                      "\"pm.other\":\"x\",\"cr.o\":{},\"cr.z\":null}");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (ns::Dict{{"cr.b", int64_t(1)}, {"cr.", 3.0}, {"pm.chain", "[]"}}));
  EXPECT_EQ(developFromJSON("{\"cr.b\":1}")->get("cr.b").kind, ns::Any::Kind::Double);
  EXPECT_FALSE(developFromJSON("[]"));
  EXPECT_EQ(developFromJSON("{}"), ns::Dict());

  struct Case {
    const char* what;
    ns::Dict base, incoming, expected;
  };
  const Case cases[] = {
      {"lens name without lens on, base without lens", {{"cr.adj.0", 1.0}}, {{"cr.lensName", "L"}}, {}},
      {"base keeps its lens and bypass",
       {{"cr.lensOn", int64_t(1)}, {"cr.lensName", "B"}, {"cr.bypass", int64_t(4)}, {"cr.masks", "m"}},
       {{"cr.lensName", "L"}, {"cr.adj.0", 2.0}},
       {{"cr.lensOn", int64_t(1)},
        {"cr.lensName", "B"},
        {"cr.bypass", int64_t(4)},
        {"cr.masks", "m"},
        {"cr.adj.0", 2.0}}},
      {"incoming lens and bypass win",
       {{"cr.lensOn", int64_t(1)}, {"cr.lensAuto", int64_t(1)}, {"cr.bypass", int64_t(4)}, {"cr.tcR.0", 0.1}},
       {{"cr.lensOn", int64_t(0)}, {"cr.bypass", int64_t(0)}, {"cr.tcR.0", 0.9}, {"pm.chain", "x"}},
       {{"cr.lensOn", int64_t(0)}, {"cr.bypass", int64_t(0)}, {"cr.tcR.0", 0.1}}},
  };
  for (const Case& c : cases) EXPECT_EQ(mergeTransferable(c.base, c.incoming), c.expected) << c.what;
}

} // namespace
} // namespace pm::editor

namespace pm::editor {
namespace {

TEST(DevelopSidecarIcc, AnInstalledProfileIsWrittenByNameAndReadBackAsItsPath) {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  ASSERT_NE(dataHome, nullptr);
  const std::string folder = std::string(dataHome) + "/icc";
  fs::create_directories(folder);
  const std::string iccPath = folder + "/wide.icc";
  ASSERT_TRUE(
      pm::test::writeFile(iccPath, icc_test::makeProfile(icc_test::Kind::displayP3, 4.3, "Test Wide")));
  pm::model::setIccProfileFolderProvider([folder] { return std::vector<std::string>{folder}; });
  pm::model::availableIccProfiles(); // the registry keeps the list it scanned

  const std::string dir = pm::test::makeTempDir("icc");
  const std::string photo = dir + "/p.jpg";
  ASSERT_TRUE(pm::test::writeFile(photo, "x"));
  ns::Dict develop = developFromSidecar(std::nullopt);
  develop.set("cr.icc", iccPath);
  EXPECT_EQ(iccProfileNameForPath(iccPath), "Test Wide");
  ASSERT_EQ(writeDevelopToSidecar(photo, develop), "");
  std::optional<std::string> text = readSidecarText(photo);
  ASSERT_TRUE(text);
  // The camera-profile field is left to camera profiles; the ICC profile has the program's own.
  EXPECT_EQ(xmpAttribute(*text, "crs:JWICCProfile"), std::optional<std::string>("Test Wide")) << *text;
  EXPECT_NE(xmpAttribute(*text, "crs:CameraProfile"), std::optional<std::string>("Test Wide")) << *text;
  ns::Dict back = developFromSidecar(text);
  EXPECT_EQ(back.get("cr.icc").stringValue(), iccPath);

  back.erase("cr.icc");
  ASSERT_EQ(writeDevelopToSidecar(photo, back), "");
  text = readSidecarText(photo);
  EXPECT_FALSE(xmpAttribute(*text, "crs:JWICCProfile")) << *text;
  EXPECT_FALSE(developFromSidecar(text).contains("cr.icc"));

  // A sidecar an older write left with the name in the camera-profile field reads as before, and
  // the next write moves the name to the program's own field.
  const std::string older = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                            "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                            "rdf:about=\"\" xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" "
                            "crs:CameraProfile=\"Test Wide\"/></rdf:RDF></x:xmpmeta>";
  ASSERT_TRUE(pm::test::writeFile(dir + "/p.xmp", older));
  back = developFromSidecar(readSidecarText(photo));
  EXPECT_EQ(back.get("cr.icc").stringValue(), iccPath);
  back.set("cr.adj.0", 0.5);
  ASSERT_EQ(writeDevelopToSidecar(photo, back), "");
  text = readSidecarText(photo);
  EXPECT_EQ(xmpAttribute(*text, "crs:JWICCProfile"), std::optional<std::string>("Test Wide")) << *text;
  EXPECT_FALSE(xmpAttribute(*text, "crs:CameraProfile")) << *text;
  EXPECT_EQ(developFromSidecar(text).get("cr.icc").stringValue(), iccPath);
  pm::model::setIccProfileFolderProvider({});
}

} // namespace
} // namespace pm::editor
