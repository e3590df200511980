// SPDX-License-Identifier: GPL-3.0-or-later
// The portable install's small parts and its fall-back: the parent folder, the write probe, and
// an application folder that cannot be written, whose package goes to the Downloads folder.
#include "tests/updater/updater_fixtures.h"
#include "win/updater/portable_install.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace pm::test::updater;
namespace fs = std::filesystem;

TEST(PortableInstall, ParentFolderAndWriteProbe) {
  struct Case {
    const char* path;
    const char* parent;
  } cases[] = {{"plovermark", "."}, {"/opt/pm/plovermark", "/opt/pm"}, {"/plovermark", ""}, {"a/b/", "a/b"}};
  // The path is cut at its last slash, so "/plovermark" gives an empty string, to which a slash
  // and a name can still be added, and "a/b/" loses only the slash. A bare name gives ".".
  for (const Case& c : cases) EXPECT_EQ(c.parent, vxupdate::parent_dir(c.path)) << c.path;
  const std::string dir = pm::test::makeTempDir("probe");
  EXPECT_TRUE(vxupdate::dir_is_writable(dir));
  EXPECT_TRUE(pm::test::namesIn(dir).empty()); // the probe leaves nothing
  EXPECT_FALSE(vxupdate::dir_is_writable(dir + "/missing"));
  // The fault makes the probe fail in a folder that was writable a moment ago, so the result does
  // not depend on file permissions, which root bypasses.
  vxupdate::set_write_probe_fault_for_testing([](const std::string&) { return true; });
  EXPECT_FALSE(vxupdate::dir_is_writable(dir));
  vxupdate::set_write_probe_fault_for_testing({});
}

TEST(PortableInstall, UnwritableFolderGetsTheDownloadsCopyAndItsQuestion) {
  HubQueue queue;
  RecordingRunner runner;
  std::vector<std::string> shownInFileManager;
  vxupdate::set_show_in_file_manager([&](const std::string& path) { shownInFileManager.push_back(path); });
  vxupdate::set_write_probe_fault_for_testing([](const std::string&) { return true; });
  const std::string downloads = pm::test::makeTempDir("Downloads");
  const std::string staging = pm::test::makeTempDir("staging-6");
  // The staging result is filled in by hand, so no download or signature check runs here; the
  // install takes it as already verified.
  vxupdate::StageResult staged;
  staged.ok = true;
  staged.package = pm::test::makeTempDir("upd") + "/update-6.zip";
  ASSERT_TRUE(pm::test::writeFile(staged.package, "the package"));
  staged.staging = staging;
  // The name in Downloads comes from this URL without its query, plovermark-27.0.6.zip, and not
  // from the local update-6.zip.
  staged.item.url = "https://u.example/dl/plovermark-27.0.6.zip?from=feed";
  // The folder in question is the one holding the running test program, so the write fault above
  // is what makes it count as unwritable.
  const std::string appFolder = vxupdate::parent_dir(vxupdate::exe_path());

  struct Case {
    bool haveDownloads;
    bool answer;
  } cases[] = {{true, true}, {true, false}, {false, true}};
  for (const Case& c : cases) {
    runner.shown.clear();
    shownInFileManager.clear();
    runner.answer = [&](const pm::ui::DialogSpec&) { return c.answer; };
    // An empty path stands for a system without a Downloads folder and leads to the other dialog
    // text.
    vxupdate::set_downloads_dir_for_testing([&] { return c.haveDownloads ? downloads : std::string(); });
    vxupdate::install_portable(nullptr, staged);
    ASSERT_EQ(1u, runner.shown.size());
    const pm::ui::DialogSpec& spec = runner.shown[0];
    EXPECT_EQ("Plovermark", spec.title);
    EXPECT_EQ("Plovermark can\xE2\x80\x99t update itself here.", spec.message);
    const std::string head =
        "The folder " + appFolder +
        " isn\xE2\x80\x99t writable, so the update can\xE2\x80\x99t replace the app in place.\n\n";
    const std::string target = downloads + "/plovermark-27.0.6.zip";
    if (c.haveDownloads) {
      EXPECT_EQ(head + "The verified update package has been copied to your Downloads folder as "
                       "plovermark-27.0.6.zip: unzip it over this copy, or move Plovermark to a folder you "
                       "can write to.",
                spec.informative);
      EXPECT_EQ("Open Downloads Folder", spec.okTitle);
      // The second round finds the copy from the first already there and must still end with the
      // same name and content.
      EXPECT_EQ("the package", pm::test::readFile(target));
      // The file manager is given the copied file, not its folder, and only when the user accepts.
      EXPECT_EQ(c.answer ? std::vector<std::string>{target} : std::vector<std::string>{}, shownInFileManager);
      EXPECT_TRUE(hasLine(logLines("updater.log"), "app folder not writable: " + appFolder +
                                                       "; verified package copied to " + target));
    } else {
      // With nowhere to put the package, the text must not mention a copy, and accepting must not
      // open the file manager.
      EXPECT_EQ(head + "Move Plovermark to a folder you can write to and check for updates again.",
                spec.informative);
      EXPECT_EQ("OK", spec.okTitle);
      EXPECT_TRUE(shownInFileManager.empty());
      EXPECT_TRUE(hasLine(logLines("updater.log"), "app folder not writable: " + appFolder +
                                                       "; could not copy the package to Downloads"));
    }
    EXPECT_EQ("Later", spec.cancelTitle);
  }
  EXPECT_FALSE(fs::exists(vxupdate::updates_dir() + "/apply")); // no helper was prepared

  // A hook that postpones the install stops it before anything happens.
  runner.shown.clear();
  // The first hook answers whether the install may go on. Its false has to stop the run before the
  // write probe leads to a dialog, so the list of shown dialogs stays empty.
  vxupdate::hooks_install([] { return false; }, nullptr, nullptr);
  vxupdate::install_portable(nullptr, staged);
  EXPECT_TRUE(runner.shown.empty());
  EXPECT_TRUE(hasLine(logLines("updater.log"), "install postponed: unsaved document"));

  // The faults and callbacks outlast this test, and two of the callbacks capture its locals by
  // reference, so they are cleared before those go out of scope.
  vxupdate::set_write_probe_fault_for_testing({});
  vxupdate::set_downloads_dir_for_testing({});
  vxupdate::set_show_in_file_manager({});
}

} // namespace
