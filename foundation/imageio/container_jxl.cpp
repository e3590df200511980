// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG XL headers through libjxl: basic information, colour encoding, and the Exif and XMP boxes.
#include "foundation/imageio/byte_stream.h"
#include "foundation/imageio/icc_profile.h"
#include "foundation/imageio/container_info.h"
#include "foundation/imageio/jxl_color_fields.h"

#include <jxl/decode.h>

#include <memory>

namespace vxlib::imageio {

namespace {

// Metadata boxes larger than this are skipped rather than held in memory.
constexpr size_t kMaxJxlBoxBytes = 16 * 1024 * 1024;

// Lets unique_ptr free the decoder on each way out of the reader, including the throws.
struct DecoderDeleter {
  void operator()(JxlDecoder* d) const { JxlDecoderDestroy(d); }
};

// Collects one box's bytes, growing the buffer on demand up to the limit.
struct BoxSink {
  // Where the finished box goes; null means that the current box is not being collected.
  std::string* target = nullptr;
  std::string buffer;
  size_t used = 0;

  // Serves both the first buffer and each enlargement. The decoder must release the buffer first,
  // since resizing can move the storage. The release returns the count of unwritten bytes, so 4096
  // bytes with 96 left make used 4000, and writing resumes there in a buffer of 8192. Returns
  // false once the buffer already has the full limit.
  bool grow(JxlDecoder* dec) {
    const size_t left = JxlDecoderReleaseBoxBuffer(dec);
    used = buffer.size() - left;
    if (buffer.size() >= kMaxJxlBoxBytes) return false;
    buffer.resize(std::min(kMaxJxlBoxBytes, std::max<size_t>(4096, buffer.size() * 2)));
    return JxlDecoderSetBoxBuffer(dec, reinterpret_cast<uint8_t*>(buffer.data() + used),
                                  buffer.size() - used) == JXL_DEC_SUCCESS;
  }
  void finish(JxlDecoder* dec) {
    if (!target) return;
    const size_t left = JxlDecoderReleaseBoxBuffer(dec);
    // Cuts off the tail the decoder never wrote, so the stored text has exactly the box's length.
    buffer.resize(buffer.size() - left);
    if (target->empty()) *target = std::move(buffer);
    target = nullptr;
    buffer.clear();
    used = 0;
  }
};

} // namespace

void readJxlContainer(const uint8_t* bytes, size_t size, int32_t frameIndex, ContainerInfo& info) {
  std::unique_ptr<JxlDecoder, DecoderDeleter> dec(JxlDecoderCreate(nullptr));
  if (!dec) throw MalformedImage("no JPEG XL decoder");
  if (JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_BOX) !=
          JXL_DEC_SUCCESS ||
      JxlDecoderSetDecompressBoxes(dec.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(dec.get(), bytes, size) != JXL_DEC_SUCCESS)
    throw MalformedImage("JPEG XL decoder set-up failed");
  // Tells the decoder that the whole file has been supplied, so it does not expect further input.
  JxlDecoderCloseInput(dec.get());
  bool haveInfo = false;
  BoxSink sink;
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(dec.get());
    if (status == JXL_DEC_BASIC_INFO) {
      JxlBasicInfo basic;
      if (JxlDecoderGetBasicInfo(dec.get(), &basic) != JXL_DEC_SUCCESS) break;
      haveInfo = true;
      // The library's sizes are unsigned 32-bit values; clamping keeps them from turning negative
      // in the signed fields.
      info.width = int32_t(std::min<uint32_t>(basic.xsize, INT32_MAX));
      info.height = int32_t(std::min<uint32_t>(basic.ysize, INT32_MAX));
      info.isFloat = basic.exponent_bits_per_sample > 0;
      // Float samples are reported as 16 or 32 only: 16 bits give 16, 24 also give 16, and 32 give
      // 32. Integer samples keep their exact bit count.
      info.depth = info.isFloat ? (basic.bits_per_sample < 32 ? 16 : 32) : int32_t(basic.bits_per_sample);
      info.hasAlpha = basic.alpha_bits > 0;
      info.colorModel = basic.num_color_channels == 1 ? "Gray" : "RGB";
    } else if (status == JXL_DEC_COLOR_ENCODING) {
      JxlColorEncoding encoding = blankJxlColorEncoding();
      // The field form is tried first, and the ICC profile is fetched only when that form is
      // unavailable. All four fields must match before the image is declared sRGB.
      if (JxlDecoderGetColorAsEncodedProfile(dec.get(), nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                             &encoding) == JXL_DEC_SUCCESS) {
        if (jxlFieldIs(encoding.color_space, JXL_COLOR_SPACE_RGB) &&
            jxlFieldIs(encoding.primaries, JXL_PRIMARIES_SRGB) &&
            jxlFieldIs(encoding.white_point, JXL_WHITE_POINT_D65) &&
            jxlFieldIs(encoding.transfer_function, JXL_TRANSFER_FUNCTION_SRGB))
          info.colorSpaceCode = 1;
      } else {
        size_t iccSize = 0;
        if (JxlDecoderGetICCProfileSize(dec.get(), nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &iccSize) ==
                JXL_DEC_SUCCESS &&
            iccSize > 0 && iccSize <= kMaxIccBytes) {
          std::string icc(iccSize, '\0');
          if (JxlDecoderGetColorAsICCProfile(dec.get(), nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                             reinterpret_cast<uint8_t*>(icc.data()),
                                             icc.size()) == JXL_DEC_SUCCESS)
            info.icc = std::move(icc);
        }
      }
    } else if (status == JXL_DEC_BOX) {
      // The start of a new box is what shows that the previous one has ended, so its bytes are
      // stored before the sink is reused.
      sink.finish(dec.get());
      JxlBoxType type;
      // JXL_TRUE asks for the type inside a Brotli-compressed box, so compressed and plain
      // metadata match the same names. The type is four characters without a terminator, hence the
      // explicit length below.
      if (JxlDecoderGetBoxType(dec.get(), type, JXL_TRUE) != JXL_DEC_SUCCESS) break;
      const std::string_view name(type, 4);
      if (name == "Exif" && info.ownedExif.empty())
        sink.target = &info.ownedExif;
      else if (name == "xml " && info.xmp.empty())
        sink.target = &info.xmp;
      // Boxes without a target get no buffer, and the decoder passes over their contents.
      if (sink.target && !sink.grow(dec.get())) sink.target = nullptr;
    } else if (status == JXL_DEC_BOX_NEED_MORE_OUTPUT) {
      if (!sink.grow(dec.get())) {
        // The decoder must let go of the buffer before the sink that owns it is replaced. The box
        // is then dropped whole, and reading goes on with the next event.
        JxlDecoderReleaseBoxBuffer(dec.get());
        sink = BoxSink{};
      }
    } else {
      sink.finish(dec.get());
      break; // success, an error or the end of the input
    }
  }
  // Basic information is the one requirement: if decoding stops after it, the size and whatever
  // metadata was gathered are kept.
  if (!haveInfo) throw MalformedImage("JPEG XL without basic information");
  // Set only after the loop, because filling ownedExif replaces its storage and would leave an
  // earlier view dangling.
  info.exif = info.ownedExif;
  // The file is reported as a single image, so any index other than 0 is refused.
  info.frameCount = 1;
  checkFrameIndex(frameIndex, 1);
}

} // namespace vxlib::imageio
