// SPDX-License-Identifier: GPL-3.0-or-later
// The program's start installs the shell's editor service over the controller: the shell's editor
// forwarders answer from it and none of them stands in.
#include "editor/settings_clipboard.h"
#include "foundation/log.h"
#include "foundation/stand_ins.h"
#include "tests/support/test_support.h"
#include "win/app/editor_service.h"
#include "win/shell/services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// These must match the census spelling exactly, since the same strings are also searched for in
// the log.
const char* const kForwarders[] = {"pm::editor::closeAtExit", "pm::editor::openInEditor",
                                   "pm::editor::copyRawSettings"};

// The names must be in the census before the install; otherwise a misspelt name would pass the
// check after it. This needs a process in which the editor service has not been installed yet.
TEST(EditorService, TheShellsEditorForwardersReachTheControllerWithoutStandIns) {
  const pm::standin::Names before = pm::standin::census();
  for (const char* name : kForwarders)
    EXPECT_NE(std::find(before.begin(), before.end(), name), before.end()) << name << " stands in before";
  pm::app::installEditorService();
  const pm::standin::Names after = pm::standin::census();
  for (const char* name : kForwarders)
    EXPECT_EQ(std::find(after.begin(), after.end(), name), after.end()) << name << " still stands in";

  EXPECT_TRUE(pm::editor::isAvailable());
  std::string reason;
  EXPECT_FALSE(pm::editor::canEditPhoto("/photos/clip.mp4", reason));
  EXPECT_EQ(reason, "The editor does not open videos or audio files.");
  // The reason still holds the video refusal from the call above, so the empty string shows that
  // an accepted photo clears it.
  EXPECT_TRUE(pm::editor::canEditPhoto("/photos/a.jpg", reason));
  EXPECT_EQ(reason, "");
  // A refused copy must also leave the settings clipboard empty.
  EXPECT_FALSE(pm::editor::copyRawSettings("/photos/page.pdf"));
  EXPECT_FALSE(pm::editor::settingsClipboardFull());
  pm::editor::openInEditor(""); // refused with a notice: the editor stays closed
  EXPECT_FALSE(pm::editor::isOpen());
  EXPECT_EQ(pm::editor::openPath(), "");
  pm::app::CommandState state;
  EXPECT_FALSE(pm::editor::commandState("edit.undo", state)) << "closed: the shell decides";
  EXPECT_FALSE(pm::editor::performCommand("edit.undo"));
  // Called with no editor open, and before the log is read, so that all three forwarders have run
  // by then.
  pm::editor::closeAtExit();
  const std::string log = pm::test::readFile(pm::log::filePath());
  for (const char* name : kForwarders)
    EXPECT_EQ(log.find(std::string("stand-in: ") + name), std::string::npos) << name;
}

} // namespace
