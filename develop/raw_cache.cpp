// SPDX-License-Identifier: GPL-3.0-or-later
// The RAW decode cache: names, bounded loads, stores through the serial writer queue.
#include "develop/raw_cache.h"

#include "decode/raw_engine.h"
#include "develop/bands.h"
#include "develop/decoded_records.h"
#include "develop/image_utilities.h"
#include "develop/raw_cache_halves.h"
#include "develop/raw_cache_write.h"
#include "foundation/dispatch.h"
#include "foundation/imageio/byte_stream.h"
#include "foundation/imageio/memory_limit.h"
#include "foundation/input_file.h"
#include "raw/cache_file_calls.h"

#include <libdeflate.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace pm::develop {

static_assert(std::endian::native == std::endian::little, "the cache file holds little-endian halves");
static_assert(sizeof(size_t) == sizeof(uint64_t), "file sizes are used as buffer sizes");
// The header copies the record's bytes after the pixel pointer as they are.
static_assert(offsetof(FennicImage, orientation) == 24 && sizeof(FennicImage) == 24 + kRawCacheMetadataBytes);
static_assert(kRawCacheMetadataOffset + kRawCacheMetadataBytes == kRawCacheHeaderBytes);

namespace raw_cache_detail {

constexpr uint64_t kKeyBasis = 0x4a18ec5ab429cd1eull;
constexpr uint64_t kSecondKeyMix = 0x9e3779b97f4a7c15ull;
constexpr float kHotPixelThreshold = 7.0f; // the bridge's repair threshold, part of the name
constexpr size_t kCameraTextBytes = 64;
// DEFLATE's largest expansion: a 258-byte match costs at least two bits, so no stream yields more
// than 1032 bytes per byte it holds. A header asking for more samples than its payload can
// hold is damaged, and is refused before the samples are allocated.
constexpr uint64_t kLargestInflateRatio = 1032;

// The folder and the writer queue, under one lock that no file work is done under.
struct CacheState {
  std::mutex mutex;
  std::string folder;
  dispatch_queue_t writer;
};

CacheState& cacheState() {
  static CacheState* state = new CacheState; // lives as long as the process
  return *state;
}

struct TermsSource {
  std::mutex mutex;
  std::shared_ptr<const JWRawCacheEngineTermsSource> source;
};

TermsSource& termsSource() {
  static TermsSource* s = new TermsSource;
  return *s;
}

std::atomic<JWRawCacheAllocationHook> allocationHook{nullptr};

// Asks the test hook (when one is set) before an allocation of the load.
bool allocationAllowed(size_t bytes) {
  const auto hook = allocationHook.load();
  return !hook || hook(bytes);
}

uint64_t hashBytes(uint64_t h, const void* bytes, size_t length) {
  return JWHashFNV1a64(bytes, length, h);
}

uint64_t hashText(uint64_t h, const std::string& text) {
  return hashBytes(h, text.data(), text.size());
}

uint64_t hashInt64(uint64_t h, int64_t value) {
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(uint64_t(value) >> (8 * i));
  return hashBytes(h, bytes, sizeof bytes);
}

void putU32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}

void putU64(uint8_t* at, uint64_t v) {
  for (int i = 0; i < 8; ++i) at[i] = uint8_t(v >> (8 * i));
}

struct HeaderFields {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;
  int32_t sizeCode = 0;
  uint64_t rawBytes = 0;
  uint64_t compressedBytes = 0;
};

// The header's fields when its magic and version are ours.
bool readHeader(const uint8_t* header, HeaderFields& out) {
  vxlib::imageio::ByteStream in(header, kRawCacheHeaderBytes);
  try {
    if (in.bytes(4) != "JWRW") return false;
    if (in.u32le() != kRawCacheVersion) return false;
    out.width = int32_t(in.u32le());
    out.height = int32_t(in.u32le());
    out.channels = int32_t(in.u32le());
    out.sizeCode = int32_t(in.u32le());
    out.rawBytes = in.u32le();
    out.rawBytes |= uint64_t(in.u32le()) << 32;
    out.compressedBytes = in.u32le();
    out.compressedBytes |= uint64_t(in.u32le()) << 32;
  } catch (const vxlib::imageio::MalformedImage&) {
    return false;
  }
  return true;
}

