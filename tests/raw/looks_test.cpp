// SPDX-License-Identifier: GPL-3.0-or-later
// Look presets: which files are looks, their names read through the one XMP scanner by namespace,
// the folder scan and the choice of a look's file for a camera.
#include "raw/looks.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

// A look preset's XMP: attributes go on the Description, body inside it.
std::string lookXmp(const std::string& attributes, const std::string& body = "",
                    const std::string& type = "Look", const std::string& prefix = "crs") {
  // The chosen prefix is bound to the develop-settings namespace and used for PresetType.
  // Attributes and body are inserted as given, so they must use the same prefix and be escaped
  // already.
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description xmlns:" +
         prefix + "=\"http://ns.adobe.com/camera-raw-settings/1.0/\" " + prefix + ":PresetType=\"" + type +
         "\" " + attributes + ">" + body + "</rdf:Description></rdf:RDF></x:xmpmeta>\n";
}

std::string nameBody(const std::string& name) {
  // Uses the fixed prefix "crs", so it fits only a lookXmp packet with the default prefix. The
  // name goes in unescaped.
  return "<crs:Name><rdf:Alt><rdf:li xml:lang=\"x-default\">" + name + "</rdf:li></rdf:Alt></crs:Name>";
}

TEST(Looks, ReadPresetRules) {
  const std::string dir = pm::test::makeTempDir("Looks Group");
  struct Case {
    const char* what;
    std::string text;
    bool isLook;
  };
  // A look needs PresetType "Look" and a marker such as a grey conversion set to "True" or a tone
  // curve. A table named T1 also needs its data in Table_T1, and Table_T2 does not stand in for
  // it. An empty table name asks for no data. The last row shows that the attribute text without
  // an XMP packet around it is not enough.
  const Case cases[] = {
      {"not a look", lookXmp("crs:Table_1=\"x\"", "", "Normal"), false},
      {"none of the three markers", lookXmp("crs:Exposure2012=\"1\""), false},
      {"grey conversion alone", lookXmp("crs:ConvertToGrayscale=\"True\""), true},
      {"grey conversion off", lookXmp("crs:ConvertToGrayscale=\"False\""), false},
      {"tone curve alone", lookXmp("", "<crs:ToneCurvePV2012><rdf:Seq/></crs:ToneCurvePV2012>"), true},
      {"named look table missing", lookXmp("crs:LookTable=\"T1\" crs:Table_T2=\"data\""), false},
      {"named look table present", lookXmp("crs:LookTable=\"T1\" crs:Table_T1=\"data\""), true},
      {"empty look table needs none", lookXmp("crs:LookTable=\"\" crs:ConvertToGrayscale=\"True\""), true},
      {"named RGB table missing", lookXmp("crs:RGBTable=\"R\" crs:Table_T1=\"data\""), false},
      {"both tables present",
       lookXmp("crs:LookTable=\"L\" crs:RGBTable=\"R\" crs:Table_L=\"1\" crs:Table_R=\"2\""), true},
      {"the marker alone", "crs:PresetType=\"Look\"", false},
  };
  // Numbers the files, so each case reads a file of its own.
  int i = 0;
  for (const auto& c : cases) {
    const std::string path = dir + "/case" + std::to_string(i++) + ".xmp";
    pm::test::writeFile(path, c.text);
    EXPECT_EQ(pm::looks::readPreset(path).has_value(), c.isLook) << c.what;
  }
  // A path that cannot be read as a file gives an empty result, not an exception.
  EXPECT_FALSE(pm::looks::readPreset(dir + "/missing.xmp"));
  EXPECT_FALSE(pm::looks::readPreset(dir)); // a folder

  const std::string named = dir + "/file stem.xmp";
  pm::test::writeFile(
      named, lookXmp("crs:ConvertToGrayscale=\"True\" crs:CameraModelRestriction=\"Acme &amp; Co Q10\"",
                     nameBody(" Warm ")));
  auto preset = pm::looks::readPreset(named);
  // Stops the test here, since the lines below dereference the result.
  ASSERT_TRUE(preset);
  EXPECT_EQ(preset->path, named);
  // The blanks around " Warm " are trimmed.
  EXPECT_EQ(preset->name, "Warm");
  // The group is the name of the folder holding the file. It is compared with the path makeTempDir
  // returned, not with the literal passed to it.
  EXPECT_EQ(preset->group, std::filesystem::path(dir).filename().string());
  EXPECT_EQ(preset->cameraRestriction, "Acme & Co Q10");
  // Only the last extension is dropped for the fallback name, so ".v2" stays.
  const std::string unnamed = dir + "/file stem.v2.xmp";
  pm::test::writeFile(unnamed, lookXmp("crs:ConvertToGrayscale=\"True\""));
  preset = pm::looks::readPreset(unnamed);
  ASSERT_TRUE(preset);
  EXPECT_EQ(preset->name, "file stem.v2");
  // An empty restriction means the preset fits any camera, which the choice by camera relies on.
  EXPECT_EQ(preset->cameraRestriction, "");
}

