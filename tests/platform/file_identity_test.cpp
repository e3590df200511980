// SPDX-License-Identifier: GPL-3.0-or-later
// File identity texts and finding a renamed or moved file again. The fixture mount table
// declares the test folder an ext4 volume, so the tests do not depend on where TMPDIR lives.
#include "platform/file_identity.h"
#include "platform/volume_source.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using pm::platform::fileIdentity;
using pm::platform::FixtureDevice;
using pm::platform::pathForFileIdentity;

// Real files in temporary folders, with a made-up mount table that says which volume each folder
// is. Renames and inodes are therefore real, while volume borders, file system types and serials
// come from the table.
class FileIdentity : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = pm::test::makeTempDir("volume");
    other_ = pm::test::makeTempDir("other");
    card_ = pm::test::makeTempDir("card");
    share_ = pm::test::makeTempDir("share");
    // Just a folder on the same real file system as root_, so files can be renamed into it. Only
    // the table makes it a mount point.
    ASSERT_EQ(mkdir((root_ + "/nested").c_str(), 0755), 0);
    pm::platform::FixtureVolumeSource::Options options;
    // Mount 51 names 50 as its parent, which puts nested on top of the photos volume; the other
    // folders hang from the root mount 27.
    options.mountinfo = "27 1 259:2 / / rw - ext4 /dev/root rw\n"
                        "50 27 7:9 / " +
                        root_ +
                        " rw - ext4 /dev/photos rw\n"
                        "51 50 7:10 / " +
                        root_ +
                        "/nested rw - ext4 /dev/nested rw\n"
                        "52 27 7:11 / " +
                        other_ +
                        " rw - ext4 /dev/other rw\n"
                        "53 27 8:17 / " +
                        card_ +
                        " rw - vfat /dev/sdb1 rw\n"
                        "54 27 0:50 / " +
                        share_ + " rw - nfs4 nas:/photos rw\n";
    // The first 16 hex digits of this text, without hyphens, are the serial in an identity:
    // 01234567-89ab-cdef becomes 0123456789abcdef.
    options.devices["/dev/photos"] =
        FixtureDevice{true, false, true, "01234567-89ab-cdef-0011-223344556677", "", ""};
    options.devices["/dev/nested"] =
        FixtureDevice{true, false, true, "99999999-89ab-cdef-0011-223344556677", "", ""};
    options.devices["/dev/other"] =
        FixtureDevice{true, false, true, "fedcba98-7654-3210-0011-223344556677", "", ""};
    options.devices["/dev/sdb1"] = FixtureDevice{true, true, true, "1234-ABCD", "CARD", ""};
    pm::platform::setVolumeSource(std::make_shared<pm::platform::FixtureVolumeSource>(std::move(options)));
  }
  // Takes the made-up table away again, as its folders belong to this one test.
  void TearDown() override { pm::platform::setVolumeSource(nullptr); }

  // Uses EXPECT because a fatal assertion cannot be used in a function that returns a value.
  std::string make(const std::string& relative) {
    const std::string path = root_ + "/" + relative;
    EXPECT_TRUE(pm::test::writeFile(path, relative));
    return path;
  }
  // Makes each level in turn. For "2024/05" the first round takes 0 to 4 and makes 2024, the
  // second takes 5 to 7 and makes 2024/05, and start = 8 ends the loop. The result of mkdir is
  // ignored, as levels may exist from an earlier call.
  void mkdirs(const std::string& relative) {
    std::string path = root_;
    size_t start = 0;
    while (start <= relative.size()) {
      size_t end = relative.find('/', start);
      if (end == std::string::npos) end = relative.size();
      path += "/" + relative.substr(start, end - start);
      mkdir(path.c_str(), 0755);
      start = end + 1;
    }
  }

  std::string root_, other_, card_, share_;
};

