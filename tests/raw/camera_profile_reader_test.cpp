// SPDX-License-Identifier: GPL-3.0-or-later
// DCP headers, maker labels, folder names and the import of a chosen profile.
#include "foundation/input_file.h"
#include "raw/camera_profile_reader.h"
#include "tests/support/dcp_writer.h"
#include "tests/support/tiff_builder.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using pm::raw::CameraProfileReader;
using pm::raw::ProfileFileHeader;
namespace tt = pm::test::tiff;
namespace dcp = pm::test::dcp;

// Uses EXPECT because gtest's ASSERT macros only work in functions returning void. An existing
// file of the same name is replaced, which the table test relies on to reuse "h.bin".
std::string writeTemp(const std::string& dir, const std::string& name, const std::string& bytes) {
  const std::string path = dir + "/" + name;
  EXPECT_TRUE(pm::test::writeFile(path, bytes));
  return path;
}

// Checks the test writer against an independent reader before comparing with the project's own.
// Without this, writer and reader could share one mistake and the other tests would still pass.
TEST(DcpWriter, ExiftoolReadsTheTexts) {
  if (!pm::test::haveProgram("exiftool")) GTEST_SKIP() << "exiftool not installed";
  const std::string dir = pm::test::makeTempDir("dcpw");
  const std::string path =
      writeTemp(dir, "p.dcp", dcp::bytes({"Acme Vivid", "Acme Z 9", "Copyright Acme", true, true, {}}));
  std::string out;
  // With -s3 exiftool prints bare values, one per line, in the order asked for.
  ASSERT_EQ(pm::test::run({"exiftool", "-s3", "-ProfileName", "-UniqueCameraModel", path}, &out), 0) << out;
  EXPECT_EQ(out, "Acme Vivid\nAcme Z 9\n");
  ProfileFileHeader h;
  ASSERT_TRUE(CameraProfileReader::readProfileHeader(path, h));
  EXPECT_TRUE(h.isCameraProfile);
  EXPECT_TRUE(h.hasProfileTables);
  EXPECT_EQ(h.profileName, "Acme Vivid");
  EXPECT_EQ(h.uniqueCameraModel, "Acme Z 9");
  EXPECT_EQ(h.copyright, "Copyright Acme");
}

// One file and what the reader should make of it. When read is false, the expectations after it
// are not looked at.
struct HeaderCase {
  const char* what;
  std::string bytes;
  bool read;
  bool isProfile;
  std::string profileName;
  std::string model;
  bool tables;
};

// Magic 42 is plain TIFF. The profile magic 0x4352 is stored low byte first, so such a file begins
// with "IIRC".
std::string tiffWith(std::vector<tt::Entry> e, bool little = true, uint16_t magic = 42) {
  return tt::Writer(little).build({tt::Ifd{std::move(e), -1}}, magic);
}

