// SPDX-License-Identifier: GPL-3.0-or-later
// Loading libfennic_ffi.so once and the wrappers with their unbound defaults.
#include "raw/fennic_binding.h"

#include "foundation/folders.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace pm::raw {

namespace fennic_binding_detail {

// Binds the bridge library on first use and puts null-tolerant wrappers in front of its functions.
// The wrappers get their function table from api(), which prefers a test table and otherwise runs
// load() once through the shared Binding. When nothing is bound they return fixed defaults, so
// callers need no separate check. Decoded pictures are also recorded in a locked set, which lets
// isBridgeImage tell them from others until fennicFreeImage removes them.
struct Binding {
  std::once_flag once;
  FennicApi api;
  bool bound = false;
  std::string status;
  std::atomic<int> loads{0};
};

Binding& binding() {
  static Binding* b = new Binding; // never destroyed: wrappers may run during exit
  return *b;
}

std::atomic<const FennicApi*> testApi{nullptr};

// The pictures the wrappers handed out and fennicFreeImage has not freed yet.
struct BridgeImages {
  std::mutex lock;
  std::unordered_set<const FennicImage*> live;
};

BridgeImages& bridgeImages() {
  static auto* images = new BridgeImages; // never destroyed: pictures may be freed during exit
  return *images;
}

// Records a picture and passes it through, so decode wrappers can return the call directly. A null
// from a failed decode is not recorded.
FennicImage* noted(FennicImage* image) {
  if (image) {
    std::lock_guard<std::mutex> hold(bridgeImages().lock);
    bridgeImages().live.insert(image);
  }
  return image;
}

template <typename T> bool bindName(void* lib, const char* name, T& slot, std::string& error) {
  // Clears any older message, so that the text read after a failed dlsym belongs to this lookup.
  dlerror();
  void* sym = dlsym(lib, name);
  if (!sym) {
    const char* text = dlerror();
    // Only the first failure is kept, so the status names the first missing function even when
    // several are absent.
    if (error.empty()) error = text ? text : std::string("missing ") + name;
    return false;
  }
  slot = reinterpret_cast<T>(sym);
  return true;
}

void load(Binding& b) {
  b.loads.fetch_add(1);
  const std::string path = pm::folders::executableFolder() + "/" + kFennicLibraryName;
  // RTLD_NOW makes unresolved symbols fail here rather than at a later call, and RTLD_LOCAL keeps
  // the library's symbols from serving others loaded afterwards.
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* text = dlerror();
    b.status = text ? text : path + ": not loaded";
    return;
  }
  // Filled locally, so b.api keeps its defaults unless each name is found.
  FennicApi api;
  std::string error;
  bool ok = true;
  ok &= bindName(lib, "fennic_is_supported", api.isSupported, error);
  ok &= bindName(lib, "fennic_decode_path", api.decodePath, error);
  ok &= bindName(lib, "fennic_decode_path_ex", api.decodePathEx, error);
  ok &= bindName(lib, "fennic_free_image", api.freeImage, error);
  ok &= bindName(lib, "fennic_thumbnail_jpeg", api.thumbnailJpeg, error);
  ok &= bindName(lib, "fennic_free_bytes", api.freeBytes, error);
  ok &= bindName(lib, "fennic_camera_color", api.cameraColor, error);
  ok &= bindName(lib, "fennic_mosaic_open", api.mosaicOpen, error);
  ok &= bindName(lib, "fennic_mosaic_pixels", api.mosaicPixels, error);
  ok &= bindName(lib, "fennic_mosaic_free", api.mosaicFree, error);
  ok &= bindName(lib, "fennic_mosaic_write_dng", api.mosaicWriteDng, error);
  ok &= bindName(lib, "fennic_linear_write_dng", api.linearWriteDng, error);
  if (!ok) {
    // All or none: a library missing one name is not used at all.
    dlclose(lib);
    b.status = error;
    return;
  }
  // The handle is not closed on this path, because the copied pointers are valid only while the
  // library stays loaded.
  b.api = api;
  b.bound = true;
  // On success the status is the library's path; on failure it is the reason.
  b.status = path;
}

// The table in use, or null when the library is not bound.
const FennicApi* api() {
  // Tested before call_once, so calls made while a test table is set do not load the real library.
  if (const FennicApi* t = testApi.load(std::memory_order_acquire)) return t;
  Binding& b = binding();
  std::call_once(b.once, [&b] { load(b); });
  // A failed load is not retried: the once flag is spent and later calls keep returning null.
  return b.bound ? &b.api : nullptr;
}

} // namespace fennic_binding_detail

bool fennicBridgeStatus(std::string* status) {
  namespace d = fennic_binding_detail;
  if (d::testApi.load(std::memory_order_acquire)) {
    if (status) *status = "test table";
    return true;
  }
  // api() must run before the status is read, because load() is what writes it.
  const bool bound = d::api() != nullptr;
  if (status) *status = d::binding().status;
  return bound;
}