// Large buffers are asked for on 2 MiB boundaries with transparent huge pages: a 24-megapixel
// load first-touches some 550 MB, and with 4 KiB pages the page faults alone cost more than the
// inflate. The memory comes from the C heap and goes back with free().
constexpr size_t kHugePage = size_t(2) << 20;

void* allocateLarge(size_t bytes) {
  if (bytes < 2 * kHugePage) return std::malloc(bytes ? bytes : 1);
  const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (p) ::madvise(p, rounded, MADV_HUGEPAGE); // only advice: failing it changes nothing
  return p;
}

// A buffer of the load (the test seam may refuse it).
void* allocateForLoad(size_t bytes) {
  return allocationAllowed(bytes) ? allocateLarge(bytes) : nullptr;
}

// A stored-layout payload (raw_cache_write.h) read straight into the samples: each parallel task
// reads whole blocks, checks each block's header against the layout and converts its halves into
// place.
constexpr size_t kStoredBlocksPerTask = 16;
constexpr size_t kStoredBlockSpan = kRawCacheStoredHeaderBytes + kRawCacheStoredBlockBytes;
// The block is read 3 bytes into the buffer, so that its halves start 8-byte aligned.
constexpr size_t kStoredReadSlack = 3;

bool storedBlockHeaderMatches(const uint8_t* h, size_t length, bool last) {
  return h[0] == (last ? 1 : 0) && (h[1] | h[2] << 8) == int(length) &&
         (h[3] | h[4] << 8) == int(~length & 0xFFFF);
}

// A read that fails ends the load (null, as any failed read does); a layout that does not match
// sends it to the inflater.
enum class StoredRead { kDone, kOtherLayout, kReadFailed };

// Checks the first and the last block's headers only: enough to tell the layout from an ordinary
// stream before the samples are allocated.
StoredRead checkStoredLayout(const pm::InputFile& file, size_t rawBytes) {
  const size_t blocks = (rawBytes + kRawCacheStoredBlockBytes - 1) / kRawCacheStoredBlockBytes;
  const size_t lastLength = rawBytes - (blocks - 1) * kRawCacheStoredBlockBytes;
  uint8_t h[kRawCacheStoredHeaderBytes];
  if (file.readAt(kRawCacheHeaderBytes, h, sizeof h) != ssize_t(sizeof h)) return StoredRead::kReadFailed;
  if (!storedBlockHeaderMatches(h, blocks == 1 ? lastLength : kRawCacheStoredBlockBytes, blocks == 1))
    return StoredRead::kOtherLayout;
  if (file.readAt(kRawCacheHeaderBytes + (blocks - 1) * kStoredBlockSpan, h, sizeof h) != ssize_t(sizeof h))
    return StoredRead::kReadFailed;
  return storedBlockHeaderMatches(h, lastLength, true) ? StoredRead::kDone : StoredRead::kOtherLayout;
}

