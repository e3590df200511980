// SPDX-License-Identifier: GPL-3.0-or-later
// The develop core's RAW engine switches, the Classic engine's codec hooks and the installer.
#include "develop/raw_engine_switches.h"

#include "decode/engine_services.h"
#include "develop/decoded_records.h"
#include "develop/develop_preparation.h"
#include "develop/noise_profiles.h"
#include "develop/raster_mask_regeneration.h"
#include "develop/raw_decode.h"
#include "develop/raw_rest_image.h"
#include "foundation/imageio/image_decoder.h"
#include "foundation/log.h"
#include "raw/mgraw_colour.h"
#include "raw/mgraw_front.h"

#include <libdeflate.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <new>

namespace pm::develop {

namespace raw_engine_switches_detail {

// Holds the process-wide RAW engine switches in atomics, with two per-thread choices beside them,
// and answers from both which engine a decode should use. The setters of the decoder callbacks and
// the decoder log also rebuild the Classic hook set, which is handed over whole. Engine state and
// key suffixes are gathered into the terms that name cache files. Two adapters let the Classic
// engine inflate data and decode pictures through the hooks here, and JWRawInstallEngineHooks puts
// the callbacks in place before it selects that engine.
struct Switches {
  std::atomic<int32_t> mode{kRawEngineBridge};
  std::atomic<JWClassicDecodeCallback> classicDecoder{nullptr};
  std::atomic<JWClassicDecodeCallback> classicWideDecoder{nullptr};
  std::atomic<bool> hotPixelRepair{false};
  std::atomic<bool> classicEdgeDecode{false};
  // Null means no suffix; otherwise it points into texts below, so readers need no lock.
  std::atomic<const char*> classicKeySuffix{nullptr};
  std::atomic<const char*> wideKeySuffix{nullptr};
  std::atomic<JWRawLogCallback> decoderLog{nullptr};
  std::atomic<JWRawLogCallback> hotPixelLog{nullptr};
  std::atomic<JWRawLogCallback> perfLog{nullptr};
  // Serialises the rebuilding of the Classic decode hooks from the three callbacks above.
  std::mutex hooksMutex;
  // Every suffix text ever stored: a pointer handed out stays valid for the process's life.
  std::mutex textsMutex;
  // A list, because its nodes do not move when it grows. In a vector, a reallocation would move
  // short strings along with their characters and break pointers already handed out.
  std::list<std::string> texts;
};

Switches& switches() {
  static Switches* s = new Switches; // never destroyed: decodes may still read it at exit
  return *s;
}

// Both belong to the calling thread alone: a worker does not inherit them and has to be given its
// own.
thread_local int32_t threadOverride = kRawEngineNone;
thread_local bool threadWide = false;

// Turns null and empty text alike into null, so a getter has one value for "no suffix". Other text
// is copied, so the caller may free its own at once. Entries are not removed, and storing the same
// text twice keeps two copies.
const char* keepText(const char* text) {
  if (!text || !*text) return nullptr;
  Switches& s = switches();
  std::lock_guard<std::mutex> lock(s.textsMutex);
  s.texts.emplace_back(text);
  return s.texts.back().c_str();
}

// Hands the Classic callbacks and the decoder log to the Classic decode edge, as one set.
void reinstallClassicHooks() {
  Switches& s = switches();
  // The callbacks are read inside the lock. Setters store first and rebuild afterwards, so when
  // two run at once the later rebuild sees both new values and an older set cannot be installed
  // last.
  std::lock_guard<std::mutex> lock(s.hooksMutex);
  ClassicDecodeHooks hooks;
  if (JWClassicDecodeCallback normal = s.classicDecoder.load()) hooks.normal = normal;
  if (JWClassicDecodeCallback wide = s.classicWideDecoder.load()) hooks.wide = wide;
  if (JWRawLogCallback log = s.decoderLog.load()) hooks.log = log;
  JWInstallClassicDecodeHooks(std::move(hooks));
}

void perfLogger(const char* text) {
  pm::log::write("perf", text ? text : "");
}
void decoderLogger(const char* text) {
  pm::log::write("decoder", text ? text : "");
}

// The Classic engine's inflater in its own shape: true with the bytes made.
bool classicInflateAdapter(const uint8_t* in, size_t inSize, uint8_t* out, size_t outCapacity,
                           size_t* produced) {
  size_t length = 0;
  // The hook reports success as 0, the engine expects true. *produced is left alone on failure.
  if (JWClassicInflateHook(in, inSize, out, outCapacity, &length) != 0) return false;
  if (produced) *produced = length;
  return true;
}

// The Classic engine's picture decoder in its own shape: 16-bit samples of 1 or 3 channels
// (*channels asks for 1; anything else gives 3).
bool classicImageAdapter(const uint8_t* in, size_t inSize, std::vector<uint16_t>* samples, uint32_t* width,
                         uint32_t* height, uint32_t* channels) {
  if (!samples) return false;
  // A null channels pointer counts as a request for 3 channels.
  const int wanted = channels && *channels == 1 ? 1 : 3;
  uint8_t* pixels = nullptr;
  int w = 0, h = 0;
  if (JWClassicImageDecodeHook(in, inSize, wanted, &pixels, &w, &h) != 0) return false;
  // The product cannot overflow here: the hook has already checked the same width, height and
  // channel count before allocating.
  const size_t count = size_t(w) * size_t(h) * size_t(wanted);
  samples->resize(count);
  // Multiplying by 257 repeats the byte in both halves, so the 8-bit range fills the 16-bit one
  // exactly: 0 stays 0, 128 becomes 32896 and 255 becomes 65535.
  for (size_t i = 0; i < count; ++i) (*samples)[i] = uint16_t(pixels[i] * 257u);
  // The hook allocates with malloc and passes ownership to its caller, so free is the matching
  // call.
  std::free(pixels);
  if (width) *width = uint32_t(w);
  if (height) *height = uint32_t(h);
  if (channels) *channels = uint32_t(wanted);
  return true;
}

struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// A libdeflate decompressor must not be used by two threads at once. One per thread avoids a lock
// and an allocation for every stream, and it is freed when the thread ends. Null when the
// allocation failed.
libdeflate_decompressor* threadDecompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> d(libdeflate_alloc_decompressor());
  return d.get();
}

} // namespace raw_engine_switches_detail