TEST(Looks, PresetNameTable) {
  // The first item of the Name list, decoded and trimmed; the file's stem when there is none.
  const std::string dir = pm::test::makeTempDir("names");
  // Rows expecting "case" fall back to the stem of case.xmp. They have no complete item inside the
  // Name element: the list is empty, the item is unclosed, closed only after Name, self-closing,
  // or belongs to another element. The rdf:Alt level may be absent, as in the parseType row.
  const std::pair<std::string, std::string> cases[] = {
      {"<crs:Name><rdf:Alt><rdf:li xml:lang=\"x-default\">  Warm &amp; Soft \n</rdf:li></rdf:Alt></crs:Name>",
       "Warm & Soft"},
      {"<crs:Name><rdf:Alt><rdf:li>First</rdf:li><rdf:li>Second</rdf:li></rdf:Alt></crs:Name>", "First"},
      {"<crs:Name rdf:parseType=\"Resource\"><rdf:li>A</rdf:li></crs:Name>", "A"},
      {"<crs:Name></crs:Name><rdf:li>A</rdf:li>", "case"},
      {"<crs:Name><rdf:li>A", "case"},
      {"<crs:Name><rdf:li>A</crs:Name></rdf:li>", "case"},
      {"<crs:Group><rdf:li>G</rdf:li></crs:Group>", "case"},
      {"<crs:Name><rdf:li/></rdf:li></crs:Name>", "case"},
  };
  for (const auto& [body, name] : cases) {
    const std::string path = dir + "/case.xmp";
    // The same path is rewritten for each row, which keeps the fallback name constant. The grey
    // conversion makes each file a look, so only the name is under test.
    pm::test::writeFile(path, lookXmp("crs:ConvertToGrayscale=\"True\"", body));
    const auto preset = pm::looks::readPreset(path);
    ASSERT_TRUE(preset) << body;
    EXPECT_EQ(preset->name, name) << body;
  }
}

TEST(Looks, ReadsTheNamespaceWhateverPrefixTheFileDeclares) {
  const std::string dir = pm::test::makeTempDir("prefixes");
  // The develop-settings namespace under "cr2": the preset reads as with "crs".
  const std::string own = dir + "/own.xmp";
  // Prefix is the last parameter, so the type has to be spelled out too. Attributes and elements
  // both use "cr2", which checks the namespace lookup for either form.
  pm::test::writeFile(own, lookXmp("cr2:ConvertToGrayscale=\"True\" cr2:CameraModelRestriction=\"Acme Q10\"",
                                   "<cr2:Name><rdf:Alt><rdf:li>Under cr2</rdf:li></rdf:Alt></cr2:Name>",
                                   "Look", "cr2"));
  const auto preset = pm::looks::readPreset(own);
  ASSERT_TRUE(preset);
  EXPECT_EQ(preset->name, "Under cr2");
  EXPECT_EQ(preset->cameraRestriction, "Acme Q10");
  // "crs" bound to another namespace is not the develop settings: no look.
  const std::string other = dir + "/other.xmp";
  // Written by hand because lookXmp binds its prefix to the develop namespace. Apart from the
  // namespace this would be a look, so a reader that matched the literal "crs:" would accept it.
  pm::test::writeFile(other, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                             "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                             "xmlns:crs=\"http://example.com/not-develop/\" crs:PresetType=\"Look\" "
                             "crs:ConvertToGrayscale=\"True\"/></rdf:RDF></x:xmpmeta>\n");
  EXPECT_FALSE(pm::looks::readPreset(other));
}

