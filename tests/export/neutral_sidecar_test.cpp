// SPDX-License-Identifier: GPL-3.0-or-later
// The neutral sidecar of an exported photo that lands beside a picture of the same stem.
#include "export/export_files.h"

#include "foundation/atomic_write.h"
#include "tests/export/export_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>

#include <sys/stat.h>

namespace {

using pm::test::readFile;
using pm::test::writeFile;

std::atomic<int> gCreateTempErrno{0};
int sidecarWriteFault(pm::AtomicWriteStep step, size_t*) {
  return step == pm::AtomicWriteStep::CreateTemp ? gCreateTempErrno.load() : 0;
}

const std::string kHomonymSidecar =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><!-- the RAW file's --></x:xmpmeta>\n";
const std::string kOwnSidecar = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><!-- kept --></x:xmpmeta>\n";

TEST(NeutralSidecar, OnlyAnExportBesideASameStemPictureGetsOne) {
  const struct {
    const char* name;
    std::map<std::string, std::string> neighbours; // "/" at the end: a folder
    const char* target;
    bool failWrite;
    bool expectWritten;  // a new <target>.xmp
    std::string logLine; // empty: nothing logged
  } cases[] = {
      {"beside a RAW file with its sidecar",
       {{"IMG_0001.CR3", "raw"}, {"IMG_0001.xmp", kHomonymSidecar}},
       "IMG_0001.jpg",
       false,
       true,
       "export: IMG_0001.jpg — neutral sidecar IMG_0001.jpg.xmp (homonym next to it: IMG_0001.CR3)"},
      {"beside the same name in capitals",
       {{"IMG_0001.JPG", "jpeg"}},
       "IMG_0001.jpg",
       false,
       true,
       "export: IMG_0001.jpg — neutral sidecar IMG_0001.jpg.xmp (homonym next to it: IMG_0001.JPG)"},
      {"beside a stem in other letters",
       {{"img_0001.tif", "tiff"}},
       "IMG_0001.png",
       false,
       true,
       "export: IMG_0001.png — neutral sidecar IMG_0001.png.xmp (homonym next to it: img_0001.tif)"},
      {"beside a movie", {{"IMG_0001.mov", "movie"}}, "IMG_0001.jpg", false, false, ""},
      {"alone", {}, "IMG_0001.jpg", false, false, ""},
      {"beside a hidden picture and a folder",
       {{".IMG_0001.CR3", "raw"}, {"IMG_0001.tif/", ""}},
       "IMG_0001.jpg",
       false,
       false,
       ""},
      {"with its own sidecar already there",
       {{"IMG_0001.CR3", "raw"}, {"IMG_0001.jpg.xmp", kOwnSidecar}},
       "IMG_0001.jpg",
       false,
       false,
       "export: IMG_0001.jpg — the qualified sidecar IMG_0001.jpg.xmp already exists: left as it is"},
      {"when the sidecar cannot be written",
       {{"IMG_0001.CR3", "raw"}},
       "IMG_0001.jpg",
       true,
       false,
       "export: IMG_0001.jpg — neutral sidecar IMG_0001.jpg.xmp not written: Could not write the sidecar "
       "IMG_0001.jpg.xmp: could not create a temporary file next to the destination"},
  };
  pm::setAtomicWriteFaultHook(sidecarWriteFault);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = pm::test::makeTempDir("sidecar");
    for (const auto& [name, bytes] : c.neighbours) {
      if (name.back() == '/')
        ASSERT_EQ(mkdir((dir + "/" + name).c_str(), 0755), 0);
      else
        ASSERT_TRUE(writeFile(dir + "/" + name, bytes));
    }
    const std::string target = dir + "/" + c.target;
    ASSERT_TRUE(writeFile(target, "exported"));
    const auto mark = pm::exportsvc::testing::logMark();
    gCreateTempErrno = c.failWrite ? EACCES : 0;
    pm::exportsvc::writeNeutralSidecar(target);
    gCreateTempErrno = 0;

    const std::vector<std::string> expectedLines =
        c.logLine.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logLine};
    EXPECT_EQ(pm::exportsvc::testing::linesSince(mark), expectedLines);
    const std::string sidecar = target + ".xmp";
    if (c.expectWritten) {
      ASSERT_TRUE(pm::exportsvc::pathExists(sidecar));
      std::string output;
      EXPECT_EQ(pm::test::run({"xmllint", "--noout", sidecar}, &output), 0) << output;
      EXPECT_EQ(
          pm::test::run({"exiftool", "-q", "-q", "-validate", "-error", "-warning", "-S", sidecar}, &output),
          0)
          << output;
      EXPECT_EQ(output.find("Rating"), std::string::npos) << output; // empty: nothing of the homonym's
    }
    // Nothing else appears, and what was there stays as it was.
    std::vector<std::string> names;
    for (const auto& [name, bytes] : c.neighbours) {
      names.push_back(name.back() == '/' ? name.substr(0, name.size() - 1) : name);
      if (name.back() != '/') {
        EXPECT_EQ(readFile(dir + "/" + name), bytes) << name;
      }
    }
    names.push_back(c.target);
    if (c.expectWritten) names.push_back(std::string(c.target) + ".xmp");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(pm::test::namesIn(dir), names);
  }
  pm::setAtomicWriteFaultHook(nullptr);
}

} // namespace