namespace res = raw_engine_switches_detail;

void JWRawSetDecoderEngine(int32_t mode) {
  res::switches().mode.store(mode);
}
int32_t JWRawDecoderEngine() {
  return res::switches().mode.load();
}

void JWRawSetThreadDecoderEngine(int32_t mode) {
  // Any negative mode clears the override, after which the thread follows the process-wide mode
  // again.
  res::threadOverride = mode < 0 ? kRawEngineNone : mode;
}
int32_t JWRawThreadDecoderEngine() {
  return res::threadOverride;
}
void JWRawSetThreadWide(bool on) {
  res::threadWide = on;
}
bool JWRawThreadWide() {
  return res::threadWide;
}

// The thread's override wins over the process-wide mode. The answer can therefore differ between
// threads, and work that depends on it must ask on the thread that decodes.
int32_t JWRawEffectiveMode() {
  return res::threadOverride >= 0 ? res::threadOverride : res::switches().mode.load();
}

void JWRawSetClassicDecoder(JWClassicDecodeCallback callback) {
  res::switches().classicDecoder.store(callback);
  // Storing alone is not enough: the Classic decode edge works from the set it was last handed, so
  // a new callback reaches it only through this rebuild.
  res::reinstallClassicHooks();
}
void JWRawSetClassicWideDecoder(JWClassicDecodeCallback callback) {
  res::switches().classicWideDecoder.store(callback);
  res::reinstallClassicHooks();
}
JWClassicDecodeCallback JWRawClassicDecoder() {
  return res::switches().classicDecoder.load();
}
JWClassicDecodeCallback JWRawClassicWideDecoder() {
  return res::switches().classicWideDecoder.load();
}

void JWRawSetHotPixelRepair(bool on) {
  res::switches().hotPixelRepair.store(on);
}
bool JWRawHotPixelRepair() {
  return res::switches().hotPixelRepair.load();
}
void JWRawSetClassicEdgeDecode(bool on) {
  res::switches().classicEdgeDecode.store(on);
}
bool JWRawClassicEdgeDecode() {
  return res::switches().classicEdgeDecode.load();
}