TEST_F(FileIdentity, TextCarriesTheVolumeSerialAndTheInodeLittleEndian) {
  const std::string photo = make("a.jpg");
  const auto id = fileIdentity(photo);
  ASSERT_TRUE(id);
  // 5 characters for "fid1:", 16 for the serial, 1 colon and 32 more hex digits make 54.
  ASSERT_EQ(id->size(), 54u);
  EXPECT_EQ(id->substr(0, 22), "fid1:0123456789abcdef:");
  struct stat st;
  ASSERT_EQ(stat(photo.c_str(), &st), 0);
  std::string inode;
  // Lowest byte first: an inode of 0x1234 gives "3412000000000000". These 16 digits start at 22,
  // after the second colon.
  for (int i = 0; i < 8; ++i) {
    char byte[3];
    std::snprintf(byte, sizeof byte, "%02x",
                  static_cast<unsigned>((static_cast<uint64_t>(st.st_ino) >> (8 * i)) & 0xff));
    inode += byte;
  }
  EXPECT_EQ(id->substr(22, 16), inode);
  for (char c : id->substr(22))
    EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)) && !std::isupper(c)) << *id;

  ASSERT_EQ(symlink(photo.c_str(), (root_ + "/link.jpg").c_str()), 0);
  EXPECT_EQ(fileIdentity(root_ + "/link.jpg"), id) << "a link names the file it points to";
  EXPECT_EQ(pathForFileIdentity(*id, photo), photo) << "found where it was";
}

TEST_F(FileIdentity, ResolvesAfterARenameAndMovesOnItsVolume) {
  mkdirs("2024/05/day1");
  mkdirs("2024/06");
  mkdirs("sorted/keepers");
  struct Case {
    const char* from;
    const char* to;
  } cases[] = {
      {"2024/05/day1/IMG_1.CR2", "2024/05/day1/renamed.CR2"},   // renamed in place
      {"2024/05/day1/IMG_2.CR2", "2024/05/day1/sub/IMG_2.CR2"}, // into a subfolder (made below)
      {"2024/05/day1/IMG_3.CR2", "2024/06/IMG_3.CR2"},          // to a cousin folder, found from a parent
      {"2024/05/day1/IMG_4.CR2", "sorted/keepers/IMG_4.CR2"},   // across the volume, found from its root
  };
  // rename does not make folders, so the target of the second case has to exist before the loop.
  mkdirs("2024/05/day1/sub");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    const std::string from = make(c.from);
    // Taken before the rename. Afterwards the old path is only a hint of where to start, and the
    // file has to be recognized by its identity.
    const auto id = fileIdentity(from);
    ASSERT_TRUE(id);
    const std::string to = root_ + "/" + c.to;
    ASSERT_EQ(rename(from.c_str(), to.c_str()), 0);
    EXPECT_EQ(pathForFileIdentity(*id, from), to);
  }
  // A folder renamed.
  mkdirs("albums/summer");
  const auto folder = fileIdentity(root_ + "/albums/summer");
  ASSERT_TRUE(folder);
  ASSERT_EQ(rename((root_ + "/albums/summer").c_str(), (root_ + "/albums/Summer 2024").c_str()), 0);
  EXPECT_EQ(pathForFileIdentity(*folder, root_ + "/albums/summer"), root_ + "/albums/Summer 2024");
}

TEST_F(FileIdentity, SearchNeverFollowsLinksNorEntersOtherMounts) {
  const std::string photo = make("a.jpg");
  const auto id = fileIdentity(photo);
  ASSERT_TRUE(id);
  // Moved out of the volume, with a link inside pointing at its new folder.
  const std::string outside = pm::test::makeTempDir("outside");
  // A rename keeps the inode, so the file would still match if the search went through the link
  // made next.
  ASSERT_EQ(rename(photo.c_str(), (outside + "/a.jpg").c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), (root_ + "/elsewhere").c_str()), 0);
  EXPECT_FALSE(pathForFileIdentity(*id, photo));
  // Moved below a mount point of another volume (the table says it is one).
  ASSERT_EQ(rename((outside + "/a.jpg").c_str(), (root_ + "/nested/a.jpg").c_str()), 0);
  EXPECT_FALSE(pathForFileIdentity(*id, photo));
  // Back on the volume proper.
  ASSERT_EQ(rename((root_ + "/nested/a.jpg").c_str(), (root_ + "/b.jpg").c_str()), 0);
  // The same identity resolves again, so the two misses above came from where the file lay and not
  // from a stale identity.
  EXPECT_EQ(pathForFileIdentity(*id, photo), root_ + "/b.jpg");
}

