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
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace fennic {

namespace {

using pm::helper::HelperMessage;
using pm::helper::HelperOutcome;

// A request that takes longer has met a file that sends LibRaw round in circles: the largest
// camera files decode in a few seconds.
constexpr std::chrono::milliseconds kRequestTimeLimit{30000 * pm::helper::kSanitizerSlowdown};
// Helpers alive at once: one a processor (LibRaw's unpack of a file runs on one thread, so
// independent photos unpack side by side), as many as the memory gives a large file's decode
// room (its mosaic, its picture and its threads' stacks), at least two.
constexpr uint64_t kMemoryPerHelper = uint64_t(3) << 29; // 1.5 GiB
constexpr unsigned kMostHelpers = 32;

unsigned helperCount() {
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  const uint64_t installed = pages > 0 && page > 0 ? uint64_t(pages) * uint64_t(page) : 0;
  const uint64_t byMemory = installed / kMemoryPerHelper;
  const uint64_t count = std::min<uint64_t>(processors > 0 ? uint64_t(processors) : 1, byMemory);
  return unsigned(std::clamp<uint64_t>(count, 2, kMostHelpers));
}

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
    options.maxHelpers = helperCount();
    options.timeLimit = kRequestTimeLimit;
    options.memoryLimitBytes = helperAddressSpace();
    options.hugePageHeap = true; // LibRaw unpacks each mosaic into fresh heap memory
    auto* made = new pm::helper::HelperPool(std::move(options)); // never destroyed: callers may run at exit
    made->endIdleHelpersAtExit();
    return made;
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

// Rasters of decoded pictures. Each is a memfd this process makes and seals against shrinking,
// which the helper grows to the picture's size and writes the picture into; this process maps it.
// A half-size decode's raster that fennic_free_image gives back stays mapped, its pages in place,
// for the next decode (one for each helper, so decodes running side by side each find one, within
// a bound of the memory, for a few seconds): making, zeroing and freeing a picture's pages costs
// more than a half-size decode's develop. A full-size decode's raster ends when given back: the
// develop of the whole picture that follows takes seconds against the tens of milliseconds of
// making its pages, and kept it would hold a second full picture beside that develop's own (a
// third of a one-photo render's peak). The helper's own memfd is mapped as before when it had to
// make one.
class RasterStore {
public:
  struct Raster {
    pm::helper::UniqueFd fd;
    uint8_t* data = nullptr; // this process's mapping of the first `mapped` bytes
    size_t mapped = 0;
    uint64_t size = 0;     // the memfd's size when last seen
    bool fullSize = false; // lent for a full-size decode's picture: ended, not kept, when given back
    std::chrono::steady_clock::time_point keptSince;
  };

  // A kept raster, or a new empty memfd (invalid fd when none can be made).
  Raster take() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!kept_.empty()) {
        Raster r = std::move(kept_.back());
        kept_.pop_back();
        keptBytes_ -= r.size;
        return r;
      }
    }
    Raster r;
    r.fd = pm::helper::createGrowableMemory("fennic picture");
    return r;
  }

  // Maps at least `bytes` of a raster the helper wrote into (its earlier mapping when that is
  // large enough); false when the memfd is not as large or cannot be mapped.
  static bool map(Raster& r, size_t bytes) {
    const int64_t size = pm::helper::sealedMemorySize(r.fd.get());
    if (size < 0 || uint64_t(size) < bytes) return false;
    r.size = uint64_t(size);
    if (r.data && r.mapped >= bytes) return true;
    unmap(r);
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, r.fd.get(), 0);
    if (p == MAP_FAILED) return false;
    r.data = static_cast<uint8_t*>(p);
    r.mapped = bytes;
    return true;
  }

  // The raster is now the picture at its mapping, until fennic_free_image gives it back.
  void lend(Raster r) {
    std::lock_guard<std::mutex> hold(lock_);
    uint8_t* at = r.data;
    lent_.emplace(at, std::move(r));
  }

  // Takes back the raster lent at `pixels` (kept or ended); false when none was lent there.
  bool giveBack(void* pixels) {
    Raster ending;
    {
      std::lock_guard<std::mutex> hold(lock_);
      const auto it = lent_.find(pixels);
      if (it == lent_.end()) return false;
      Raster r = std::move(it->second);
      lent_.erase(it);
      if (!r.fullSize && kept_.size() < mostKept() && keptBytes_ + r.size <= keptLimit() && startReaper()) {
        r.keptSince = std::chrono::steady_clock::now();
        keptBytes_ += r.size;
        kept_.push_back(std::move(r));
        wake_.notify_one();
        return true;
      }
      ending = std::move(r);
    }
    // A full picture's pages take tens of milliseconds to give back to the system (the mapping,
    // then the memfd's truncation at its close): a thread of its own ends it, so the develop that
    // follows is not held up.
    if (ending.size >= kEndAsideFrom) {
      std::shared_ptr<Raster> held;
      try {
        held = std::make_shared<Raster>(std::move(ending));
        std::thread([held] { end(*held); }).detach();
        return true;
      } catch (...) {
        // No thread (or no memory for the hand-over) to be had: it ends here.
        if (held) {
          end(*held);
          return true;
        }
      }
    }
    end(ending);
    return true;
  }

  static void end(Raster& r) {
    unmap(r);
    r.fd.reset();
  }

  // Rasters kept at most: as many as decodes can run at once in the helpers.
  static size_t mostKept() {
    static const size_t most = helperCount();
    return most;
  }

