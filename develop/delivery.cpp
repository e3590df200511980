// SPDX-License-Identifier: GPL-3.0-or-later
// The delivery makers, the chain delivery, the assigned-profile cache and the renderer's warnings.
#include "develop/delivery.h"

#include "foundation/delivery_depth.h"

#include "develop/bands.h"
#include "develop/chain_output.h"
#include "develop/delivery_kernels.h"
#include "develop/develop_mask_child.h"
#include "develop/float_half.h"
#include "develop/image_utilities.h"
#include "develop/node_spaces.h"
#include "develop/raster.h"
#include "foundation/compat/cg_context.h"
#include "foundation/input_file.h"
#include "foundation/log.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <new>
#include <set>
#include <utility>

namespace pm::develop {

namespace delivery_detail {

// Bitmap layouts of the delivered images.
constexpr uint32_t kExtendedLinearInfo =
    kBitmapByteOrder16Little | kBitmapFloatComponents | kBitmapAlphaPremultipliedLast;    // 4353
constexpr uint32_t kSixteenBitInfo = kBitmapByteOrder16Little | kBitmapAlphaNoneSkipLast; // 4101
// No byte-order flag is needed because each component is a single byte. wrap also compares against
// this value to recognise an 8-bit frame.
constexpr uint32_t kEightBitInfo = kBitmapAlphaNoneSkipLast;                              // 5

// The profile cache keeps the most recently used files.
constexpr size_t kProfileCacheEntries = 8;

// The makers call this before casting the sides to size_t, where a negative width would turn into
// an enormous count.
bool usable(const uint16_t* pixels, int32_t width, int32_t height) {
  return pixels != nullptr && width > 0 && height > 0;
}

// The sides are widened before the multiplication: 50000 × 50000 is 2,500,000,000, which no longer
// fits an int32_t.
size_t pixelCount(int32_t width, int32_t height) {
  return size_t(width) * size_t(height);
}

// Output memory: huge pages for large pictures, first touched by the chunks that write it; freed
// with std::free, as the images' data objects do.
void* outputMemory(size_t bytes) {
  return allocatePixelMemory(bytes);
}

// Pixels an image's data may free with std::free: lent pixels (a source's, handed over) are copied
// into output memory and given back. Null when no memory is to be had for the copy.
HalfPixelMemory freeable(HalfPixelMemory pixels, size_t bytes) {
  if (!isHandedOverPixelMemory(pixels.get())) return pixels;
  // The lent block goes back when the parameter is destroyed, so after the memcpy below has read
  // it.
  HalfPixelMemory copy(static_cast<uint16_t*>(outputMemory(bytes)));
  if (copy) std::memcpy(copy.get(), pixels.get(), bytes);
  return copy;
}

// Wraps a buffer from outputMemory (taken over, freed also on failure) into an image of that layout.
CGImageRef wrap(void* buffer, int32_t width, int32_t height, uint64_t bitsPerComponent, uint64_t bitsPerPixel,
                CFStringRef spaceName, uint32_t bitmapInfo) {
  if (buffer == nullptr) return nullptr;
  // Rows are packed without padding, as the kernels write one continuous run of pixels. A width of
  // 6000 gives 48000 bytes at 64 bits a pixel and 24000 at 32.
  const uint64_t rowBytes = uint64_t(width) * bitsPerPixel / 8;
  CFRef<const __CGColorSpace> space(CGColorSpaceCreateWithName(spaceName));
  // No object owns the buffer yet at this point, so the failure exit below has to free it by hand.
  if (!space) {
    std::free(buffer);
    return nullptr;
  }
  // Once made, the data object owns the buffer and releases it through kMallocDeallocator, so the
  // exits further down must not free it again. This is also why every buffer given to wrap has to
  // be one that std::free accepts.
  CFRef<const __CFData> data(
      CFDataCreateWithBytesNoCopy(nullptr, buffer, int64_t(rowBytes * uint64_t(height)), kMallocDeallocator));
  if (!data) return nullptr;
  CFRef<const __CGDataProvider> provider(CGDataProviderCreateWithCFData(data.get()));
  if (!provider) return nullptr;
  CGImageRef image = CGImageCreate(uint64_t(width), uint64_t(height), bitsPerComponent, bitsPerPixel,
                                   rowBytes, space.get(), bitmapInfo, provider.get());
  // Both 8-bit frames write 255 into every fourth byte.
  if (image && bitmapInfo == kEightBitInfo && bitsPerPixel == 32)
    const_cast<__CGImage*>(image)->fourthBytesOpaque = true;
  return image;
}

Matrix3f toFloat(const Matrix3d& m) {
  Matrix3f f{};
  for (size_t i = 0; i < 9; ++i) f[i] = float(m[i]);
  return f;
}

// What an SDR delivery into the named output encodes with: the output space, the matrix from
// the working space into it and its transfer's highlight shoulder.
struct SDREncoding {
  JWOutputSpace space;
  Matrix3f into{};
  // Borrowed, not owned. JWSDRRowDelivery and JWChainDeliveryRows keep copies of this pointer, so
  // the table has to outlive them.
  const float* shoulder = nullptr;
};
SDREncoding sdrEncoding(std::string_view outputName) {
  SDREncoding e{JWOutputSpaceFor(outputName)};
  // Looked up by the resolved name rather than the caller's: an unknown name has already become
  // "srgb" here, so matrix, shoulder and color space tag all describe the same output.
  e.into = toFloat(JWNodeSpaceFor(JWNodeColorSpaceIndex(e.space.name), 0).to);
  e.shoulder = JWHighlightShoulderTable(e.space.transfer);
  return e;
}

// Chunks of 64 rows, as the image kernels run.
size_t rowChunk(int32_t width) {
  // The result counts pixels, not rows, because the runChunks calls here run over pixel counts: a
  // width of 6000 gives chunks of 384000 pixels.
  return size_t(width) * size_t(kBandRows);
}

// The key carries path, size and modification time, so an edited file misses the cache and is read
// again. Its old entry stays until newer ones push it off the end.
struct ProfileEntry {
  std::string key;
  // Keeping the null spares a refused file from being read and logged on every request.
  std::shared_ptr<const JWAssignedProfile> profile; // null: the file gave none
};

// Allocated once and never deleted, so the mutex still exists for threads that run while static
// objects are being destroyed. The list and the warning sets below are built the same way.
std::mutex& cacheLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}
// Ordered from most to least recently used. Hold cacheLock for every access, including lookups,
// since a hit reorders the list.
std::list<ProfileEntry>& cacheList() {
  static auto* l = new std::list<ProfileEntry>;
  return *l;
}
// Counts parse attempts, failed ones included. Cache hits and files refused before parsing do not
// add to it.
std::atomic<int> parses{0};

// A set of texts, each reported once per process.
class WarnedSet {
public:
  // insert reports true only for a new text, and the lock makes sure that just one of several
  // threads asking at once gets that answer.
  bool firstTime(const std::string& text) {
    std::lock_guard lock(lock_);
    return seen_.insert(text).second;
  }

private:
  std::mutex lock_;
  std::set<std::string> seen_;
};
// Keyed by path alone, so a file replaced by another bad one under the same path is not reported
// again.
WarnedSet& unreadableWarned() {
  static auto* s = new WarnedSet;
  return *s;
}
// Keyed by "profile|output", so one profile is reported once for each output name it collides
// with.
WarnedSet& pairWarned() {
  static auto* s = new WarnedSet;
  return *s;
}

// The pixels of an image as extended linear RGBA halves: the image's own when it already is such
// (held, not copied: images never change their pixels), else drawn into a buffer of that layout.
struct LinearPixels {
  // When pixels is set, either held or drawn backs it, so the pointer is good only while this
  // object lives. Moving the struct keeps it valid: the data reference moves as a pointer and the
  // vector hands over its buffer.
  CFRef<const __CFData> held;
  std::vector<uint8_t> drawn;
  const uint16_t* pixels = nullptr; // null when no context could be made
};

void extendedLinearPixelsOf(CGImageRef image, LinearPixels& out);

// The same; a buffer too large to be had leaves no pixels (the image is then delivered as it is).
LinearPixels extendedLinearPixels(CGImageRef image) {
  LinearPixels out;
  try {
    extendedLinearPixelsOf(image, out);
  } catch (const std::bad_alloc&) {
    // Starting over drops whatever was set before the throw and leaves pixels null, which is what
    // the caller tests.
    out = LinearPixels();
  }
  return out;
}

void extendedLinearPixelsOf(CGImageRef image, LinearPixels& out) {
  const uint64_t w = image->width, h = image->height;
  // JWRawDevelopDeliverImage later casts both sides to int32_t, and this limit keeps those casts
  // exact.
  if (w == 0 || h == 0 || w > uint64_t(INT32_MAX) || h > uint64_t(INT32_MAX)) return;
  const uint64_t bytes = w * h * 8;
  const bool extendedLinear = image->colorSpace != nullptr && image->colorSpace->name != nullptr &&
                              CFEqual(image->colorSpace->name, kCGColorSpaceExtendedLinearSRGB);
  // The kernels index pixels as one packed run of 8 bytes each, so padded rows cannot be used
  // directly: at width 100 a row must be 800 bytes, and an image with 832 is redrawn instead.
  if (extendedLinear && (image->bitmapInfo & kBitmapFloatComponents) != 0 && image->bitsPerComponent == 16 &&
      image->bitsPerPixel == 64 && image->bytesPerRow == w * 8 && image->provider != nullptr) {
    CFRef<const __CFData> data(CGDataProviderCopyData(image->provider));
    // Data shorter than the picture would be read past its end, so such an image takes the drawing
    // path as well.
    if (data && uint64_t(CFDataGetLength(data.get())) >= bytes) {
      // The pointer is taken before the move below, which leaves data empty.
      out.pixels = reinterpret_cast<const uint16_t*>(CFDataGetBytePtr(data.get()));
      out.held = std::move(data);
      return;
    }
  }
  // Cleared first, so that the picture is drawn over transparent black and not over leftover
  // bytes. This allocation can throw the bad_alloc that extendedLinearPixels catches.
  out.drawn.assign(bytes, 0);
  CFRef<const __CGColorSpace> space(CGColorSpaceCreateWithName(kCGColorSpaceExtendedLinearSRGB));
  if (!space) return;
  CGContextRef context =
      CGBitmapContextCreate(out.drawn.data(), w, h, 16, w * 8, space.get(), kExtendedLinearInfo);
  if (context == nullptr) return;
  CGContextDrawImage(context, CGRect{0, 0, double(w), double(h)}, image);
  CFRelease(context);
  // Set last, so every earlier return leaves pixels null and the caller falls back to the original
  // image.
  out.pixels = reinterpret_cast<const uint16_t*>(out.drawn.data());
}

} // namespace delivery_detail

