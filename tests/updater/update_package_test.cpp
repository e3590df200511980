// SPDX-License-Identifier: GPL-3.0-or-later
// Update packages: the name rules, unpacking python3-made zips into a staging folder, hostile
// archives, reading one entry, bundle identities and version tokens.
#include "tests/support/test_support.h"
#include "tests/support/zip_fixtures.h"
#include "win/updater/update_package.h"
#include "win/updater/xml_scan.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using pm::test::zipEntry;

// A package made by python3 zipfile in a new folder; its path.
std::string package(const std::string& statements) {
  // Each call gets its own folder, so several packages in one test do not overwrite each other.
  const std::string path = pm::test::makeTempDir("package") + "/update.zip";
  std::string output;
  // EXPECT and not ASSERT: gtest's fatal assertions need a function that returns void.
  EXPECT_TRUE(pm::test::makePythonZip(path, statements, &output)) << output;
  return path;
}

std::string file(const std::string& name, const std::string& text, const char* mode = "0o100644") {
  // Name and text go into Python literals without escaping. A backslash in an entry name therefore
  // needs four in the C++ source: two reach Python, which makes one of them. The default mode is a
  // regular file with permissions 0644.
  return zipEntry("'" + name + "'", "b'" + text + "'", mode, true);
}

// Every path below folder (relative, sorted), folders with a trailing "/", links with " -> target".
std::vector<std::string> tree(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  // A folder that was not created gives an empty list, which the failure tables use to show that
  // nothing was staged.
  if (!std::filesystem::exists(folder, ec)) return out;
  // The iterator does not descend into linked folders by default, so a link is one line in the
  // result.
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::string rel = it->path().lexically_relative(folder).string();
    // The link test comes first because is_directory follows links and would report a link to a
    // folder as a folder.
    if (it->is_symlink())
      rel += " -> " + std::filesystem::read_symlink(it->path()).string();
    else if (it->is_directory())
      rel += "/";
    out.push_back(rel);
  }
  // Directory order is unspecified; sorting makes the lists comparable.
  std::sort(out.begin(), out.end());
  return out;
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  // lstat looks at a link itself and not at its target. The mask keeps the set-uid bit, so a test
  // can see that it was dropped. A missing path gives 0.
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(UpdatePackageNames, SafeEntryTable) {
  // Both kinds of slash separate parts. A colon is refused as the second character, where it would
  // name a drive: "a:b" fails, "a/b:c" passes. A ".." part is refused wherever it stands, even in
  // "a/..", which would not leave the folder; "..." is an ordinary name.
  struct Case {
    const char* name;
    bool safe;
  } cases[] = {
      {"plovermark", true}, {"bin/plovermark", true}, {"./x", true},
      {".../x", true},      {"a/./b", true},          {"dir/", true},
      {"dir\\", true},      {"a:b", false},           {"a/b:c", true},
      {"", false},          {"/etc/x", false},        {"\\x", false},
      {"C:x", false},       {"C:\\x", false},         {"1:", false},
      {"..", false},        {"../x", false},          {"..\\x", false},
      {"a/../../x", false}, {"a\\..\\x", false},      {"a/..", false},
      {"a/../", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.safe, vxupdate::is_safe_entry(c.name)) << c.name;
}

TEST(UpdatePackageNames, CommonRootTable) {
  using Names = std::vector<std::string>;
  // There is a root only when all names share their first part. The comparison respects case, both
  // slashes separate, and one empty name, an absolute path or a file at the top means no root.
  struct Case {
    Names names;
    const char* root;
  } cases[] = {
      {{"plovermark-27.1/", "plovermark-27.1/plovermark", "plovermark-27.1/l10n/de.json"}, "plovermark-27.1"},
      {{"top\\a", "top/b"}, "top"},
      {{"plovermark", "l10n/de.json"}, ""},
      {{"a/x", "b/x"}, ""},
      {{"Top/x", "top/y"}, ""},
      {{"/abs/x", "/abs/y"}, ""},
      {{"a/x", ""}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.root, vxupdate::common_root(c.names)) << c.names.size();
}

TEST(UpdatePackageNames, VersionTokenTable) {
  // Unfit characters are dropped, not replaced, so "27.1 (6)" closes up to "27.16" and both bytes
  // of the accented letter go. If nothing is left, the token is "unknown", so it is not empty.
  struct Case {
    const char* version;
    const char* token;
  } cases[] = {{"27.1", "27.1"},     {"27.1 (6)", "27.16"},       {"27.1-beta_2", "27.1-beta_2"},
               {"a/b\\c:d", "abcd"}, {"caf\xc3\xa9 27", "caf27"}, {"  ", "unknown"},
               {"", "unknown"},      {"/*!", "unknown"}};
  for (const Case& c : cases) EXPECT_EQ(c.token, vxupdate::safe_token(c.version)) << c.version;
}

TEST(UpdatePackageExtract, TopFolderIsDroppedAndModesKept) {
  // The last entry is stored in the DOS manner, with backslashes in its name, which must still
  // become folders.
  const std::string zip = package(
      "z.writestr('plovermark-27.1/', b'')\n" + file("plovermark-27.1/plovermark", "ELF", "0o100755") +
      file("plovermark-27.1/helper", "x", "0o104777") + // set-uid and world-writable
      file("plovermark-27.1/l10n/de.json", "{}", "0o100600") +
      pm::test::zipDosEntry("'plovermark-27.1\\\\docs\\\\readme.txt'", "b'dos'"));
  const std::string staging = pm::test::makeTempDir("updates") + "/staging-27.1";
  vxupdate::ExtractReport report;
  ASSERT_TRUE(vxupdate::extract_zip(zip, staging, &report)) << report.error;
  EXPECT_EQ("plovermark-27.1", report.root);
  // Counts files: the entry for the top folder is not among the four.
  EXPECT_EQ(4u, report.files);
  EXPECT_EQ("", report.error);
  EXPECT_EQ(
      (std::vector<std::string>{"docs/", "docs/readme.txt", "helper", "l10n/", "l10n/de.json", "plovermark"}),
      tree(staging));
  EXPECT_EQ("ELF", pm::test::readFile(staging + "/plovermark"));
  EXPECT_EQ(0755u, modeOf(staging + "/plovermark"));
  // The archive asked for 04777. The set-uid bit and write access for group and others are
  // removed, which leaves 0755.
  EXPECT_EQ(0755u, modeOf(staging + "/helper"));
  // A tighter mode is kept as it is and not widened to a default.
  EXPECT_EQ(0600u, modeOf(staging + "/l10n/de.json"));
  // The DOS entry ends up with the ordinary file mode 0644.
  EXPECT_EQ(0644u, modeOf(staging + "/docs/readme.txt"));
  // No entry describes this folder; it is made on the way to its file.
  EXPECT_EQ(0755u, modeOf(staging + "/l10n"));
}

TEST(UpdatePackageExtract, TopLevelFilesKeepTheirPlaces) {
  const std::string zip = package(file("plovermark", "new", "0o100755") + file("l10n/it.json", "{}") +
                                  zipEntry("'l10n\\\\de.json'", "b'{\"de\":1}'", "0o100644"));
  const std::string staging = pm::test::makeTempDir("updates") + "/s";
  // An older file of the same name is replaced.
  ASSERT_TRUE(std::filesystem::create_directories(staging));
  // The old text is longer than the new one, so leftover bytes would show if the file were
  // overwritten without being emptied.
  ASSERT_TRUE(pm::test::writeFile(staging + "/plovermark", "old and longer"));
  vxupdate::ExtractReport report;
  ASSERT_TRUE(vxupdate::extract_zip(zip, staging, &report)) << report.error;
  EXPECT_EQ("", report.root);
  EXPECT_EQ(3u, report.files);
  EXPECT_EQ((std::vector<std::string>{"l10n/", "l10n/de.json", "l10n/it.json", "plovermark"}), tree(staging));
  EXPECT_EQ("new", pm::test::readFile(staging + "/plovermark"));
  EXPECT_EQ("{\"de\":1}", pm::test::readFile(staging + "/l10n/de.json"));
}

TEST(UpdatePackageExtract, FailureTable) {
  const std::string dir = pm::test::makeTempDir("bad");
  ASSERT_TRUE(pm::test::writeFile(dir + "/text.zip", "this is not a zip archive at all"));
  ASSERT_TRUE(pm::test::writeFile(dir + "/zero.zip", ""));
  std::string damaged = pm::test::readFile(package(
      file("first.txt", "fine") + zipEntry("'second.txt'", "b'MARKER-of-the-second-entry'", "0o100644")));
  // Flips one bit in the second entry's data, turning the R of MARKER into S, so that its checksum
  // no longer matches. The search finds the text because the entry is stored uncompressed.
  damaged[damaged.find("MARKER") + 2] ^= 1;
  ASSERT_TRUE(pm::test::writeFile(dir + "/damaged.zip", damaged));
  const std::string folderWhereFileGoes = package(file("top.txt", "t") + file("x/readme", "r"));
  // Extraction does not clean up after a failure that comes midway: files unpacked earlier stay,
  // and so does the damaged one. Clearing the staging folder is left to the caller.
  struct Case {
    const char* what;
    std::string zip;
    std::string error;
    std::vector<std::string> staged;
    std::string prepare; // a folder made in staging first
  } cases[] = {
      {"missing", dir + "/missing.zip", "the package could not be read", {}, ""},
      {"a folder", dir, "the package could not be read", {}, ""},
      {"text", dir + "/text.zip", "the package is not a zip archive", {}, ""},
      {"zero bytes", dir + "/zero.zip", "the package is not a zip archive", {}, ""},
      {"no entries", package(""), "the package is empty", {}, ""},
      {"damaged entry",
       dir + "/damaged.zip",
       "could not extract second.txt",
       {"first.txt", "second.txt"},
       ""},
      {"folder in the way",
       folderWhereFileGoes,
       "could not write x/readme",
       {"top.txt", "x/", "x/readme/"},
       "x/readme"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string staging = dir + "/staging" + std::to_string(n++);
    if (!c.prepare.empty()) {
      // Puts a folder where the package has a file of the same name, so opening that file for
      // writing must fail.
      ASSERT_TRUE(std::filesystem::create_directories(staging + "/" + c.prepare));
    }
    vxupdate::ExtractReport report;
    report.files = 99;
    EXPECT_FALSE(vxupdate::extract_zip(c.zip, staging, &report)) << c.what;
    EXPECT_EQ(c.error, report.error) << c.what;
    EXPECT_EQ(c.staged, tree(staging)) << c.what;
  }
}

TEST(UpdatePackageExtract, HostileArchivesWriteNothing) {
  // Serves as the target of the link in one row; its content is compared at the end to show that
  // nothing was written through it.
  const std::string outside = pm::test::makeTempDir("outside");
  ASSERT_TRUE(pm::test::writeFile(outside + "/keep.txt", "untouched"));
  // In several rows a harmless ok.txt comes before the refused entry, and still nothing is staged
  // and no file is counted. The modes 0o120777, 0o010644 and 0o020644 mark a link, a fifo and a
  // character device. For links, the link entry itself is refused, not the path that goes through
  // it.
  struct Case {
    const char* what;
    std::string statements;
    std::string refused;
  } cases[] = {
      {"absolute", file("ok.txt", "x") + file("/etc/x", "owned"), "/etc/x"},
      {"backslash parent", file("ok.txt", "x") + file("..\\\\x", "owned"), "..\\x"},
      {"parent in the middle", file("a/ok.txt", "x") + file("a/../../x", "owned"), "a/../../x"},
      {"drive letter", file("C:x", "owned"), "C:x"},
      {"link then a path through it",
       zipEntry("'l'", "b'" + outside + "'", "0o120777") + file("l/keep.txt", "owned"), "l"},
      {"link to the root", zipEntry("'l'", "b'/'", "0o120777") + file("l/etc/passwd", "owned"), "l"},
      {"fifo", file("ok.txt", "x") + zipEntry("'pipe'", "b''", "0o010644"), "pipe"},
      {"device", zipEntry("'dev'", "b''", "0o020644"), "dev"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string staging = pm::test::makeTempDir("updates") + "/staging" + std::to_string(n++);
    vxupdate::ExtractReport report;
    EXPECT_FALSE(vxupdate::extract_zip(package(c.statements), staging, &report)) << c.what;
    EXPECT_EQ("the package contains an unsafe path: " + c.refused, report.error) << c.what;
    EXPECT_EQ(0u, report.files) << c.what;
    EXPECT_TRUE(tree(staging).empty()) << c.what;
  }
  EXPECT_EQ((std::vector<std::string>{"keep.txt"}), tree(outside));
  EXPECT_EQ("untouched", pm::test::readFile(outside + "/keep.txt"));
  EXPECT_FALSE(std::filesystem::exists("/etc/x"));
}

TEST(UpdatePackageExtract, LinkAlreadyInStagingIsNotFollowed) {
  const std::string outside = pm::test::makeTempDir("outside");
  ASSERT_TRUE(pm::test::writeFile(outside + "/keep.txt", "untouched"));
  // The names in these archives are acceptable; the danger lies in the staging folder. The refusal
  // therefore comes at the write, and ok.txt, unpacked before it, remains. In the last row the
  // error names the file l/sub/f and not the folder entry before it.
  struct Case {
    const char* what;
    std::string statements;
    std::string error;
  } cases[] = {
      {"folder through the link", file("ok.txt", "x") + file("l/keep.txt", "owned"),
       "could not write l/keep.txt"},
      {"file over the link", file("ok.txt", "x") + file("l", "owned"), "could not write l"},
      {"folder entry through the link",
       file("ok.txt", "x") + "z.writestr('l/sub/', b'')\n" + file("l/sub/f", "owned"),
       "could not write l/sub/f"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string staging = pm::test::makeTempDir("updates") + "/staging" + std::to_string(n++);
    ASSERT_TRUE(std::filesystem::create_directories(staging));
    // The link stands before unpacking starts and points to a real folder, so following it would
    // succeed and alter keep.txt.
    std::filesystem::create_directory_symlink(outside, staging + "/l");
    vxupdate::ExtractReport report;
    EXPECT_FALSE(vxupdate::extract_zip(package(c.statements), staging, &report)) << c.what;
    EXPECT_EQ(c.error, report.error) << c.what;
    EXPECT_EQ((std::vector<std::string>{"l -> " + outside, "ok.txt"}), tree(staging)) << c.what;
  }
  EXPECT_EQ((std::vector<std::string>{"keep.txt"}), tree(outside));
  EXPECT_EQ("untouched", pm::test::readFile(outside + "/keep.txt"));
}

TEST(UpdatePackageExtract, ChunkWritesStopAtTheFirstFailure) {
  vxupdate::ChunkFile full;
  full.fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full.fd, 0);
  // The return value is the number of bytes taken. 0 in place of 3 reports the failure, and the
  // failed flag remembers it.
  EXPECT_EQ(0u, vxupdate::write_chunk(full, 0, "abc", 3));
  EXPECT_TRUE(full.failed);
  ::close(full.fd);
  const std::string path = pm::test::makeTempDir("chunks") + "/out";
  vxupdate::ChunkFile ok;
  ok.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  EXPECT_EQ(3u, vxupdate::write_chunk(ok, 0, "abc", 3));
  EXPECT_EQ(2u, vxupdate::write_chunk(ok, 3, "de", 2));
  // The file itself is still writable here, so the 0 below comes from the flag alone.
  ok.failed = true; // an earlier failure: nothing more is written
  EXPECT_EQ(0u, vxupdate::write_chunk(ok, 5, "f", 1));
  ::close(ok.fd);
  EXPECT_EQ("abcde", pm::test::readFile(path));
}

// IdentityInfo comes first to show that a longer element name is not taken for Identity. The
// publisher holds an escaped ampersand that must come back decoded.
const char* kManifest = R"(<?xml version="1.0" encoding="UTF-8"?>
<Bundle xmlns="http://schemas.microsoft.com/appx/2013/bundle">
  <IdentityInfo Name="not this"/>
  <Identity Name="CorvaneStudio.Plovermark" Publisher="CN=Corvane &amp; Partners" Version="27.1.6.0" />
</Bundle>)";

TEST(UpdatePackageBundle, IdentityFromTheManifest) {
  // The manifest contains double quotes and line breaks, hence the triple-quoted Python string.
  const std::string zip = package("z.writestr('AppxMetadata/AppxBundleManifest.xml', '''" +
                                  std::string(kManifest) + "''')\n" + file("Other.txt", "other"));
  vxupdate::BundleIdentity identity;
  std::string error;
  ASSERT_TRUE(vxupdate::bundle_identity(zip, identity, &error)) << error;
  EXPECT_EQ("CorvaneStudio.Plovermark", identity.name);
  EXPECT_EQ("CN=Corvane & Partners", identity.publisher);
  EXPECT_EQ("27.1.6.0", identity.version);

  std::string text;
  // The entry is called Other.txt: lookup ignores case.
  ASSERT_TRUE(vxupdate::zip_entry_text(zip, "OTHER.TXT", text, &error)) << error;
  EXPECT_EQ("other", text);
  EXPECT_FALSE(vxupdate::zip_entry_text(zip, "missing.txt", text, &error));
  EXPECT_EQ("the package has no missing.txt", error);

  const std::string plain = package(file("plovermark", "x"));
  EXPECT_FALSE(vxupdate::bundle_identity(plain, identity, &error));
  EXPECT_EQ("the package has no AppxMetadata/AppxBundleManifest.xml", error);
  // Both the lower-case path and the missing Version are accepted; a name and a publisher are
  // enough.
  const std::string lower = package(
      "z.writestr('appxmetadata/appxbundlemanifest.xml', '<Identity Name=\"a\" Publisher=\"b\"/>')\n");
  EXPECT_TRUE(vxupdate::bundle_identity(lower, identity, &error)) << error;
  const std::string noIdentity = package("z.writestr('AppxMetadata/AppxBundleManifest.xml', '<Bundle/>')\n");
  EXPECT_FALSE(vxupdate::bundle_identity(noIdentity, identity, &error));
  EXPECT_EQ("the bundle manifest has no Identity", error);
  EXPECT_FALSE(vxupdate::bundle_identity("/no/such/package", identity, &error));
  EXPECT_EQ("the package could not be read", error);
}

TEST(UpdatePackageBundle, IdentityScanTable) {
  // Version may be missing, but name and publisher must both be in the first Identity element; a
  // later one is not tried. XName is not mistaken for Name, and an attribute with spaces around
  // "=" is not recognised. The named entities are decoded, while numeric or unknown ones and an
  // "&amp" without its semicolon stay as written.
  struct Case {
    const char* manifest;
    bool found;
    const char* name;
    const char* publisher;
    const char* version;
  } cases[] = {
      {"<Identity Name=\"n\" Publisher=\"p\" Version=\"1\"/>", true, "n", "p", "1"},
      {"<Identity\n\tName='n' Publisher='p'>", true, "n", "p", ""},
      {"<Identity Name=\"n\"/><Identity Name=\"m\" Publisher=\"q\"/>", false, "", "", ""}, // only the first
      {"<IdentityInfo Name=\"x\" Publisher=\"y\"/>", false, "", "", ""},
      {"<Identity Name = \"n\" Publisher=\"p\"/>", false, "", "", ""}, // white space around "="
      {"<Identity XName=\"x\" Name=\"n\" Publisher=\"p\"/>", true, "n", "p", ""},
      {"<Identity Name=\"n\" Publisher=\"p", false, "", "", ""}, // no ">"
      {"<Identity Name=\"a&lt;b&gt;&quot;&apos;\" Publisher=\"&#38;&unknown;&amp\"/>", true, "a<b>\"'",
       "&#38;&unknown;&amp", ""},
  };
  for (const Case& c : cases) {
    // A new object for each row, since rows that find nothing expect all three fields to be empty.
    vxupdate::BundleIdentity identity;
    EXPECT_EQ(c.found, vxupdate::find_identity(c.manifest, identity)) << c.manifest;
    EXPECT_EQ(c.name, identity.name) << c.manifest;
    EXPECT_EQ(c.publisher, identity.publisher) << c.manifest;
    EXPECT_EQ(c.version, identity.version) << c.manifest;
  }
  EXPECT_EQ("v", vxupdate::manifest_attr("<E a=\"v\"", "a"));
  // A value without quotes, or without its closing quote, reads as empty, the same as a missing
  // attribute.
  EXPECT_EQ("", vxupdate::manifest_attr("<E a=v", "a"));
  EXPECT_EQ("", vxupdate::manifest_attr("<E a=\"v", "a"));
  EXPECT_EQ("x&y", vxupdate::xml_unescape("x&amp;y"));
  // The unfinished "&amp" is copied as it stands, and decoding picks up again at the complete
  // "&lt;" right behind it.
  EXPECT_EQ("&amp<", vxupdate::xml_unescape("&amp&lt;"));
}

} // namespace