private:
  static constexpr auto kKeptFor = std::chrono::seconds(10);
  static constexpr uint64_t kEndAsideFrom = uint64_t(64) << 20;

  static void unmap(Raster& r) {
    if (r.data) ::munmap(r.data, r.mapped);
    r.data = nullptr;
    r.mapped = 0;
  }

  // Kept rasters take at most a sixteenth of the installed memory, and 640 MiB.
  static uint64_t keptLimit() {
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    const uint64_t installed = pages > 0 && page > 0 ? uint64_t(pages) * uint64_t(page) : 0;
    return std::min<uint64_t>(installed / 16, uint64_t(640) << 20);
  }

  // The thread that ends rasters kept longer than kKeptFor; started with the first kept one.
  // Called under lock_. False when it cannot be started (nothing is kept then).
  bool startReaper() {
    if (reaper_) return true;
    try {
      std::thread([this] { reap(); }).detach();
      reaper_ = true;
    } catch (...) {
    }
    return reaper_;
  }

  [[noreturn]] void reap() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      // Nothing kept: it sleeps until a raster is.
      if (kept_.empty())
        wake_.wait(hold);
      else
        wake_.wait_for(hold, kKeptFor / 4);
      const auto now = std::chrono::steady_clock::now();
      std::vector<Raster> ending;
      for (size_t i = 0; i < kept_.size();) {
        if (now - kept_[i].keptSince < kKeptFor) {
          ++i;
          continue;
        }
        keptBytes_ -= kept_[i].size;
        ending.push_back(std::move(kept_[i]));
        kept_.erase(kept_.begin() + ptrdiff_t(i));
      }
      hold.unlock();
      for (Raster& r : ending) end(r);
      hold.lock();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<Raster> kept_;
  std::unordered_map<void*, Raster> lent_;
  uint64_t keptBytes_ = 0;
  bool reaper_ = false;
};

RasterStore& rasters() {
  static auto* store = new RasterStore; // never destroyed: its thread and callers may run at exit
  return *store;
}

FennicImage* imageOf(const DecodeReplyRecord& record, float* pixels) {
  auto* image = static_cast<FennicImage*>(std::calloc(1, sizeof(FennicImage)));
  if (!image) return nullptr;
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
  // A file sent by its descriptor takes the request's one descriptor: the helper makes the raster.
  RasterStore::Raster raster;
  if (!file.fd.valid()) raster = rasters().take();
  const bool into = raster.fd.valid();
  HelperMessage reply;
  bool answered = false;
  if (into) {
    // The helper gets a descriptor of its own for the raster; this one stays with the raster.
    pm::helper::UniqueFd sent(::fcntl(raster.fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!sent.valid()) {
      RasterStore::end(raster);
      return nullptr;
    }
    HelperMessage request;
    request.kind = pm::helper::kRawDecodeInto;
    body.putText(file.path);
    request.bytes = std::move(body.bytes());
    request.fd = std::move(sent);
    answered = request.bytes.size() <= pm::helper::kMaxHelperMessageBytes &&
               pool().call(request, reply) == HelperOutcome::answered && reply.status == kHelperDone;
  } else {
    answered = ask(pm::helper::kRawDecode, body, file, reply);
  }
  DecodeReplyRecord record;
  WireReader r(reply.bytes);
  const bool read = answered && r.get(record) && r.atEnd();
  if (read && stats) *stats = record.stats;
  const bool sized = read && record.width > 0 && record.height > 0;
  const size_t floats = sized ? size_t(record.width) * size_t(record.height) * 3 : 0;
  if (into && sized && record.decoded == 2 && !reply.fd.valid() &&
      RasterStore::map(raster, floats * sizeof(float))) {
    float* pixels = reinterpret_cast<float*>(raster.data);
    FennicImage* image = imageOf(record, pixels);
    if (!image) {
      RasterStore::end(raster);
      return nullptr;
    }
    raster.fullSize = options.half == 0;
    rasters().lend(std::move(raster));
    return image;
  }
  // A raster a failed request may have left in any state is not used again.
  if (into) RasterStore::end(raster);
  if (!sized || record.decoded != 1) return nullptr;
  auto* pixels =
      reinterpret_cast<float*>(pm::helper::mapSharedMemory(reply.fd.get(), floats * sizeof(float)));
  if (!pixels) return nullptr;
  FennicImage* image = imageOf(record, pixels);
  if (!image) releasePicturePixels(pixels, floats);
  return image;
}

void releasePicturePixels(float* pixels, size_t floats) {
  if (rasters().giveBack(pixels)) return;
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

size_t keptRastersAtMostForTesting() {
  return RasterStore::mostKept();
}

} // namespace detail

} // namespace fennic