void JWSetSeparateNoiseStep(bool on) {
  JWSetSeparateNoiseReductionStep(on);
}
bool JWSeparateNoiseStep() {
  return JWSeparateNoiseReductionStep();
}

void JWRawSetClassicKeySuffix(const char* suffix) {
  // The previous text stays in the list, so a thread still holding the old pointer can go on
  // reading it.
  res::switches().classicKeySuffix.store(res::keepText(suffix));
}
void JWRawSetWideKeySuffix(const char* suffix) {
  res::switches().wideKeySuffix.store(res::keepText(suffix));
}
const char* JWRawClassicKeySuffix() {
  return res::switches().classicKeySuffix.load();
}
const char* JWRawWideKeySuffix() {
  return res::switches().wideKeySuffix.load();
}

void JWRawSetDecoderLog(JWRawLogCallback callback) {
  res::switches().decoderLog.store(callback);
  // The decoder log is part of the Classic hook set, unlike the hot-pixel and performance logs,
  // whose setters only store.
  res::reinstallClassicHooks();
}
JWRawLogCallback JWRawDecoderLog() {
  return res::switches().decoderLog.load();
}
void JWRawSetHotPixelLog(JWRawLogCallback callback) {
  res::switches().hotPixelLog.store(callback);
}
JWRawLogCallback JWRawHotPixelLog() {
  return res::switches().hotPixelLog.load();
}
void JWSetDevelopPerfLog(JWRawLogCallback callback) {
  res::switches().perfLog.store(callback);
}
JWRawLogCallback JWDevelopPerfLog() {
  return res::switches().perfLog.load();
}

void JWSetNoiseProfileFolder(const std::string& folder) {
  JWNoiseProfileSetFolder(folder);
}

int32_t JWRawDecoderModeFor(const std::string&) {
  const int32_t mode = JWRawEffectiveMode();
  if (mode == kRawEngineApple) return kRawEngineApple;
  // The Classic mode counts only with a normal decoder installed; a wide decoder alone is not
  // enough. Without one, as with any other mode, the answer is the bridge.
  if (mode == kRawEngineClassic && JWRawClassicDecoder()) return kRawEngineClassic;
  return kRawEngineBridge;
}

// Needs both the mode and a normal decoder. JWRawDecode relies on this before it calls the engine,
// and the cache terms use the same test, so a file's name follows the engine that is tried first.
bool JWRawClassicActive() {
  return JWRawEffectiveMode() == kRawEngineClassic && JWRawClassicDecoder() != nullptr;
}

bool JWRawAppleModeFor(const std::string&) {
  return JWRawEffectiveMode() == kRawEngineApple;
}

bool JWRawClassicRefused(const std::string& path) {
  return JWClassicFailureMemoContains(path);
}

// Returns 0 on success and 1 on refusal. Inflates a zlib stream by checking its two header bytes
// here and giving the rest to libdeflate as raw DEFLATE. The destination and *length are written
// only on success.
int JWClassicInflateHook(const uint8_t* source, size_t sourceLength, uint8_t* destination, size_t capacity,
                         size_t* length) {
  // SIZE_MAX is refused because the capacity + 1 below would wrap to 0.
  if (!source || sourceLength < 2 || !destination || capacity == 0 || capacity == SIZE_MAX) return 1;
  const unsigned cmf = source[0], flg = source[1];
  // The low four bits must name the DEFLATE method, 8, and the high four a window of at most 32
  // KiB, 7.
  if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7) return 1;
  // The two bytes read as one big-endian number must be a multiple of 31: 0x78 0x9C is 30876,
  // which is 31 × 996.
  if ((cmf * 256 + flg) % 31 != 0) return 1;
  if (flg & 0x20) return 1; // a preset dictionary is never used by the engine's streams
  libdeflate_decompressor* d = res::threadDecompressor();
  if (!d) return 1;
  // One byte more than the destination holds tells a stream that would overflow it.
  std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[capacity + 1]);
  if (!scratch) return 1;
  size_t consumed = 0, produced = 0;
  const libdeflate_result r = libdeflate_deflate_decompress_ex(d, source + 2, sourceLength - 2, scratch.get(),
                                                               capacity + 1, &consumed, &produced);
  // A stream of exactly capacity + 1 bytes inflates without an error, so the size test must catch
  // it; a longer one already fails in libdeflate. An empty result is refused too.
  if (r != LIBDEFLATE_SUCCESS || produced == 0 || produced > capacity) return 1;
  std::memcpy(destination, scratch.get(), produced);
  if (length) *length = produced;
  return 0;
}