int32_t fennicIsSupported(const std::string& path) {
  const FennicApi* a = fennic_binding_detail::api();
  return a ? a->isSupported(path.c_str()) : 0;
}

FennicImage* fennicDecodePath(const std::string& path, uint32_t half) {
  const FennicApi* a = fennic_binding_detail::api();
  return a ? fennic_binding_detail::noted(a->decodePath(path.c_str(), half)) : nullptr;
}

FennicImage* fennicDecodePathEx(const std::string& path, const FennicDecodeOptions& options,
                                FennicHotPixelStats* stats) {
  const FennicApi* a = fennic_binding_detail::api();
  if (!a) {
    // Zeroed so the caller does not read uninitialised counts when no decode took place.
    if (stats) std::memset(stats, 0, sizeof *stats);
    return nullptr;
  }
  return fennic_binding_detail::noted(a->decodePathEx(path.c_str(), &options, stats));
}

void fennicFreeImage(FennicImage* image) {
  const FennicApi* a = fennic_binding_detail::api();
  if (!a || !image) return;
  {
    auto& images = fennic_binding_detail::bridgeImages();
    std::lock_guard<std::mutex> hold(images.lock);
    // Removed before the library frees the memory. Otherwise another thread's decode could get the
    // same address in between, and this erase would drop its new entry.
    images.live.erase(image);
  }
  a->freeImage(image);
}

// Only the address is looked up; the picture is not dereferenced. Null gives false.
bool isBridgeImage(const FennicImage* image) {
  auto& images = fennic_binding_detail::bridgeImages();
  std::lock_guard<std::mutex> hold(images.lock);
  return image && images.live.count(image) > 0;
}

// Takes over the pixel buffer. The holder is zeroed, so its other fields stay empty, and it is
// never recorded as a live picture.
void fennicReleasePixels(float* pixels, int32_t width, int32_t height, int32_t channels) {
  const FennicApi* a = fennic_binding_detail::api();
  if (!a || !pixels) return;
  // A record of the library's own layout that holds only the pixels: the library frees both.
  auto* holder = static_cast<FennicImage*>(std::calloc(1, sizeof(FennicImage)));
  if (!holder) return;
  holder->pixels = pixels;
  holder->width = width;
  holder->height = height;
  holder->channels = channels;
  a->freeImage(holder);
}

uint8_t* fennicThumbnailJpeg(const std::string& path, size_t& length) {
  length = 0; // the library leaves it untouched when the file has no preview
  const FennicApi* a = fennic_binding_detail::api();
  if (!a) return nullptr;
  uint8_t* bytes = a->thumbnailJpeg(path.c_str(), &length);
  // Keeps the pair consistent: a null result comes with length 0 whatever the library wrote.
  if (!bytes) length = 0;
  return bytes;
}

void fennicFreeBytes(uint8_t* bytes) {
  const FennicApi* a = fennic_binding_detail::api();
  if (a && bytes) a->freeBytes(bytes);
}

int32_t fennicCameraColor(const std::string& path, FennicCameraColor& out) {
  const FennicApi* a = fennic_binding_detail::api();
  if (!a) {
    // Unbound, the caller gets neutral white balance factors of 1.0 and the nonzero return 1.
    out = FennicCameraColor{};
    out.wb[0] = out.wb[1] = out.wb[2] = 1.0;
    return 1;
  }
  return a->cameraColor(path.c_str(), &out);
}

FennicMosaic* fennicMosaicOpen(const std::string& path, FennicMosaicInfo* info, int32_t* error) {
  const FennicApi* a = fennic_binding_detail::api();
  if (!a) {
    // Both outputs are optional. When given, they are set here too, so an unbound library looks
    // like a failed open.
    if (info) *info = FennicMosaicInfo{};
    if (error) *error = 1;
    return nullptr;
  }
  return a->mosaicOpen(path.c_str(), info, error);
}

const float* fennicMosaicPixels(const FennicMosaic* mosaic) {
  const FennicApi* a = fennic_binding_detail::api();
  return a && mosaic ? a->mosaicPixels(mosaic) : nullptr;
}

void fennicMosaicFree(FennicMosaic* mosaic) {
  const FennicApi* a = fennic_binding_detail::api();
  if (a && mosaic) a->mosaicFree(mosaic);
}

namespace detail {
// Null switches back to the real library. The table is not copied, so it must outlive its use; the
// release store pairs with the acquire loads in api() and fennicBridgeStatus.
void setFennicApiForTesting(const FennicApi* api) {
  fennic_binding_detail::testApi.store(api, std::memory_order_release);
}
// Stays 0 until a call gets past the test table, and later calls do not raise it again after a
// load has completed, even a failed one.
int fennicLoadCount() {
  return fennic_binding_detail::binding().loads.load();
}
} // namespace detail

} // namespace pm::raw