StoredRead readStoredSamples(const pm::InputFile& file, size_t rawBytes, float* pixels) {
  const size_t blocks = (rawBytes + kRawCacheStoredBlockBytes - 1) / kRawCacheStoredBlockBytes;
  const size_t tasks = (blocks + kStoredBlocksPerTask - 1) / kStoredBlocksPerTask;
  std::atomic<bool> failed{false}, otherLayout{false};
  runParallel(tasks, [&](size_t task) {
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kStoredReadSlack + kStoredBlockSpan]);
    if (!buffer) {
      failed = true;
      return;
    }
    uint8_t* block = buffer.get() + kStoredReadSlack;
    const size_t end = std::min(blocks, (task + 1) * kStoredBlocksPerTask);
    for (size_t b = task * kStoredBlocksPerTask; b < end && !failed && !otherLayout; ++b) {
      const size_t first = b * kRawCacheStoredBlockBytes;
      const size_t length = std::min(kRawCacheStoredBlockBytes, rawBytes - first);
      const size_t span = kRawCacheStoredHeaderBytes + length;
      if (file.readAt(kRawCacheHeaderBytes + b * kStoredBlockSpan, block, span) != ssize_t(span)) {
        failed = true;
        return;
      }
      if (!storedBlockHeaderMatches(block, length, b + 1 == blocks)) {
        otherLayout = true;
        return;
      }
      JWRawCacheFloatsFromHalvesSpan(reinterpret_cast<const uint16_t*>(block + kRawCacheStoredHeaderBytes),
                                     pixels + first / 2, length / 2);
    }
  });
  return failed ? StoredRead::kReadFailed : otherLayout ? StoredRead::kOtherLayout : StoredRead::kDone;
}

struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

struct FreeWithHeap {
  void operator()(void* p) const { std::free(p); }
};

} // namespace raw_cache_detail

void JWRawCacheSetEngineTermsSource(JWRawCacheEngineTermsSource source) {
  auto& s = raw_cache_detail::termsSource();
  auto next = source ? std::make_shared<const JWRawCacheEngineTermsSource>(std::move(source)) : nullptr;
  std::lock_guard<std::mutex> lock(s.mutex);
  s.source = std::move(next);
}

JWRawCacheEngineTerms JWRawCacheCurrentEngineTerms() {
  auto& s = raw_cache_detail::termsSource();
  std::shared_ptr<const JWRawCacheEngineTermsSource> source;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    source = s.source;
  }
  return source ? (*source)() : JWRawCacheEngineTerms{};
}

std::string JWRawCachePathFor(const std::string& folder, const std::string& sourcePath, int32_t sizeCode) {
  return JWRawCachePathFor(folder, sourcePath, sizeCode, JWRawCacheCurrentEngineTerms());
}

std::string JWRawCachePathFor(const std::string& folder, const std::string& sourcePath, int32_t sizeCode,
                              const JWRawCacheEngineTerms& terms) {
  namespace d = raw_cache_detail;
  if (folder.empty() || sourcePath.empty() || sizeCode < 0) return {};
  pm::fs::FileStatus facts;
  if (pm::fs::statFile(sourcePath.c_str(), facts) != 0) return {};

  uint64_t h1 = d::hashText(d::kKeyBasis, sourcePath);
  h1 = d::hashInt64(h1, int64_t(facts.status.st_size));
  h1 = d::hashInt64(h1, facts.lastWrite.seconds);
  h1 = d::hashInt64(h1, facts.lastWrite.nanoseconds);
  if (terms.hotPixelRepair) {
    char text[32];
    std::snprintf(text, sizeof text, "|hp1|k%.2f", double(d::kHotPixelThreshold));
    h1 = d::hashText(h1, text);
  }
  if (terms.classicActive) {
    const size_t cut = terms.classicVersion.find(" (");
    h1 = d::hashText(h1, "|" + terms.classicVersion.substr(0, cut));
    h1 = d::hashText(h1, terms.classicKeySuffix);
    if (terms.threadWide && terms.wideDecoderInstalled) h1 = d::hashText(h1, "|wide" + terms.wideKeySuffix);
  } else {
    // The bridge's pictures of one file change with its generation; older files are never read.
    h1 = d::hashText(h1, "|" + std::string(pm::decode::kBridgePictureGeneration));
  }
  if (sizeCode >= 2) h1 = d::hashText(h1, "|edge" + std::to_string(sizeCode));
  const uint64_t h2 = d::hashText(h1 ^ d::kSecondKeyMix, sourcePath);

  const std::string tag = sizeCode == kRawCacheFullSize   ? "f"
                          : sizeCode == kRawCacheHalfSize ? "h"
                                                          : "e" + std::to_string(sizeCode);
  char name[64];
  std::snprintf(name, sizeof name, "%016llx%016llx.", static_cast<unsigned long long>(h1),
                static_cast<unsigned long long>(h2));
  return folder + "/" + name + tag + ".rawf16";
}