// Covers what decides whether a header is read at all (byte order, magic, entry count) and what
// decides whether a single text is taken (type, count, offset, trimming).
TEST(DcpHeader, Table) {
  std::vector<tt::Entry> many;
  // Tags 1000 to 5094, all below ProfileName at 50936, so the name added next is entry 4096 and
  // the last one. Reading it proves that the reader gets to the end of the largest directory it
  // accepts.
  for (int i = 0; i < 4095; ++i) many.push_back(tt::num(uint16_t(1000 + i), tt::kShort, {1}));
  std::vector<tt::Entry> withName = many;
  withName.push_back(tt::text(50936, std::string("ab\0", 3)));
  std::vector<tt::Entry> tooMany = withName;
  // Entry 4097, one over the limit: the whole header is refused, not merely cut short.
  tooMany.push_back(tt::num(60000, tt::kShort, {1}));
  // A long ProfileName whose offset points past the end of the file.
  std::string pastEnd =
      tiffWith({tt::text(272, "Model X"), tt::text(50936, "long profile name")}, true, 0x4352);
  {
    // The header takes 8 bytes, the entry count 2 and the first entry 12; tag, type and count of
    // the second take 8 more. That gives byte 30, where the offset of the long name is stored.
    const size_t entry2 = 8 + 2 + 12 + 8; // value field of the second entry
    // Together with the next byte this makes the low half of the little-endian offset 0xFFF0, or
    // 65520, far beyond this small file. Only that text may be lost; the model in the entry before
    // it must still be read.
    pastEnd[entry2] = '\xF0';
    pastEnd[entry2 + 1] = '\xFF';
  }
  // Byte order matters only for profiles: a big-endian TIFF is read, a big-endian profile is not.
  // A text with the wrong type or a zero count is dropped while the file still counts as a
  // profile.
  const HeaderCase cases[] = {
      {"big-endian profile", dcp::bytes({"P", "Cam", {}, false, false, {}}, false), false, false, "", "",
       false},
      {"plain TIFF", tiffWith({tt::text(271, "Acme"), tt::text(272, "Z")}), true, false, "", "Z", false},
      {"big-endian TIFF", tiffWith({tt::text(272, "Z 9 big")}, false), true, false, "", "Z 9 big", false},
      {"ORF magic", tiffWith({tt::text(272, "E-M1")}, true, 0x4F52), true, false, "", "E-M1", false},
      {"other magic", tiffWith({tt::text(272, "E-M1")}, true, 43), false, false, "", "", false},
      {"not TIFF", "JFIF data here", false, false, "", "", false},
      {"short file", "II", false, false, "", "", false},
      {"zero entries", tiffWith({}, true, 0x4352), false, false, "", "", false},
      {"4096 entries", tiffWith(withName, true, 0x4352), true, true, "ab", "", false},
      {"4097 entries", tiffWith(tooMany, true, 0x4352), false, false, "", "", false},
      {"count 3 inline", tiffWith({tt::text(50936, std::string("ab\0", 3))}, true, 0x4352), true, true, "ab",
       "", false},
      {"type 7 ignored", tiffWith({tt::text(50936, "name", tt::kUndefined)}, true, 0x4352), true, true, "",
       "", false},
      {"count 0 ignored", tiffWith({tt::Entry{50936, tt::kAscii, {}, "", -1, 0}}, true, 0x4352), true, true,
       "", "", false},
      {"spaces trimmed", tiffWith({tt::text(272, std::string("  Z 9  \0", 8))}), true, false, "", "Z 9",
       false},
      {"spaces only", tiffWith({tt::text(272, std::string("      \0", 7))}), true, false, "", "", false},
      {"text past the file", pastEnd, true, true, "", "Model X", false},
      {"tables of any type", tiffWith({tt::num(50982, tt::kByte, {1})}, true, 0x4352), true, true, "", "",
       true},
  };
  const std::string dir = pm::test::makeTempDir("dcph");
  for (const HeaderCase& c : cases) {
    // Adds the row's name to each failure, since the rows all share the same checks.
    SCOPED_TRACE(c.what);
    const std::string path = writeTemp(dir, "h.bin", c.bytes);
    ProfileFileHeader h;
    h.make = "untouched";
    EXPECT_EQ(CameraProfileReader::readProfileHeader(path, h), c.read);
    if (!c.read) {
      // A file that is not TIFF-shaped leaves the header as it was; a bad IFD after the reset
      // leaves it reset, which callers treat alike (they pass a default header).
      continue;
    }
    EXPECT_EQ(h.isCameraProfile, c.isProfile);
    EXPECT_EQ(h.profileName, c.profileName);
    EXPECT_EQ(h.model, c.model);
    EXPECT_EQ(h.hasProfileTables, c.tables);
  }
  ProfileFileHeader h;
  h.make = "kept";
  EXPECT_FALSE(CameraProfileReader::readProfileHeader(writeTemp(dir, "j", "JFIF data"), h));
  // The signature is tested before the header is reset, so a caller's values survive a file that
  // is not TIFF-shaped.
  EXPECT_EQ(h.make, "kept");
  EXPECT_FALSE(CameraProfileReader::readProfileHeader(dir, h)); // a folder
  EXPECT_FALSE(CameraProfileReader::readProfileHeader(dir + "/missing.dcp", h));
}