TEST_F(FileIdentity, AHintThroughALinkedFolderSearchesWhereTheFolderLies) {
  // The photo was last seen through a link on another volume (a linked Pictures folder).
  const std::string photo = make("a.jpg");
  const auto id = fileIdentity(photo);
  ASSERT_TRUE(id);
  const std::string pictures = other_ + "/Pictures";
  ASSERT_EQ(symlink(root_.c_str(), pictures.c_str()), 0);
  mkdirs("kept");
  ASSERT_EQ(rename(photo.c_str(), (root_ + "/kept/a.jpg").c_str()), 0);
  // By its spelling the hint lies on the other volume, whose serial differs, so the link must be
  // resolved before the volumes are compared. The answer is the real path, not one through the
  // link.
  EXPECT_EQ(pathForFileIdentity(*id, pictures + "/a.jpg"), root_ + "/kept/a.jpg");
  ASSERT_EQ(rename((root_ + "/kept/a.jpg").c_str(), photo.c_str()), 0);
  // With the file back at the hint, the hint itself is returned, in its linked spelling.
  EXPECT_EQ(pathForFileIdentity(*id, pictures + "/a.jpg"), pictures + "/a.jpg") << "found where it was seen";
}

TEST_F(FileIdentity, MalformedTextsAndOtherVolumesGiveNothing) {
  const std::string photo = make("a.jpg");
  const auto id = fileIdentity(photo);
  ASSERT_TRUE(id);
  const std::string& good = *id;
  std::string upper = good;
  // Starts at 5 to leave the "fid1:" prefix in lower case, since "FID1:" is refused below.
  for (size_t i = 5; i < upper.size(); ++i)
    upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
  EXPECT_EQ(pathForFileIdentity(upper, photo), photo) << "upper-case hex digits are accepted";

  std::string nonHex = good;
  // Position 30 lies among the hex digits after the second colon, which itself stands at 21.
  nonHex[30] = 'g';
  std::string noColon = good;
  noColon[21] = '-';
  // One character short, one too long, a prefix in the wrong case, a letter that is no hex digit,
  // a missing colon and no text: each must be refused although the hint points at the existing
  // file.
  const std::string bad[] = {good.substr(0, 53), good + "0", "FID1:" + good.substr(5), nonHex, noColon, ""};
  for (const std::string& text : bad) EXPECT_FALSE(pathForFileIdentity(text, photo)) << text;

  // A hint on another volume: its serial differs, even though the file could be reached.
  EXPECT_FALSE(pathForFileIdentity(good, other_ + "/a.jpg"));
  // Even a good identity gives nothing when the hint is empty or relative.
  EXPECT_FALSE(pathForFileIdentity(good, ""));
  EXPECT_FALSE(pathForFileIdentity(good, "relative/a.jpg"));
}

TEST_F(FileIdentity, OnlyTrustedLocalFileSystemsGiveIdentities) {
  // Both files really exist and can be read, so the refusals below can only come from the file
  // system types in the table.
  ASSERT_TRUE(pm::test::writeFile(card_ + "/IMG_1.JPG", "x"));
  ASSERT_TRUE(pm::test::writeFile(share_ + "/IMG_1.JPG", "x"));
  EXPECT_FALSE(fileIdentity(card_ + "/IMG_1.JPG")) << "vfat";
  EXPECT_FALSE(fileIdentity(share_ + "/IMG_1.JPG")) << "network";
  EXPECT_FALSE(fileIdentity(root_ + "/missing.jpg"));
  EXPECT_FALSE(fileIdentity(""));
  EXPECT_TRUE(fileIdentity(root_)) << "a volume root has one";
}

} // namespace
