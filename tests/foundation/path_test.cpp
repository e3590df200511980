// SPDX-License-Identifier: GPL-3.0-or-later
// Path text: normalised form, keys, containment, name pieces and status queries on POSIX paths.
#include "foundation/path.h"
#include "tests/support/test_support.h"

#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pp = pm::path;

namespace {

struct TextCase {
  const char* in;
  const char* out;
};

TEST(PathLexical, NormalizedResolvesDotsAndSeparatorsAndIsIdempotent) {
  const TextCase cases[] = {
      {"/Photos//2024/./x/../a.jpg", "/Photos/2024/a.jpg"},
      {"/../..", "/"},
      {"../../a", "../../a"},
      {"a/..", ""},
      {"a/../..", ".."},
      {"a/b/../../../c", "../c"},
      {"", ""},
      {"/", "/"},
      {"//", "/"},
      {"///a//", "/a"},
      {"./a/./b/.", "a/b"},
      {"/a/b/..", "/a"},
      {"//server/share//dir/", "/server/share/dir"},
      {"a\\b", "a\\b"},           // a backslash is part of a name
      {"a\\..\\b", "a\\..\\b"},   // so this is one component, not a parent step
      {"C:/x/../y", "C:/y"},      // no drive letters: "C:" is a name
      {"IMG_1.JPG", "IMG_1.JPG"}, // case is kept
      {"/a/.../b", "/a/.../b"},   // only "." and ".." are special
      {"/a/b/", "/a/b"},
      {".", ""},
      {"..", ".."},
      {"/a/b/.", "/a/b"},
      {"/a/b/..x/c", "/a/b/..x/c"},
  };
  for (const auto& c : cases) {
    std::string n = pp::normalized(c.in);
    EXPECT_EQ(c.out, n) << "normalized(\"" << c.in << "\")";
    EXPECT_EQ(n, pp::normalized(n)) << "not idempotent for \"" << c.in << "\"";
    EXPECT_EQ(n, pp::key(c.in)) << "key(\"" << c.in << "\")";
    EXPECT_EQ(n, pp::takeNormalized(std::string(c.in))) << "takeNormalized(\"" << c.in << "\")";
  }
  // A path already in normal form is handed back in its own storage.
  std::string held = "/Photos/2024/a-long-enough-name-to-live-on-the-heap.jpg";
  const char* storage = held.data();
  EXPECT_EQ(pp::takeNormalized(std::move(held)).data(), storage);
}

TEST(PathLexical, ParseKeepsBackslashInsideOneComponent) {
  pp::ParsedPath p = pp::parse("/x/a\\b/./c/..");
  EXPECT_TRUE(p.hasRootDirectory);
  EXPECT_EQ(pp::ParsedPath::other, p.kind);
  EXPECT_EQ("", p.root);
  EXPECT_EQ((std::vector<std::string>{"x", "a\\b"}), p.components);
  EXPECT_FALSE(pp::parse("a/b").hasRootDirectory);
}

TEST(PathLexical, KeysAreByteExactAndDigestIsSha256OfKey) {
  EXPECT_NE(pp::key("IMG_1.JPG"), pp::key("img_1.jpg"));
  EXPECT_NE(pp::keyDigest("/p/IMG_1.JPG"), pp::keyDigest("/p/img_1.jpg"));
  EXPECT_TRUE(pp::samePath("/a//b/", "/a/./b"));
  EXPECT_FALSE(pp::samePath("/a/B", "/a/b"));
  EXPECT_TRUE(pp::samePath("", ""));
  EXPECT_EQ("/Photos", pp::key("/Photos/"));
  // Known SHA-256 values: of "abc" and of the empty text.
  EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", pp::keyDigest("./abc/"));
  EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", pp::keyDigest("a/.."));
  // The long-path form is the text unchanged; the form handed to the status queries is normalised.
  EXPECT_EQ("a/../b//", pp::longPathForm("a/../b//"));
  EXPECT_EQ("b", pp::toWide("a/../b//"));
}

TEST(PathLexical, IsInsideComparesWholeComponentsByKey) {
  struct Case {
    const char* path;
    const char* folder;
    bool orEqual;
    bool expected;
  } const cases[] = {
      {"/A/b", "/A", false, true},
      {"/A/b", "/a", false, false}, // case matters
      {"/A", "/A/", false, false},
      {"/A", "/A/", true, true},
      {"/AB", "/A", true, false},
      {"/A2/x", "/A", false, false},
      {"/a/b", "", true, false},
      {"", "/a", true, false},
      {"/x/y", "/", false, true},
      {"/", "/", true, true},
      {"/", "/", false, false},
      {"/a/./b/../c", "/a//", false, true},
      {"a/b", "a", false, true},
      {"/a\\b", "/a", false, false}, // "a\b" is a sibling name, not a child of "a"
      {"/a", "/a/b", true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, pp::isInside(c.path, c.folder, c.orEqual))
        << "isInside(\"" << c.path << "\", \"" << c.folder << "\", " << c.orEqual << ")";
}

TEST(PathLexical, JoinAndNamePieces) {
  EXPECT_EQ("/a", pp::join("/", "a"));
  EXPECT_EQ("a", pp::join("", "a"));
  EXPECT_EQ("/x/a", pp::join("/x/", "a"));
  EXPECT_EQ("/x/a", pp::join("/x", "a"));
  EXPECT_EQ("a\\/b", pp::join("a\\", "b"));
  EXPECT_EQ("/x/../a", pp::join("/x/..", "a")); // not normalised

  struct Case {
    const char* path;
    const char* last;
    const char* parent;
    const char* stem;
    const char* ext;
  } const cases[] = {
      {"/a/b/", "b", "/a", "b", ""},
      {"/", "", "", "", ""},
      {"///", "", "", "", ""},
      {"", "", "", "", ""},
      {"/a", "a", "/", "a", ""},
      {"//a", "a", "/", "a", ""},
      {"/a//b", "b", "/a", "b", ""},
      {"ab/c", "c", "ab", "c", ""},
      {"photo.jpg", "photo.jpg", "", "photo", "jpg"},
      {"/dir.old/file", "file", "/dir.old", "file", ""},
      {"archive.tar.gz", "archive.tar.gz", "", "archive.tar", "gz"},
      {"/p/.profile", ".profile", "/p", ".profile", ""},
      {"/p/name.", "name.", "/p", "name.", ""},
      {"/p/A.JPG", "A.JPG", "/p", "A", "JPG"},
      {"/p/a\\b.c", "a\\b.c", "/p", "a\\b", "c"},
      {"a\\b", "a\\b", "", "a\\b", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.last, pp::lastComponent(c.path)) << c.path;
    EXPECT_EQ(c.parent, pp::parent(c.path)) << c.path;
    EXPECT_EQ(c.stem, pp::stem(c.path)) << c.path;
    EXPECT_EQ(c.ext, pp::extension(c.path)) << c.path;
  }
  EXPECT_EQ("jpg", pp::lowercaseExtension("/p/A.JPG"));
  EXPECT_EQ("\xC3\x89jpg", pp::lowercaseExtension("x.\xC3\x89JPG")); // only A-Z change
}

// Names another system wrote: either separator ends the folder part.
TEST(PathLexical, LeafNameCutsAtEitherSeparator) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\LUTs\\Film.cube", "Film.cube"},
      {"/home/p/LUTs/Film.cube", "Film.cube"},
      {"a/b\\c", "c"},
      {"Film.cube", "Film.cube"},
      {"", ""},
      {"/p/", ""},
      {"C:\\LUTs\\", ""},
  };
  for (const auto& [text, leaf] : cases) EXPECT_EQ(leaf, pp::leafName(text)) << text;
}

