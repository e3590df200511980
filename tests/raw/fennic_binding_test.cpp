// SPDX-License-Identifier: GPL-3.0-or-later
// The bridge binding with the real library beside the tests, and with a library missing a name.
#include "raw/fennic_binding.h"

#include "tests/raw/classic_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace {

TEST(FennicBinding, TheRealLibraryBindsAndAnswers) {
  std::string status;
  ASSERT_TRUE(pm::raw::fennicBridgeStatus(&status)) << status;
  EXPECT_EQ(status, pm::test::binPath("libfennic_ffi.so"));

  const std::string dir = pm::test::makeTempDir("thumb");
  const std::string jpeg = dir + "/preview.jpg";
  ASSERT_EQ(pm::test::run({"convert", "-size", "32x24", "xc:#3366aa", jpeg}), 0);
  const std::string dng = pm::test::classic::makeDng("p.dng", {"--preview", jpeg});
  ASSERT_FALSE(dng.empty());
  const std::string text = dir + "/notes.txt";
  ASSERT_TRUE(pm::test::writeFile(text, "just some words\n"));

  EXPECT_NE(pm::raw::fennicIsSupported(dng), 0);
  EXPECT_EQ(pm::raw::fennicIsSupported(text), 0);

  size_t length = 99;
  uint8_t* bytes = pm::raw::fennicThumbnailJpeg(dng, length);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), length), pm::test::readFile(jpeg));
  pm::raw::fennicFreeBytes(bytes); // ASan reports a leak or a wrong free

  length = 99;
  EXPECT_EQ(pm::raw::fennicThumbnailJpeg(text, length), nullptr);
  EXPECT_EQ(length, 0u); // the library itself leaves it untouched
  pm::raw::fennicFreeBytes(nullptr);
  pm::raw::fennicFreeImage(nullptr);
  EXPECT_EQ(pm::raw::detail::fennicLoadCount(), 1);
}

TEST(FennicBinding, ALibraryMissingOneNameStaysUnbound) {
  const std::string probe = std::string(PM_FENNIC_PARTIAL_DIR) + "/pm_fennic_partial_probe";
  std::string out;
  ASSERT_EQ(pm::test::run({probe, "/nonexistent/x.dng"}, &out), 0) << out;
  std::istringstream lines(out);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  ASSERT_EQ(got.size(), 7u) << out;
  EXPECT_EQ(got[0], "bound=0");
  EXPECT_NE(got[1].find("fennic_linear_write_dng"), std::string::npos) << got[1]; // the loader's text
  EXPECT_EQ(got[2], "colour=1 count=0 wb=1,1,1");
  EXPECT_EQ(got[3], "decode=null stats=zero");
  EXPECT_EQ(got[4], "thumb=null length=0");
  EXPECT_EQ(got[5], "supported=0");
  EXPECT_EQ(got[6], "front=null unsupported=1"); // the Classic front refuses without the bridge
}

} // namespace
