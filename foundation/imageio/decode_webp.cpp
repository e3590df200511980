// SPDX-License-Identifier: GPL-3.0-or-later
// WebP back end over libwebp: still images decoded straight into the frame buffer, animations
// composited frame by frame by libwebp's animation decoder; ICC and EXIF chunks read by demux.
#include "foundation/imageio/decode_backend.h"
#include "foundation/imageio/memory_limit.h"
#include "foundation/imageio/row_reducer.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

namespace vxlib::imageio::backend {
namespace {

struct DemuxCloser {
  WebPDemuxer* demux = nullptr;
  ~DemuxCloser() {
    if (demux) WebPDemuxDelete(demux);
  }
};

struct AnimCloser {
  WebPAnimDecoder* decoder = nullptr;
  ~AnimCloser() {
    if (decoder) WebPAnimDecoderDelete(decoder);
  }
};

const char* statusText(VP8StatusCode status) {
  switch (status) {
  case VP8_STATUS_OUT_OF_MEMORY:
    return "out of memory";
  case VP8_STATUS_INVALID_PARAM:
    return "invalid parameter";
  case VP8_STATUS_BITSTREAM_ERROR:
    return "bitstream error";
  case VP8_STATUS_UNSUPPORTED_FEATURE:
    return "unsupported feature";
  case VP8_STATUS_NOT_ENOUGH_DATA:
    return "not enough data";
  default:
    return "unreadable data";
  }
}

} // namespace

bool decodeWebp(const Request& rq, Frame& frame, std::string& error) {
  WebPData data{rq.data, rq.size};
  DemuxCloser demux;
  demux.demux = WebPDemux(&data);
  if (!demux.demux) {
    error = codecErrorText("WebP", "decoder", "not a WebP file");
    return false;
  }
  const uint32_t frames = WebPDemuxGetI(demux.demux, WEBP_FF_FRAME_COUNT);
  if (rq.frameIndex < 0 || static_cast<uint32_t>(rq.frameIndex) >= frames) {
    error = noFrameText(rq.frameIndex, static_cast<int>(frames));
    return false;
  }
  const int width = static_cast<int>(WebPDemuxGetI(demux.demux, WEBP_FF_CANVAS_WIDTH));
  const int height = static_cast<int>(WebPDemuxGetI(demux.demux, WEBP_FF_CANVAS_HEIGHT));
  const uint32_t flags = WebPDemuxGetI(demux.demux, WEBP_FF_FORMAT_FLAGS);
  frame.sourceWidth = width;
  frame.sourceHeight = height;
  frame.bitsPerSample = 8;
  frame.hasAlpha = (flags & ALPHA_FLAG) != 0;
  WebPChunkIterator chunk;
  if ((flags & ICCP_FLAG) && WebPDemuxGetChunk(demux.demux, "ICCP", 1, &chunk)) {
    frame.iccProfile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
    if (iccColorSpace(frame.iccProfile) != 0x52474220u /* 'RGB ' */) frame.iccProfile.clear();
  }
  if ((flags & EXIF_FLAG) && WebPDemuxGetChunk(demux.demux, "EXIF", 1, &chunk)) {
    // Some writers keep the "Exif\0\0" prefix inside the chunk.
    const uint8_t* block = chunk.chunk.bytes;
    size_t size = chunk.chunk.size;
    if (size >= 6 && std::memcmp(block, "Exif\0\0", 6) == 0) {
      block += 6;
      size -= 6;
    }
    applyExif(rq.data, block, size, frame);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  if (rq.headerOnly) return true;

  if (!(flags & ANIMATION_FLAG)) {
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(rq.data, rq.size, &features);
    if (status != VP8_STATUS_OK) {
      error = codecErrorText("WebP", "decode", statusText(status));
      return false;
    }
    const int factor = reductionFactor(features.width, features.height, rq.maxPixelSize);
    if (factor > 1) {
      if (!fullSizeWithinCeiling(features.width, features.height, PixelFormat::rgba8, error)) return false;
      // libwebp's own scaler reduces row by row while decoding, so the full size is never held.
      const int sw = (features.width + factor - 1) / factor;
      const int sh = (features.height + factor - 1) / factor;
      if (!allocatePixels(frame, sw, sh, PixelFormat::rgba8, error)) return false;
      WebPDecoderConfig config;
      if (!WebPInitDecoderConfig(&config)) {
        error = codecErrorText("WebP", "decoder", "version mismatch");
        return false;
      }
      config.options.use_scaling = 1;
      config.options.scaled_width = sw;
      config.options.scaled_height = sh;
      config.output.colorspace = MODE_RGBA;
      config.output.is_external_memory = 1;
      config.output.u.RGBA.rgba = frame.pixels.data();
      config.output.u.RGBA.stride = sw * 4;
      config.output.u.RGBA.size = frame.pixels.size();
      const VP8StatusCode decoded = WebPDecode(rq.data, rq.size, &config);
      WebPFreeDecBuffer(&config.output);
      if (decoded != VP8_STATUS_OK) {
        frame.pixels.clear();
        error = codecErrorText("WebP", "decode", statusText(decoded));
        return false;
      }
      frame.logicalWidth = features.width;
      frame.logicalHeight = features.height;
      return true;
    }
    if (!allocatePixels(frame, features.width, features.height, PixelFormat::rgba8, error)) return false;
    const size_t stride = static_cast<size_t>(features.width) * 4;
    if (!WebPDecodeRGBAInto(rq.data, rq.size, frame.pixels.data(), frame.pixels.size(),
                            static_cast<int>(stride))) {
      frame.pixels.clear();
      error = codecErrorText("WebP", "decode", "bitstream error");
      return false;
    }
    frame.logicalWidth = frame.width;
    frame.logicalHeight = frame.height;
    return true;
  }
  // Animation: every frame is composited on the canvas, so earlier frames are decoded too.
  if (!pixelBufferAllowed(width, height, 4, &error)) return false;
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) {
    error = codecErrorText("WebP", "decoder", "version mismatch");
    return false;
  }
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  AnimCloser anim;
  anim.decoder = WebPAnimDecoderNew(&data, &options);
  if (!anim.decoder) {
    error = codecErrorText("WebP", "decoder", "unreadable animation");
    return false;
  }
  // The canvas the decoder hands back is its own size: copied only when it is the one described.
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(anim.decoder, &info) || int64_t(info.canvas_width) != width ||
      int64_t(info.canvas_height) != height) {
    error = codecErrorText("WebP", "decoder", "unreadable animation");
    return false;
  }
  uint8_t* canvas = nullptr;
  int timestamp = 0;
  for (int i = 0; i <= rq.frameIndex; ++i) {
    if (!WebPAnimDecoderHasMoreFrames(anim.decoder) ||
        !WebPAnimDecoderGetNext(anim.decoder, &canvas, &timestamp)) {
      error = codecErrorText("WebP", "decode", "unreadable frame");
      return false;
    }
  }
  if (!allocatePixels(frame, width, height, PixelFormat::rgba8, error)) return false;
  std::memcpy(frame.pixels.data(), canvas, frame.pixels.size());
  frame.hasAlpha = true;
  frame.logicalWidth = width;
  frame.logicalHeight = height;
  return true;
}

} // namespace vxlib::imageio::backend