// Both entries carry tag 272; the reader overwrites as it goes, so the last text remains.
TEST(DcpHeader, LaterEntryOfATagWins) {
  const std::string dir = pm::test::makeTempDir("dcpl");
  ProfileFileHeader h;
  ASSERT_TRUE(CameraProfileReader::readProfileHeader(
      writeTemp(dir, "x.dcp",
                tiffWith({tt::text(272, "First model"), tt::text(272, "Second")}, true, 0x4352)),
      h));
  EXPECT_EQ(h.model, "Second");
}

TEST(DcpMakerLabel, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"Copyright (c) 2019-2022 Acme Labs, Inc. All rights reserved.", "Acme Labs"},
      {"made with ADOBE tools", "Adobe"},
      {"(c) phase one A/S", "Capture One"},
      {"Capture One profiles", "Capture One"},
      {"DxO Labs", "DxO"},
      {"PUBLIC DOMAIN", ""},
      {"gpl", ""},
      {"Topgplus Studio", ""}, // "gpl" inside a word counts too
      {"Creative Commons BY", ""},
      {"", ""},
      {"2019, 2020, 2021", ""},
      {"\xC2\xA9 2020 Vorsk Optical Works Ltd", "Vorsk Optical Works"},
      {"COPYRIGHT One Two Three Four", "One Two Three"},
      {"copyright;Acme;;GmbH", "Acme"},
  };
  for (const auto& [copyright, label] : cases) {
    ProfileFileHeader h;
    h.copyright = copyright;
    EXPECT_EQ(CameraProfileReader::profileMakerLabel(h), label) << copyright;
  }
}

// Slashes, backslashes, colons and NULs each become one space, then dots and white space are cut
// from both ends. "A/B: C." gives "A B  C", with two spaces because the colon's space joins the
// one already there. If nothing is left, the name is "Imported".
TEST(DcpImportFolderName, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"A/B: C.", "A B  C"},  {"", "Imported"},
      {" . ..", "Imported"},  {std::string("a\0b\\c", 5), "a b c"},
      {"..hidden", "hidden"}, {"\tAcme\n", "Acme"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(pm::raw::importFolderName(in), out) << in;
}

TEST(DcpSameContent, Cases) {
  const std::string dir = pm::test::makeTempDir("dcps");
  // Big enough that a comparison reading in blocks has to get past its first ones.
  const std::string big(200000, 'x');
  const std::string a = writeTemp(dir, "a", big), b = writeTemp(dir, "b", big);
  // c is one byte longer than a, while d has the same length and differs only in its last byte.
  // Comparing sizes, or just the beginning, would not tell d from a.
  const std::string c = writeTemp(dir, "c", big + "y"), d = writeTemp(dir, "d", big.substr(1) + "z");
  EXPECT_TRUE(pm::raw::filesHaveSameContent(a, b));
  EXPECT_FALSE(pm::raw::filesHaveSameContent(a, c)); // a prefix is not the same
  EXPECT_FALSE(pm::raw::filesHaveSameContent(a, d));
  EXPECT_FALSE(pm::raw::filesHaveSameContent(a, dir + "/missing"));
}

TEST(DcpImport, RefusesWhatIsNotAProfile) {
  const std::string dir = pm::test::makeTempDir("dcpi0");
  const std::string root = dir + "/Imported";
  // A big-endian profile, a plain TIFF and a text: none has the header of a readable profile,
  // whatever the extension says.
  for (const std::string& bytes : {dcp::bytes({"P", "Cam", {}, false, false, {}}, false),
                                   tiffWith({tt::text(272, "Z")}), std::string("junk")}) {
    const std::string src = writeTemp(dir, "x.dcp", bytes);
    const auto r = CameraProfileReader::importProfile(src, root, "Folder");
    EXPECT_FALSE(r.imported);
    EXPECT_EQ(r.error, "not a camera profile");
  }
  // The header is checked before any folder is made, so a refused file leaves no trace.
  EXPECT_FALSE(std::filesystem::exists(root));
}