void JWRendererWarning(const char* tag, const char* format, ...) {
  // A longer message is cut to 1023 characters. The tag is printed separately and does not count
  // towards that.
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  std::fprintf(stderr, "[%s] %s\n", tag, message);
  std::fflush(stderr);
}

// The number is the transfer index that selects the highlight shoulder table; p3-d65 shares index
// 0 with srgb.
JWOutputSpace JWOutputSpaceFor(std::string_view name) {
  if (name == "p3-d65") return {"p3-d65", 0, kCGColorSpaceDisplayP3};
  if (name == "adobe-rgb") return {"adobe-rgb", 1, kCGColorSpaceAdobeRGB1998};
  if (name == "prophoto") return {"prophoto", 2, kCGColorSpaceROMMRGB};
  if (name == "rec2020") return {"rec2020", 3, kCGColorSpaceITUR_2020};
  // Any other name lands here, the empty one and "hdr" included, so callers that treat those two
  // differently must test for them first.
  return {"srgb", 0, kCGColorSpaceSRGB};
}

// Narrow pictures are dithered to 8 bits at 4 bytes a pixel, wide ones become 16 bits at 8 bytes.
// The input is only read and stays the caller's.
CGImageRef JWRawDevelopImageFromF16(const uint16_t* pixels, int32_t width, int32_t height, bool wide) {
  namespace d = delivery_detail;
  if (!d::usable(pixels, width, height)) return nullptr;
  const size_t count = d::pixelCount(width, height);
  if (!wide) {
    auto* out = static_cast<uint8_t*>(d::outputMemory(count * 4));
    if (out == nullptr) return nullptr;
    JWDitherF16ToRGBA8(pixels, count, out, width);
    return d::wrap(out, width, height, 8, 32, kCGColorSpaceSRGB, d::kEightBitInfo);
  }
  auto* out = static_cast<uint16_t*>(d::outputMemory(count * 8));
  if (out == nullptr) return nullptr;
  runChunks(count, d::rowChunk(width),
            [&](size_t first, size_t end) { unit16Range(pixels, out, first, end); });
  return d::wrap(out, width, height, 16, 64, kCGColorSpaceSRGB, d::kSixteenBitInfo);
}

