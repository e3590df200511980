// SPDX-License-Identifier: GPL-3.0-or-later
// The library's pool of RAW helpers and the requests the C interface sends them.
#include "fennic_ffi/helper_client.h"

#include "fennic_ffi/helper_blob.h"
#include "fennic_ffi/wire.h"
#include "foundation/helper_process/helper_pool.h"
#include "foundation/helper_process/raw_helper_protocol.h"
#include "foundation/helper_process/shared_memory.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace fennic {

namespace {

using pm::helper::HelperMessage;
using pm::helper::HelperOutcome;

// A request that takes longer has met a file that sends LibRaw round in circles: the largest
// camera files decode in a few seconds.
constexpr std::chrono::milliseconds kRequestTimeLimit{30000 * pm::helper::kSanitizerSlowdown};
// Helpers alive at once: every decode already spreads over the processors.
constexpr unsigned kMaxHelpers = 4;
// A helper's address space: three quarters of the installed memory, at least 4 GiB (a 100 MP
// file's mosaic and picture take some 1.5 GB, and every thread reserves address space of its own).
constexpr uint64_t kMinAddressSpace = uint64_t(4) << 30;

uint64_t helperAddressSpace() {
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  const uint64_t installed = pages > 0 && page > 0 ? uint64_t(pages) * uint64_t(page) : 0;
  return std::max(kMinAddressSpace, installed / 4 * 3);
}

// The folder of the module that holds this code: the library, or a program linking its core.
std::string moduleFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&moduleFolder), &info) == 0 || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  if (path.find('/') == std::string::npos) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    path = n > 0 ? std::string(self, size_t(n)) : std::string();
  }
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

pm::helper::HelperPool& pool() {
  static auto* p = [] {
    pm::helper::HelperPoolOptions options;
    options.executable = moduleFolder() + "/" + pm::helper::kRawHelperProgram;
    options.maxHelpers = kMaxHelpers;
    options.timeLimit = kRequestTimeLimit;
    options.memoryLimitBytes = helperAddressSpace();
    return new pm::helper::HelperPool(std::move(options)); // never destroyed: callers may run at exit
  }();
  return *p;
}

// The file as the helper must open it: a path naming one of this process's descriptors
// ("/proc/self/fd/N") is sent with that descriptor, which the helper opens under its own number;
// a relative path is resolved against this process's folder now, since the helper's may differ.
struct FileArgument {
  std::string path;
  pm::helper::UniqueFd fd;
};

FileArgument fileArgument(const std::string& path) {
  FileArgument a;
  for (const char* own : {"/proc/self/fd/", "/dev/fd/"}) {
    if (path.compare(0, std::strlen(own), own) != 0) continue;
    a.fd = pm::helper::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    a.path = kOwnDescriptorPath;
    return a;
  }
  if (!path.empty() && path[0] == '/') {
    a.path = path;
    return a;
  }
  char* cwd = getcwd(nullptr, 0);
  a.path = cwd ? std::string(cwd) + "/" + path : path;
  std::free(cwd);
  return a;
}

// Sends the request; true with the reply when a helper answered it with kHelperDone.
bool ask(uint32_t kind, WireWriter& body, FileArgument& file, HelperMessage& reply) {
  HelperMessage request;
  request.kind = kind;
  body.putText(file.path);
  request.bytes = std::move(body.bytes());
  request.fd = std::move(file.fd);
  if (request.bytes.size() > pm::helper::kMaxHelperMessageBytes) return false;
  return pool().call(request, reply) == HelperOutcome::answered && reply.status == kHelperDone;
}

} // namespace

bool recogniseInHelper(const std::string& path) {
  WireWriter body;
  FileArgument file = fileArgument(path);
  HelperMessage reply;
  if (!ask(pm::helper::kRawRecognise, body, file, reply)) return false;
  uint8_t recognised = 0;
  WireReader r(reply.bytes);
  return r.get(recognised) && r.atEnd() && recognised == 1;
}

std::optional<LoadedRaw> loadRawInHelper(const std::string& path, LoadDepth depth) {
  if (depth == LoadDepth::SamplesInPlace) depth = LoadDepth::Samples; // the helper's buffer stays there
  WireWriter body;
  body.put(uint32_t(depth));
  FileArgument file = fileArgument(path);
  HelperMessage reply;
  if (!ask(pm::helper::kRawLoad, body, file, reply)) return std::nullopt;
  return readBlob(reply, [](const uint8_t* data, size_t size) { return readLoadedRaw(data, size); });
}

FennicImage* decodeInHelper(const std::string& path, const FennicDecodeOptions& options,
                            FennicHotPixelStats* stats) {
  WireWriter body;
  body.put(options);
  FileArgument file = fileArgument(path);
  HelperMessage reply;
  if (!ask(pm::helper::kRawDecode, body, file, reply)) return nullptr;
  DecodeReplyRecord record;
  WireReader r(reply.bytes);
  if (!r.get(record) || !r.atEnd()) return nullptr;
  if (stats) *stats = record.stats;
  if (record.decoded != 1 || record.width <= 0 || record.height <= 0) return nullptr;
  const size_t floats = size_t(record.width) * size_t(record.height) * 3;
  auto* pixels =
      reinterpret_cast<float*>(pm::helper::mapSharedMemory(reply.fd.get(), floats * sizeof(float)));
  if (!pixels) return nullptr;
  auto* image = static_cast<FennicImage*>(std::calloc(1, sizeof(FennicImage)));
  if (!image) {
    releasePicturePixels(pixels, floats);
    return nullptr;
  }
  image->width = record.width;
  image->height = record.height;
  image->channels = 3;
  image->pixels = pixels;
  image->orientation = record.orientation;
  image->iso = record.iso;
  image->exposure_time = record.exposure_time;
  image->f_number = record.f_number;
  image->focal_length = record.focal_length;
  std::memcpy(image->wb, record.wb, sizeof image->wb);
  // The helper's texts are taken only up to their end within the field.
  copyText64(image->make, std::string(record.make, strnlen(record.make, sizeof record.make)));
  copyText64(image->model, std::string(record.model, strnlen(record.model, sizeof record.model)));
  return image;
}

void releasePicturePixels(float* pixels, size_t floats) {
  pm::helper::releaseMapping(pixels, floats * sizeof(float));
}

std::optional<DecoderFacts> decoderFactsInHelper(const std::string& path) {
  WireWriter body;
  FileArgument file = fileArgument(path);
  HelperMessage reply;
  if (!ask(pm::helper::kRawDecoderFacts, body, file, reply)) return std::nullopt;
  return readBlob(reply, readDecoderFactsRecord);
}

namespace detail {

pm::helper::HelperPool& helperPoolForTesting() {
  return pool();
}

} // namespace detail

} // namespace fennic