TEST(DcpImport, TwiceAndSameStemAndGroups) {
  const std::string dir = pm::test::makeTempDir("dcpi");
  const std::string root = dir + "/Imported";
  std::filesystem::create_directories(dir + "/a");
  std::filesystem::create_directories(dir + "/b");
  std::filesystem::create_directories(dir + "/c");
  const std::string copyright = "Copyright 2020 Acme Labs Inc.";
  const std::string first =
      writeTemp(dir + "/a", "x.dcp", dcp::bytes({"Vivid", "Cam", copyright, false, false, "1"}));
  const auto r1 = CameraProfileReader::importProfile(first, root, "a");
  ASSERT_TRUE(r1.imported) << r1.error;
  EXPECT_FALSE(r1.alreadyPresent);
  EXPECT_EQ(r1.group, "Acme Labs");
  EXPECT_EQ(r1.name, "Vivid");
  EXPECT_EQ(r1.path, root + "/Acme Labs/x.dcp");
  EXPECT_EQ(pm::test::readFile(r1.path), pm::test::readFile(first));

  const auto again = CameraProfileReader::importProfile(first, root, "a");
  EXPECT_TRUE(again.imported);
  // Recognised by content: the call succeeds and reports the earlier copy's path instead of
  // writing "x 2.dcp".
  EXPECT_TRUE(again.alreadyPresent);
  EXPECT_EQ(again.path, r1.path);
  EXPECT_EQ(again.group, "Acme Labs");

  const std::string second =
      writeTemp(dir + "/b", "x.dcp", dcp::bytes({"", "Cam", copyright, false, false, "22"}));
  const std::string third =
      writeTemp(dir + "/c", "x.dcp", dcp::bytes({"", "Cam", copyright, false, false, "333"}));
  const auto r2 = CameraProfileReader::importProfile(second, root, "b");
  const auto r3 = CameraProfileReader::importProfile(third, root, "c");
  EXPECT_EQ(r2.path, root + "/Acme Labs/x 2.dcp");
  EXPECT_EQ(r2.name, "x"); // no ProfileName: the stem
  EXPECT_EQ(r3.path, root + "/Acme Labs/x 3.dcp");
  // A space sorts before a dot, which puts the numbered files first.
  EXPECT_EQ(pm::test::namesIn(root + "/Acme Labs"),
            (std::vector<std::string>{"x 2.dcp", "x 3.dcp", "x.dcp"}));

  // Only years in the copyright: the chosen file's folder names the group; none at all: "Imported".
  const std::string years = writeTemp(dir, "y.dcp", dcp::bytes({"Y", "Cam", "2019, 2020", false, false, {}}));
  // The given folder name goes through the same cleaning as in the table above: the colon becomes
  // a second space and the final dot is dropped.
  EXPECT_EQ(CameraProfileReader::importProfile(years, root, "My: Profiles.").group, "My  Profiles");
  const std::string none = writeTemp(dir, "z.dcp", dcp::bytes({"Z", "Cam", {}, false, false, {}}));
  const auto rz = CameraProfileReader::importProfile(none, root, "");
  EXPECT_EQ(rz.group, "Imported");
  EXPECT_EQ(rz.path, root + "/Imported/z.dcp");

  // A copy lying directly in the root counts as present, with the root's name as its group.
  const std::string loose = writeTemp(dir, "w.dcp", dcp::bytes({"W", "Cam", {}, false, false, "w"}));
  // The copy has another file name than the source, so only its content can give it away.
  std::filesystem::copy_file(loose, root + "/loose.dcp");
  const auto rw = CameraProfileReader::importProfile(loose, root, "g");
  EXPECT_TRUE(rw.alreadyPresent);
  EXPECT_EQ(rw.group, "Imported");
  EXPECT_EQ(rw.path, root + "/loose.dcp");
}

// The header read takes a few small reads; the copy reads in large pieces: fail those.
int failLargeReads(pm::InputFileStep step, const std::string& path, size_t* length) {
  // Only files under "/src/" are hit, so reads elsewhere go on. The length pointer is tested
  // before use, and returning 0 lets the step proceed.
  if (step == pm::InputFileStep::Read && path.find("/src/") != std::string::npos && length && *length > 60000)
    return EIO;
  return 0;
}