int JWClassicImageDecodeHook(const uint8_t* bytes, size_t length, int channels, uint8_t** pixels, int* width,
                             int* height) {
  // Cleared before any check, so that a refusal leaves the caller with null instead of a stale
  // pointer.
  if (pixels) *pixels = nullptr;
  if (!pixels || !width || !height) return 1;
  if ((channels != 1 && channels != 3) || !bytes || length == 0) return 1;
  vxlib::imageio::Image image;
  vxlib::imageio::DecodeOptions options; // RGBA 8-bit, unpremultiplied, as stored
  if (!vxlib::imageio::decodeData(bytes, length, options, image, nullptr)) return 1;
  if (image.width <= 0 || image.height <= 0 || image.format != vxlib::imageio::PixelFormat::rgba8) return 1;
  const size_t w = size_t(image.width), h = size_t(image.height);
  // The last row may lack its padding, so only its w * 4 bytes are required after the h - 1 full
  // rows. Without this test the loops below could read past the pixels.
  if (image.rowBytes < w * 4 || image.pixels.size() < image.rowBytes * (h - 1) + w * 4) return 1;
  size_t total = 0;
  // Guards the malloc size: a wrapped total would give a buffer smaller than the loops fill.
  if (__builtin_mul_overflow(w * h, size_t(channels), &total)) return 1;
  auto* out = static_cast<uint8_t*>(std::malloc(total));
  if (!out) return 1;
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* row = image.pixels.data() + y * image.rowBytes;
    // The source may have padded rows; the output is tightly packed and drops the alpha byte.
    uint8_t* dst = out + y * w * size_t(channels);
    if (channels == 3) {
      for (size_t x = 0; x < w; ++x) {
        dst[x * 3] = row[x * 4];
        dst[x * 3 + 1] = row[x * 4 + 1];
        dst[x * 3 + 2] = row[x * 4 + 2];
      }
    } else {
      // Rec. 709 luma in integer weights that sum to 10000: a gray picture keeps its values.
      for (size_t x = 0; x < w; ++x) {
        const uint32_t r = row[x * 4], g = row[x * 4 + 1], b = row[x * 4 + 2];
        // The 5000 rounds to nearest. Gray 200 gives (2000000 + 5000) / 10000 = 200, and pure
        // green at 255 gives 1828760 / 10000 = 182. White stays at 255, so the result fits a byte.
        dst[x] = uint8_t((2126 * r + 7152 * g + 722 * b + 5000) / 10000);
      }
    }
  }
  *pixels = out;
  *width = image.width;
  *height = image.height;
  return 0;
}

// Collects what tells one engine state's cache files from another's. It reads thread-local
// switches, so it has to run on the thread whose decode is being named.
JWRawCacheEngineTerms JWRawEngineCacheTerms() {
  JWRawCacheEngineTerms terms;
  terms.hotPixelRepair = JWRawHotPixelRepair();
  terms.classicActive = JWRawClassicActive();
  // The engine version and its suffix are filled in only while the Classic engine is active, so
  // changing them leaves the names of bridge decodes alone. The wide terms below are filled in
  // either way.
  if (terms.classicActive) {
    terms.classicVersion = mgraw::engineVersion();
    if (const char* suffix = JWRawClassicKeySuffix()) terms.classicKeySuffix = suffix;
  }
  terms.threadWide = JWRawThreadWide();
  terms.wideDecoderInstalled = JWRawClassicWideDecoder() != nullptr;
  if (const char* suffix = JWRawWideKeySuffix()) terms.wideKeySuffix = suffix;
  return terms;
}

