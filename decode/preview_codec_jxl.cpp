// SPDX-License-Identifier: GPL-3.0-or-later
// The JPEG XL preview codec over libjxl 0.7: lossy 8-bit levels at effort 3 and decoding speed 2.
// Small levels are encoded and decoded on the calling thread (the cache's workers already run in
// parallel); large ones also use tasks of the shared loop pool, and are encoded two at a time at
// most; a tall level is written in bands of rows.
#include "decode/preview_codec.h"

#include "foundation/dispatch.h"
#include "foundation/fail.h"
#include "foundation/imageio/image_encoder.h"
#include "foundation/imageio/jxl_color_fields.h"
#include "foundation/imageio/memory_limit.h"
#include "foundation/input_file.h"

#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/resizable_parallel_runner.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace pm::decode {

const PreviewCodec* makeJxlPreviewCodec();

namespace preview_codec_jxl_detail {

using vxlib::imageio::ColorSpaceKind;
using vxlib::imageio::Image;
using vxlib::imageio::PixelFormat;

// The widest and tallest level the decoder takes (levels are at most a few thousand pixels).
constexpr uint64_t kMaxLevelEdge = 65535;
// A level file larger than this is not a level: it is refused before it is read into memory.
constexpr uint64_t kMaxLevelFileBytes = uint64_t(1) << 30;
// The Adobe RGB (1998) transfer exponent as libjxl stores it (1 / 2.19921875).
constexpr double kAdobeGamma = 0.4547069271758437;
constexpr double kColourTolerance = 0.002;

constexpr const char* kEncoderCannotDescribe =
    "the JPEG XL encoder cannot describe the colour space of this level";

struct EncoderHandle {
  JxlEncoder* encoder = JxlEncoderCreate(nullptr);
  ~EncoderHandle() {
    if (encoder) JxlEncoderDestroy(encoder);
  }
};

// A level taller than a band of about this many pixels is encoded as bands of rows, each a layer
// of the same image (a frame placed at its row, replacing what is below): libjxl's encoder holds
// some 66 bytes a pixel of the frame it encodes, so a 1600 x 1200 level in one frame held 127 MB
// and was a large folder's peak while filling. The band edges fall on whole 64-row groups of the
// codec's 8 x 8 blocks, where the single frame had block edges too: the same distance, no seam
// beyond a block edge's. A level of a band or less (every grid level) stays one frame. Reading a
// 2048 level of bands takes some 6 ms longer than one of a single frame; a 1024 one, no longer.
constexpr uint64_t kEncodeBandPixels = 512 * 1024;
constexpr size_t kBandRowMultiple = 64;

size_t bandRowsFor(size_t width) {
  const size_t rows =
      size_t(kEncodeBandPixels / std::max<size_t>(width, 1)) / kBandRowMultiple * kBandRowMultiple;
  return std::max(rows, kBandRowMultiple);
}

// libjxl's allocations go through here: one larger than the pixel ceiling is refused, so a damaged
// level cannot make the library allocate without bound.
void* levelAlloc(void*, size_t size) {
  return size > vxlib::imageio::pixelBufferLimit() ? nullptr : std::malloc(size);
}
void levelFree(void*, void* address) {
  std::free(address);
}

// The frame libjxl is given: tight 8-bit rows of R, G, B, or R, G, B, A when the view has alpha.
// 16-bit views are reduced to 8 bits first; 8-bit ones are read in place.
bool frameOf(const PixelView& view, std::vector<uint8_t>& frame, std::string* error) {
  Image reduced;
  PixelView source = view;
  if (view.pixelFormat != PixelFormat::rgba8) {
    if (!copyPixelView(view, reduced, error)) return false;
    reduceTo8Bit(reduced);
    source = vxlib::imageio::viewOf(reduced);
  } else if (view.data == nullptr || view.width <= 0 || view.height <= 0) {
    return fail(error, "the image is empty");
  } else if (view.rowBytes < 0 || uint64_t(view.rowBytes) < uint64_t(view.width) * 4) {
    return fail(error, "the image rows are shorter than its width");
  }
  const size_t width = size_t(source.width);
  const size_t channels = view.hasAlpha ? 4 : 3;
  frame.resize(width * size_t(source.height) * channels);
  for (size_t y = 0; y < size_t(source.height); ++y) {
    const uint8_t* in = source.data + uint64_t(source.rowBytes) * y;
    uint8_t* out = frame.data() + width * channels * y;
    if (channels == 4) {
      std::memcpy(out, in, width * 4);
    } else {
      for (size_t x = 0; x < width; ++x) std::memcpy(out + x * 3, in + x * 4, 3);
    }
  }
  return true;
}

struct DecoderHandle {
  JxlMemoryManager memory{nullptr, levelAlloc, levelFree};
  JxlDecoder* decoder = JxlDecoderCreate(&memory);
  ~DecoderHandle() {
    if (decoder) JxlDecoderDestroy(decoder);
  }
};

// The large levels (the 2048 ones the viewer shows, and 1024 ones of square photos) are decoded
// and encoded by a few loop tasks: the first picture of a photo not yet in memory waits for
// exactly this decode.
// The small grid levels stay on the caller's thread, where the cache already works on many at once.
constexpr uint64_t kThreadedLevelPixels = kJxlLargeLevelPixels;
constexpr size_t kMaxLoopTasks = 4;

// libjxl's encoder holds some 66 bytes a pixel of the frame it encodes, however many tasks run
// it: a large level in one frame (some 130 MB for 1600x1200) was most of a large folder's peak,
// so it is encoded in bands (below), and at most two large levels are encoded at once, each by
// more loop tasks; the cache's workers meanwhile decode, resize and write their other levels.
// Its asker already has its picture (the cache hands it over before the encode): the wait delays
// only its file.
constexpr size_t kLargeEncodeLoopTasks = 8;
constexpr int32_t kLargeEncodesAtOnce = 2;
// A mid-sized level (the 1024 one of a 4:3 or 3:2 photo) is encoded by a few loop tasks too,
// outside the large turn: while one large level is encoded at a time, those took as long on their
// worker as the large one on its tasks, so the photos behind them waited; on loop tasks the cache
// writes a sixth more levels a second in the same memory.
constexpr uint64_t kThreadedEncodePixels = 512 * 1024;
std::mutex largeEncodeMutex;
std::condition_variable largeEncodeEnded;
int32_t largeEncodesNow = 0; // under largeEncodeMutex
std::atomic<int32_t> largeEncodesPeak{0};

// A large level's turn among the encodes under way, from before its encoder exists to its end.
class LargeEncodeTurn {
public:
  explicit LargeEncodeTurn(bool large) : held_(large) {
    if (!held_) return;
    std::unique_lock<std::mutex> lock(largeEncodeMutex);
    largeEncodeEnded.wait(lock, [] { return largeEncodesNow < kLargeEncodesAtOnce; });
    if (++largeEncodesNow > largeEncodesPeak.load()) largeEncodesPeak.store(largeEncodesNow);
  }
  ~LargeEncodeTurn() {
    if (!held_) return;
    {
      const std::lock_guard<std::mutex> lock(largeEncodeMutex);
      --largeEncodesNow;
    }
    largeEncodeEnded.notify_one();
  }
  LargeEncodeTurn(const LargeEncodeTurn&) = delete;
  LargeEncodeTurn& operator=(const LargeEncodeTurn&) = delete;

private:
  const bool held_;
};

// libjxl's parallel loops run on the process's shared loop pool (no threads of the decode's
// own): at most `runner` (a size_t) loop tasks, the calling thread among them.
JxlParallelRetCode runOnLoopPool(void* runner, void* jxlOpaque, JxlParallelRunInit init,
                                 JxlParallelRunFunction run, uint32_t startRange, uint32_t endRange) {
  if (endRange <= startRange) return 0;
  const size_t limit = *static_cast<const size_t*>(runner);
  const size_t tasks = std::max<size_t>(1, std::min<size_t>(limit, endRange - startRange));
  if (init(jxlOpaque, tasks) != 0) return -1;
  std::atomic<uint32_t> next{startRange};
  // Each task index is one libjxl thread id: no two run at the same time.
  dispatch_apply(tasks, nullptr, [&](size_t thread) {
    for (uint32_t value = next.fetch_add(1); value < endRange; value = next.fetch_add(1))
      run(jxlOpaque, value, thread);
  });
  return 0;
}

// The level's pixel count from its header; 0 when the header cannot be read.
uint64_t levelPixelCount(const uint8_t* bytes, size_t size) {
  DecoderHandle probe;
  JxlDecoder* dec = probe.decoder;
  if (dec == nullptr || JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(dec, bytes, size) != JXL_DEC_SUCCESS)
    return 0;
  JxlDecoderCloseInput(dec);
  JxlBasicInfo info;
  if (JxlDecoderProcessInput(dec) != JXL_DEC_BASIC_INFO ||
      JxlDecoderGetBasicInfo(dec, &info) != JXL_DEC_SUCCESS)
    return 0;
  return uint64_t(info.xsize) * info.ysize;
}

bool near(double a, double b) {
  return std::fabs(a - b) <= kColourTolerance;
}

// The colour encoding declared for a named space without a profile; false for spaces a JPEG XL
// encoding of this codec does not describe.
bool encodingFor(ColorSpaceKind space, JxlColorEncoding& encoding) {
  JxlColorEncodingSetToSRGB(&encoding, JXL_FALSE);
  switch (space) {
  case ColorSpaceKind::unspecified:
  case ColorSpaceKind::sRGB:
    return true;
  case ColorSpaceKind::displayP3:
    encoding.primaries = JXL_PRIMARIES_P3;
    return true;
  case ColorSpaceKind::adobeRGB:
    encoding.primaries = JXL_PRIMARIES_CUSTOM;
    encoding.primaries_red_xy[0] = 0.64;
    encoding.primaries_red_xy[1] = 0.33;
    encoding.primaries_green_xy[0] = 0.21;
    encoding.primaries_green_xy[1] = 0.71;
    encoding.primaries_blue_xy[0] = 0.15;
    encoding.primaries_blue_xy[1] = 0.06;
    encoding.white_point = JXL_WHITE_POINT_D65;
    encoding.transfer_function = JXL_TRANSFER_FUNCTION_GAMMA;
    encoding.gamma = kAdobeGamma;
    return true;
  case ColorSpaceKind::bt2020:
    encoding.primaries = JXL_PRIMARIES_2100;
    return true;
  default:
    return false;
  }
}

// The named space of a decoded encoding, or unspecified when only a profile describes it.
ColorSpaceKind spaceOf(const JxlColorEncoding& e) {
  using vxlib::imageio::jxlFieldIs;
  if (!jxlFieldIs(e.color_space, JXL_COLOR_SPACE_RGB) || !jxlFieldIs(e.white_point, JXL_WHITE_POINT_D65))
    return ColorSpaceKind::unspecified;
  if (jxlFieldIs(e.transfer_function, JXL_TRANSFER_FUNCTION_SRGB)) {
    if (jxlFieldIs(e.primaries, JXL_PRIMARIES_SRGB)) return ColorSpaceKind::sRGB;
    if (jxlFieldIs(e.primaries, JXL_PRIMARIES_P3)) return ColorSpaceKind::displayP3;
    if (jxlFieldIs(e.primaries, JXL_PRIMARIES_2100)) return ColorSpaceKind::bt2020;
  }
  if (jxlFieldIs(e.transfer_function, JXL_TRANSFER_FUNCTION_GAMMA) &&
      jxlFieldIs(e.primaries, JXL_PRIMARIES_CUSTOM) && near(e.gamma, kAdobeGamma) &&
      near(e.primaries_green_xy[0], 0.21) && near(e.primaries_green_xy[1], 0.71))
    return ColorSpaceKind::adobeRGB;
  return ColorSpaceKind::unspecified;
}

class JxlPreviewCodec final : public PreviewCodec {
public:
  int32_t formatId() const override { return 0; }
  const char* name() const override { return "jxl"; }
  const char* extension() const override { return "jxl"; }
  bool supportsAlpha() const override { return true; }
  int32_t bitsPerChannel() const override { return 8; }
  bool supportsHDR() const override { return false; }

