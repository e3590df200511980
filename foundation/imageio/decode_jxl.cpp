// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG XL back end over libjxl 0.7: 8-bit, 16-bit and float frames as RGBA, orientation kept as
// stored and reported, the colour encoding as a named space or an ICC profile.
#include "foundation/imageio/decode_backend.h"
#include "foundation/imageio/jxl_color_fields.h"
#include "foundation/imageio/memory_limit.h"

#include <jxl/decode.h>

#include <cstdlib>
#include <cstring>

namespace vxlib::imageio::backend {
namespace {

// Destroys the decoder on each return path of decodeJxl; the pointer stays null when creation
// failed.
struct DecoderCloser {
  JxlDecoder* decoder = nullptr;
  ~DecoderCloser() {
    if (decoder) JxlDecoderDestroy(decoder);
  }
};

// libjxl's allocations go through here: one larger than the pixel ceiling is refused, so a
// hostile header cannot make the library itself allocate without bound.
void* limitedAlloc(void*, size_t size) {
  // A null return is how libjxl learns that an allocation failed. Memory comes from malloc, so
  // limitedFree must release it with free.
  return size > pixelBufferLimit() ? nullptr : std::malloc(size);
}
void limitedFree(void*, void* address) {
  std::free(address);
}

// Maps white point, primaries and transfer function to the frame's colour space number. D65 with
// P3 primaries and the sRGB curve gives 2; D65 with 2100 primaries and PQ gives 5. A combination
// without a number gives 0, which makes decodeJxl look for an ICC profile instead.
int colorSpaceOf(const JxlColorEncoding& e) {
  if (!jxlFieldIs(e.white_point, JXL_WHITE_POINT_D65)) return 0;
  const bool srgbTransfer = jxlFieldIs(e.transfer_function, JXL_TRANSFER_FUNCTION_SRGB);
  // Grey has no primaries to compare, so it is accepted on its colour space alone.
  if (jxlFieldIs(e.color_space, JXL_COLOR_SPACE_GRAY) || jxlFieldIs(e.primaries, JXL_PRIMARIES_SRGB)) {
    if (srgbTransfer) return 1;
    if (jxlFieldIs(e.transfer_function, JXL_TRANSFER_FUNCTION_LINEAR)) return 7;
  }
  if (jxlFieldIs(e.primaries, JXL_PRIMARIES_P3) && srgbTransfer) return 2;
  if (jxlFieldIs(e.primaries, JXL_PRIMARIES_2100)) {
    if (jxlFieldIs(e.transfer_function, JXL_TRANSFER_FUNCTION_PQ)) return 5;
    if (jxlFieldIs(e.transfer_function, JXL_TRANSFER_FUNCTION_HLG)) return 6;
    if (jxlFieldIs(e.transfer_function, JXL_TRANSFER_FUNCTION_709)) return 4;
  }
  return 0;
}

// Expands grey+alpha samples of `sampleBytes` each into RGBA in place order (new buffer).
void expandGrey(const std::vector<uint8_t>& ga, size_t count, size_t sampleBytes, uint8_t* rgba) {
  // With 2-byte samples, pixel 3 is read from byte 12 and written from byte 24: grey goes to 24,
  // 26 and 28, alpha to 30. The output needs twice the bytes of the input.
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* g = ga.data() + i * 2 * sampleBytes;
    uint8_t* p = rgba + i * 4 * sampleBytes;
    for (int c = 0; c < 3; ++c) std::memcpy(p + c * sampleBytes, g, sampleBytes);
    std::memcpy(p + 3 * sampleBytes, g + sampleBytes, sampleBytes);
  }
}

} // namespace