FennicImage* JWRawCacheLoad(const std::string& cachePath, int32_t sizeCode) {
  namespace d = raw_cache_detail;
  if (cachePath.empty()) return nullptr;
  pm::InputFile file = pm::InputFile::open(cachePath);
  if (!file || file.size() < kRawCacheHeaderBytes) return nullptr;
  uint8_t header[kRawCacheHeaderBytes];
  if (file.readAt(0, header, sizeof header) != ssize_t(sizeof header)) return nullptr;

  d::HeaderFields f;
  if (!d::readHeader(header, f)) return nullptr;
  if (f.channels != 3 || f.sizeCode != sizeCode || f.width <= 0 || f.height <= 0) return nullptr;
  const auto rawBytes = vxlib::imageio::checkedBufferBytes(f.width, f.height, 6);
  if (!rawBytes || *rawBytes != f.rawBytes || f.compressedBytes == 0) return nullptr;
  // Every size the file names is checked against the file and the pixel ceiling before
  // anything is allocated: a damaged header must not ask for terabytes.
  if (f.compressedBytes > file.size() - kRawCacheHeaderBytes) return nullptr;
  if (*rawBytes / d::kLargestInflateRatio > f.compressedBytes) return nullptr;
  if (!vxlib::imageio::pixelBufferAllowed(f.width, f.height, 12, nullptr)) return nullptr;
  const size_t samples = size_t(f.width) * size_t(f.height) * 3;

  const size_t floatBytes = samples * sizeof(float);
  std::unique_ptr<float, d::FreeWithHeap> pixels;
  if (f.compressedBytes == rawCacheStoredStreamBytes(size_t(*rawBytes))) {
    d::StoredRead step = d::checkStoredLayout(file, size_t(*rawBytes));
    if (step == d::StoredRead::kDone) {
      // The payload's size was checked against the file: these samples are twice what it holds.
      pixels.reset(static_cast<float*>(d::allocateForLoad(floatBytes)));
      if (!pixels) return nullptr;
      step = d::readStoredSamples(file, size_t(*rawBytes), pixels.get());
      if (step != d::StoredRead::kDone) pixels.reset();
    }
    if (step == d::StoredRead::kReadFailed) return nullptr;
  }
  if (!pixels) {
    std::unique_ptr<uint8_t, d::FreeWithHeap> compressed(
        static_cast<uint8_t*>(d::allocateForLoad(size_t(f.compressedBytes))));
    if (!compressed) return nullptr;
    if (file.readAt(kRawCacheHeaderBytes, compressed.get(), size_t(f.compressedBytes)) !=
        ssize_t(f.compressedBytes))
      return nullptr;
    file = pm::InputFile();

    std::unique_ptr<uint16_t, d::FreeWithHeap> halves(
        static_cast<uint16_t*>(d::allocateForLoad(size_t(*rawBytes))));
    std::unique_ptr<libdeflate_decompressor, d::DecompressorFree> inflater(libdeflate_alloc_decompressor());
    if (!halves || !inflater) return nullptr;
    size_t produced = 0;
    const libdeflate_result result =
        libdeflate_deflate_decompress(inflater.get(), compressed.get(), size_t(f.compressedBytes),
                                      halves.get(), size_t(*rawBytes), &produced);
    if (result != LIBDEFLATE_SUCCESS || produced != *rawBytes) return nullptr;
    compressed.reset();
    inflater.reset();

    pixels.reset(static_cast<float*>(d::allocateForLoad(floatBytes)));
    if (!pixels) return nullptr;
    JWRawCacheFloatsFromHalves(halves.get(), pixels.get(), samples);
  }
  file = pm::InputFile();

  std::unique_ptr<FennicImage, d::FreeWithHeap> record(
      d::allocationAllowed(sizeof(FennicImage))
          ? static_cast<FennicImage*>(std::calloc(1, sizeof(FennicImage)))
          : nullptr);
  if (!record) return nullptr;

  std::memcpy(reinterpret_cast<uint8_t*>(record.get()) + offsetof(FennicImage, orientation),
              header + kRawCacheMetadataOffset, kRawCacheMetadataBytes);
  // The camera texts are read as C texts later: each ends within its 64 bytes, whatever the file held.
  record->make[d::kCameraTextBytes - 1] = '\0';
  record->model[d::kCameraTextBytes - 1] = '\0';
  record->width = f.width;
  record->height = f.height;
  record->channels = 3;
  record->pixels = pixels.release();

  pm::fs::touchFile(cachePath.c_str()); // recently used, as far as pruning is concerned
  FennicImage* out = record.release();
  JWRegisterProgramRecord(out);
  return out;
}

