// SPDX-License-Identifier: GPL-3.0-or-later
// The shadow's index.json: reading rules (and names that would lead out of the store or the
// mount point), the compact writer, the keys and the orientation table.
#include "platform/offline/offline_disk_shadow.h"
#include "platform/volume.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using pm::offline::ShadowVolume;

// Both arguments are pasted in as raw JSON. folders becomes the inside of the folders object, so
// it is a comma-separated list of "name":{...} members. top lands right after the mountPoint
// value, so text passed there must bring its own leading comma.
std::string indexWith(const std::string& folders, const std::string& top = {}) {
  return R"({"volumeUUID":"1234-abcd","mountPoint":"/media/u/CARD")" + top + R"(,"folders":{)" + folders +
         "}}";
}

// files is the inside of the array, without brackets. The key DCIM is fixed because onlyFile and
// the fileNames check look the folder up under that name.
std::string folderWith(const std::string& files) {
  return R"("DCIM":{"relative":"DCIM","subfolders":[],"files":[)" + files + R"(],"updatedAt":1})";
}

// Null unless DCIM exists and holds exactly one file, so a case whose file was dropped fails on
// the null check instead of indexing an empty vector. The pointer leads into v and lasts no longer
// than v does.
const pm::offline::ShadowFile* onlyFile(const ShadowVolume& v) {
  const auto it = v.folders.find("DCIM");
  return it == v.folders.end() || it->second.files.size() != 1 ? nullptr : &it->second.files[0];
}

// The check gets the optional itself rather than the volume, so that one table can hold both texts
// that must be refused and texts that must be read.
struct ReadCase {
  const char* what;
  std::string text;
  std::function<void(const std::optional<ShadowVolume>&)> check;
};

