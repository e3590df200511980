// SPDX-License-Identifier: GPL-3.0-or-later
// Camera RAW back end: LibRaw finds the embedded preview (JPEG, decoded by the JPEG back end, or
// an RGB bitmap); the sensor's size and orientation describe the frame.
#include "foundation/imageio/decode_backend.h"
#include "foundation/imageio/image_properties.h"
#include "foundation/imageio/memory_limit.h"

#include <libraw/libraw.h>

#include <cstring>

namespace vxlib::imageio::backend {
namespace {

struct RawCloser {
  libraw_data_t* raw = nullptr;
  libraw_processed_image_t* image = nullptr;
  ~RawCloser() {
    if (image) libraw_dcraw_clear_mem(image);
    if (raw) libraw_close(raw);
  }
};

// LibRaw's flip code as an EXIF orientation.
int orientationOfFlip(int flip) {
  switch (flip) {
  case 3:
    return 3;
  case 5:
    return 8;
  case 6:
    return 6;
  default:
    return 1;
  }
}

} // namespace

bool decodeRawPreview(const Request& rq, Frame& frame, std::string& error) {
  if (rq.frameIndex != 0) {
    error = noFrameText(rq.frameIndex, 1);
    return false;
  }
  RawCloser closer;
  closer.raw = libraw_init(0);
  if (!closer.raw) {
    error = "not enough memory for the camera raw reader";
    return false;
  }
  libraw_data_t* raw = closer.raw;
  int status = libraw_open_buffer(raw, const_cast<uint8_t*>(rq.data), rq.size);
  if (status != LIBRAW_SUCCESS) {
    error = std::string(kNotAnImageText);
    return false;
  }
  frame.sourceWidth = raw->sizes.width;
  frame.sourceHeight = raw->sizes.height;
  frame.orientation = orientationOfFlip(raw->sizes.flip);
  frame.fromEmbeddedThumbnail = true;
  if (frame.sourceWidth <= 0 || frame.sourceHeight <= 0) {
    error = "the image has no size";
    return false;
  }
  status = libraw_unpack_thumb(raw);
  if (status != LIBRAW_SUCCESS) {
    error = "the file has no embedded thumbnail";
    return false;
  }
  if (raw->thumbnail.tlength > pixelBufferLimit()) {
    error = notEnoughMemoryText(raw->thumbnail.twidth, raw->thumbnail.theight);
    return false;
  }
  closer.image = libraw_dcraw_make_mem_thumb(raw, &status);
  libraw_processed_image_t* image = closer.image;
  if (!image) {
    error = codecErrorText("camera raw", "thumbnail", libraw_strerror(status));
    return false;
  }
  const int sourceWidth = frame.sourceWidth;
  const int sourceHeight = frame.sourceHeight;
  const int orientation = frame.orientation;
  if (image->type == LIBRAW_IMAGE_JPEG) {
    Request inner = rq;
    inner.data = image->data;
    inner.size = image->data_size;
    inner.typeIdentifier = "public.jpeg";
    frame = Frame{};
    if (!decodeJpeg(inner, frame, error)) return false;
    // Offsets found inside LibRaw's copy mean nothing in the file.
    frame.thumbnailOffset = frame.thumbnailLength = 0;
    if (frame.orientation == 1) frame.orientation = orientation;
  } else if (image->type == LIBRAW_IMAGE_BITMAP && image->colors == 3 && image->bits == 8) {
    if (rq.headerOnly) {
      frame.width = image->width;
      frame.height = image->height;
    } else {
      if (!allocatePixels(frame, image->width, image->height, PixelFormat::rgba8, error)) return false;
      const size_t count = static_cast<size_t>(image->width) * image->height;
      if (image->data_size < count * 3) {
        frame.pixels.clear();
        error = codecErrorText("camera raw", "thumbnail", "the preview is truncated");
        return false;
      }
      for (size_t i = 0; i < count; ++i) {
        std::memcpy(frame.pixels.data() + i * 4, image->data + i * 3, 3);
        frame.pixels[i * 4 + 3] = 255;
      }
      frame.logicalWidth = frame.width;
      frame.logicalHeight = frame.height;
    }
  } else {
    error = codecErrorText("camera raw", "thumbnail", "unsupported preview layout");
    return false;
  }
  frame.sourceWidth = sourceWidth;
  frame.sourceHeight = sourceHeight;
  frame.fromEmbeddedThumbnail = true;
  return true;
}

} // namespace vxlib::imageio::backend
