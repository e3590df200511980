// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool's volume, volumes, ls, id and resolve over fixture files, as scripts use them.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs pmtool as a child process over fixture files and checks its exit codes and printed text.
// The volume commands read a written mount table and device table whose paths go on the command
// line, so their answers follow those files and not the mounts of the machine. One-shot commands
// go through the shared run helper with argv from pmtoolArgv, and their output lands in a string.
// The watch test spawns its child directly, because it has to rewrite the table while that child
// is still running, and it waits for each printed change before making the next one.
extern char** environ;

namespace {

// Rows have the form of Linux mountinfo: the part after the lone dash is file system type, source
// and options. The card's row names 27, the root mount, as its parent.
const std::string kPmtoolTable = "27 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw\n"
                                 "41 27 8:17 / /media/user/CARD rw - vfat /dev/sdb1 rw\n";
// The root disk has no record here, which is why its row in the volumes listing ends with an empty
// label and an empty GUID column.
const std::string kPmtoolDevices =
    R"({"/dev/sdb1": {"uuid": "1234-ABCD", "label": "CARD", "removable": true}})";

struct PmtoolFixtureFiles {
  std::string mountinfo, devices, known;
};

// The path in known is handed out without creating the file, so the first volumes run starts with
// nothing remembered.
PmtoolFixtureFiles writePmtoolFixture() {
  const std::string dir = pm::test::makeTempDir("fixture");
  PmtoolFixtureFiles f{dir + "/mountinfo", dir + "/devices.json", dir + "/known-volumes.json"};
  // EXPECT and not ASSERT, since an ASSERT macro returns without a value and does not compile in a
  // function that returns one.
  EXPECT_TRUE(pm::test::writeFile(f.mountinfo, kPmtoolTable));
  EXPECT_TRUE(pm::test::writeFile(f.devices, kPmtoolDevices));
  return f;
}

std::vector<std::string> pmtoolArgv(std::initializer_list<std::string> args) {
  std::vector<std::string> argv = {pm::test::binPath("pmtool")};
  argv.insert(argv.end(), args);
  return argv;
}

TEST(PmtoolVolume, VolumeAndVolumesOverFixtureFiles) {
  const PmtoolFixtureFiles f = writePmtoolFixture();
  std::string out;
  ASSERT_EQ(pm::test::run(pmtoolArgv({"volume", "--mountinfo", f.mountinfo, "--devices", f.devices, "--home",
                                      "/home/u", "/media/user/CARD/DCIM"}),
                          &out),
            0)
      << out;
  // Each text is searched for with its newline, so extra characters after a value fail while the
  // order of the lines is free. The serial number is the uuid without its dash, read as hex:
  // 1234-ABCD gives 1234abcd, while the GUID keeps the original spelling in braces.
  for (const char* line :
       {"root: /media/user/CARD\n", "driveType: 2 (removable)\n", "infoAvailable: true\n",
        "fileSystem: vfat\n", "label: CARD\n", "serialNumber: 1234abcd\n", "volumeGuidPath: {1234-ABCD}\n",
        "isSystemVolume: false\n", "secondaryVolumeRoot: /media/user/CARD\n",
        "isSecondaryVolumeUnavailable: false\n", "isVolumeMountPoint: false\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << out;

  const auto volumes =
      pmtoolArgv({"volumes", "--mountinfo", f.mountinfo, "--devices", f.devices, "--known-volumes", f.known});
  ASSERT_EQ(pm::test::run(volumes, &out), 0) << out;
  // The whole output is compared, which works because run replaces the text left in out by the
  // call before.
  EXPECT_EQ(out, "/\tfixed\tavailable\text4\t\t\n"
                 "/media/user/CARD\tremovable\tavailable\tvfat\tCARD\t{1234-ABCD}\n");
  // Unplugged: the card is remembered in the known-volumes file.
  ASSERT_TRUE(pm::test::writeFile(f.mountinfo, "27 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw\n"));
  // This is a new process with the same arguments, so it can know the card only from the file. The
  // row keeps the root and the removable type, but file system, label and GUID are empty.
  ASSERT_EQ(pm::test::run(volumes, &out), 0) << out;
  EXPECT_EQ(out, "/\tfixed\tavailable\text4\t\t\n/media/user/CARD\tremovable\tunavailable\t\t\t\n");
}

// Exit code 2 stands for a command line that cannot be used, 1 for a proper command whose work
// failed.
TEST(PmtoolVolume, UsageAndFixtureErrors) {
  const PmtoolFixtureFiles f = writePmtoolFixture();
  const std::string bad = pm::test::sandbox() + "/bad.json";
  ASSERT_TRUE(pm::test::writeFile(bad, R"({"/dev/sdb1": {"removable": 1}})"));
  std::string out;
  EXPECT_EQ(pm::test::run(pmtoolArgv({"volume"}), &out), 2);
  // A device table without a mount table is a usage error, though both files would be readable.
  EXPECT_EQ(pm::test::run(pmtoolArgv({"volume", "--devices", f.devices, "/"}), &out), 2);
  // The option comes last, so its value is absent.
  EXPECT_EQ(pm::test::run(pmtoolArgv({"volume", "/", "--mountinfo"}), &out), 2);
  EXPECT_EQ(pm::test::run(pmtoolArgv({"volumes", "--later"}), &out), 2);
  // The same command line shape is accepted here and fails later, on the content of the table:
  // removable holds the number 1 where a boolean is wanted.
  EXPECT_EQ(pm::test::run(pmtoolArgv({"volume", "--mountinfo", f.mountinfo, "--devices", bad, "/"}), &out),
            1);
  EXPECT_NE(out.find("member \"removable\" is unknown or of the wrong type"), std::string::npos) << out;
  EXPECT_EQ(pm::test::run(pmtoolArgv({"volume", "--mountinfo", f.mountinfo + ".missing", "/"}), &out), 1);
  EXPECT_EQ(pm::test::run(pmtoolArgv({"ls"}), &out), 2);
  EXPECT_EQ(pm::test::run(pmtoolArgv({"id"}), &out), 2);
  EXPECT_EQ(pm::test::run(pmtoolArgv({"resolve", "x"}), &out), 2);
}

TEST(PmtoolVolume, LsIdAndResolve) {
  const std::string dir = pm::test::makeTempDir("photos");
  ASSERT_TRUE(pm::test::writeFile(dir + "/a.jpg", "jpeg"));
  ASSERT_TRUE(pm::test::writeFile(dir + "/.hidden", ""));
  ASSERT_EQ(mkdir((dir + "/Sub").c_str(), 0755), 0);
  std::string out;
  ASSERT_EQ(pm::test::run(pmtoolArgv({"ls", dir}), &out), 0) << out;
  // Flags come first, then the size: 4 is the length of "jpeg". A folder shows a dash in place of
  // a size.
  EXPECT_NE(out.find("-f--- 4 "), std::string::npos) << out;
  EXPECT_NE(out.find(" a.jpg\n"), std::string::npos) << out;
  EXPECT_NE(out.find("d---- - "), std::string::npos) << out;
  EXPECT_EQ(out.find(".hidden"), std::string::npos) << out;
  ASSERT_EQ(pm::test::run(pmtoolArgv({"ls", "--raw", dir}), &out), 0) << out;
  // With --raw the dot file is listed as well, marked h and with size 0 because it was written
  // empty.
  EXPECT_NE(out.find("--h-- 0 "), std::string::npos) << out;
  EXPECT_EQ(pm::test::run(pmtoolArgv({"ls", dir + "/gone"}), &out), 1);
  EXPECT_NE(out.find("opendir failed (errno 2: No such file or directory)"), std::string::npos) << out;

  // The fixture declares the folder an ext4 volume.
  const std::string table = pm::test::sandbox() + "/ext4-table";
  // The row for the folder hangs below a vfat root, so a path inside the folder and a path outside
  // it fall on different volumes.
  ASSERT_TRUE(pm::test::writeFile(table, "27 1 259:2 / / rw - vfat /dev/sda1 rw\n50 27 7:9 / " + dir +
                                             " rw - ext4 /dev/photos rw\n"));
  ASSERT_EQ(pm::test::run(pmtoolArgv({"id", "--mountinfo", table, dir + "/a.jpg"}), &out), 0) << out;
  // 54 characters of id and the closing newline; the id is cut out below without that newline.
  ASSERT_EQ(out.size(), 55u) << out;
  const std::string id = out.substr(0, 54);
  // A rename within one file system keeps the inode, so the id must still lead to the file under
  // its new name and folder, although resolve is given the old path.
  ASSERT_EQ(rename((dir + "/a.jpg").c_str(), (dir + "/Sub/b.jpg").c_str()), 0);
  ASSERT_EQ(pm::test::run(pmtoolArgv({"resolve", "--mountinfo", table, id, dir + "/a.jpg"}), &out), 0) << out;
  EXPECT_EQ(out, dir + "/Sub/b.jpg\n");
  // This path lies on "/" in the table, not on the folder's volume, so the same id finds nothing
  // from there.
  EXPECT_EQ(pm::test::run(pmtoolArgv({"resolve", "--mountinfo", table, id, "/elsewhere/a.jpg"}), &out), 1);
  EXPECT_EQ(pm::test::run(pmtoolArgv({"id", "--mountinfo", table, "/nothing/here"}), &out), 1);
}

// Reads the child's output until it holds text (false when the child closes it first).
bool readChildUntil(int fd, std::string& output, const std::string& text) {
  // The whole collected output is searched each time, as the text may arrive split over two reads.
  // Text already collected by an earlier call counts too, so a caller waiting for a new event must
  // ask for text that did not appear before.
  while (output.find(text) == std::string::npos) {
    pollfd p = {fd, POLLIN, 0};
    const int ready = poll(&p, 1, -1);
    // A signal that interrupts poll is no failure of the pipe, so the wait starts again.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // Zero means that the last write end was closed; what was read until then stays in output for
    // the failure message.
    if (n <= 0) return false;
    output.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

TEST(PmtoolVolume, VolumesWatchFollowsARewrittenFixture) {
  const PmtoolFixtureFiles f = writePmtoolFixture();
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  // The child gets the write end as its standard output and has no use for the read end.
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  const std::vector<std::string> args =
      pmtoolArgv({"volumes", "--mountinfo", f.mountinfo, "--devices", f.devices, "--watch"});
  // The pointers lead into the strings of args, which must therefore stay alive and unchanged
  // until the spawn; the list has to end with a null pointer.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number itself, and argv[0] is used as a path without a search
  // through PATH.
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its own write end. While it stayed open, the pipe would not report its
  // end after the child exits, and readChildUntil would wait on.
  close(pipeFds[1]);

  std::string output;
  // Seeing the first listing proves that the child knows the card before the table changes. The
  // later texts begin with "- " and "+ ", so this listing cannot satisfy them.
  EXPECT_TRUE(readChildUntil(pipeFds[0], output, "/media/user/CARD\tremovable\tavailable")) << output;
  ASSERT_TRUE(pm::test::writeFile(f.mountinfo, "27 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw\n"));
  EXPECT_TRUE(readChildUntil(pipeFds[0], output, "- /media/user/CARD\tremovable\tunavailable")) << output;
  ASSERT_TRUE(pm::test::writeFile(f.mountinfo, kPmtoolTable));
  EXPECT_TRUE(readChildUntil(pipeFds[0], output, "+ /media/user/CARD\tremovable\tavailable")) << output;

  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(pipeFds[0]);
  // A normal exit with 0 shows that the child handles SIGTERM; the default action would end it by
  // signal and make WIFEXITED false.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