TEST(VolumeIndex, ReadingCases) {
  const auto rejected = [](const std::optional<ShadowVolume>& v) { EXPECT_FALSE(v.has_value()); };
  // Turns a check of one file into a check of a whole parse result. The inner lambda captures
  // check by value because it runs long after fileCheck has returned. A failed ASSERT leaves just
  // that lambda, so the remaining cases still run.
  const auto fileCheck = [](std::function<void(const pm::offline::ShadowFile&)> check) {
    return [check](const std::optional<ShadowVolume>& v) {
      ASSERT_TRUE(v);
      const auto* f = onlyFile(*v);
      ASSERT_NE(f, nullptr);
      check(*f);
    };
  };
  // Compares the complete key list, so a folder wrongly kept fails as surely as one wrongly
  // dropped. In the mount point case eight members go in and DCIM alone comes out: "ok" has a
  // harmless key but is skipped for its relative "../../etc", and "n" because its value is a
  // number.
  const auto folderKeys = [](std::vector<std::string> keys) {
    return [keys](const std::optional<ShadowVolume>& v) {
      ASSERT_TRUE(v);
      std::vector<std::string> got;
      for (const auto& [k, f] : v->folders) got.push_back(k);
      EXPECT_EQ(got, keys);
    };
  };
  // Order counts here: the names must come out as they stood in the array, with the dropped
  // entries closed up.
  const auto fileNames = [](std::vector<std::string> names) {
    return [names](const std::optional<ShadowVolume>& v) {
      ASSERT_TRUE(v);
      std::vector<std::string> got;
      for (const auto& f : v->folders.at("DCIM").files) got.push_back(f.name);
      EXPECT_EQ(got, names);
    };
  };
  const std::vector<ReadCase> cases = {
      {"not JSON", "{", rejected},
      {"root is an array", "[]", rejected},
      {"empty object", "{}", rejected},
      {"empty volumeUUID", R"({"volumeUUID":"","mountPoint":"/m"})", rejected},
      {"empty mountPoint", R"({"volumeUUID":"k","mountPoint":""})", rejected},
      {"volumeUUID leading out of the store", R"({"volumeUUID":"../../x","mountPoint":"/m"})", rejected},
      {"volumeUUID with a slash", R"({"volumeUUID":"a/b","mountPoint":"/m"})", rejected},
      {"relative mountPoint", R"({"volumeUUID":"k","mountPoint":"media/CARD"})", rejected},
      {"minimal", R"({"volumeUUID":"k","mountPoint":"/m//x/"})",
       [](const auto& v) {
         ASSERT_TRUE(v);
         // "/m//x/" loses the doubled and the trailing slash, so the stored mount point is in
         // normal form whatever the text held.
         EXPECT_EQ(v->mountPoint, "/m/x");
         EXPECT_TRUE(v->folders.empty());
         EXPECT_EQ(v->lastSeenAt, 0);
         EXPECT_FALSE(v->mtimeTrusted);
       }},
      {"members of the wrong type take defaults",
       R"({"volumeUUID":"k","mountPoint":"/m","volumeName":3,"lastSeenAt":"x","mtimeTrusted":1,)"
       R"("pendingOfflineEdits":["a",2,"b/c"],"previousMountPoints":"x","folders":[]})",
       [](const auto& v) {
         ASSERT_TRUE(v);
         EXPECT_EQ(v->volumeName, "");
         // The number 2 is dropped without losing its neighbours. "b/c" stays because an edit key
         // is a path below the mount point and may contain slashes, unlike a file name.
         EXPECT_EQ(v->pendingOfflineEdits, (std::vector<std::string>{"a", "b/c"}));
         EXPECT_TRUE(v->previousMountPoints.empty());
         // The number 1 does not count as true; the flag needs a JSON boolean.
         EXPECT_FALSE(v->mtimeTrusted);
       }},
      {"exifOrientation 9 is absent", indexWith(folderWith(R"({"name":"a.jpg","exifOrientation":9})")),
       fileCheck([](const auto& f) { EXPECT_FALSE(f.exifOrientation); })},
      {"exifOrientation 0 is absent", indexWith(folderWith(R"({"name":"a.jpg","exifOrientation":0})")),
       fileCheck([](const auto& f) { EXPECT_FALSE(f.exifOrientation); })},
      {"exifOrientation 6.9 reads as 6", indexWith(folderWith(R"({"name":"a.jpg","exifOrientation":6.9})")),
       fileCheck([](const auto& f) { EXPECT_EQ(f.exifOrientation, 6); })},
      {"size 1.5e10", indexWith(folderWith(R"({"name":"a.jpg","size":1.5e10,"sidecarSize":12.7})")),
       fileCheck([](const auto& f) {
         // The size is written with an exponent and is beyond 32 bits, yet must arrive as an exact
         // integer. A fraction is cut off, not rounded: 12.7 gives 12.
         EXPECT_EQ(f.size, 15000000000LL);
         EXPECT_EQ(f.sidecarSize, 12);
       })},
      {"optional members of the wrong type stay absent",
       indexWith(folderWith(R"({"name":"a.jpg","sidecarName":1,"sidecarDigest":false,"sidecarMtime":"1"})")),
       fileCheck([](const auto& f) {
         // The wrong types cost just these members. The file itself survives, or fileCheck would
         // have failed before getting here.
         EXPECT_FALSE(f.sidecarName);
         EXPECT_FALSE(f.sidecarDigest);
         EXPECT_FALSE(f.sidecarMtime);
       })},
      {"files without a usable name are dropped, neighbours keep their order",
       indexWith(folderWith(R"({"name":"1.jpg"},{"size":3},{"name":""},{"name":7},"x",{"name":"2.jpg"})")),
       fileNames({"1.jpg", "2.jpg"})},
      {"file names that are not one component are dropped",
       indexWith(folderWith(R"({"name":"../x.jpg"},{"name":"a/b.jpg"},{"name":".."},{"name":"ok.jpg"})")),
       fileNames({"ok.jpg"})},
      {"sidecar names that are not one component drop the file",
       indexWith(folderWith(
           R"({"name":"a.jpg","sidecarName":"../../../etc/x.xmp"},{"name":"b.jpg","sidecarName":"b.xmp"})")),
       fileNames({"b.jpg"})},
      {"an empty relative takes the member name",
       indexWith(R"("Photos/2024":{"relative":"","files":[]},"":{"relative":""})"),
       [](const auto& v) {
         ASSERT_TRUE(v);
         // The key stands in for the empty relative. For the key "" both are empty, which is the
         // valid name of the mount point's own folder and not a reason to skip it.
         EXPECT_EQ(v->folders.at("Photos/2024").relative, "Photos/2024");
         EXPECT_EQ(v->folders.at("").relative, "");
       }},
      {"folders leading out of the mount point are skipped",
       indexWith(
           R"("/etc":{},"a/../b":{},".":{},"x/./y":{},"ok":{"relative":"../../etc"},"DCIM":{},"n":3,"a//b":{})"),
       folderKeys({"DCIM"})},
      {"subfolder names that are not one component are dropped",
       indexWith(R"("DCIM":{"subfolders":["100CANON","..","a/b",5,"101CANON"]})"),
       [](const auto& v) {
         ASSERT_TRUE(v);
         // Of five elements "..", "a/b" and the number 5 go, and the other two keep their order.
         EXPECT_EQ(v->folders.at("DCIM").subfolders, (std::vector<std::string>{"100CANON", "101CANON"}));
       }},
      {"dirMtime present only as a number", indexWith(R"("a":{"dirMtime":5.25},"b":{"dirMtime":"5"})"),
       [](const auto& v) {
         ASSERT_TRUE(v);
         // 5.25 has an exact binary form, so comparing doubles with EXPECT_EQ is sound. The string
         // "5" is not converted and leaves the member absent.
         EXPECT_EQ(v->folders.at("a").dirMtime, 5.25);
         EXPECT_FALSE(v->folders.at("b").dirMtime);
       }},
  };
  for (const ReadCase& c : cases) {
    // The parse happens inside the trace, so a failure in a shared check such as rejected still
    // names its case.
    SCOPED_TRACE(c.what);
    c.check(pm::offline::parseVolumeIndex(c.text));
  }
}

// Two folders at opposite ends: the first has a file without optional members and no dirMtime, the
// second has everything filled in. Together they show both how optional members are written and
// that absent ones are left out.
ShadowVolume sampleVolume() {
  ShadowVolume v;
  v.volumeUUID = "1234-abcd";
  v.volumeName = "CARD";
  v.mountPoint = "/media/u/CARD";
  v.previousMountPoints = {"/media/u/OLD"};
  v.pendingOfflineEdits = {"Photos/2024/IMG_1.JPG"};
  v.lastSeenAt = 1714558830.25;
  v.mtimeTrusted = true;
  pm::offline::ShadowFolder plain;
  plain.relative = "";
  // The initialiser is positional: name, mtime, size, then the five optional members. The size is
  // 2^53 - 1, so a writer or reader that passes sizes through a double still has to keep it exact.
  plain.files.push_back({"a.jpg", 12.5, 9007199254740991LL, {}, {}, {}, {}, {}});
  plain.updatedAt = 3;
  v.folders[""] = plain;
  pm::offline::ShadowFolder rich;
  rich.relative = "Photos/2024";
  rich.subfolders = {"A", "b"};
  // 1.0 / 3 has no finite decimal form, so it reads back equal only if the writer puts out enough
  // digits.
  rich.files.push_back({"IMG_1.JPG", 1.0 / 3, 15000000000LL, "IMG_1.xmp", std::string(64, 'a'), 2.5, 77, 6});
  rich.updatedAt = 4;
  rich.dirMtime = 1714558830.123456;
  // The index has to be built before the folder is copied into the map on the next line; built
  // afterwards on rich it would not reach the copy. The plain folder was copied first, so its
  // index is built in place in the map.
  rich.rebuildIndex();
  v.folders["Photos/2024"] = rich;
  v.folders[""].rebuildIndex();
  return v;
}

TEST(VolumeIndex, WrittenCompactInTableOrderAndReadsBackEqual) {
  const ShadowVolume v = sampleVolume();
  const std::string text = pm::offline::serializeVolumeIndex(v);
  // Works as a test for compact output because no string in the sample contains a space. A sample
  // name with a space would fail here although the writer is right.
  EXPECT_EQ(text.find_first_of(" \n"), std::string::npos);
  // rfind with position 0 can match just at the start, so this is a prefix test. It pins the order
  // of the members, the empty rekeyedFolders array that is written all the same, and the first
  // file's missing optional members.
  EXPECT_EQ(text.rfind(R"({"volumeUUID":"1234-abcd","volumeName":"CARD","mountPoint":"/media/u/CARD",)"
                       R"("previousMountPoints":["/media/u/OLD"],"rekeyedFolders":[],)"
                       R"("pendingOfflineEdits":["Photos/2024/IMG_1.JPG"],"lastSeenAt":1714558830.25,)"
                       R"("mtimeTrusted":true,"folders":{"":{"relative":"","subfolders":[],)"
                       R"("files":[{"name":"a.jpg","mtime":12.5,"size":9007199254740991}],"updatedAt":3},)",
                       0),
            0u)
      << text;
  // Looked for anywhere in the text, since it lies behind the first folder. It fixes the shortest
  // digits that give 1.0 / 3 back, a large size without an exponent, and dirMtime after updatedAt.
  EXPECT_NE(
      text.find(
          R"({"name":"IMG_1.JPG","mtime":0.3333333333333333,"size":15000000000,"sidecarName":"IMG_1.xmp",)"
          R"("sidecarDigest":")" +
          std::string(64, 'a') +
          R"(","sidecarMtime":2.5,"sidecarSize":77,"exifOrientation":6}],)"
          R"("updatedAt":4,"dirMtime":1714558830.123456})"),
      std::string::npos)
      << text;
  const auto back = pm::offline::parseVolumeIndex(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, v);
  // The written folders carry no file index, so the reader must have rebuilt it. The value is the
  // position in files, here 0.
  EXPECT_EQ(back->folders.at("Photos/2024").fileIndex.at("IMG_1.JPG"), 0u);

  // A skip returns from the test at once, so the checks that need no outside program stand above
  // it. What follows has an independent JSON reader confirm the text.
  if (!pm::test::haveProgram("jq")) GTEST_SKIP() << "jq is not installed";
  const std::string path = pm::test::makeTempDir("jq") + "/index.json";
  ASSERT_TRUE(pm::test::writeFile(path, text));
  std::string out;
  // With -r the edit key is printed without quotes, and each result ends in a newline.
  ASSERT_EQ(pm::test::run(
                {"jq", "-r", ".folders[\"Photos/2024\"].files[0].size, .pendingOfflineEdits[0]", path}, &out),
            0);
  EXPECT_EQ(out, "15000000000\nPhotos/2024/IMG_1.JPG\n");
}

