// SPDX-License-Identifier: GPL-3.0-or-later
// Shell utilities: the orientation hook, notices, the program folder, the interface accent.
#include "win/shell/shell_utils.h"

#include "foundation/log.h"
#include "tests/shell/shell_test_support.h"
#include "win/shell/accent.h"
#include "win/shell/services.h"

#include <gtest/gtest.h>

namespace {

struct FixedOrientation : pm::services::FolderModel {
  bool mirrored = false;
  int turns = 0;
  bool orientationOf(std::string_view, int& quarterTurns) override {
    quarterTurns = turns;
    return mirrored;
  }
};

TEST(ShellUtils, OrientationHookCodes) {
  EXPECT_EQ(pm::app::orientationHook(nullptr), 1);
  EXPECT_EQ(pm::app::orientationHook("/unknown.jpg"), 1); // the model knows nothing
  // The service keeps using the object after install() returns, so it is static and outlives the
  // calls that reach it.
  static FixedOrientation model;
  pm::services::install(&model);
  // Indexed by mirrored, then by quarter turns: one turn without mirroring gives 6, and with
  // mirroring 7.
  const int expected[2][4] = {{1, 6, 3, 8}, {2, 7, 4, 5}};
  for (int mirrored = 0; mirrored < 2; ++mirrored)
    for (int turns = 0; turns < 4; ++turns) {
      model.mirrored = mirrored;
      model.turns = turns;
      EXPECT_EQ(pm::app::orientationHook("/a.jpg"), expected[mirrored][turns]) << mirrored << turns;
    }
  // The cast gives the null a type, so the call says which service is being cleared.
  pm::services::install(static_cast<pm::services::FolderModel*>(nullptr));
}

TEST(ShellUtils, NotesAreLoggedOnlyWhenNotEmpty) {
  pm::app::showNoteIfAny("");
  pm::app::showNoteIfAny("Select a photo first.");
  const auto lines = pm::test::logMessages(pm::log::filePath());
  // The whole log is compared, so the test needs one with no lines from elsewhere.
  EXPECT_EQ(lines, std::vector<std::string>{"[app] note: Select a photo first."});
}

TEST(ShellUtils, FolderScalesAndText) {
  const std::string folder = pm::app::executableFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(pm::app::dpiScale(nullptr), 1.0f);
  EXPECT_EQ(pm::app::utf8FromWide(u""), "");
  EXPECT_EQ(pm::app::wideFromUtf8(""), u"");
  // The explicit length keeps the zero and the b; built from the literal alone, the string would
  // end after the a.
  const std::u16string withZero(u"a\0b", 3);
  EXPECT_EQ(pm::app::utf8FromWide(withZero), std::string("a\0b", 3));
  EXPECT_EQ(pm::app::wideFromUtf8("\xC3\xA9t\xC3\xA9"), u"\u00E9t\u00E9");
}

TEST(Accent, TextColourByContrast) {
  struct Case {
    uint8_t r, g, b;
    std::array<uint8_t, 3> text;
  } cases[] = {{198, 102, 51, {24, 12, 6}}, {255, 255, 255, {31, 31, 31}}, {0, 0, 0, {230, 230, 230}}};
  for (const Case& c : cases) EXPECT_EQ(pm::app::deriveAccent(c.r, c.g, c.b), c.text) << int(c.r);
  EXPECT_NEAR(pm::app::relativeLuminance(255, 255, 255), 1.0, 1e-12);
  EXPECT_EQ(pm::app::relativeLuminance(0, 0, 0), 0.0);
  pm::app::setInterfaceAccent(198, 102, 51, 255);
  // Reading from the lowest byte, C6 66 33 FF is 198, 102, 51 and 255, and 18 0C 06 is the derived
  // text colour 24, 12, 6. The top byte is zero.
  EXPECT_EQ(pm::app::interfaceAccent(), 0x00060C18FF3366C6ull);
}

} // namespace