void JWRawInstallDevelopCoreSwitches() {
  // Registers a function rather than a snapshot, so the terms are read when they are asked for and
  // follow later changes of the switches.
  JWRawCacheSetEngineTermsSource([] { return JWRawEngineCacheTerms(); });
  pm::decode::DevelopCoreSwitches s;
  s.JWRawInstallEngineHooks = [](const std::string& folder) { JWRawInstallEngineHooks(folder); };
  s.JWRawSetDecoderEngine = [](int32_t mode) { JWRawSetDecoderEngine(mode); };
  s.JWRawSetThreadDecoderEngine = [](int32_t mode) { JWRawSetThreadDecoderEngine(mode); };
  s.JWRawThreadDecoderEngine = [] { return JWRawThreadDecoderEngine(); };
  s.JWRawSetThreadWideDecode = [](bool on) { JWRawSetThreadWide(on); };
  s.JWRawThreadWideDecode = [] { return JWRawThreadWide(); };
  s.JWRawDecoderModeFor = [](const std::string& path) { return JWRawDecoderModeFor(path); };
  s.JWRawClassicActive = [] { return JWRawClassicActive(); };
  s.JWRawClassicFailedBefore = [](const std::string& path) { return JWRawClassicRefused(path); };
  s.JWRawSetClassicEdgeDecodes = [](bool on) { JWRawSetClassicEdgeDecode(on); };
  // The pointer lives only as long as tag, which is enough because the setter keeps its own copy.
  // An empty tag removes the suffix.
  s.JWRawSetClassicMosaicTag = [](const std::string& tag) { JWRawSetClassicKeySuffix(tag.c_str()); };
  s.JWRawSetDecodeCacheFolder = [](const std::string& folder) { JWRawDecodeSetCacheFolder(folder); };
  pm::decode::installDevelopCoreSwitches(std::move(s));
  pm::decode::DevelopCoreRendering rendering;
  rendering.JWRawRestImage = [](const std::string& path, int64_t longEdge, int32_t mode,
                                vxlib::imageio::Image& out, std::string& error) {
    return JWRawRestImage(path, longEdge, mode, out, error);
  };
  pm::decode::installDevelopCoreRendering(std::move(rendering));
}

// Installs the switches for the rest of the program, then sets up logs, hot-pixel repair and the
// Classic engine. An empty folder leaves the noise-profile folder as it was.
void JWRawInstallEngineHooks(const std::string& noiseProfileFolder) {
  JWRawInstallDevelopCoreSwitches();
  JWSetSeparateNoiseStep(true);
  JWSetDevelopPerfLog(&res::perfLogger);
  JWDevelopSetGPUMaxDimension(8192);
  JWRawSetHotPixelRepair(true);
  JWRawSetHotPixelLog(&res::perfLogger);
  // Set before the decoders are published, so that a Classic decode started through them already
  // finds its inflater and picture decoder.
  mgraw::setCompressionHooks(&res::classicInflateAdapter, &res::classicImageAdapter);
  JWRawSetClassicDecoder(&mgraw::decodeCallbackFull);
  JWRawSetClassicWideDecoder(&mgraw::decodeCallbackPreview);
  mgraw::setBridgeCameraColour(true);
  JWRawSetWideKeySuffix("|pcm1");
  JWRawSetDecoderLog(&res::decoderLogger);
  // Selected after the callbacks, colour setting and wide suffix. On a first install the mode is
  // still the bridge until here, so a decode on another thread does not meet a half-configured
  // Classic engine.
  JWRawSetDecoderEngine(kRawEngineClassic);
  if (!noiseProfileFolder.empty()) JWSetNoiseProfileFolder(noiseProfileFolder);
}

namespace detail {
void resetRawEngineSwitchesForTesting() {
  res::Switches& s = res::switches();
  s.mode.store(kRawEngineBridge);
  s.classicDecoder.store(nullptr);
  s.classicWideDecoder.store(nullptr);
  s.hotPixelRepair.store(false);
  s.classicEdgeDecode.store(false);
  s.classicKeySuffix.store(nullptr);
  s.wideKeySuffix.store(nullptr);
  s.decoderLog.store(nullptr);
  s.hotPixelLog.store(nullptr);
  JWSetDevelopPerfLog(nullptr);
  // Runs after the callbacks are cleared, so the Classic decode edge also loses its old hooks.
  // Stored suffix texts are kept, as pointers to them may still be held.
  res::reinstallClassicHooks();
  // Clears only the calling thread's choices; other threads keep theirs.
  res::threadOverride = kRawEngineNone;
  res::threadWide = false;
}
} // namespace detail

} // namespace pm::develop