TEST(VolumeIndex, FileIndexMatchesNamesExactlyAndTheFirstWins) {
  pm::offline::ShadowFolder f;
  // The first two names differ just in case and the third repeats the first. The mtimes 1, 2 and 3
  // tell which entry a lookup found.
  f.files = {{"IMG_1.jpg", 1, 1, {}, {}, {}, {}, {}},
             {"img_1.JPG", 2, 2, {}, {}, {}, {}, {}},
             {"IMG_1.jpg", 3, 3, {}, {}, {}, {}, {}}};
  f.rebuildIndex();
  ASSERT_NE(f.findFile("IMG_1.jpg"), nullptr);
  // A rebuild that let later duplicates overwrite earlier ones would give 3 here.
  EXPECT_EQ(f.findFile("IMG_1.jpg")->mtime, 1);
  EXPECT_EQ(f.findFile("img_1.JPG")->mtime, 2);
  // This spelling matches neither entry, so a lookup that folds case would show up.
  EXPECT_EQ(f.findFile("img_1.jpg"), nullptr);
}

TEST(VolumeIndex, VolumeKeys) {
  pm::platform::VolumeFacts guid;
  guid.root = "/media/u/CARD";
  guid.volumeGuidPath = "{1234-ABCD}";
  guid.serialNumber = 0x1234abcd;
  // The GUID wins although a serial number is set too. Its braces are removed and its letters put
  // in lower case.
  EXPECT_EQ(pm::offline::volumeKeyOf(guid), "1234-abcd");
  pm::platform::VolumeFacts serial;
  serial.root = "/mnt/nas";
  serial.volumeGuidPath = "{}";
  serial.serialNumber = 0xab;
  // Braces with nothing between them count as no GUID, so the serial number is next. It is padded
  // to eight hex digits: 0xab becomes 000000ab.
  EXPECT_EQ(pm::offline::volumeKeyOf(serial), "serial-000000ab");
  pm::platform::VolumeFacts name;
  name.root = "/mnt/NAS";
  // With neither GUID nor serial the root path gives the key: each slash turns into an underscore
  // and the case is kept.
  EXPECT_EQ(pm::offline::volumeKeyOf(name), "name-_mnt_NAS");
}

