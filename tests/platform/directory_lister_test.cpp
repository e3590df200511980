// SPDX-License-Identifier: GPL-3.0-or-later
// The folder model's lister, the raw listing and the status of one path: flags of files, folders,
// packages and links, hidden names, names that are not UTF-8, and the failures.
#include "platform/directory_lister.h"
#include "platform/system_error.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using pm::model::DirectoryEntryFacts;
using pm::platform::DirectoryEntry;

constexpr int64_t kPhotoSeconds = 1700000000;
// A quarter of a second is exact in binary, so the time also survives as a double of seconds.
constexpr int64_t kPhotoNanoseconds = 250000000;
// The bytes ff and fe cannot occur in UTF-8. The hex escape ends at the dot, which is not a hex
// digit; a name going on with a letter from a to f would be swallowed into it.
const std::string kNotUtf8 = "bad\xff\xfe.jpg";

// The first element is the access time and the second the modification time. A failed ASSERT
// returns from this helper alone, and the calling test runs on.
void setPhotoTime(const std::string& path) {
  const timespec times[2] = {{kPhotoSeconds, kPhotoNanoseconds}, {kPhotoSeconds, kPhotoNanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// .hidden, .hidden-dir, a.jpg (5 bytes), a.app (a file), Sub, Pictures.photoslibrary, Tool.APP,
// and links to a folder, a file, a package and nowhere.
std::string makeListingFolder() {
  const std::string dir = pm::test::makeTempDir("listing");
  // EXPECT and not ASSERT throughout, because the fatal form needs a function returning void and
  // this one returns the path.
  EXPECT_TRUE(pm::test::writeFile(dir + "/.hidden", "h"));
  EXPECT_EQ(mkdir((dir + "/.hidden-dir").c_str(), 0755), 0);
  EXPECT_TRUE(pm::test::writeFile(dir + "/a.jpg", "jpeg!"));
  setPhotoTime(dir + "/a.jpg");
  EXPECT_TRUE(pm::test::writeFile(dir + "/a.app", ""));
  EXPECT_TRUE(pm::test::writeFile(dir + "/" + kNotUtf8, "x"));
  // Tool.APP is in capitals to show that package endings are matched without regard to case. The
  // plain file a.app is its counterpart: the ending alone does not make a package.
  for (const char* sub : {"Sub", "Pictures.photoslibrary", "Tool.APP"})
    EXPECT_EQ(mkdir((dir + "/" + sub).c_str(), 0755), 0);
  // The targets are relative, so they resolve from the folder that holds the link and not from the
  // working directory.
  EXPECT_EQ(symlink("Sub", (dir + "/link-folder").c_str()), 0);
  EXPECT_EQ(symlink("a.jpg", (dir + "/link-file").c_str()), 0);
  EXPECT_EQ(symlink("Pictures.photoslibrary", (dir + "/link.aplibrary").c_str()), 0);
  EXPECT_EQ(symlink("missing", (dir + "/dangling").c_str()), 0);
  return dir;
}

// The table fills this by position, so the order of the five flags matters. No size is expected
// for folders and links; an empty file has size 0, which is different from none.
struct ListingCase {
  bool isDirectory, isFile, isPackage, isLink, linkReachable;
  std::optional<int64_t> size;
};

TEST(DirectoryLister, ModelListingLeavesHiddenOutAndTellsEntriesApart) {
  const std::string dir = makeListingFolder();
  // Ten of the twelve entries, without the two dot names. A link to a file is neither directory
  // nor file here and has no size, while a link to a folder does count as a directory.
  // linkReachable is true just for links whose target exists.
  const std::map<std::string, ListingCase> expected = {
      {"a.jpg", {false, true, false, false, false, 5}},
      {"a.app", {false, true, false, false, false, 0}},
      {kNotUtf8, {false, true, false, false, false, 1}},
      {"Sub", {true, false, false, false, false, std::nullopt}},
      {"Pictures.photoslibrary", {true, false, true, false, false, std::nullopt}},
      {"Tool.APP", {true, false, true, false, false, std::nullopt}},
      {"link-folder", {true, false, false, true, true, std::nullopt}},
      {"link-file", {false, false, false, true, true, std::nullopt}},
      {"link.aplibrary", {true, false, true, true, true, std::nullopt}},
      {"dangling", {false, false, false, true, false, std::nullopt}},
  };
  std::vector<DirectoryEntryFacts> entries(3); // stale entries are cleared
  std::string error = "untouched";
  ASSERT_TRUE(pm::platform::listDirectoryFacts(dir, entries, &error));
  // Success leaves the error text alone, so a caller cannot use the text to tell the outcome.
  EXPECT_EQ(error, "untouched");
  ASSERT_EQ(entries.size(), expected.size());
  for (const DirectoryEntryFacts& e : entries) {
    SCOPED_TRACE(e.name);
    auto it = expected.find(e.name);
    ASSERT_NE(it, expected.end());
    const ListingCase& c = it->second;
    EXPECT_EQ(e.isDirectory, c.isDirectory);
    EXPECT_EQ(e.isFile, c.isFile);
    EXPECT_EQ(e.isPackage, c.isPackage);
    EXPECT_EQ(e.isLink, c.isLink);
    EXPECT_EQ(e.linkReachable, c.linkReachable);
    EXPECT_EQ(e.size, c.size);
    // This holds for the dangling link too, so a missing target does not cost the entry its time.
    ASSERT_TRUE(e.mtime.has_value());
    // The link was made without setting its time, so this value can only come from the photo it
    // points to.
    if (e.name == "a.jpg" || e.name == "link-file") EXPECT_DOUBLE_EQ(*e.mtime, kPhotoSeconds + 0.25);
  }

  std::vector<DirectoryEntryFacts> viaLister;
  ASSERT_TRUE(pm::platform::makeDirectoryLister()(dir, viaLister));
  EXPECT_EQ(viaLister.size(), entries.size());
}

TEST(DirectoryLister, RawListingKeepsEveryEntryWithItsFlags) {
  const std::string dir = makeListingFolder();
  std::vector<DirectoryEntry> entries;
  ASSERT_TRUE(pm::platform::listDirectory(dir, entries, nullptr));
  std::map<std::string, DirectoryEntry> byName;
  for (const DirectoryEntry& e : entries) byName[e.name] = e;
  // Twelve distinct names and, below, twelve entries: nothing is listed twice, and "." and ".."
  // are left out.
  ASSERT_EQ(byName.size(), 12u);
  ASSERT_EQ(entries.size(), 12u);
  for (const auto& [name, e] : byName) {
    SCOPED_TRACE(name);
    const bool dotName = name[0] == '.';
    // The raw listing marks dot names as hidden but keeps them; leaving them out is up to the
    // model listing.
    EXPECT_EQ(e.hasHiddenAttribute, dotName);
    EXPECT_EQ(e.isHidden(), dotName);
    EXPECT_FALSE(e.isSystem);
    EXPECT_FALSE(e.isPlaceholder);
    EXPECT_NE(e.mtimeNs, 0);
  }
  EXPECT_TRUE(byName[".hidden-dir"].isDirectory);
  EXPECT_EQ(byName["a.jpg"].size, 5);
  // Both constants are int64_t, so the product is formed in 64 bits. It comes to
  // 1700000000250000000.
  EXPECT_EQ(byName["a.jpg"].mtimeNs, kPhotoSeconds * 1000000000 + kPhotoNanoseconds);
  EXPECT_TRUE(byName["link-file"].isLink);
  EXPECT_FALSE(byName["link-file"].isDirectory);
  EXPECT_EQ(byName["link-file"].size, 5) << "a link to a photo has the photo's size";
  EXPECT_EQ(byName["link-file"].mtimeNs, byName["a.jpg"].mtimeNs);
  EXPECT_TRUE(byName["link-folder"].isLink);
  EXPECT_TRUE(byName["link-folder"].isDirectory);
  EXPECT_TRUE(byName["dangling"].isLink);
  EXPECT_FALSE(byName["dangling"].isDirectory);
  // The raw facts have a plain number where the model's have an optional, so no usable size reads
  // as 0, for folders as well.
  EXPECT_EQ(byName["dangling"].size, 0);
  EXPECT_EQ(byName["Sub"].size, 0);
  EXPECT_EQ(byName[kNotUtf8].size, 1);

  DirectoryEntry named;
  named.name = "x";
  named.hasHiddenAttribute = true;
  // The attribute is enough by itself, even for a name without a leading dot.
  EXPECT_TRUE(named.isHidden());
}

TEST(DirectoryLister, FileFactsOfOnePath) {
  const std::string dir = makeListingFolder();
  auto photo = pm::platform::fileFacts(dir + "/a.jpg");
  ASSERT_TRUE(photo);
  EXPECT_FALSE(photo->isDirectory || photo->isLink || photo->hasHiddenAttribute);
  EXPECT_EQ(photo->size, 5);
  EXPECT_EQ(photo->mtimeNs, kPhotoSeconds * 1000000000 + kPhotoNanoseconds);

  // A trailing slash on the path is accepted.
  auto folder = pm::platform::fileFacts(dir + "/Sub/");
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->isDirectory);
  EXPECT_FALSE(folder->isLink);

  auto link = pm::platform::fileFacts(dir + "/link-file");
  ASSERT_TRUE(link);
  EXPECT_TRUE(link->isLink);
  // Facts of a link mix two sources: isLink describes the link, size and time describe the target.
  EXPECT_EQ(link->size, 5);
  EXPECT_EQ(link->mtimeNs, photo->mtimeNs);

  auto linkedFolder = pm::platform::fileFacts(dir + "/link-folder");
  ASSERT_TRUE(linkedFolder);
  EXPECT_TRUE(linkedFolder->isLink && linkedFolder->isDirectory);

  auto dangling = pm::platform::fileFacts(dir + "/dangling");
  // A dangling link still exists as an entry, so it gives facts; a path with no entry at all gives
  // none.
  ASSERT_TRUE(dangling);
  EXPECT_TRUE(dangling->isLink);
  EXPECT_FALSE(dangling->isDirectory);
  EXPECT_EQ(dangling->size, 0);

  auto hidden = pm::platform::fileFacts(dir + "/.hidden");
  ASSERT_TRUE(hidden);
  EXPECT_TRUE(hidden->hasHiddenAttribute);

  EXPECT_FALSE(pm::platform::fileFacts(dir + "/missing"));
  // A path that goes through a regular file is a plain absence, like a missing name or an empty
  // path.
  EXPECT_FALSE(pm::platform::fileFacts(dir + "/a.jpg/inside"));
  EXPECT_FALSE(pm::platform::fileFacts(""));
}

// Counted from 1. The counter is raised before it is compared, so 0 matches no read and means no
// failure.
int gListFailAtRead = 0;
int gListReads = 0;
int gListOpenError = 0;

// With gListFailAtRead at 3 the first two reads pass and the third gives EIO, so the listing
// breaks off with entries already collected. That is how the test shows that partial results are
// thrown away.
int listFault(pm::platform::DirectoryListStep step, const std::string&) {
  if (step == pm::platform::DirectoryListStep::Open) return gListOpenError;
  return ++gListReads == gListFailAtRead ? EIO : 0;
}

TEST(DirectoryLister, FailuresGiveFalseNoEntriesAndTheirText) {
  const std::string dir = makeListingFolder();
  const std::string empty = pm::test::makeTempDir("empty");
  // The first three rows arm no fault and get their errors from the real path; the last two use a
  // good folder and rely on the hook.
  struct Case {
    std::string folder;
    int openError;
    int failAtRead;
    const char* text;
  } cases[] = {
      {dir + "/missing", 0, 0, "opendir failed (errno 2: No such file or directory)"},
      {dir + "/a.jpg", 0, 0, "opendir failed (errno 20: Not a directory)"},
      {"", 0, 0, "empty directory path"},
      {dir, EACCES, 0, "opendir failed (errno 13: Permission denied)"},
      {dir, 0, 3, "readdir failed (errno 5: Input/output error)"},
  };
  pm::platform::setDirectoryListFaultHook(listFault);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + " " + c.text);
    gListOpenError = c.openError;
    gListFailAtRead = c.failAtRead;
    gListReads = 0;
    // Filled beforehand, so the emptiness check below proves that a failing call clears what the
    // caller passed in.
    std::vector<DirectoryEntryFacts> facts(2);
    std::string error;
    EXPECT_FALSE(pm::platform::listDirectoryFacts(c.folder, facts, &error));
    EXPECT_TRUE(facts.empty());
    EXPECT_EQ(error, c.text);
    // The first listing has used up the count. Without this reset the second would go past 3
    // without matching and succeed.
    gListReads = 0;
    std::vector<DirectoryEntry> raw(2);
    error.clear();
    EXPECT_FALSE(pm::platform::listDirectory(c.folder, raw, &error));
    EXPECT_TRUE(raw.empty());
    EXPECT_EQ(error, c.text);
  }
  // Removed before the listings below, which must reach the real file system, and before later
  // tests in the same process.
  pm::platform::setDirectoryListFaultHook(nullptr);

  // An empty folder and a volume root list fine.
  std::vector<DirectoryEntryFacts> facts(1);
  EXPECT_TRUE(pm::platform::listDirectoryFacts(empty, facts));
  EXPECT_TRUE(facts.empty());
  std::vector<DirectoryEntry> raw;
  EXPECT_TRUE(pm::platform::listDirectory("/", raw));
  EXPECT_FALSE(raw.empty());
}

TEST(DirectoryLister, SystemErrorTexts) {
  EXPECT_EQ(pm::platform::systemErrorText("readdir", 5), "readdir failed (errno 5: Input/output error)");
  // Gives the same errno wording as systemErrorText here, despite its name.
  EXPECT_EQ(pm::platform::windowsErrorText("inotify_add_watch", ENOSPC),
            "inotify_add_watch failed (errno 28: No space left on device)");
  // A code the system does not know still gives a full text with its number.
  EXPECT_EQ(pm::platform::systemErrorText("x", 9999), "x failed (errno 9999: Unknown error 9999)");
}

} // namespace