// Runs libjxl as an event loop: basic info fixes the size and sample format, the colour encoding
// follows, then the decoder asks for an output buffer and reports the full image. The later steps
// depend on `format`, `sampleBytes` and `grey` set by the first.
bool decodeJxl(const Request& rq, Frame& frame, std::string& error) {
  if (rq.frameIndex < 0) {
    error = noFrameText(rq.frameIndex, 1);
    return false;
  }
  const JxlMemoryManager memory{nullptr, limitedAlloc, limitedFree};
  DecoderCloser closer;
  // Debian's libjxl 0.7 prints a line to standard error for each check that damaged input fails;
  // the library has no switch to turn that off, and our own log stays clean.
  closer.decoder = JxlDecoderCreate(&memory);
  JxlDecoder* dec = closer.decoder;
  if (!dec) {
    error = "not enough memory for the JPEG XL reader";
    return false;
  }
  // Leaving out the full image event for a header request means no pixel buffer is ever asked for.
  const int events = JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | (rq.headerOnly ? 0 : JXL_DEC_FULL_IMAGE);
  if (JxlDecoderSubscribeEvents(dec, events) != JXL_DEC_SUCCESS ||
      JxlDecoderSetKeepOrientation(dec, JXL_TRUE) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(dec, rq.data, rq.size) != JXL_DEC_SUCCESS) {
    error = codecErrorText("JPEG XL", "decoder", "cannot start");
    return false;
  }
  // All the bytes are already set, so a later request for more input can only mean a truncated
  // file.
  JxlDecoderCloseInput(dec);
  // Must come before processing starts. Index 2 skips frames 0 and 1, so the first frame delivered
  // is the wanted one.
  if (rq.frameIndex > 0) JxlDecoderSkipFrames(dec, static_cast<size_t>(rq.frameIndex));

  JxlBasicInfo info;
  // A zero xsize marks that no basic info has arrived yet, which the success branch below relies
  // on.
  std::memset(&info, 0, sizeof info);
  JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_LITTLE_ENDIAN, 0};
  size_t sampleBytes = 1;
  bool grey = false;
  std::vector<uint8_t> greyBuffer;
  int framesDone = 0;
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(dec);
    if (status == JXL_DEC_ERROR) {
      error = codecErrorText("JPEG XL", "decode", "unreadable data");
      frame.pixels.clear();
      return false;
    }
    if (status == JXL_DEC_NEED_MORE_INPUT) {
      error = codecErrorText("JPEG XL", "decode", "the file is truncated");
      frame.pixels.clear();
      return false;
    }
    if (status == JXL_DEC_SUCCESS) {
      if (rq.headerOnly && info.xsize > 0) return true;
      // The decoder reached the end without delivering a frame, as happens when the index lies
      // past the last one.
      if (framesDone == 0) {
        error = noFrameText(rq.frameIndex, 1);
        frame.pixels.clear();
        return false;
      }
      break;
    }
    if (status == JXL_DEC_BASIC_INFO) {
      if (JxlDecoderGetBasicInfo(dec, &info) != JXL_DEC_SUCCESS) {
        error = codecErrorText("JPEG XL", "decode", "unreadable header");
        return false;
      }
      // The upper bounds keep the casts to int below from overflowing.
      if (info.xsize == 0 || info.ysize == 0 || info.xsize > INT32_MAX || info.ysize > INT32_MAX) {
        error = "the image has no size";
        return false;
      }
      frame.sourceWidth = static_cast<int>(info.xsize);
      frame.sourceHeight = static_cast<int>(info.ysize);
      frame.bitsPerSample = static_cast<int>(info.bits_per_sample);
      frame.hasAlpha = info.alpha_bits > 0;
      frame.orientation =
          (info.orientation >= 1 && info.orientation <= 8) ? static_cast<int>(info.orientation) : 1;
      grey = info.num_color_channels == 1;
      // The exponent test must come first: a 16-bit float also has more than 8 bits and would
      // otherwise be read as integers. It is delivered as 4-byte floats, while a 10-bit integer
      // image gets 2-byte samples.
      if (info.exponent_bits_per_sample > 0) {
        format.data_type = JXL_TYPE_FLOAT;
        sampleBytes = 4;
      } else if (info.bits_per_sample > 8) {
        format.data_type = JXL_TYPE_UINT16;
        sampleBytes = 2;
      }
      // Grey is requested as grey plus alpha and widened by expandGrey afterwards; libjxl fills in
      // opaque alpha when the file has none.
      format.num_channels = grey ? 2 : 4;
    } else if (status == JXL_DEC_COLOR_ENCODING) {
      JxlColorEncoding encoding = blankJxlColorEncoding();
      if (JxlDecoderGetColorAsEncodedProfile(dec, &format, JXL_COLOR_PROFILE_TARGET_DATA, &encoding) ==
          JXL_DEC_SUCCESS) {
        frame.colorSpace = colorSpaceOf(encoding);
      }
      size_t iccSize = 0;
      // The profile is fetched only when no number describes the colours. Grey is left out because
      // its profile would not fit the RGBA pixels produced here.
      if (frame.colorSpace == 0 && !grey &&
          JxlDecoderGetICCProfileSize(dec, &format, JXL_COLOR_PROFILE_TARGET_DATA, &iccSize) ==
              JXL_DEC_SUCCESS &&
          iccSize > 0 && iccSize <= pixelBufferLimit()) {
        frame.iccProfile.resize(iccSize);
        if (JxlDecoderGetColorAsICCProfile(dec, &format, JXL_COLOR_PROFILE_TARGET_DATA,
                                           frame.iccProfile.data(), iccSize) != JXL_DEC_SUCCESS)
          frame.iccProfile.clear();
      }
      if (rq.headerOnly) return true;
    } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      // The frame's format must have the same sample width as `format`, since libjxl writes
      // straight into the frame unless it is grey.
      const PixelFormat out = sampleBytes == 4   ? PixelFormat::rgba32f
                              : sampleBytes == 2 ? PixelFormat::rgba16
                                                 : PixelFormat::rgba8;
      if (!allocatePixels(frame, frame.sourceWidth, frame.sourceHeight, out, error)) return false;
      frame.logicalWidth = frame.width;
      frame.logicalHeight = frame.height;
      size_t needed = 0;
      if (JxlDecoderImageOutBufferSize(dec, &format, &needed) != JXL_DEC_SUCCESS) {
        error = codecErrorText("JPEG XL", "decode", "unsupported pixel layout");
        frame.pixels.clear();
        return false;
      }
      uint8_t* target = frame.pixels.data();
      size_t targetSize = frame.pixels.size();
      // Grey samples need half the space of RGBA, so they land in a side buffer that must stay
      // alive and unresized until the full image event.
      if (grey) {
        greyBuffer.assign(needed, 0);
        target = greyBuffer.data();
        targetSize = greyBuffer.size();
      }
      // For colour images this confirms that both sides agree on the layout: 100 × 50 pixels of
      // rgba16 need 40,000 bytes.
      if (needed != targetSize ||
          JxlDecoderSetImageOutBuffer(dec, &format, target, targetSize) != JXL_DEC_SUCCESS) {
        error = codecErrorText("JPEG XL", "decode", "unsupported pixel layout");
        frame.pixels.clear();
        return false;
      }
    } else if (status == JXL_DEC_FULL_IMAGE) {
      ++framesDone;
      // Only now is the side buffer completely written, so it cannot be expanded earlier.
      if (grey)
        expandGrey(greyBuffer, static_cast<size_t>(frame.width) * frame.height, sampleBytes,
                   frame.pixels.data());
      // Ends the loop after the wanted frame, so later frames are not decoded.
      break;
    }
  }
  return true;
}

} // namespace vxlib::imageio::backend