TEST(VolumeIndex, KeysAndPaths) {
  struct RelCase {
    const char* path;
    const char* root;
    bool related;
    const char* rest;
  };
  // A root matches at a component boundary, not as a mere text prefix, so CARD2 is not inside
  // CARD. The root "/" needs care because it already ends in the slash that other roots lack, and
  // an empty root contains nothing.
  const RelCase rel[] = {
      {"/media/u/CARD", "/media/u/CARD", true, ""},
      {"/media/u/CARD", "/media/u/CARD/", true, ""},
      {"/media/u/CARD/DCIM/100", "/media/u/CARD", true, "DCIM/100"},
      {"/media/u/CARD2", "/media/u/CARD", false, ""},
      {"/media/u/CAR", "/media/u/CARD", false, ""},
      {"/media/u/card/x", "/media/u/CARD", false, ""},
      {"/x/y", "/", true, "x/y"},
      {"/x", "", false, ""},
  };
  for (const RelCase& c : rel) {
    // A marker that no row expects. In the first two rows the rest is empty, so a call that
    // returned true without writing it would be caught.
    std::string rest = "unchanged";
    EXPECT_EQ(pm::offline::relativeTo(c.path, c.root, &rest), c.related) << c.path << " in " << c.root;
    if (c.related) EXPECT_EQ(rest, c.rest) << c.path;
  }
  // The "." component and the trailing slashes on both arguments drop out, so different spellings
  // of a folder give one relative path.
  EXPECT_EQ(pm::offline::relativePathIn("/media/u/CARD/Photos/./2024/", "/media/u/CARD/"), "Photos/2024");
  EXPECT_EQ(pm::offline::relativePathIn("/media/u/CARD2/x", "/media/u/CARD"), std::nullopt);

  // An empty folder must not leave a leading slash, or the key would look like an absolute path.
  EXPECT_EQ(pm::offline::editKey("", "IMG_1.JPG"), "IMG_1.JPG");
  EXPECT_EQ(pm::offline::editKey("Photos/2024", "IMG_1.JPG"), "Photos/2024/IMG_1.JPG");
  // The split is at the last slash, which makes it the inverse of editKey for nested folders too.
  // Without a slash the folder part is empty.
  EXPECT_EQ(pm::offline::splitEditKey("Photos/2024/IMG_1.JPG"),
            (std::pair<std::string, std::string>{"Photos/2024", "IMG_1.JPG"}));
  EXPECT_EQ(pm::offline::splitEditKey("IMG_1.JPG"), (std::pair<std::string, std::string>{"", "IMG_1.JPG"}));

  // The fraction is cut off: .9 does not round up to second 31. The time is in UTC, with dashes in
  // place of colons.
  EXPECT_EQ(pm::offline::conflictStamp(1714558830.9), "2024-05-01T10-20-30Z");
}

TEST(VolumeIndex, OrientationTableBothWays) {
  // The index encodes the orientation: the flag is set from 4 on and the second member is the
  // index modulo 4. So index 5 is {true, 1} and pairs with code 7. Checking both directions for
  // all eight shows that the table is one to one.
  const int32_t codes[8] = {1, 6, 3, 8, 2, 7, 4, 5};
  for (int i = 0; i < 8; ++i) {
    const pm::xmp::XMPOrientation o{i >= 4, i % 4};
    EXPECT_EQ(pm::offline::exifOrientationOf(o), codes[i]);
    EXPECT_EQ(pm::offline::orientationOfExif(codes[i]), o);
  }
  // A code outside 1 to 8 gives the default orientation instead of reading past the table.
  EXPECT_EQ(pm::offline::orientationOfExif(9), pm::xmp::XMPOrientation{});
}

} // namespace
