// SPDX-License-Identifier: GPL-3.0-or-later
// Writing with the disk kept busy: the bytes land whole and in place whatever the chunks, and a
// failed write is the caller's failure.
#include "foundation/write_behind.h"

#include "foundation/atomic_write.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Bytes that show where each one belongs: a shifted or lost chunk changes what is read back.
std::string patterned(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : bytes) {
    x = x * 1664525u + 1013904223u;
    c = char(x >> 24);
  }
  return bytes;
}

TEST(WriteBehind, TheBytesLandWholeAndInPlaceWhateverTheSlicesAndPieces) {
  const struct {
    const char* name;
    size_t before;              // bytes already in the file, where the writing starts
    std::vector<size_t> slices; // the sizes of the write calls
    uint64_t chunk, window;
  } cases[] = {
      {"nothing", 0, {0}, 4096, 16384},
      {"less than a chunk", 0, {100}, 4096, 16384},
      {"exactly a chunk", 0, {4096}, 4096, 16384},
      {"a byte past a chunk", 0, {4097}, 4096, 16384},
      {"slices across chunks and past the window", 0, {1000, 5000, 3, 4093, 30000, 1}, 4096, 16384},
      {"one call of many chunks and windows", 0, {100000}, 4096, 8192},
      {"after bytes already in the file", 777, {5000, 20000}, 4096, 8192},
      {"the window as small as a chunk", 10, {50000}, 4096, 4096},
      {"chunks of a byte", 3, {7, 1, 9}, 1, 2},
  };
  const std::string dir = pm::test::makeTempDir("write_behind");
  unsigned seed = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/file";
    const std::string head = patterned(c.before, seed++);
    ASSERT_TRUE(pm::test::writeFile(path, head));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, off_t(c.before), SEEK_SET), off_t(c.before));
    pm::WriteBehind out(fd, c.chunk, c.window);
    std::string expected = head;
    for (size_t size : c.slices) {
      const std::string slice = patterned(size, seed++);
      int err = 0;
      ASSERT_TRUE(out.write(slice, err)) << err;
      expected += slice;
    }
    out.handOverRest();
    EXPECT_EQ(out.written(), expected.size() - head.size());
    EXPECT_EQ(::fdatasync(fd), 0);
    ::close(fd);
    EXPECT_TRUE(pm::test::readFile(path) == expected);
  }
}

int gWritesSeen = 0;
int gFailingWrite = 0; // 1-based

int failPlannedWrite(pm::AtomicWriteStep step, size_t*) {
  return step == pm::AtomicWriteStep::Write && ++gWritesSeen == gFailingWrite ? ENOSPC : 0;
}

// A write refused after some chunks fails the call with the system's error, the bytes before it
// written and counted; a pipe, which has no pages to hand to the disk, is written as any file.
TEST(WriteBehind, AFailedWriteIsTheCallersAndAPipeIsWrittenPlainly) {
  const std::string path = pm::test::makeTempDir("write_behind") + "/file";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  gWritesSeen = 0;
  gFailingWrite = 3;
  pm::setAtomicWriteFaultHook(failPlannedWrite);
  pm::WriteBehind out(fd, 4096, 8192);
  int err = 0;
  const std::string bytes = patterned(20000, 7);
  EXPECT_FALSE(out.write(bytes, err));
  pm::setAtomicWriteFaultHook(nullptr);
  EXPECT_EQ(err, ENOSPC);
  EXPECT_EQ(out.written(), 8192u); // two whole chunks, then the refused one
  ::close(fd);
  EXPECT_TRUE(pm::test::readFile(path) == bytes.substr(0, 8192));

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string small = patterned(3000, 9); // within the pipe's buffer: no reader needed
  {
    pm::WriteBehind piped(ends[1], 1024, 1024);
    ASSERT_TRUE(piped.write(small, err)) << err;
    piped.handOverRest();
  }
  ::close(ends[1]);
  std::string read(small.size() + 1, '\0');
  size_t got = 0;
  for (ssize_t n; (n = ::read(ends[0], read.data() + got, read.size() - got)) > 0;) got += size_t(n);
  ::close(ends[0]);
  read.resize(got);
  EXPECT_TRUE(read == small);
}

} // namespace
