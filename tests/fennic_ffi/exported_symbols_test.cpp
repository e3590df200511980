// SPDX-License-Identifier: GPL-3.0-or-later
// The shared library exports exactly the twelve C entry points and nothing else.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

namespace {

// Lists the built library's defined dynamic symbols with nm and sorts them by type letter. The T
// names, functions in the text section, must equal the expected set, and no other kind may appear
// apart from absolute symbols.
TEST(FennicExportedSymbols, DefinedFunctionsAreExactlyTheTwelveEntryPoints) {
  ASSERT_TRUE(pm::test::haveProgram("nm"));
  std::string out;
  ASSERT_EQ(pm::test::run({"nm", "-D", "--defined-only", pm::test::binPath("libfennic_ffi.so")}, &out), 0)
      << out;
  std::set<std::string> text;
  std::set<std::string> others;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address, type, name;
    // Skips lines without all three fields.
    if (!(fields >> address >> type >> name)) continue;
    if (type == "T")
      text.insert(name);
    else if (type != "A")
      others.insert(name); // "A": version-node markers of the linker
  }
  // Compared as a whole set, so a missing and an extra function both fail; a new entry point has
  // to be added here.
  const std::set<std::string> expected = {
      "fennic_is_supported",   "fennic_decode_path", "fennic_decode_path_ex",   "fennic_free_image",
      "fennic_thumbnail_jpeg", "fennic_free_bytes",  "fennic_camera_color",     "fennic_mosaic_open",
      "fennic_mosaic_pixels",  "fennic_mosaic_free", "fennic_mosaic_write_dng", "fennic_linear_write_dng"};
  EXPECT_EQ(text, expected);
  // The message is built when the check fails, so begin() is dereferenced on a non-empty set.
  EXPECT_TRUE(others.empty()) << "unexpected exported data symbol: " << *others.begin();
}

} // namespace
