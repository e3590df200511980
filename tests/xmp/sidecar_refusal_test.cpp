// SPDX-License-Identifier: GPL-3.0-or-later
// Sidecars that are refused: a symbolic link to a file outside the photo's folder (a write would
// go through it) and a sidecar that declares XML entities. Neither is read nor rewritten, and
// each refusal is logged once with its reason; links inside the folder and a DOCTYPE without
// entities are read as before.
#include "foundation/log.h"
#include "tests/support/test_support.h"
#include "xmp/sidecar_edits.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/sidecar_manager.h"
#include "xmp/sidecar_writer.h"
#include "xmp/xmp_metadata.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

namespace pm::xmp {
namespace sidecar_refusal_test {

const std::string kJpeg("\xFF\xD8\xFF\xD9", 4);
const std::string kRated = fillSidecarTemplate({"xmp:Rating=\"3\""});

size_t countOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A sidecar rated 3 whose prolog carries the given document type declaration.
std::string withDoctype(const std::string& doctype) {
  return "<?xml version=\"1.0\"?>" + doctype + kRated;
}

struct Case {
  const char* name;
  // Makes dir/x.xmp (dir/outside is another folder); returns the file the sidecar's bytes are in.
  std::function<std::string(const std::string& dir)> make;
  const char* reason; // empty: read as usual
};

const Case kCases[] = {
    {"link to a file in another folder",
     [](const std::string& dir) {
       EXPECT_TRUE(pm::test::writeFile(dir + "/outside/y.xmp", kRated));
       EXPECT_EQ(symlink((dir + "/outside/y.xmp").c_str(), (dir + "/photos/x.xmp").c_str()), 0);
       return dir + "/outside/y.xmp";
     },
     "it is a symbolic link to a file outside its folder"},
    {"relative link up and out",
     [](const std::string& dir) {
       EXPECT_TRUE(pm::test::writeFile(dir + "/outside/y.xmp", kRated));
       EXPECT_EQ(symlink("../outside/y.xmp", (dir + "/photos/x.xmp").c_str()), 0);
       return dir + "/outside/y.xmp";
     },
     "it is a symbolic link to a file outside its folder"},
    {"dangling link out of the folder",
     [](const std::string& dir) {
       EXPECT_EQ(symlink((dir + "/outside/new.xmp").c_str(), (dir + "/photos/x.xmp").c_str()), 0);
       return dir + "/outside/new.xmp";
     },
     "it is a symbolic link to a file outside its folder"},
    {"entity declared and used",
     [](const std::string& dir) {
       const std::string text =
           "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>" +
           fillSidecarTemplate({"xmp:Rating=\"3\"", "dc:title=\"&b;\""});
       EXPECT_TRUE(pm::test::writeFile(dir + "/photos/x.xmp", text));
       return dir + "/photos/x.xmp";
     },
     "it declares XML entities"},
    {"entity declared, not used",
     [](const std::string& dir) {
       EXPECT_TRUE(pm::test::writeFile(
           dir + "/photos/x.xmp", withDoctype("<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>")));
       return dir + "/photos/x.xmp";
     },
     "it declares XML entities"},
    {"link to a file in the same folder",
     [](const std::string& dir) {
       EXPECT_TRUE(pm::test::writeFile(dir + "/photos/shared.xmp", kRated));
       EXPECT_EQ(symlink("shared.xmp", (dir + "/photos/x.xmp").c_str()), 0);
       return dir + "/photos/shared.xmp";
     },
     ""},
    {"DOCTYPE without entities",
     [](const std::string& dir) {
       EXPECT_TRUE(pm::test::writeFile(dir + "/photos/x.xmp", withDoctype("<!DOCTYPE x:xmpmeta>")));
       return dir + "/photos/x.xmp";
     },
     ""},
};

TEST(SidecarRefusal, RefusedSidecarsAreNeitherReadNorWrittenAndSaySoOnce) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string dir = pm::test::makeTempDir("refusal");
    ASSERT_EQ(mkdir((dir + "/photos").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir + "/outside").c_str(), 0700), 0);
    const std::string photo = dir + "/photos/x.jpg";
    const std::string sidecar = dir + "/photos/x.xmp";
    ASSERT_TRUE(pm::test::writeFile(photo, kJpeg));
    const std::string bytesFile = c.make(dir);
    const bool existed = pm::test::readFile(bytesFile).size() > 0;
    const std::string before = pm::test::readFile(bytesFile);
    const std::string logBefore = pm::test::readFile(pm::log::filePath());
    auto manager = std::make_shared<XMPSidecarManager>();

    const auto read = manager->metadataFor(photo);
    const SidecarWriteResult rated = writeSidecarRating(*manager, 5, photo);
    (void)readUtf8File(sidecar); // a second read: still one line
    const std::string afterEdit = pm::test::readFile(bytesFile);
    struct stat st {};
    const bool targetThere = lstat(bytesFile.c_str(), &st) == 0;
    // A whole new text (an undo's restore) replaces an entity sidecar, since nothing of it is
    // read or kept, but is never written through a link out of the folder.
    const SidecarWriteResult text = writeTextForPhoto(kRated, photo);
    const std::string logged = pm::test::readFile(pm::log::filePath()).substr(logBefore.size());

    const std::string reason = c.reason;
    if (reason.empty()) {
      ASSERT_TRUE(read && read->basic && read->basic->rating);
      EXPECT_EQ(*read->basic->rating, 3);
      EXPECT_EQ(rated.status, kWriteOk) << rated.message;
      EXPECT_EQ(countOf(logged, "refused"), 0u) << logged;
      continue;
    }
    EXPECT_FALSE(read && read->basic && read->basic->rating) << "the refused sidecar's rating was read";
    const std::string message = "The sidecar x.xmp " + reason.substr(3) + ": it is left untouched.";
    EXPECT_EQ(rated.status, kWriteFailed);
    EXPECT_EQ(rated.message, message);
    EXPECT_EQ(afterEdit, before);
    EXPECT_EQ(existed, targetThere); // a dangling link's target is not made
    if (reason.find("symbolic link") != std::string::npos) {
      EXPECT_EQ(text.status, kWriteFailed);
      EXPECT_EQ(text.message, message);
      EXPECT_EQ(pm::test::readFile(bytesFile), before);
      EXPECT_EQ(existed, lstat(bytesFile.c_str(), &st) == 0);
    } else {
      EXPECT_EQ(text.status, kWriteOk) << text.message;
    }
    EXPECT_EQ(countOf(logged, "[xmp] sidecar x.xmp refused: " + reason), 1u) << logged;
  }
}

} // namespace sidecar_refusal_test
} // namespace pm::xmp