CGImageRef JWExtendedLinearImageFromF16(const uint16_t* pixels, int32_t width, int32_t height) {
  namespace d = delivery_detail;
  if (!d::usable(pixels, width, height)) return nullptr;
  const size_t bytes = d::pixelCount(width, height) * 8;
  auto* out = static_cast<uint16_t*>(d::outputMemory(bytes));
  if (out == nullptr) return nullptr;
  runChunks(d::pixelCount(width, height), d::rowChunk(width), [&](size_t first, size_t end) {
    // Pointer offsets count 16-bit values, four a pixel, while memcpy counts bytes, eight a pixel:
    // pixels 64 to 127 start at value 256 and take 512 bytes.
    std::memcpy(out + first * 4, pixels + first * 4, (end - first) * 8);
  });
  return d::wrap(out, width, height, 16, 64, kCGColorSpaceExtendedLinearSRGB, d::kExtendedLinearInfo);
}

CGImageRef JWRawDevelopImageFromF16Memory(HalfPixelMemory pixels, int32_t width, int32_t height, bool wide) {
  namespace d = delivery_detail;
  if (!d::usable(pixels.get(), width, height)) return nullptr;
  // The 8-bit picture needs a block of its own size, so the input block is not reused here; it is
  // let go when this function returns.
  if (!wide) return JWRawDevelopImageFromF16(pixels.get(), width, height, false);
  // This has to come before the conversion, which writes over its input: lent pixels must be
  // neither changed nor freed by the image.
  pixels = d::freeable(std::move(pixels), d::pixelCount(width, height) * 8);
  if (!pixels) return nullptr;
  uint16_t* values = pixels.get();
  // Working in place is possible because a pixel takes 8 bytes before and after, so a chunk
  // overwrites only its own pixels.
  runChunks(d::pixelCount(width, height), d::rowChunk(width),
            [&](size_t first, size_t end) { unit16Range(values, values, first, end); });
  // release gives the block up before wrap takes it over. Were it still owned here, it would be
  // freed twice.
  return d::wrap(pixels.release(), width, height, 16, 64, kCGColorSpaceSRGB, d::kSixteenBitInfo);
}