TEST(PathLexical, ComponentsSplitAtSlashOnly) {
  using V = std::vector<std::string>;
  EXPECT_EQ((V{"a", "b"}), pp::components("/a//b/"));
  EXPECT_EQ((V{"a\\b", "c"}), pp::components("a\\b/c"));
  EXPECT_EQ(V{}, pp::components("/"));
  EXPECT_EQ(V{}, pp::components(""));
  EXPECT_EQ((V{"Photos", "2024"}), pp::components("/Photos/2024"));
}

TEST(PathLexical, RebaseCarriesOnlyPathsAtOrInsideTheOldBase) {
  struct Case {
    const char* path;
    const char* oldBase;
    const char* newBase;
    const char* out; // nullptr: nothing
  } const cases[] = {
      {"/p", "/p", "/q", "/q"},                                       // same path
      {"/p/", "/p", "/q/", "/q"},                                     // trailing "/" everywhere
      {"/p/2024/a", "/p/", "/q", "/q/2024/a"},                        // inside
      {"/media/u/CARD/DCIM", "/media/u/CARD", "/media/u/CARD1", "/media/u/CARD1/DCIM"},
      {"/p2", "/p", "/q", nullptr},                                   // sibling sharing the prefix
      {"/p2/x", "/p", "/q", nullptr},
      {"/", "/p", "/q", nullptr},                                     // above the old base
      {"/P/x", "/p", "/q", nullptr},                                  // byte-exact
      {"//p/./x/../y", "/p", "/q", "/q/y"},                           // normalised first
      {"/a/b", "/", "/mnt", "/mnt/a/b"},                              // old base the root
      {"/p/b", "/p", "/", "/b"},                                      // new base the root
      {"", "/p", "/q", nullptr},
      {"/p/b", "", "/q", nullptr},
      {"/p/b", "/p", "", nullptr},
  };
  for (const auto& c : cases) {
    std::optional<std::string> got = pp::rebase(c.path, c.oldBase, c.newBase);
    if (c.out == nullptr)
      EXPECT_FALSE(got.has_value()) << c.path << " " << c.oldBase << " -> " << *got;
    else
      EXPECT_EQ(std::optional<std::string>(c.out), got) << c.path << " " << c.oldBase;
  }
}

