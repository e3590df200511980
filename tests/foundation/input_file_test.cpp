// SPDX-License-Identifier: GPL-3.0-or-later
// The one opener of files named from outside: what it refuses (at once), the size bound checked
// before anything is allocated, interrupted and short reads, and files that shrink under it.
#include "foundation/input_file.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

// Named, not anonymous: this file may be compiled together with other tests.
namespace input_file_test {

using pm::InputFile;
using pm::InputFileFailure;
using pm::InputFileStep;
using pm::test::OddFile;
using pm::test::withinTime;

// The hooks below see every open and read of the process; they act on paths holding this only.
constexpr const char* kHookedName = "hooked";

bool hooked(const std::string& path) {
  return path.find(kHookedName) != std::string::npos;
}

// Removes the hook whatever the test's outcome.
struct HookGuard {
  explicit HookGuard(pm::InputFileFaultHook hook) { pm::setInputFileFaultHook(hook); }
  ~HookGuard() { pm::setInputFileFaultHook(nullptr); }
};

std::string fileWith(const std::string& dir, const std::string& name, const std::string& bytes) {
  const std::string path = dir + "/" + name;
  EXPECT_TRUE(pm::test::writeFile(path, bytes));
  return path;
}

std::string contentOf(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = char('a' + i % 26);
  return bytes;
}

// Each kind of thing under a photo's name, opened and read whole: every call comes back at once
// (a FIFO without a writer would block a plain open for ever) with the kind and text.
TEST(InputFile, RefusesWhatIsNotARegularFileAtOnce) {
  for (OddFile kind : pm::test::kOddFiles) {
    SCOPED_TRACE(pm::test::oddFileName(kind));
    const std::string sub = pm::test::makeTempDir();
    const std::string path = sub + "/x.jpg";
    ASSERT_TRUE(pm::test::makeOddFile(kind, path));
    const auto [failure, error] = withinTime(pm::test::oddFileName(kind), [&] {
      std::string text;
      InputFile file = InputFile::open(path, &text);
      EXPECT_FALSE(file.valid());
      EXPECT_FALSE(file);
      EXPECT_EQ(file.fd(), -1);
      return std::make_pair(file.failure(), text);
    });
    EXPECT_EQ(failure, InputFileFailure::NotRegular);
    EXPECT_EQ(error, "not a regular file");

    std::vector<uint8_t> bytes{1, 2, 3};
    std::string text;
    InputFileFailure why = InputFileFailure::None;
    EXPECT_FALSE(
        withinTime("readInputFile", [&] { return pm::readInputFile(path, bytes, &text, 1024, &why); }));
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(why, InputFileFailure::NotRegular);
    EXPECT_EQ(text, "not a regular file");
    EXPECT_TRUE(pm::test::isOddFile(kind, path)) << "left as it was";
  }
}

TEST(InputFile, OpenFailuresKeepTheSystemsReason) {
  const std::string dir = pm::test::makeTempDir();
  const std::string regular = fileWith(dir, "a.jpg", "abc");
  ASSERT_EQ(0, symlink((dir + "/gone").c_str(), (dir + "/dangling.jpg").c_str()));
  struct Case {
    std::string path;
    int errnoValue;
    std::string text;
  } cases[] = {
      {dir + "/missing.jpg", ENOENT, "open failed: No such file or directory"},
      {dir + "/dangling.jpg", ENOENT, "open failed: No such file or directory"},
      {regular + "/inside", ENOTDIR, "open failed: Not a directory"},
      {"", ENOENT, "open failed: empty path"},
  };
  for (const Case& c : cases) {
    std::string error;
    InputFile file = InputFile::open(c.path, &error);
    EXPECT_FALSE(file.valid()) << c.path;
    EXPECT_EQ(file.failure(), InputFileFailure::Open) << c.path;
    EXPECT_EQ(file.openErrno(), c.errnoValue) << c.path;
    EXPECT_EQ(error, c.text) << c.path;
  }
  // A null error is allowed, and a good open leaves no errno behind.
  InputFile file = InputFile::open(regular);
  EXPECT_TRUE(file.valid());
  EXPECT_EQ(file.openErrno(), 0);
  EXPECT_EQ(file.failure(), InputFileFailure::None);
}

// The descriptor handed out blocks normally (O_NONBLOCK is cleared), is closed on exec, and its
// size and time stamp are those of the open file.
TEST(InputFile, OpenGivesABlockingCloseOnExecDescriptorOfTheFile) {
  const std::string dir = pm::test::makeTempDir();
  const std::string path = fileWith(dir, "a.jpg", "hello, world");
  timespec times[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
  InputFile file = InputFile::open(path);
  ASSERT_TRUE(file.valid());
  EXPECT_EQ(file.size(), 12u);
  EXPECT_EQ(file.modificationTimeNs(), 1700000000123456789LL);
  const int flags = fcntl(file.fd(), F_GETFL);
  EXPECT_EQ(flags & O_NONBLOCK, 0);
  EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
  EXPECT_NE(fcntl(file.fd(), F_GETFD) & FD_CLOEXEC, 0);

  char part[5] = {};
  EXPECT_EQ(file.readAt(7, part, sizeof part), 5);
  EXPECT_EQ(std::string(part, 5), "world");
  EXPECT_EQ(file.readAt(10, part, sizeof part), 2); // the end of the file comes first
  EXPECT_EQ(file.readAt(40, part, sizeof part), 0);

  // A moved-from file owns nothing; the moved-to one closes the descriptor.
  InputFile other = std::move(file);
  EXPECT_FALSE(file.valid());
  EXPECT_TRUE(other.valid());
  errno = 0;
  EXPECT_EQ(file.readAt(0, part, 1), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(InputFile, ReleaseAndReleaseToStdioHandTheDescriptorOver) {
  const std::string dir = pm::test::makeTempDir();
  const std::string path = fileWith(dir, "a.tif", std::string("II*\0 the rest", 13));
  InputFile file = InputFile::open(path);
  FILE* stream = file.releaseToStdio();
  ASSERT_NE(stream, nullptr);
  EXPECT_FALSE(file.valid());
  char head[4] = {};
  EXPECT_EQ(std::fread(head, 1, 4, stream), 4u);
  EXPECT_EQ(std::string(head, 4), std::string("II*\0", 4));
  std::fclose(stream);
  EXPECT_EQ(file.releaseToStdio(), nullptr);

  InputFile again = InputFile::open(path);
  const int fd = again.release();
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(again.valid());
  EXPECT_EQ(again.release(), -1);
  EXPECT_EQ(::close(fd), 0); // ours to close, and closed only once
}

std::atomic<int> gReads{0};

int countReads(InputFileStep step, const std::string& path, size_t*) {
  if (step == InputFileStep::Read && hooked(path)) ++gReads;
  return 0;
}

// The size bound is checked from fstat before any buffer exists: a sparse file far larger than
// the memory of the machine is refused without one read or allocation.
TEST(InputFile, MaximumSizeIsCheckedBeforeAnythingIsAllocated) {
  const std::string dir = pm::test::makeTempDir();
  const std::string huge = dir + "/hooked-huge.jpg";
  const int fd = ::open(huge.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const off_t hugeSize = off_t(1) << 40; // 1 TiB, sparse
  const bool made = ::ftruncate(fd, hugeSize) == 0;
  ::close(fd);
  if (!made) GTEST_SKIP() << "this file system has no sparse files of 1 TiB";

  HookGuard guard(countReads);
  gReads = 0;
  std::string error;
  InputFile file = InputFile::open(huge, &error, 1 << 20);
  EXPECT_FALSE(file.valid());
  EXPECT_EQ(file.failure(), InputFileFailure::TooLarge);
  EXPECT_EQ(error, "file too large (1099511627776 bytes, at most 1048576)");
  std::vector<uint8_t> bytes;
  InputFileFailure why = InputFileFailure::None;
  EXPECT_FALSE(pm::readInputFile(huge, bytes, &error, 1 << 20, &why));
  EXPECT_EQ(why, InputFileFailure::TooLarge);
  EXPECT_EQ(bytes.capacity(), 0u);
  EXPECT_EQ(gReads.load(), 0);

  // The bound itself is allowed; one byte more is not.
  const std::string exact = fileWith(dir, "hooked-exact.jpg", contentOf(100));
  std::string text;
  EXPECT_TRUE(pm::readInputFile(exact, text, &error, 100));
  EXPECT_EQ(text, contentOf(100));
  EXPECT_FALSE(pm::readInputFile(exact, text, &error, 99, &why));
  EXPECT_EQ(why, InputFileFailure::TooLarge);
  EXPECT_TRUE(text.empty());
}

// Reads the hook interrupts (EINTR before every other read) and shortens (at most 7 bytes a
// call) still give the whole file, byte for byte.
std::atomic<int> gInterruptions{0};

int interruptAndShorten(InputFileStep step, const std::string& path, size_t* length) {
  if (step != InputFileStep::Read || !hooked(path)) return 0;
  if (++gReads % 2 == 1) {
    ++gInterruptions;
    return EINTR;
  }
  if (*length > 7) *length = 7;
  return 0;
}

TEST(InputFile, InterruptedAndShortReadsAreRetriedToTheEnd) {
  const std::string dir = pm::test::makeTempDir();
  const std::string content = contentOf(1000);
  const std::string path = fileWith(dir, "hooked.jpg", content);
  HookGuard guard(interruptAndShorten);
  gReads = 0;
  gInterruptions = 0;
  std::string text;
  std::string error;
  EXPECT_TRUE(pm::readInputFile(path, text, &error)) << error;
  EXPECT_EQ(text, content);
  EXPECT_EQ(gInterruptions.load(), 143); // 1000 bytes in 143 reads of at most 7, each interrupted once

  InputFile file = InputFile::open(path);
  std::vector<char> middle(50);
  EXPECT_EQ(file.readAt(500, middle.data(), middle.size()), 50);
  EXPECT_EQ(std::string(middle.begin(), middle.end()), content.substr(500, 50));
}

// Faults in the middle of a read: what came stays, nothing past it, and the kind says why.
std::atomic<int> gFault{0};
std::atomic<size_t> gFaultAfter{0};
std::atomic<size_t> gDelivered{0};

int faultPartWay(InputFileStep step, const std::string& path, size_t* length) {
  if (!hooked(path)) return 0;
  if (step == InputFileStep::Open) return gFault == EACCES ? EACCES : 0;
  if (gDelivered >= gFaultAfter) return gFault;
  *length = std::min(*length, gFaultAfter - gDelivered);
  gDelivered += *length;
  return 0;
}

TEST(InputFile, ReadFaultsAndShrinkingFilesGiveWhatWasReadAndAnError) {
  const std::string dir = pm::test::makeTempDir();
  const std::string content = contentOf(300);
  const std::string path = fileWith(dir, "hooked.jpg", content);
  struct Case {
    int fault;
    size_t after;
    InputFileFailure failure;
    std::string error;
    size_t kept;
  } cases[] = {
      {EIO, 100, InputFileFailure::Read, "read failed: Input/output error", 100},
      {EIO, 0, InputFileFailure::Read, "read failed: Input/output error", 0},
      {pm::kInputFileEnd, 120, InputFileFailure::Shrank,
       "the file ended after 120 of 300 bytes (it shrank while being read)", 120},
      {EACCES, 0, InputFileFailure::Open, "open failed: Permission denied", 0},
  };
  HookGuard guard(faultPartWay);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    gFault = c.fault;
    gFaultAfter = c.after;
    gDelivered = 0;
    std::vector<uint8_t> bytes{9, 9};
    std::string error;
    InputFileFailure why = InputFileFailure::None;
    EXPECT_FALSE(pm::readInputFile(path, bytes, &error, pm::kNoInputSizeLimit, &why));
    EXPECT_EQ(why, c.failure);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content.substr(0, c.kept));
  }
}

// A real file cut short between the open and the read: the bytes that remain, and the error.
TEST(InputFile, AFileTruncatedAfterTheOpenReadsNoBytesPastItsNewEnd) {
  const std::string dir = pm::test::makeTempDir();
  const std::string content = contentOf(4096);
  const std::string path = fileWith(dir, "a.jpg", content);
  InputFile file = InputFile::open(path);
  ASSERT_TRUE(file.valid());
  ASSERT_EQ(::truncate(path.c_str(), 1000), 0);
  std::string bytes;
  std::string error;
  EXPECT_FALSE(file.readAll(bytes, &error));
  EXPECT_EQ(file.failure(), InputFileFailure::Shrank);
  EXPECT_EQ(error, "the file ended after 1000 of 4096 bytes (it shrank while being read)");
  EXPECT_EQ(bytes, content.substr(0, 1000));

  // One that grows after the open gives the size the open saw.
  InputFile grown = InputFile::open(path);
  ASSERT_TRUE(pm::test::writeFile(path, content));
  EXPECT_TRUE(grown.readAll(bytes));
  EXPECT_EQ(bytes, content.substr(0, 1000));
}

TEST(InputFile, EmptyFilesReadAsNothing) {
  const std::string dir = pm::test::makeTempDir();
  const std::string path = fileWith(dir, "empty.jpg", "");
  std::vector<uint8_t> bytes{1};
  std::string error = "untouched";
  EXPECT_TRUE(pm::readInputFile(path, bytes, &error, 0));
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(error, "untouched");
}

} // namespace input_file_test