// Pixels that are not lent go into the image without any copy or pass over them.
CGImageRef JWExtendedLinearImageFromF16Memory(HalfPixelMemory pixels, int32_t width, int32_t height) {
  namespace d = delivery_detail;
  if (!d::usable(pixels.get(), width, height)) return nullptr;
  pixels = d::freeable(std::move(pixels), d::pixelCount(width, height) * 8);
  if (!pixels) return nullptr;
  return d::wrap(pixels.release(), width, height, 16, 64, kCGColorSpaceExtendedLinearSRGB,
                 d::kExtendedLinearInfo);
}

CGImageRef JWRawDevelopHDRClippedImageFromF16(const uint16_t* pixels, int32_t width, int32_t height) {
  namespace d = delivery_detail;
  if (!d::usable(pixels, width, height)) return nullptr;
  const JWNodeSpace space = JWNodeSpaceFor(JWNodeColorSpaceIndex("rec2020"), 0);
  // The kernel needs both directions: the clip works in Rec.2020, but the delivered picture is
  // tagged extended linear sRGB.
  const Matrix3f into = d::toFloat(space.to), back = d::toFloat(space.from);
  const size_t count = d::pixelCount(width, height);
  auto* out = static_cast<uint16_t*>(d::outputMemory(count * 8));
  if (out == nullptr) return nullptr;
  // Straight from the result into the output: one pass over each.
  runChunks(count, d::rowChunk(width),
            [&](size_t first, size_t end) { hdrClipRange(pixels, out, first, end, into, back); });
  return d::wrap(out, width, height, 16, 64, kCGColorSpaceExtendedLinearSRGB, d::kExtendedLinearInfo);
}

