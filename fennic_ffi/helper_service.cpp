// SPDX-License-Identifier: GPL-3.0-or-later
// The RAW helper's requests, each answered by the bridge's in-process code.
#include "fennic_ffi/helper_service.h"

#include "fennic_ffi/decode_core.h"
#include "fennic_ffi/helper_blob.h"
#include "fennic_ffi/helper_records.h"
#include "fennic_ffi/mapped_file.h"
#include "fennic_ffi/wire.h"
#include "foundation/helper_process/raw_helper_protocol.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>

namespace fennic {

namespace {

// Pictures from this size on are let go of aside (see serveDecode).
constexpr size_t kLetGoAsideFrom = size_t(64) << 20;

using pm::helper::HelperMessage;

// The request's file: its path, or the descriptor that came with it under this process's number.
bool requestPath(WireReader& r, const HelperMessage& request, std::string& path) {
  // The path has to be the last thing in a request, so callers read their fixed fields from r
  // before they call this.
  if (!r.getText(path) || !r.atEnd()) return false;
  // The sender's descriptor number means nothing in this process, so the number the descriptor has
  // here is appended: 7 gives /proc/self/fd/7. That path works only while request keeps the
  // descriptor open.
  if (path == kOwnDescriptorPath) {
    if (!request.fd.valid()) return false;
    path += std::to_string(request.fd.get());
  }
  // The check comes after the substitution, so it judges the path that will really be opened.
  return validPath(path.c_str());
}

// Empties whatever an earlier step had already put into the reply, so that a refusal carries
// neither bytes nor a descriptor.
void refuse(HelperMessage& reply) {
  reply.status = kHelperRefused;
  reply.bytes.clear();
  reply.fd.reset();
}

// A file LibRaw does not take is still an answered request, with the byte 0; only a malformed
// request is refused.
void serveRecognise(WireReader& r, const HelperMessage& request, HelperMessage& reply) {
  std::string path;
  if (!requestPath(r, request, path)) return refuse(reply);
  reply.bytes.assign(1, isRecognised(path) ? 1 : 0);
}

void serveLoad(WireReader& r, const HelperMessage& request, HelperMessage& reply) {
  uint32_t depth = 0;
  std::string path;
  if (!r.get(depth) || !requestPath(r, request, path)) return refuse(reply);
  // The number is compared before the cast, so that loadRaw gets no depth other than these two.
  if (depth != uint32_t(LoadDepth::Describe) && depth != uint32_t(LoadDepth::Samples)) return refuse(reply);
  const auto loaded = loadRaw(path, LoadDepth(depth));
  if (!loaded || !writeBlob(reply, writeLoadedRaw(*loaded))) return refuse(reply);
}

// Only a malformed request is refused here. A decode that yields no picture still sends its
// record, with decoded left at 0, so that the statistics reach the caller.
void serveDecode(WireReader& r, const HelperMessage& request, HelperMessage& reply) {
  FennicDecodeOptions o{};
  std::string path;
  const bool into = request.kind == pm::helper::kRawDecodeInto;
  if (into) {
    // The descriptor is the caller's raster, so the file comes by its path.
    if (!r.get(o) || !r.getText(path) || !r.atEnd() || path == kOwnDescriptorPath ||
        !validPath(path.c_str()) || !request.fd.valid())
      return refuse(reply);
  } else if (!r.get(o) || !requestPath(r, request, path)) {
    return refuse(reply);
  }
  DecodeReplyRecord record;
  DecodeTuning tuning;
  tuning.shared_pixels = true;
  if (into) tuning.given_memory = request.fd.get();
  // The statistics are written straight into the record and so are kept even when no picture comes
  // back. Only the lowest bit of hot_pixels switches the repair on.
  auto picture = decodeCore(path, o.half != 0, (o.hot_pixels & 1u) != 0, o.k, record.stats, tuning);
  // Three floats per pixel, with the sides widened before they are multiplied: 6000 x 4000 gives
  // 72,000,000.
  const size_t floats = picture ? size_t(picture->width) * size_t(picture->height) * 3 : 0;
  if (picture && picture->width > 0 && picture->height > 0 && picture->pixels.size() == floats &&
      picture->pixels.isShared()) {
    // The storage decides, not the request kind: a decode asked to write into the caller's raster
    // may still hold its pixels elsewhere, and then they are sent as a descriptor with decoded 1.
    if (picture->pixels.inGivenMemory()) {
      record.decoded = 2;
    } else {
      reply.fd = picture->pixels.share();
      // If sharing fails, decoded stays 0 and the fields below keep their defaults.
      record.decoded = reply.fd.valid() ? 1 : 0;
    }
    if (record.decoded != 0) {
      record.width = picture->width;
      record.height = picture->height;
      record.orientation = picture->orientation;
      record.iso = picture->iso;
      record.exposure_time = picture->exposure_time;
      record.f_number = picture->f_number;
      record.focal_length = picture->focal_length;
      std::copy_n(picture->wb, 3, record.wb);
      copyText64(record.make, picture->make);
      copyText64(record.model, picture->model);
    }
  }
  WireWriter w;
  w.put(record);
  reply.bytes = std::move(w.bytes());
  // A full picture's mapping here takes tens of milliseconds to undo: a thread of its own does
  // that, so the reply is not held up by it (the caller has the picture in its own mapping).
  if (picture && picture->pixels.size() * sizeof(float) >= kLetGoAsideFrom) {
    // This has to come after the record and descriptor are taken, since it moves the picture away.
    // The limit is 64 MiB: 6000 x 4000 pixels take 288,000,000 bytes and go aside, 2000 x 2000
    // take 48,000,000 and do not. The catch keeps a failed hand-over from turning a finished
    // decode into a refusal in serveRawHelperRequest.
    try {
      auto held = std::make_shared<DecodedPicture>(std::move(*picture));
      // The thread owns the picture alone and touches nothing else of this call, so it can be
      // detached; destroying a joinable std::thread would end the process.
      std::thread([held = std::move(held)]() mutable { held.reset(); }).detach();
    } catch (...) {
      // No thread (or no memory for the hand-over) to be had: it goes here.
    }
  }
}

void serveDecoderFacts(WireReader& r, const HelperMessage& request, HelperMessage& reply) {
  std::string path;
  if (!requestPath(r, request, path)) return refuse(reply);
  MappedFile file;
  if (!file.open(path)) return refuse(reply);
  const auto facts = readDecoderFacts(file.data(), file.size());
  if (!facts || !writeBlob(reply, writeDecoderFacts(*facts))) return refuse(reply);
}

// Either pointer may be null, so serveEmbeddedThumbnail can return at any stage and release just
// what it has.
struct ThumbnailCloser {
  libraw_data_t* raw = nullptr;
  libraw_processed_image_t* image = nullptr;
  ~ThumbnailCloser() {
    if (image) libraw_dcraw_clear_mem(image);
    if (raw) libraw_close(raw);
  }
};

// Unlike refuse, this sends the record with any status, so the sizes found before a failure still
// reach the caller.
void putThumbnail(HelperMessage& reply, uint32_t status, const pm::helper::RawThumbnailReply& record) {
  reply.status = status;
  reply.bytes.resize(sizeof record);
  std::memcpy(reply.bytes.data(), &record, sizeof record);
}

// LibRaw's embedded thumbnail of the file in the request's memfd, as the image decoders use it.
void serveEmbeddedThumbnail(const HelperMessage& request, HelperMessage& reply) {
  using namespace pm::helper;
  RawThumbnailRequest asked;
  WireReader r(request.bytes);
  // The comparison with SIZE_MAX matters where size_t is narrower than the request's size, which
  // the casts below would otherwise cut short.
  if (!r.get(asked) || !r.atEnd() || asked.size == 0 || asked.size > SIZE_MAX) return refuse(reply);
  const uint8_t* data = mapSharedMemory(request.fd.get(), size_t(asked.size));
  if (!data) return refuse(reply);
  // Declared before the closer and therefore destroyed after it: LibRaw reads from this buffer
  // without copying it, so the handle must be closed while the bytes are still mapped.
  struct Unmap {
    const uint8_t* data;
    size_t size;
    ~Unmap() { releaseMapping(const_cast<uint8_t*>(data), size); }
  } unmap{data, size_t(asked.size)};
  RawThumbnailReply out;
  ThumbnailCloser closer;
  closer.raw = libraw_init(0);
  if (!closer.raw) return putThumbnail(reply, kThumbnailNotRaw, out);
  libraw_data_t* raw = closer.raw;
  int status = libraw_open_buffer(raw, const_cast<uint8_t*>(data), size_t(asked.size));
  if (status != LIBRAW_SUCCESS) return putThumbnail(reply, kThumbnailNotRaw, out);
  out.sourceWidth = raw->sizes.width;
  out.sourceHeight = raw->sizes.height;
  out.flip = raw->sizes.flip;
  if (out.sourceWidth <= 0 || out.sourceHeight <= 0) return putThumbnail(reply, kThumbnailNoSize, out);
  if (libraw_unpack_thumb(raw) != LIBRAW_SUCCESS) return putThumbnail(reply, kThumbnailMissing, out);
  out.thumbnailWidth = raw->thumbnail.twidth;
  out.thumbnailHeight = raw->thumbnail.theight;
  // Checked before LibRaw builds its own copy of the thumbnail below. A length equal to the limit
  // passes.
  if (raw->thumbnail.tlength > asked.thumbnailLimit) return putThumbnail(reply, kThumbnailTooLarge, out);
  closer.image = libraw_dcraw_make_mem_thumb(raw, &status);
  libraw_processed_image_t* image = closer.image;
  if (!image) {
    std::strncpy(out.error, libraw_strerror(status), sizeof out.error - 1);
    return putThumbnail(reply, kThumbnailNotMade, out);
  }
  out.type = int32_t(image->type);
  out.width = image->width;
  out.height = image->height;
  out.colors = image->colors;
  out.bits = image->bits;
  out.dataSize = image->data_size;
  // An image without data is still reported as made, but no descriptor goes with it.
  if (image->data_size > 0) {
    SharedMemory memory = SharedMemory::create(image->data_size, "fennic thumbnail");
    if (!memory.data()) return refuse(reply);
    std::memcpy(memory.data(), image->data, image->data_size);
    reply.fd = memory.share();
    if (!reply.fd.valid()) return refuse(reply);
  }
  putThumbnail(reply, kThumbnailMade, out);
}

} // namespace

// Exceptions from the handlers end here as a refusal, which also clears a reply that was only
// partly written. Unknown request kinds are answered the same way.
void serveRawHelperRequest(const HelperMessage& request, HelperMessage& reply) {
  try {
    WireReader r(request.bytes);
    switch (request.kind) {
    case pm::helper::kRawRecognise:
      return serveRecognise(r, request, reply);
    case pm::helper::kRawLoad:
      return serveLoad(r, request, reply);
    case pm::helper::kRawDecode:
    case pm::helper::kRawDecodeInto:
      return serveDecode(r, request, reply);
    case pm::helper::kRawDecoderFacts:
      return serveDecoderFacts(r, request, reply);
    case pm::helper::kRawEmbeddedThumbnail:
      return serveEmbeddedThumbnail(request, reply);
    default:
      return refuse(reply);
    }
  } catch (...) {
    refuse(reply);
  }
}

} // namespace fennic
