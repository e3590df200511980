// SPDX-License-Identifier: GPL-3.0-or-later
// The RAW decode cache's file write: header, raw DEFLATE payload, no overwrite, no leftovers, and
// names the cache's upkeep counts as its own.
#include "develop/raw_cache_write.h"

#include "decode/raw_decode_cache.h"
#include "develop/raw_cache.h"
#include "foundation/atomic_write.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using pm::develop::JWRawCacheWriteFile;
using pm::develop::JWRawCacheWriteJob;
using pm::develop::JWRawCacheWriteResult;

// A half-float-like payload with some structure (so it compresses) and some noise.
std::shared_ptr<std::vector<uint8_t>> rawCachePayload(size_t bytes) {
  auto payload = std::make_shared<std::vector<uint8_t>>(bytes);
  std::mt19937 random(7);
  for (size_t i = 0; i < bytes; ++i) (*payload)[i] = static_cast<uint8_t>((i / 8) % 64 + (random() % 4));
  return payload;
}

JWRawCacheWriteJob rawCacheJob(const std::string& path,
                               const std::shared_ptr<std::vector<uint8_t>>& payload) {
  JWRawCacheWriteJob job;
  job.path = path;
  for (size_t i = 0; i < job.header.size(); ++i) job.header[i] = static_cast<uint8_t>(0xA0 + i % 16);
  job.payload = payload->data();
  job.payloadLength = payload->size();
  job.payloadOwner = payload;
  return job;
}