CGImageRef JWRawDevelopSDRImageFromF16(const uint16_t* pixels, int32_t width, int32_t height,
                                       std::string_view outputName) {
  namespace d = delivery_detail;
  if (!d::usable(pixels, width, height)) return nullptr;
  const d::SDREncoding e = d::sdrEncoding(outputName);
  const size_t count = d::pixelCount(width, height);
  auto* out = static_cast<uint16_t*>(d::outputMemory(count * 8));
  if (out == nullptr) return nullptr;
  runChunks(count, d::rowChunk(width),
            [&](size_t first, size_t end) { sdrToU16Range(pixels, out, first, end, e.into, e.shoulder); });
  // The tag comes from the same record as the matrix and the shoulder, so it names the space the
  // values were encoded for.
  return d::wrap(out, width, height, 16, 64, e.space.colorSpace, d::kSixteenBitInfo);
}

// The byte counterpart of JWRawDevelopSDRImageFromF16 with the same encoding inputs: a 6000 × 4000
// picture takes 96,000,000 bytes instead of 192,000,000.
CGImageRef JWRawDevelopSDRFrameFromF16(const uint16_t* pixels, int32_t width, int32_t height,
                                       std::string_view outputName) {
  namespace d = delivery_detail;
  if (!d::usable(pixels, width, height)) return nullptr;
  const d::SDREncoding e = d::sdrEncoding(outputName);
  const size_t count = d::pixelCount(width, height);
  auto* out = static_cast<uint8_t*>(d::outputMemory(count * 4));
  if (out == nullptr) return nullptr;
  runChunks(count, d::rowChunk(width),
            [&](size_t first, size_t end) { sdrToBytesRange(pixels, out, first, end, e.into, e.shoulder); });
  return d::wrap(out, width, height, 8, 32, e.space.colorSpace, d::kEightBitInfo);
}

