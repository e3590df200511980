// SPDX-License-Identifier: GPL-3.0-or-later
// Camera RAW back end: LibRaw finds the embedded preview (JPEG, decoded by the JPEG back end, or
// an RGB bitmap); the sensor's size and orientation describe the frame. LibRaw reads the file's
// bytes in the RAW helper process: a file that crashes or hangs it fails here as damaged.
#include "foundation/helper_process/raw_helper_protocol.h"
#include "foundation/helper_process/shared_memory.h"
#include "foundation/imageio/decode_backend.h"
#include "foundation/imageio/image_properties.h"
#include "foundation/imageio/memory_limit.h"
#include "foundation/raw_helper.h"

#include <cstring>

namespace vxlib::imageio::backend {
namespace {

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

// LibRaw's image types of a made thumbnail.
constexpr int32_t kLibRawJpeg = 1;
constexpr int32_t kLibRawBitmap = 2;

// The file's bytes through the RAW helper: its reply and the thumbnail's bytes. False with the
// error when there is no thumbnail to decode.
bool askHelper(const Request& rq, pm::helper::RawThumbnailReply& record, std::vector<uint8_t>& bytes,
               std::string& error) {
  using namespace pm::helper;
  SharedMemory file = SharedMemory::create(rq.size, "raw file");
  if (!file.data()) {
    error = "not enough memory for the camera raw reader";
    return false;
  }
  std::memcpy(file.data(), rq.data, rq.size);
  HelperMessage request;
  request.kind = kRawEmbeddedThumbnail;
  const RawThumbnailRequest asked{rq.size, pixelBufferLimit()};
  request.bytes.resize(sizeof asked);
  std::memcpy(request.bytes.data(), &asked, sizeof asked);
  request.fd = file.share();
  HelperMessage reply;
  if (!request.fd.valid() || rawHelperPool().call(request, reply) != HelperOutcome::answered ||
      reply.bytes.size() != sizeof record) {
    error = kDamagedFileText;
    return false;
  }
  std::memcpy(&record, reply.bytes.data(), sizeof record);
  record.error[sizeof record.error - 1] = '\0';
  switch (reply.status) {
  case kThumbnailMade:
    break;
  case kThumbnailNotRaw:
    error = std::string(kNotAnImageText);
    return false;
  case kThumbnailNoSize:
    error = "the image has no size";
    return false;
  case kThumbnailMissing:
    error = "the file has no embedded thumbnail";
    return false;
  case kThumbnailTooLarge:
    error = notEnoughMemoryText(record.thumbnailWidth, record.thumbnailHeight);
    return false;
  case kThumbnailNotMade:
    error = codecErrorText("camera raw", "thumbnail", record.error);
    return false;
  default:
    error = kDamagedFileText;
    return false;
  }
  if (record.dataSize > 0) {
    if (record.dataSize > pixelBufferLimit() + (uint64_t(1) << 20)) {
      error = kDamagedFileText;
      return false;
    }
    const uint8_t* data = mapSharedMemory(reply.fd.get(), size_t(record.dataSize));
    if (!data) {
      error = kDamagedFileText;
      return false;
    }
    bytes.assign(data, data + record.dataSize);
    releaseMapping(const_cast<uint8_t*>(data), size_t(record.dataSize));
  }
  return true;
}

} // namespace

bool decodeRawPreview(const Request& rq, Frame& frame, std::string& error) {
  if (rq.frameIndex != 0) {
    error = noFrameText(rq.frameIndex, 1);
    return false;
  }
  pm::helper::RawThumbnailReply made;
  std::vector<uint8_t> data;
  if (!askHelper(rq, made, data, error)) return false;
  frame.sourceWidth = made.sourceWidth;
  frame.sourceHeight = made.sourceHeight;
  frame.orientation = orientationOfFlip(made.flip);
  frame.fromEmbeddedThumbnail = true;
  const int sourceWidth = frame.sourceWidth;
  const int sourceHeight = frame.sourceHeight;
  const int orientation = frame.orientation;
  if (made.type == kLibRawJpeg) {
    Request inner = rq;
    inner.data = data.data();
    inner.size = data.size();
    inner.typeIdentifier = "public.jpeg";
    frame = Frame{};
    if (!decodeJpeg(inner, frame, error)) return false;
    // Offsets found inside LibRaw's copy mean nothing in the file.
    frame.thumbnailOffset = frame.thumbnailLength = 0;
    if (frame.orientation == 1) frame.orientation = orientation;
  } else if (made.type == kLibRawBitmap && made.colors == 3 && made.bits == 8 && made.width > 0 &&
             made.height > 0) {
    if (rq.headerOnly) {
      frame.width = made.width;
      frame.height = made.height;
    } else {
      const size_t count = static_cast<size_t>(made.width) * static_cast<size_t>(made.height);
      if (data.size() / 3 < count) {
        error = codecErrorText("camera raw", "thumbnail", "the preview is truncated");
        return false;
      }
      if (!allocatePixels(frame, made.width, made.height, PixelFormat::rgba8, error)) return false;
      for (size_t i = 0; i < count; ++i) {
        std::memcpy(frame.pixels.data() + i * 4, data.data() + i * 3, 3);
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