TEST(DcpImport, FailedCopyLeavesNoFile) {
  const std::string dir = pm::test::makeTempDir("dcpf");
  std::filesystem::create_directories(dir + "/src");
  const std::string root = dir + "/Imported";
  // Large enough that the copy reads after the header read.
  const std::string src = writeTemp(dir + "/src", "x.dcp",
                                    dcp::bytes({"F", "Cam", "Acme", false, false, std::string(300000, 'q')}));
  // The hook is global, so it is removed right after the import; the retry at the end of the test
  // reads the same source.
  pm::setInputFileFaultHook(failLargeReads);
  const auto r = CameraProfileReader::importProfile(src, root, "src");
  pm::setInputFileFaultHook(nullptr);
  EXPECT_FALSE(r.imported);
  EXPECT_FALSE(r.error.empty());
  // Group and name are known from the header before the copy starts, so a failed result still
  // carries them.
  EXPECT_EQ(r.group, "Acme");
  EXPECT_EQ(r.name, "F");
  EXPECT_TRUE(pm::test::namesIn(root + "/Acme").empty()); // no ".dcp", no temporary
  // Without the fault the same import succeeds.
  EXPECT_TRUE(CameraProfileReader::importProfile(src, root, "src").imported);
}

TEST(DcpImport, GroupFolderThatCannotBeMadeIsReported) {
  const std::string dir = pm::test::makeTempDir("dcpg");
  const std::string root = dir + "/Imported";
  // With a regular file in the root's place, making the group folder fails whatever rights the
  // test runs with, which removing write permission would not ensure.
  ASSERT_TRUE(pm::test::writeFile(root, "a file where the root should be"));
  const std::string src = writeTemp(dir, "x.dcp", dcp::bytes({"F", "Cam", "Acme", false, false, {}}));
  const auto r = CameraProfileReader::importProfile(src, root, "g");
  EXPECT_FALSE(r.imported);
  EXPECT_FALSE(r.error.empty());
  EXPECT_EQ(r.group, "Acme");
}

} // namespace

// An import also clears old temporaries from the group folder it writes to. A file must both bear
// the temporary name and be old enough to go, and the three files here each test one combination.
TEST(DcpImport, SweepsTemporariesAKilledImportLeftBehind) {
  const std::string dir = pm::test::makeTempDir("dcpsweep");
  const std::string root = dir + "/Imported";
  const std::string group = root + "/Acme Labs";
  std::filesystem::create_directories(group);
  // A temporary is named with a leading dot, the profile's file name, "-import." and six
  // characters.
  const std::string old = group + "/.x.dcp-import.AbC123";
  const std::string fresh = group + "/.y.dcp-import.ZzZ999";
  const std::string other = group + "/.keep-me";
  // All three start with the current time; two are then set back, so "fresh" alone stays recent.
  for (const std::string& p : {old, fresh, other}) writeTemp(group, std::filesystem::path(p).filename().string(), "partial");
  const std::filesystem::file_time_type twoHoursAgo =
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
  std::filesystem::last_write_time(old, twoHoursAgo);
  // Made just as old as the leftover, so its name is the only thing that can save it.
  std::filesystem::last_write_time(other, twoHoursAgo);

  const std::string src = writeTemp(dir, "x.dcp",
                                    dcp::bytes({"Vivid", "Cam", "Copyright 2020 Acme Labs Inc.", false, false, "1"}));
  const auto r = CameraProfileReader::importProfile(src, root, "a");
  ASSERT_TRUE(r.imported) << r.error;
  // The leftover of the same profile does not count as a taken name, so no number is added.
  EXPECT_EQ(r.path, group + "/x.dcp");
  // The hour-old leftover goes; a temporary another import may still be writing and unrelated
  // dot files stay.
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_TRUE(std::filesystem::exists(fresh));
  EXPECT_TRUE(std::filesystem::exists(other));
}