// Works in three steps: encode to sRGB halves in a scratch block, run the profile's transform over
// that block in place, then convert the result to a 16-bit image tagged sRGB.
CGImageRef JWRawDevelopSDRImageWithICCFromF16(const uint16_t* pixels, int32_t width, int32_t height,
                                              const JWAssignedProfile& profile) {
  namespace d = delivery_detail;
  if (!d::usable(pixels, width, height)) return nullptr;
  const Matrix3f m = d::toFloat(JWNodeSpaceFor(JWNodeColorSpaceIndex("srgb"), 0).to);
  // Index 0 is the transfer JWOutputSpaceFor gives for "srgb", matching the matrix above.
  const float* table = JWHighlightShoulderTable(0);
  const size_t count = d::pixelCount(width, height);
  // The scratch block never becomes part of the image, which gets its own memory at the end, so it
  // is freed on every way out.
  std::unique_ptr<uint16_t, decltype(&std::free)> encoded(static_cast<uint16_t*>(d::outputMemory(count * 8)),
                                                          &std::free);
  if (!encoded) return nullptr;
  runChunks(count, d::rowChunk(width),
            [&](size_t first, size_t end) { sdrToHalfRange(pixels, encoded.get(), first, end, m, table); });
  if (!JWAssignedProfileTransform(profile, encoded.get(), JWPixelFormat::kRGBA_hhhh, encoded.get(),
                                  JWPixelFormat::kRGBA_hhhh, count))
    return nullptr;
  return JWRawDevelopImageFromF16(encoded.get(), width, height, true);
}

namespace delivery_detail {
// Each null return sets refusal to a phrase that completes a sentence about the file; on success
// refusal is left alone.
std::shared_ptr<const JWAssignedProfile> readAssignedProfile(const std::string& path, std::string& refusal) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!readInputFile(path, bytes, &error, kMaxWholeFileBytes)) {
    refusal = "it cannot be read (" + error + ")";
    return nullptr;
  }
  if (bytes.size() < kICCMinimumBytes) {
    refusal = "it is too short for an ICC profile (" + std::to_string(bytes.size()) + " bytes)";
    return nullptr;
  }
  auto made = std::make_shared<JWAssignedProfile>();
  parses.fetch_add(1);
  // Running out of memory while parsing ends in the same refusal as a file the parser rejects.
  try {
    if (JWAssignedProfileParse(std::move(bytes), *made)) return made;
  } catch (const std::bad_alloc&) {
  }
  refusal = "it is not an ICC profile this build reads";
  return nullptr;
}
} // namespace delivery_detail

// Reads and parses the file on each call without consulting or filling the cache. An empty result
// means the profile was accepted.
std::string JWAssignedProfileRefusal(const std::string& path) {
  std::string refusal;
  if (path.empty()) return "no path";
  return delivery_detail::readAssignedProfile(path, refusal) ? std::string() : refusal;
}

std::shared_ptr<const JWAssignedProfile> JWAssignedProfileCache(const std::string& path) {
  namespace d = delivery_detail;
  if (path.empty()) return nullptr;
  struct stat st {};
  // A file that cannot be examined has no key, so nothing is cached or logged and the next call
  // tries again.
  if (::stat(path.c_str(), &st) != 0) return nullptr;
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, "|%lld|%.9f", static_cast<long long>(st.st_size),
                double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9);
  // For example "/p/a.icc|3144|1700000000.500000000" for a file of 3144 bytes.
  const std::string key = path + suffix;
  {
    std::lock_guard lock(d::cacheLock());
    auto& list = d::cacheList();
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->key == key) {
        // splice relinks the node without copying it, so the entry found is now at the front. Its
        // profile may be null, for a file refused earlier.
        list.splice(list.begin(), list, it);
        return list.front().profile;
      }
    }
  }
  // Read and parsed outside the lock: two threads may parse the same file, and both keep theirs.
  std::string refusal;
  std::shared_ptr<const JWAssignedProfile> profile = d::readAssignedProfile(path, refusal);
  if (!profile) pm::log::write("develop", "ICC profile " + path + " not used: " + refusal);
  std::lock_guard lock(d::cacheLock());
  auto& list = d::cacheList();
  // A ninth entry pushes out the least recently used one. Callers still holding the evicted
  // profile keep it alive through their shared_ptr.
  list.push_front({key, profile});
  while (list.size() > d::kProfileCacheEntries) list.pop_back();
  return profile;
}