TEST(Looks, ScanFoldersSkipsHiddenAndOtherFiles) {
  const std::string a = pm::test::makeTempDir("a");
  const std::string b = pm::test::makeTempDir("b");
  // The same valid look goes into each file, so only a file's name or place can exclude it.
  const std::string look = lookXmp("crs:ConvertToGrayscale=\"True\"");
  pm::test::writeFile(a + "/.hidden.xmp", look);
  // The extension is matched without regard to case. A file called just "xmp" has no extension and
  // is left out, and the scan does not descend into "sub".
  pm::test::writeFile(a + "/UPPER.XMP", look);
  pm::test::writeFile(a + "/notes.txt", look);
  pm::test::writeFile(a + "/xmp", look);
  std::filesystem::create_directory(a + "/sub");
  pm::test::writeFile(a + "/sub/deep.xmp", look);
  pm::test::writeFile(b + "/second.xmp", look);
  // The missing folder stands in the middle to show that the scan goes on after it. Results follow
  // the order of the folders, so the look from a comes before the one from b.
  const auto found = pm::looks::scanFolders({a, a + "/missing", b});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "UPPER");
  EXPECT_EQ(found[1].name, "second");
}

TEST(Looks, RestrictedPresetWinsForItsCamera) {
  const std::string first = pm::test::makeTempDir("first");
  const std::string second = pm::test::makeTempDir("second");
  const std::string third = pm::test::makeTempDir("third");
  // Three presets share one name apart from case: unrestricted, restricted to one camera, and
  // unrestricted in a later folder. The later one would win by order alone, so the first lookup
  // shows that a matching restriction counts for more.
  pm::test::writeFile(first + "/warm-any.xmp", lookXmp("crs:ConvertToGrayscale=\"True\"", nameBody("Warm")));
  pm::test::writeFile(
      second + "/warm-a.xmp",
      lookXmp("crs:ConvertToGrayscale=\"True\" crs:CameraModelRestriction=\"Acme EOS-5D_Mark IV\"",
              nameBody("Warm")));
  pm::test::writeFile(third + "/warm-later.xmp",
                      lookXmp("crs:ConvertToGrayscale=\"True\"", nameBody("WARM")));
  {
    // lookFolders is shared state under this mutex. The inner block releases the lock before the
    // lookups start, and the folders must be in place before the first of them because the list is
    // then kept.
    std::lock_guard lock(pm::looks::lookFoldersMutex());
    pm::looks::lookFolders = {first, second, third};
  }
  // Camera names match without regard to case, with "-", "_" and repeated spaces treated alike:
  // "Acme EOS-5D_Mark IV" equals "acme  eos 5d mark iv".
  EXPECT_EQ(pm::looks::pathForName("warm", "acme  eos 5d mark iv"), second + "/warm-a.xmp");
  // The entity in the requested name is decoded, giving "WARM", and case is ignored. The
  // restricted preset does not fit this camera, so two candidates remain.
  EXPECT_EQ(pm::looks::pathForName("W&#65;RM", "Other Camera"), third + "/warm-later.xmp"); // the later one
  EXPECT_EQ(pm::looks::pathForName("Cool", "Other Camera"), "");
  // Presets of the same name are not merged here: "Warm" and "WARM" both count.
  EXPECT_EQ(pm::looks::presetsForCamera("").size(), 2u); // only the unrestricted ones
  EXPECT_EQ(pm::looks::presetsForCamera("ACME EOS 5D MARK IV").size(), 3u);

  // The list was computed once: a preset added now is not seen.
  pm::test::writeFile(first + "/new.xmp", lookXmp("crs:ConvertToGrayscale=\"True\"", nameBody("New")));
  EXPECT_EQ(pm::looks::presets().size(), 3u);
  EXPECT_EQ(pm::looks::pathForName("New", ""), "");
}

// Needs lookFolders to be empty and no list computed yet; RestrictedPresetWinsForItsCamera leaves
// both filled in its process.
TEST(Looks, NoFoldersNoLooks) {
  EXPECT_TRUE(pm::looks::presets().empty());
  EXPECT_EQ(pm::looks::pathForName("Warm", "Acme"), "");
}

} // namespace