  bool writeFile(const std::string& path, const PixelView& view, const PreviewCodecOptions& options,
                 std::string* error) const override {
    std::string bytes;
    if (!encode(view, options, bytes, error)) return false;
    // Through the atomic writer: a failed write leaves the earlier file whole.
    if (!vxlib::imageio::writeFileBytes(path, bytes, nullptr))
      return fail(error, "the JPEG XL level could not be written to disk");
    return true;
  }

  bool encode(const PixelView& view, const PreviewCodecOptions& options, std::string& bytes,
              std::string* error) const override;

  bool readFile(const std::string& path, Image& image, std::string* error) const override {
    std::vector<uint8_t> bytes;
    if (!pm::readInputFile(path, bytes, nullptr, kMaxLevelFileBytes))
      return fail(error, "the JPEG XL level could not be opened");
    return decode(bytes.data(), bytes.size(), image, error);
  }

  bool decode(const uint8_t* bytes, size_t size, Image& image, std::string* error) const override;
};

bool JxlPreviewCodec::encode(const PixelView& view, const PreviewCodecOptions& options, std::string& bytes,
                             std::string* error) const {
  if (view.pixelFormat == PixelFormat::rgba16f || view.pixelFormat == PixelFormat::rgba32f)
    return fail(error, "the JPEG XL preview codec of this build holds 8-bit levels: an HDR (float) level is "
                       "written tone-mapped by the cache");
  // The frame is built as tight 8-bit rows straight from the view (libjxl copies it into planes
  // of its own) and let go as soon as the encoder has taken it.
  std::vector<uint8_t> frame;
  if (!frameOf(view, frame, error)) return false;
  const bool alpha = view.hasAlpha;
  const size_t width = size_t(view.width);
  const size_t height = size_t(view.height);
  const size_t channels = alpha ? 4 : 3;

  // Taken before the encoder exists and let go after it has ended (declared first, destroyed last).
  const bool large = uint64_t(width) * height >= kThreadedLevelPixels;
  const LargeEncodeTurn turn(large);
  EncoderHandle handle;
  JxlEncoder* enc = handle.encoder;
  if (enc == nullptr) return fail(error, "the JPEG XL encoder could not be created");
  // libjxl 0.7 keeps its built-in colour management. A large or mid-sized level is encoded by
  // loop tasks: its memory is held once, however many tasks encode it.
  size_t loopTasks = 1;
  if (large || uint64_t(width) * height >= kThreadedEncodePixels) {
    loopTasks = large ? kLargeEncodeLoopTasks : kMaxLoopTasks;
    if (JxlEncoderSetParallelRunner(enc, runOnLoopPool, &loopTasks) != JXL_ENC_SUCCESS)
      return fail(error, "the JPEG XL encoder could not be started");
  }
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = uint32_t(width);
  info.ysize = uint32_t(height);
  info.bits_per_sample = 8;
  info.exponent_bits_per_sample = 0;
  info.num_color_channels = 3;
  info.uses_original_profile = JXL_FALSE;
  if (alpha) {
    info.num_extra_channels = 1;
    info.alpha_bits = 8;
    info.alpha_exponent_bits = 0;
    info.alpha_premultiplied = view.premultiplied ? JXL_TRUE : JXL_FALSE;
  }
  if (JxlEncoderSetBasicInfo(enc, &info) != JXL_ENC_SUCCESS)
    return fail(error, "the JPEG XL encoder refused the image size");

  bool described = false;
  if (!options.iccProfile.empty()) {
    described = JxlEncoderSetICCProfile(enc, reinterpret_cast<const uint8_t*>(options.iccProfile.data()),
                                        options.iccProfile.size()) == JXL_ENC_SUCCESS;
    if (!described) {
      JxlColorEncoding srgb;
      JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
      if (JxlEncoderSetColorEncoding(enc, &srgb) != JXL_ENC_SUCCESS)
        return fail(error, kEncoderCannotDescribe);
    }
  } else {
    JxlColorEncoding encoding;
    if (!encodingFor(options.colorSpace, encoding) ||
        JxlEncoderSetColorEncoding(enc, &encoding) != JXL_ENC_SUCCESS)
      return fail(error, kEncoderCannotDescribe);
  }

  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
  const double quality = std::clamp(options.quality, 0.05, 1.0);
  if (settings == nullptr ||
      JxlEncoderSetFrameDistance(settings, jxlDistanceFromQuality(float(quality * 100))) != JXL_ENC_SUCCESS ||
      JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 3) != JXL_ENC_SUCCESS ||
      JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_DECODING_SPEED, 2) != JXL_ENC_SUCCESS)
    return fail(error, "the JPEG XL encoder failed");

  const JxlPixelFormat format{uint32_t(channels), JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  const size_t pixelBytes = frame.size();
  std::string out(std::max<size_t>(65536, pixelBytes / 8), '\0');
  size_t written = 0;
  // Encodes what was given so far; libjxl lets go of a frame's working state once it is written.
  auto drain = [&]() {
    for (;;) {
      uint8_t* next = reinterpret_cast<uint8_t*>(out.data()) + written;
      size_t avail = out.size() - written;
      const JxlEncoderStatus status = JxlEncoderProcessOutput(enc, &next, &avail);
      written = size_t(next - reinterpret_cast<uint8_t*>(out.data()));
      if (status == JXL_ENC_SUCCESS) return true;
      if (status != JXL_ENC_NEED_MORE_OUTPUT) return false;
      out.resize(out.size() * 2);
    }
  };
  const size_t bandRows = bandRowsFor(width);
  const size_t rowBytes = width * channels;
  for (size_t top = 0; top < height; top += bandRows) {
    const size_t rows = std::min(bandRows, height - top);
    if (rows < height) {
      JxlFrameHeader header;
      JxlEncoderInitFrameHeader(&header);
      header.layer_info.have_crop = JXL_TRUE;
      header.layer_info.crop_x0 = 0;
      header.layer_info.crop_y0 = int32_t(top);
      header.layer_info.xsize = uint32_t(width);
      header.layer_info.ysize = uint32_t(rows);
      JxlEncoderInitBlendInfo(&header.layer_info.blend_info);
      header.layer_info.blend_info.blendmode = JXL_BLEND_REPLACE;
      JxlBlendInfo alphaBlend;
      JxlEncoderInitBlendInfo(&alphaBlend);
      alphaBlend.blendmode = JXL_BLEND_REPLACE;
      if (JxlEncoderSetFrameHeader(settings, &header) != JXL_ENC_SUCCESS ||
          (alpha && JxlEncoderSetExtraChannelBlendInfo(settings, 0, &alphaBlend) != JXL_ENC_SUCCESS))
        return fail(error, "the JPEG XL encoder failed");
    }
    if (JxlEncoderAddImageFrame(settings, &format, frame.data() + top * rowBytes, rows * rowBytes) !=
        JXL_ENC_SUCCESS)
      return fail(error, "the JPEG XL encoder refused the pixels");
    if (top + rows >= height) {
      JxlEncoderCloseInput(enc);
      frame = std::vector<uint8_t>();
    }
    if (!drain()) return fail(error, "the JPEG XL encoder failed");
  }
  out.resize(written);
  bytes = std::move(out);
  return true;
}