std::shared_ptr<const JWAssignedProfile> JWAssignedProfileForPath(const std::string& path) {
  namespace d = delivery_detail;
  if (path.empty()) return nullptr;
  auto profile = JWAssignedProfileCache(path);
  // The cache also gives null for a missing file, so that case is warned about here too, once per
  // path.
  if (!profile && d::unreadableWarned().firstTime(path))
    JWRendererWarning("JWRawDevelopRenderer",
                      "[icc] assigned profile unreadable or not a valid ICC, rendered as plain sRGB: %s",
                      path.c_str());
  return profile;
}

int JWAssignedProfileParsesForTest() {
  return delivery_detail::parses.load();
}

// Only the matrix and the table pointer are kept, so the name need not outlive the constructor.
JWSDRRowDelivery::JWSDRRowDelivery(std::string_view outputName) {
  const delivery_detail::SDREncoding e = delivery_detail::sdrEncoding(outputName);
  into_ = e.into;
  table_ = e.shoulder;
}

// out must have room for width × 4 values, as the fourth component is stored as well.
void JWSDRRowDelivery::row(const uint16_t* halves, uint16_t* out, size_t width) const {
  sdrToU16Range(halves, out, 0, width, into_, table_);
}

// Rows can be delivered one by one only for plain sRGB. A chain without an output name is refused
// too, and so is one whose assigned profile loads; a profile that does not load leaves plain sRGB
// in force.
std::optional<JWSDRRowDelivery> JWSRGBRowDeliveryFor(const pm::decode::ChainStepList& steps) {
  if (JWChainOutputName(steps) != "srgb") return std::nullopt;
  if (const std::string iccName = JWChainICCName(steps);
      !iccName.empty() && JWAssignedProfileForPath(iccName))
    return std::nullopt;
  return JWSDRRowDelivery("srgb");
}

std::unique_ptr<JWChainDeliveryRows> JWChainDeliveryRows::forSteps(const pm::decode::ChainStepList& steps) {
  // The same choice as JWRawDevelopDeliverImage: an assigned profile delivers through the whole
  // picture, and no output name delivers the picture as it is.
  const std::string outputName = JWChainOutputName(steps);
  if (outputName.empty()) return nullptr;
  // A named profile that fails to load does not stop row delivery, just as the whole-picture path
  // then falls back to the output name.
  if (const std::string iccName = JWChainICCName(steps);
      !iccName.empty() && JWAssignedProfileForPath(iccName))
    return nullptr;
  return std::unique_ptr<JWChainDeliveryRows>(new JWChainDeliveryRows(outputName));
}

// bytes_ is computed from hdr_, so hdr_ must stay declared first in the class. Fixing bytes_ here
// keeps the allocation in begin, the writes in row and the layout in finish in agreement, whatever
// byteDeliveryWanted says later.
JWChainDeliveryRows::JWChainDeliveryRows(const std::string& outputName)
    : hdr_(outputName == "hdr"), bytes_(!hdr_ && pm::byteDeliveryWanted()) {
  namespace d = delivery_detail;
  if (hdr_) {
    const JWNodeSpace space = JWNodeSpaceFor(JWNodeColorSpaceIndex("rec2020"), 0);
    into_ = d::toFloat(space.to);
    back_ = d::toFloat(space.from);
    colorSpace_ = kCGColorSpaceExtendedLinearSRGB;
  } else {
    const d::SDREncoding e = d::sdrEncoding(outputName);
    into_ = e.into;
    table_ = e.shoulder;
    colorSpace_ = e.space.colorSpace;
  }
}

// Frees a picture that was begun but not finished; after finish the pointer is null and this does
// nothing.
JWChainDeliveryRows::~JWChainDeliveryRows() {
  std::free(out_);
}

bool JWChainDeliveryRows::begin(int32_t width, int32_t height) {
  namespace d = delivery_detail;
  // Calling begin again drops an unfinished picture and starts over.
  std::free(out_);
  out_ = nullptr;
  // The sides stay 0 until the allocation has succeeded, so after a failed begin, row and finish
  // do nothing.
  width_ = height_ = 0;
  if (width < 1 || height < 1) return false;
  out_ = d::outputMemory(d::pixelCount(width, height) * (bytes_ ? 4 : 8));
  if (out_ == nullptr) return false;
  width_ = width;
  height_ = height;
  return true;
}