TEST(PathLexical, MaskFilePathAndVolumeRoot) {
  const TextCase masks[] = {
      {"/p/IMG_1.CR3", "/p/IMG_1.mask.png"},   {"IMG_1.CR3", "IMG_1.mask.png"},
      {"/IMG_1.CR3", "/IMG_1.mask.png"},       {"/p/a.b.c", "/p/a.b.mask.png"},
      {"/p/.profile", "/p/.profile.mask.png"}, {"/p/q/", "/p/q.mask.png"},
  };
  for (const auto& c : masks) EXPECT_EQ(c.out, pp::maskFilePath(c.in)) << c.in;

  for (const char* root : {"", "/", "//", "/..", "/a/.."}) EXPECT_TRUE(pp::isVolumeRoot(root)) << root;
  for (const char* notRoot : {"/a", "a", "/a/", "..", "C:"})
    EXPECT_FALSE(pp::isVolumeRoot(notRoot)) << notRoot;
}

class PathStatus : public ::testing::Test {
protected:
  void SetUp() override {
    dir = pm::test::makeTempDir("status");
    file = dir + "/file.bin";
    ASSERT_TRUE(pm::test::writeFile(file, "12345"));
    folder = dir + "/folder";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    ASSERT_EQ(0, symlink(file.c_str(), (dir + "/link").c_str()));
    ASSERT_EQ(0, symlink(folder.c_str(), (dir + "/dirlink").c_str()));
    ASSERT_EQ(0, symlink((dir + "/gone").c_str(), (dir + "/dangling").c_str()));
    // A known modification time with a fraction: 2023-11-14T22:13:20.123456789Z.
    timespec times[2] = {{kSeconds, kNanos}, {kSeconds, kNanos}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, file.c_str(), times, 0));
    ASSERT_EQ(0, utimensat(AT_FDCWD, folder.c_str(), times, 0));
  }
  static constexpr time_t kSeconds = 1700000000;
  static constexpr long kNanos = 123456789;
  std::string dir, file, folder;
};