void JWRawCacheStoreAsync(std::string cachePath, const FennicImage* record, int32_t sizeCode) {
  namespace d = raw_cache_detail;
  if (cachePath.empty() || !record || !record->pixels || record->channels != 3 || record->width <= 0 ||
      record->height <= 0 || sizeCode < 0)
    return;
  const auto rawBytes = vxlib::imageio::checkedBufferBytes(record->width, record->height, 6);
  if (!rawBytes) return;
  const size_t samples = size_t(record->width) * size_t(record->height) * 3;
  uint16_t* halfBuffer = static_cast<uint16_t*>(d::allocateLarge(size_t(*rawBytes)));
  if (!halfBuffer) return;
  std::shared_ptr<uint16_t> halves(halfBuffer, d::FreeWithHeap());
  JWRawCacheHalvesFromFloats(record->pixels, halves.get(), samples,
                             JWRawCacheCurrentEngineTerms().threadWide);

  JWRawCacheWriteJob job;
  uint8_t* h = job.header.data();
  std::memcpy(h, "JWRW", 4);
  d::putU32(h + 4, kRawCacheVersion);
  d::putU32(h + 8, uint32_t(record->width));
  d::putU32(h + 12, uint32_t(record->height));
  d::putU32(h + 16, 3);
  d::putU32(h + 20, uint32_t(sizeCode));
  d::putU64(h + 24, *rawBytes);
  d::putU64(h + kRawCacheLengthOffset, 0); // the write job fills it in
  std::memcpy(h + kRawCacheMetadataOffset,
              reinterpret_cast<const uint8_t*>(record) + offsetof(FennicImage, orientation),
              kRawCacheMetadataBytes);
  job.path = std::move(cachePath);
  job.payload = reinterpret_cast<const uint8_t*>(halves.get());
  job.payloadLength = size_t(*rawBytes);
  job.payloadOwner = std::move(halves);
  job.storeIncompressible = true; // a hit then reads a camera picture's blocks in parallel

  dispatch_queue_t writer;
  {
    d::CacheState& s = d::cacheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.writer) s.writer = dispatch_queue_create("jw.raw-decode-cache.write");
    writer = s.writer;
  }
  // Failures leave no file and are not reported: the next decode simply misses again.
  dispatch_async(writer, [job = std::move(job)] { JWRawCacheWriteFile(job); });
}

void JWRawCacheSetDirectory(const std::string& folder) {
  // One level; an existing folder is fine. Made before taking the lock, which guards no file work.
  if (!folder.empty()) ::mkdir(folder.c_str(), 0755);
  auto& s = raw_cache_detail::cacheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.folder = folder;
}

std::string JWRawCacheDirectory() {
  auto& s = raw_cache_detail::cacheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.folder;
}

void JWRawCacheWaitForWrites() {
  dispatch_queue_t writer;
  {
    auto& s = raw_cache_detail::cacheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    writer = s.writer;
  }
  if (writer) dispatch_sync(writer, [] {});
}

void JWRawCacheSetAllocationHookForTesting(JWRawCacheAllocationHook hook) {
  raw_cache_detail::allocationHook.store(hook);
}

} // namespace pm::develop