bool JxlPreviewCodec::decode(const uint8_t* bytes, size_t size, Image& image, std::string* error) const {
  if (bytes == nullptr || size == 0) return fail(error, "the JPEG XL level is empty");
  DecoderHandle handle;
  JxlDecoder* dec = handle.decoder;
  if (dec == nullptr) return fail(error, "the JPEG XL decoder could not be created");
  size_t loopTasks = 1;
  if (const uint64_t pixels = levelPixelCount(bytes, size); pixels >= kThreadedLevelPixels) {
    const uint64_t side = uint64_t(std::sqrt(double(pixels)));
    loopTasks = std::min<size_t>(kMaxLoopTasks,
                                 std::max<uint32_t>(1, JxlResizableParallelRunnerSuggestThreads(side, side)));
    if (JxlDecoderSetParallelRunner(dec, runOnLoopPool, &loopTasks) != JXL_DEC_SUCCESS)
      return fail(error, "the JPEG XL decoder could not be started");
  }
  // A large level's bands come as layers; each is placed at its rows here (libjxl's own
  // composition of layers keeps a whole canvas per layer and took four times as long).
  if (JxlDecoderSetCoalescing(dec, JXL_FALSE) != JXL_DEC_SUCCESS ||
      JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FRAME |
                                         JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(dec, bytes, size) != JXL_DEC_SUCCESS)
    return fail(error, "the JPEG XL decoder could not be started");
  JxlDecoderCloseInput(dec);

  const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  Image result;
  bool haveInfo = false;
  bool filePremultiplied = false;
  // The layer being decoded: its rows of the picture, decoded straight into them.
  size_t layerTop = 0;
  size_t layerRows = 0;
  size_t rowsPlaced = 0;
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(dec);
    if (status == JXL_DEC_BASIC_INFO) {
      JxlBasicInfo info;
      if (JxlDecoderGetBasicInfo(dec, &info) != JXL_DEC_SUCCESS)
        return fail(error, "the JPEG XL level is damaged or truncated");
      if (info.xsize < 1 || info.ysize < 1 || info.xsize > kMaxLevelEdge || info.ysize > kMaxLevelEdge ||
          !vxlib::imageio::pixelBufferAllowed(info.xsize, info.ysize, 4, nullptr))
        return fail(error, "the JPEG XL level has no usable size");
      result.width = int32_t(info.xsize);
      result.height = int32_t(info.ysize);
      result.format = PixelFormat::rgba8;
      result.rowBytes = uint64_t(info.xsize) * 4;
      result.hasAlpha = info.alpha_bits != 0;
      result.premultiplied = result.hasAlpha;
      result.bitsPerComponent = 8;
      result.orientation = 1;
      result.sourceWidth = info.xsize;
      result.sourceHeight = info.ysize;
      filePremultiplied = info.alpha_premultiplied != JXL_FALSE;
      haveInfo = true;
    } else if (status == JXL_DEC_COLOR_ENCODING) {
      JxlColorEncoding encoding = vxlib::imageio::blankJxlColorEncoding();
      ColorSpaceKind space = ColorSpaceKind::unspecified;
      if (JxlDecoderGetColorAsEncodedProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &encoding) ==
          JXL_DEC_SUCCESS)
        space = spaceOf(encoding);
      if (space != ColorSpaceKind::unspecified) {
        result.colorSpace = space;
      } else {
        size_t iccSize = 0;
        if (JxlDecoderGetICCProfileSize(dec, &format, JXL_COLOR_PROFILE_TARGET_DATA, &iccSize) ==
                JXL_DEC_SUCCESS &&
            iccSize > 0 && iccSize <= vxlib::imageio::pixelBufferLimit()) {
          result.iccProfile.resize(iccSize);
          if (JxlDecoderGetColorAsICCProfile(dec, &format, JXL_COLOR_PROFILE_TARGET_DATA,
                                             reinterpret_cast<uint8_t*>(result.iccProfile.data()),
                                             iccSize) != JXL_DEC_SUCCESS)
            result.iccProfile.clear();
        }
      }
    } else if (status == JXL_DEC_FRAME) {
      JxlFrameHeader header;
      if (!haveInfo || JxlDecoderGetFrameHeader(dec, &header) != JXL_DEC_SUCCESS)
        return fail(error, "the JPEG XL level is damaged or truncated");
      const JxlLayerInfo& layer = header.layer_info;
      // Only what the encoder above writes: one whole frame, or bands of whole rows in order,
      // each replacing what is below it.
      const bool whole = !layer.have_crop ||
                         (layer.crop_x0 == 0 && layer.crop_y0 == 0 && layer.xsize == uint32_t(result.width) &&
                          layer.ysize == uint32_t(result.height));
      if (whole) {
        layerTop = 0;
        layerRows = size_t(result.height);
      } else {
        if (layer.blend_info.blendmode != JXL_BLEND_REPLACE || layer.crop_x0 != 0 ||
            layer.xsize != uint32_t(result.width) || layer.crop_y0 != int32_t(rowsPlaced) ||
            layer.ysize == 0 || uint64_t(layer.crop_y0) + layer.ysize > uint64_t(result.height))
          return fail(error, "the JPEG XL level has an unexpected pixel layout");
        layerTop = size_t(layer.crop_y0);
        layerRows = size_t(layer.ysize);
      }
    } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      size_t needed = 0;
      if (!haveInfo || JxlDecoderImageOutBufferSize(dec, &format, &needed) != JXL_DEC_SUCCESS ||
          needed != result.rowBytes * layerRows)
        return fail(error, "the JPEG XL level has an unexpected pixel layout");
      result.pixels.resize(result.rowBytes * uint64_t(result.height));
      uint8_t* target = result.pixels.data() + layerTop * result.rowBytes;
      if (JxlDecoderSetImageOutBuffer(dec, &format, target, needed) != JXL_DEC_SUCCESS)
        return fail(error, "the JPEG XL decoder refused the output buffer");
    } else if (status == JXL_DEC_FULL_IMAGE) {
      if (result.pixels.empty()) return fail(error, "the JPEG XL level has no picture");
      rowsPlaced = layerTop + layerRows;
      if (rowsPlaced < size_t(result.height)) continue;
      if (result.hasAlpha && !filePremultiplied) {
        for (size_t i = 0; i + 3 < result.pixels.size(); i += 4) {
          const uint32_t a = result.pixels[i + 3];
          for (size_t c = 0; c < 3; ++c)
            result.pixels[i + c] = uint8_t((result.pixels[i + c] * a + 127) / 255);
        }
      }
      image = std::move(result);
      return true;
    } else if (status == JXL_DEC_SUCCESS) {
      return fail(error, "the JPEG XL level has no picture");
    } else {
      return fail(error, "the JPEG XL level is damaged or truncated");
    }
  }
}

} // namespace preview_codec_jxl_detail

float jxlDistanceFromQuality(float quality) {
  if (quality >= 100) return 0.0f;
  if (quality >= 30) return 0.1f + (100 - quality) * 0.09f;
  // libjxl 0.7 takes distances up to 25.
  return std::min(53.0f / 3000.0f * quality * quality - 23.0f / 20.0f * quality + 25.0f, 25.0f);
}

int32_t jxlLargeEncodesAtOnce() {
  return preview_codec_jxl_detail::largeEncodesPeak.load();
}

const PreviewCodec* makeJxlPreviewCodec() {
  return new preview_codec_jxl_detail::JxlPreviewCodec;
}

} // namespace pm::decode