TEST_F(PathStatus, ExistenceKindAndSizeFollowLinks) {
  struct Case {
    std::string path;
    bool exists;
    bool isDirectory;
    std::optional<uint64_t> size;
  } const cases[] = {
      {file, true, false, 5},
      {folder, true, true, std::nullopt},
      {dir + "/link", true, false, 5},
      {dir + "/dirlink", true, true, std::nullopt},
      {dir + "/dangling", false, false, std::nullopt},
      {dir + "/missing", false, false, std::nullopt},
      {file + "/inside", false, false, std::nullopt}, // runs through a file: not found
      {dir + "/nothere/../file.bin", true, false, 5}, // ".." is resolved lexically
      {"", false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.exists, pp::exists(c.path)) << c.path;
    EXPECT_EQ(c.isDirectory, pp::isDirectory(c.path)) << c.path;
    EXPECT_EQ(c.size, pp::fileSize(c.path)) << c.path;
    EXPECT_EQ(c.exists, pp::timeAndSize(c.path).has_value()) << c.path;
    EXPECT_EQ(c.exists, pp::modificationTimeNs(c.path).has_value()) << c.path;
  }
}

TEST_F(PathStatus, TimesCarryNanosecondsAndCreationTimeIsWholeSeconds) {
  const int64_t expectedNs = int64_t{kSeconds} * 1000000000 + kNanos;
  EXPECT_EQ(expectedNs, pp::modificationTimeNs(file));
  EXPECT_EQ(expectedNs, pp::modificationTimeNs(dir + "/link"));
  ASSERT_TRUE(pp::modificationTime(file));
  EXPECT_NEAR(1700000000.123456789, *pp::modificationTime(file), 1e-6);

  auto ts = pp::timeAndSize(dir + "/link");
  ASSERT_TRUE(ts);
  EXPECT_EQ(expectedNs, ts->modifiedNs);
  EXPECT_EQ(5u, ts->size);
  auto folderTs = pp::timeAndSize(folder);
  ASSERT_TRUE(folderTs);
  EXPECT_EQ(0u, folderTs->size); // not a regular file
  EXPECT_EQ(expectedNs, folderTs->modifiedNs);

  auto st = pp::statusTimes(file);
  ASSERT_TRUE(st);
  EXPECT_EQ(5, st->size);
  ASSERT_TRUE(st->modificationTime);
  EXPECT_NEAR(1700000000.123456789, *st->modificationTime, 1e-6);
  // The birth time, where the file system keeps one, is recent (the file was just made),
  // whole seconds, and is never the modification time we set.
  if (st->creationTime) {
    EXPECT_EQ(std::floor(*st->creationTime), *st->creationTime);
    EXPECT_GT(*st->creationTime, 1700000001.0);
    EXPECT_LE(*st->creationTime, static_cast<double>(std::time(nullptr)) + 1);
    EXPECT_EQ(st->creationTime, pp::creationTime(file));
  }
  EXPECT_FALSE(pp::statusTimes(dir + "/missing"));
  EXPECT_FALSE(pp::creationTime(dir + "/missing"));
}

} // namespace

namespace {

TEST(PathTool, PrintsEachOperationsResult) {
  const std::string tool = pm::test::binPath("pmtool");
  const struct {
    std::vector<std::string> args;
    std::string output;
  } cases[] = {
      {{"normalize", "/a//b/../c/./"}, "/a/c\n"},
      {{"key", "IMG_1.JPG"}, "IMG_1.JPG\n"},
      {{"digest", "./abc/"}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n"},
      {{"parent", "/a"}, "/\n"},
      {{"stem", "/p/archive.tar.gz"}, "archive.tar\n"},
      {{"extension", "/p/A.JPG"}, "JPG\n"},
      {{"join", "/x/", "a"}, "/x/a\n"},
      {{"inside", "/A", "/A/"}, "false\n"},
      {{"inside", "/A", "/A/", "--or-equal"}, "true\n"},
      {{"mask", "/p/IMG_1.CR3"}, "/p/IMG_1.mask.png\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {tool, "path"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string out;
    EXPECT_EQ(0, pm::test::run(argv, &out)) << c.args[0];
    EXPECT_EQ(c.output, out) << c.args[0];
  }
  std::string out;
  EXPECT_EQ(2, pm::test::run({tool, "path", "join", "only-one"}, &out));
  EXPECT_EQ(2, pm::test::run({tool, "path", "bogus", "x"}, &out));
}

} // namespace