// Rows may come in any order, as each writes only its own stretch of the block. finish does not
// count them, so the caller delivers all of them first.
void JWChainDeliveryRows::row(int32_t y, const uint16_t* halves) const {
  if (out_ == nullptr || halves == nullptr || y < 0 || y >= height_) return;
  if (bytes_) {
    sdrToBytesRange(halves, static_cast<uint8_t*>(out_) + size_t(y) * size_t(width_) * 4, 0, size_t(width_),
                    into_, table_);
    return;
  }
  // The offset counts 16-bit values: at width 100, row 3 starts at value 1200, which is byte 2400.
  // In the byte case above it starts at byte 1200.
  uint16_t* into = static_cast<uint16_t*>(out_) + size_t(y) * size_t(width_) * 4;
  if (hdr_)
    hdrClipRange(halves, into, 0, size_t(width_), into_, back_);
  else
    sdrToU16Range(halves, into, 0, size_t(width_), into_, table_);
}

CGImageRef JWChainDeliveryRows::finish() {
  namespace d = delivery_detail;
  if (out_ == nullptr) return nullptr;
  // Cleared before wrap, which takes the block over, so the destructor cannot free it again and a
  // second finish returns null until the next begin.
  void* taken = std::exchange(out_, nullptr);
  const int32_t w = std::exchange(width_, 0), h = std::exchange(height_, 0);
  if (bytes_) return d::wrap(taken, w, h, 8, 32, colorSpace_, d::kEightBitInfo);
  return hdr_ ? d::wrap(taken, w, h, 16, 64, colorSpace_, d::kExtendedLinearInfo)
              : d::wrap(taken, w, h, 16, 64, colorSpace_, d::kSixteenBitInfo);
}

// Consumes the caller's reference to image and returns one to release: either the same image or a
// new one, with the old one released.
CGImageRef JWRawDevelopDeliverImage(CGImageRef image, const pm::decode::ChainStepList& steps) {
  namespace d = delivery_detail;
  if (image == nullptr) return nullptr;
  const std::string outputName = JWChainOutputName(steps), iccName = JWChainICCName(steps);
  const auto profile = JWAssignedProfileForPath(iccName);
  // The profile takes precedence over the output name, so a conflicting name is only reported, not
  // applied.
  if (profile && !outputName.empty() && outputName != "srgb" &&
      d::pairWarned().firstTime(iccName + "|" + outputName))
    JWRendererWarning(
        "JWRawDevelopRenderer",
        "[icc] assigned profile %s: delivered as sRGB, cr.output %s ignored (an ICC is never paired "
        "with a wide delivery)",
        iccName.c_str(), outputName.c_str());
  if (outputName.empty() && !profile) return image;
  const d::LinearPixels linear = d::extendedLinearPixels(image);
  if (linear.pixels == nullptr) return image;
  const uint16_t* px = linear.pixels;
  const int32_t w = int32_t(image->width), h = int32_t(image->height);
  CGImageRef made = nullptr;
  if (profile)
    made = JWRawDevelopSDRImageWithICCFromF16(px, w, h, *profile);
  else if (outputName == "hdr")
    made = JWRawDevelopHDRClippedImageFromF16(px, w, h);
  else if (pm::byteDeliveryWanted())
    made = JWRawDevelopSDRFrameFromF16(px, w, h, outputName.empty() ? "srgb" : outputName);
  else
    made = JWRawDevelopSDRImageFromF16(px, w, h, outputName.empty() ? "srgb" : outputName);
  // When a maker fails, the picture is still delivered, unconverted.
  if (made == nullptr) return image;
  // Released only now, because the makers above read pixels that may belong to this image.
  CFRelease(image);
  return made;
}

} // namespace pm::develop
