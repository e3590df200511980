// SPDX-License-Identifier: GPL-3.0-or-later
#include "win/app/desktop_entry.h"

#include "foundation/atomic_write.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Each instance owns a fresh folder under /tmp and deletes it with everything inside when the
// test's scope ends, including the early return of a failed ASSERT. Keep it as a plain local: a
// copy would delete the same folder.
struct TempDir {
  fs::path path;
  TempDir() {
    // This has to be a writable array, because mkdtemp replaces the six X characters in place. The
    // path assignment then copies the text, so the array may go out of scope.
    char tmpl[] = "/tmp/pm-desktop-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload reports a failed removal through ec instead of throwing, which a
    // destructor must not do.
    fs::remove_all(path, ec);
  }
};

// A file that cannot be opened reads as an empty string, with no error raised.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const fs::path& p, const std::string& bytes) {
  // The temporary stream closes at the end of this statement, so the bytes are on file before the
  // next line reads or installs them.
  std::ofstream(p, std::ios::binary) << bytes;
}

// The program's path as GIO reads it back out of the written entry's Exec key.
std::string executableGioReads(const fs::path& entry) {
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
  if (!info) return "(entry not read)";
  gchar** argv = nullptr;
  gint argc = 0;
  std::string first = "(no Exec)";
  // The Exec text is split by shell quoting rules, which undoes the quotes and backslashes. The
  // bracketed fallback texts make a failed comparison show which step gave nothing.
  if (g_shell_parse_argv(g_app_info_get_commandline(G_APP_INFO(info)), &argc, &argv, nullptr) && argc > 0)
    first = argv[0];
  // The first argument is already copied into a std::string here, so freeing the array is fine;
  // g_strfreev also accepts the null left by a failed parse.
  g_strfreev(argv);
  g_object_unref(info);
  return first;
}

} // namespace

// Two layers of escaping add up. A "$" gets one backslash from the quoting rule, and that
// backslash is doubled by the string rule, so a$b is written with two. One backslash in the path
// becomes two and then four. A percent sign is doubled but needs no quotes.
TEST(DesktopEntry, ExecArgumentsAreQuotedAndEscapedAsTheEntryRulesAsk) {
  struct Case {
    const char* argument;
    // An empty string means the argument is refused, as for a line break or an empty path.
    const char* written;
  } cases[] = {
      {"/usr/bin/plovermark", "/usr/bin/plovermark"},
      {"/opt/My Photos/plovermark", "\"/opt/My Photos/plovermark\""},
      {"/opt/a$b/plovermark", "\"/opt/a\\\\$b/plovermark\""},
      {"/opt/say \"hi\"/p", "\"/opt/say \\\\\"hi\\\\\"/p\""},
      {"/opt/back\\slash/p", "\"/opt/back\\\\\\\\slash/p\""},
      {"/opt/100%/p", "/opt/100%%/p"},
      {"/opt/x`y`/p", "\"/opt/x\\\\`y\\\\`/p\""},
      {"/opt/line\nbreak/p", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(pm::app::desktopExecArgument(c.argument), c.written) << c.argument;
}

TEST(DesktopEntry, InstallsAValidEntryAndIconOnceAndGioStartsTheSameProgram) {
  TempDir home, src;
  const fs::path icon = src.path / "icon.svg";
  writeFile(icon, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"/>");
  // Real executables: GIO drops an entry whose TryExec program is missing. (A "%" in the path is
  // written "%%" as the entry's rules ask, and GIO looks for the program before undoing it.)
  for (const std::string folder : {"lib/plovermark", "My Builds/$HOME\\\"x\"`y`"}) {
    const fs::path program = src.path / folder / "plovermark";
    fs::create_directories(program.parent_path());
    writeFile(program, "#!/bin/sh\n");
    // The execute bit matters as much as the file's presence, since GIO looks for a program it can
    // run.
    fs::permissions(program, fs::perms::owner_all);
    const std::string exe = program.string();
    SCOPED_TRACE(exe);
    // Both rounds share one home folder, so the second replaces the entry of the first. It still
    // counts as changed because the program's path differs.
    pm::app::DesktopInstall first = pm::app::installDesktopEntry(home.path.string(), exe, icon.string());
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_TRUE(first.changed);
    const fs::path entry = home.path / "applications/plovermark.desktop";
    EXPECT_EQ(readFile(home.path / "icons/hicolor/scalable/apps/plovermark.svg"), readFile(icon));
    // The single quotes keep the shell from splitting the paths, and the validator's messages go
    // to the source folder so that a failure can print them.
    const std::string validate = "desktop-file-validate '" + entry.string() + "' > '" +
                                 (src.path / "validate.txt").string() + "' 2>&1";
    EXPECT_EQ(std::system(validate.c_str()), 0) << readFile(src.path / "validate.txt");
    EXPECT_EQ(executableGioReads(entry), exe) << readFile(entry);
    const std::string text = readFile(entry);
    EXPECT_NE(text.find("MimeType=image/jpeg;"), std::string::npos);
    EXPECT_NE(text.find("image/x-adobe-dng;"), std::string::npos);
    EXPECT_NE(text.find(";inode/directory;"), std::string::npos);

    // The same three arguments again must find nothing to rewrite.
    const pm::app::DesktopInstall again = pm::app::installDesktopEntry(home.path.string(), exe, icon.string());
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_FALSE(again.changed);
  }
}

TEST(DesktopEntry, FailuresNameTheFileAndLeaveTheOldEntry) {
  TempDir home, src;
  const fs::path icon = src.path / "icon.svg";
  writeFile(icon, "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  ASSERT_TRUE(pm::app::installDesktopEntry(home.path.string(), "/usr/bin/plovermark", icon.string()).ok);
  const fs::path entry = home.path / "applications/plovermark.desktop";
  const std::string before = readFile(entry);

  // A non-zero return makes that step fail with the given errno. Only the Write step fails here,
  // as on a full disk. The program path differs from the installed one, because an identical entry
  // would count as unchanged.
  pm::setAtomicWriteFaultHook([](pm::AtomicWriteStep step, size_t*) { return step == pm::AtomicWriteStep::Write ? ENOSPC : 0; });
  const pm::app::DesktopInstall failed =
      pm::app::installDesktopEntry(home.path.string(), "/opt/plovermark/plovermark", icon.string());
  // The hook is cleared before the checks, so that the installs below and later tests write
  // normally.
  pm::setAtomicWriteFaultHook(nullptr);
  EXPECT_FALSE(failed.ok);
  EXPECT_NE(failed.error.find(entry.string()), std::string::npos) << failed.error;
  EXPECT_EQ(readFile(entry), before);

  const pm::app::DesktopInstall noIcon =
      pm::app::installDesktopEntry(home.path.string(), "/usr/bin/plovermark", (src.path / "missing.svg").string());
  EXPECT_FALSE(noIcon.ok);
  EXPECT_NE(noIcon.error.find("missing.svg"), std::string::npos) << noIcon.error;

  // A line break cannot be written in an Exec argument, so the install has to fail before it
  // touches the entry.
  const pm::app::DesktopInstall badPath =
      pm::app::installDesktopEntry(home.path.string(), "/opt/new\nline/plovermark", icon.string());
  EXPECT_FALSE(badPath.ok);
  EXPECT_EQ(readFile(entry), before);
}
