// SPDX-License-Identifier: GPL-3.0-or-later
// The default application of a file or folder when the desktop has made Plovermark's own entry the
// default: the next recommended application opens it, or the user hears that none does. The
// applications are desktop files in the test's own XDG_DATA_HOME (XDG_DATA_DIRS holds only the
// shared MIME database), each a script that records what it was started with.
#include "win/shell/default_app.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using pm::test::readFile;
using pm::test::writeFile;

class DefaultAppTest : public ::testing::Test {
protected:
  std::string root, apps, records, folder, photo;
  std::map<std::string, std::string> byType; // content type -> "id;id;"

  void SetUp() override {
    root = pm::test::makeTempDir("defaultapp");
    apps = std::string(std::getenv("XDG_DATA_HOME")) + "/applications";
    records = root + "/records";
    folder = root + "/Photos 2026";
    for (const std::string& d : {apps, records, folder, root + "/mime-share"})
      ASSERT_EQ(pm::test::run({"mkdir", "-p", d}), 0);
    ASSERT_EQ(symlink("/usr/share/mime", (root + "/mime-share/mime").c_str()), 0);
    setenv("XDG_DATA_DIRS", (root + "/mime-share").c_str(), 1);
    photo = folder + "/IMG_1.jpg";
    writeFile(photo, "\xff\xd8\xff\xe0 data");
    // Started programs may be handed to this process once their launcher ends: it waits for them.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // The entry the program installs for itself, made the default for folders and photos.
    app("plovermark.desktop", "image/jpeg;image/png;inode/directory;", "self");
    writeFile(std::string(std::getenv("XDG_CONFIG_HOME")) + "/mimeapps.list",
              "[Default Applications]\ninode/directory=plovermark.desktop\nimage/jpeg=plovermark.desktop\n"
              "image/png=viewer.desktop\n");
  }

  // A desktop application whose program writes its arguments to records/<name>.
  void app(const std::string& id, const std::string& types, const std::string& name) {
    const std::string program = root + "/rec-" + name;
    writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + records + "/" + name + ".part'\nmv '" +
                           records + "/" + name + ".part' '" + records + "/" + name + "'\n");
    chmod(program.c_str(), 0755); // a program's own mode, not a fault
    for (size_t start = 0, end; (end = types.find(';', start)) != std::string::npos; start = end + 1)
      byType[types.substr(start, end - start)] += id + ";";
    writeFile(apps + "/" + id, "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + program +
                                   " %f\nMimeType=" + types + "\nTerminal=false\n");
    std::string cache = "[MIME Cache]\n";
    for (const auto& [type, ids] : byType) cache += type + "=" + ids + "\n";
    writeFile(apps + "/mimeinfo.cache", cache);
  }

  // What the recorder of name was started with, once it has run; empty when it never ran.
  std::string startedWith(const std::string& name) {
    const std::string record = records + "/" + name;
    pm::test::eventually([&] { return access(record.c_str(), F_OK) == 0; }, std::chrono::milliseconds(50));
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    return readFile(record);
  }
  bool ran(const std::string& name) { return access((records + "/" + name).c_str(), F_OK) == 0; }
};

TEST_F(DefaultAppTest, TheNextRecommendedApplicationOpensWhatTheOwnEntryWouldHave) {
  app("files.desktop", "inode/directory;", "files");
  app("viewer.desktop", "image/jpeg;image/png;", "viewer");
  struct Case {
    const char* what;
    std::string path;
    const char* application;
  } cases[] = {
      {"a folder", folder, "files.desktop"},
      {"a photo", photo, "viewer.desktop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pm::app::defaultApplicationFor(c.path), c.application);
    std::string message = "untouched";
    EXPECT_TRUE(pm::app::openWithDefaultApplication(c.path, &message)) << message;
  }
  EXPECT_EQ(startedWith("files"), folder + "\n");
  EXPECT_EQ(startedWith("viewer"), photo + "\n");
  EXPECT_FALSE(ran("self"));
}

TEST_F(DefaultAppTest, WithoutAnotherApplicationTheUserIsToldSo) {
  writeFile(folder + "/logo.png", "\x89PNG\r\n\x1a\n");
  struct Case {
    const char* what;
    std::string path;
    std::string message;
  } cases[] = {
      {"a folder", folder, "No other application opens folders on this system."},
      {"a photo", photo, "No other application opens \u201cIMG_1.jpg\u201d on this system."},
      {"a default that is gone", folder + "/logo.png",
       "No other application opens \u201clogo.png\u201d on this system."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pm::app::defaultApplicationFor(c.path), "");
    std::string message;
    EXPECT_FALSE(pm::app::openWithDefaultApplication(c.path, &message));
    EXPECT_EQ(message, c.message);
  }
  std::string message;
  EXPECT_FALSE(pm::app::openWithDefaultApplication(root + "/missing", &message));
  EXPECT_FALSE(message.empty());
}

} // namespace