TEST(RawCacheWrite, HeaderHoldsLengthAndPythonInflatesThePayload) {
  const std::string dir = pm::test::makeTempDir("rawcache");
  const std::string path = dir + "/entry.pmraw";
  const auto payload = rawCachePayload(40000);
  JWRawCacheWriteJob job = rawCacheJob(path, payload);
  ASSERT_EQ(JWRawCacheWriteFile(job), JWRawCacheWriteResult::kWritten);

  const std::string file = pm::test::readFile(path);
  ASSERT_GT(file.size(), 200u);
  uint64_t length = 0;
  for (int i = 7; i >= 0; --i) length = (length << 8) | uint8_t(file[32 + size_t(i)]);
  EXPECT_EQ(length, file.size() - 200);
  EXPECT_LT(length, payload->size()); // it did compress
  // The rest of the header is the store's, unchanged.
  for (size_t i = 0; i < 200; ++i)
    if (i < 32 || i >= 40) {
      ASSERT_EQ(uint8_t(file[i]), job.header[i]) << "header byte " << i;
    }

  if (!pm::test::haveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  const std::string script = "import sys, zlib\n"
                             "data = open(sys.argv[1], 'rb').read()\n"
                             "sys.stdout.buffer.write(zlib.decompress(data[200:], -15))\n";
  std::string inflated;
  ASSERT_EQ(pm::test::run({"python3", "-c", script, path}, &inflated), 0) << inflated;
  EXPECT_TRUE(inflated == std::string(payload->begin(), payload->end()));
  EXPECT_EQ(pm::test::namesIn(dir), std::vector<std::string>{"entry.pmraw"});
}

TEST(RawCacheWrite, PresentFileIsLeftAlone) {
  const std::string dir = pm::test::makeTempDir("rawcache");
  const std::string path = dir + "/entry.pmraw";
  ASSERT_TRUE(pm::test::writeFile(path, "older entry"));
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  EXPECT_EQ(JWRawCacheWriteFile(rawCacheJob(path, rawCachePayload(5000))), JWRawCacheWriteResult::kPresent);
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(pm::test::readFile(path), "older entry");
  EXPECT_EQ(pm::test::namesIn(dir), std::vector<std::string>{"entry.pmraw"});
}

TEST(RawCacheWrite, EmptyPayloadStillWritesAValidFile) {
  const std::string dir = pm::test::makeTempDir("rawcache");
  auto payload = std::make_shared<std::vector<uint8_t>>();
  EXPECT_EQ(JWRawCacheWriteFile(rawCacheJob(dir + "/e", payload)), JWRawCacheWriteResult::kWritten);
  EXPECT_GT(pm::test::readFile(dir + "/e").size(), 200u);
}

pm::AtomicWriteStep gRawCacheFailingStep = pm::AtomicWriteStep::CreateTemp;

int rawCacheFailStep(pm::AtomicWriteStep step, std::size_t*) {
  return step == gRawCacheFailingStep ? EIO : 0;
}

TEST(RawCacheWrite, FailureAtEveryStepLeavesNothing) {
  for (pm::AtomicWriteStep step : {pm::AtomicWriteStep::CreateTemp, pm::AtomicWriteStep::Write,
                                   pm::AtomicWriteStep::Sync, pm::AtomicWriteStep::Rename}) {
    const std::string dir = pm::test::makeTempDir("rawcache");
    gRawCacheFailingStep = step;
    pm::setAtomicWriteFaultHook(rawCacheFailStep);
    const JWRawCacheWriteResult result =
        JWRawCacheWriteFile(rawCacheJob(dir + "/entry.pmraw", rawCachePayload(3000)));
    pm::setAtomicWriteFaultHook(nullptr);
    EXPECT_EQ(result, JWRawCacheWriteResult::kWrite) << int(step);
    EXPECT_TRUE(pm::test::namesIn(dir).empty()) << "step " << int(step);
  }
}

TEST(RawCacheWrite, StaleTemporaryOfAKilledWriterIsRemoved) {
  const std::string dir = pm::test::makeTempDir("rawcache");
  ASSERT_TRUE(pm::test::writeFile(dir + "/entry.pmraw.Xy12Zw.tmp", "half written"));
  EXPECT_EQ(JWRawCacheWriteFile(rawCacheJob(dir + "/entry.pmraw", rawCachePayload(3000))),
            JWRawCacheWriteResult::kWritten);
  EXPECT_EQ(pm::test::namesIn(dir), std::vector<std::string>{"entry.pmraw"});
}

std::string gRawCacheFolder;
std::vector<std::string> gRawCacheNamesAtSync;

int rawCacheNamesAtSync(pm::AtomicWriteStep step, std::size_t*) {
  if (step == pm::AtomicWriteStep::Sync) gRawCacheNamesAtSync = pm::test::namesIn(gRawCacheFolder);
  return 0;
}

// The upkeep (size, prune, clear) counts and deletes only names it knows as the cache's: the
// files and temporaries written here must be among them, or a full cache would never shrink.
TEST(RawCacheWrite, ItsFilesAndTemporariesAreTheOnesTheUpkeepCounts) {
  using pm::decode::RawDecodeCacheName;
  const std::string source = pm::test::makeTempDir("src") + "/IMG_0001.dng";
  ASSERT_TRUE(pm::test::writeFile(source, "raw file bytes"));
  for (int32_t sizeCode : {pm::develop::kRawCacheFullSize, pm::develop::kRawCacheHalfSize, int32_t(2400)}) {
    gRawCacheFolder = pm::test::makeTempDir("rawcache");
    const std::string path = pm::develop::JWRawCachePathFor(gRawCacheFolder, source, sizeCode, {});
    ASSERT_FALSE(path.empty());
    gRawCacheNamesAtSync.clear();
    pm::setAtomicWriteFaultHook(rawCacheNamesAtSync);
    const JWRawCacheWriteResult result = JWRawCacheWriteFile(rawCacheJob(path, rawCachePayload(3000)));
    pm::setAtomicWriteFaultHook(nullptr);
    ASSERT_EQ(result, JWRawCacheWriteResult::kWritten) << sizeCode;
    ASSERT_EQ(gRawCacheNamesAtSync.size(), 1u) << sizeCode;
    EXPECT_EQ(pm::decode::rawDecodeCacheNameKind(gRawCacheNamesAtSync[0]), RawDecodeCacheName::kTemporary)
        << gRawCacheNamesAtSync[0];
    const std::vector<std::string> written = pm::test::namesIn(gRawCacheFolder);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(pm::decode::rawDecodeCacheNameKind(written[0]), RawDecodeCacheName::kCacheFile) << written[0];
    EXPECT_EQ(pm::decode::rawDecodeCacheSize(gRawCacheFolder), pm::test::readFile(path).size());
  }
}

} // namespace
