// SPDX-License-Identifier: GPL-3.0-or-later
// A JPEG re-coded at its full size, decoded rows straight into the strip encoder or the TIFF writer.
#include "foundation/imageio/jpeg_transcode.h"

#include "foundation/dispatch.h"
#include "foundation/imageio/encode_backend.h"
#include "foundation/imageio/memory_limit.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace vxlib::imageio {

namespace {

// Strips decoded ahead of their coding: one being decoded while the others are coded, which keeps
// the coding (the slower half) on three workers beside the decode. When the transcodes running at
// once already keep every core busy (an export of many photos), each keeps only one strip being
// coded beside the one being decoded: the cores stay as busy, and the strips of 256 rows (6 MB at
// 24 megapixels) are not held four times over by every photo.
constexpr int kStripsInFlight = 4;
constexpr int kFewestStripsInFlight = 2;

// The transcodes into a JPEG running in the process.
std::atomic<int> transcodesRunning{0};

// The strips one transcode keeps in flight now: the cores shared among the transcodes running.
int stripsInFlightNow() {
  const int cores = int(vxdispatch::loopThreads());
  const int running = std::max(transcodesRunning.load(std::memory_order_relaxed), 1);
  return std::clamp(cores / running, kFewestStripsInFlight, kStripsInFlight);
}

// Counts a transcode as running while it lives.
struct RunningTranscode {
  RunningTranscode() { transcodesRunning.fetch_add(1, std::memory_order_relaxed); }
  ~RunningTranscode() { transcodesRunning.fetch_sub(1, std::memory_order_relaxed); }
  RunningTranscode(const RunningTranscode&) = delete;
  RunningTranscode& operator=(const RunningTranscode&) = delete;
};
// Rows asked of libjpeg a call.
constexpr JDIMENSION kRowsPerRead = 16;

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr info) {
  auto* err = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, err->message);
  std::longjmp(err->jump, 1);
}

void onMessage(j_common_ptr, int) {} // warnings (corrupt data, extraneous bytes) are not failures

// The queue the strips are coded on, made once for the process.
const vxdispatch::dispatch_queue_t& stripQueue() {
  static const vxdispatch::dispatch_queue_t queue =
      vxdispatch::dispatch_queue_create("jpeg transcode", vxdispatch::kQueueConcurrent);
  return queue;
}

// A decompressor and its error manager; destroyed with it.
struct Decompressor {
  jpeg_decompress_struct info;
  ErrorManager err;
  bool created = false;
  Decompressor() {
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = onError;
    err.base.emit_message = onMessage;
    err.message[0] = 0;
  }
  ~Decompressor() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

// Creates the decompressor over data and reads the header; false with error set for CMYK. Its
// library errors jump to the caller's return point.
bool openHeader(Decompressor& d, const uint8_t* data, size_t size, std::string& error) {
  jpeg_create_decompress(&d.info);
  d.created = true;
  // Caps libjpeg's own working memory (progressive files buffer every coefficient).
  d.info.mem->max_memory_to_use = long(std::min<uint64_t>(pixelBufferLimit(), 0x7FFFFFFFFFFFull));
  jpeg_mem_src(&d.info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&d.info, TRUE);
  if (d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK) {
    error = "this JPEG's colours are CMYK";
    return false;
  }
  return true;
}

// The strip buffers and the strips being coded. Outlives every coding task: the transcode waits
// for them all before it lets go of it.
class StripPipeline {
public:
  StripPipeline(int32_t width, int32_t height, const EncodeOptions& options)
      : encoder(width, height, options) {}

  JpegStripEncoder encoder;

  // Makes the first strip's buffer (the others are made as they are needed, up to the strips in
  // flight at that moment); false when memory ran out.
  bool allocate(size_t stripBytes) {
    stripBytes_ = stripBytes;
    maximum_ = std::min(kStripsInFlight, std::max(1, int(encoder.stripCount())));
    std::lock_guard lock(mutex_);
    return addBuffer();
  }

  // A free buffer: a new one while fewer than the strips in flight now are made, else one whose
  // strip's coding has ended (waited for).
  int acquire() {
    std::unique_lock lock(mutex_);
    if (free_.empty() && int(buffers_.size()) < std::min(maximum_, stripsInFlightNow())) addBuffer();
    changed_.wait(lock, [this] { return !free_.empty(); });
    const int index = free_.back();
    free_.pop_back();
    return index;
  }

  // The buffer's memory; on the decoding thread, which makes the buffers.
  uint8_t* buffer(int index) { return buffers_[size_t(index)].get(); }

  // Codes strip k from the buffer on a worker (on this thread when none can be had); the buffer
  // is free again once it is coded.
  void code(int32_t k, int index) {
    // The buffers are made on the decoding thread: the task takes its strip's address with it.
    auto task = [this, k, index, strip = buffer(index)] {
      encoder.codeStrip(k, strip);
      release(index);
    };
    {
      std::lock_guard lock(mutex_);
      ++coding_;
    }
    if (!stripQueue()->pushOrWithdraw(task)) task();
  }

  // Waits until no strip is being coded.
  void drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return coding_ == 0; });
  }

private:
  void release(int index) {
    std::lock_guard lock(mutex_);
    free_.push_back(index);
    --coding_;
    changed_.notify_all();
  }

  // Makes one more buffer and frees it for use; false when memory ran out (the others are waited
  // for then). Called with the mutex held.
  bool addBuffer() {
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[stripBytes_]);
    if (!buffer) return false;
    buffers_.push_back(std::move(buffer));
    free_.push_back(int(buffers_.size()) - 1);
    return true;
  }

  size_t stripBytes_ = 0;
  int maximum_ = 1;
  std::vector<std::unique_ptr<uint8_t[]>> buffers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> free_;
  int coding_ = 0;
};

// Everything with a destructor, outside the frame that calls setjmp.
struct TranscodeState {
  Decompressor d;
  std::unique_ptr<StripPipeline> pipeline;
  ~TranscodeState() {
    if (pipeline) pipeline->drain();
  }
};

// 0 when every strip was handed to the coding, 1 on a library error (text in st.d.err), 2 on our
// own (text in error).
int runTranscode(TranscodeState& st, const uint8_t* data, size_t size, const EncodeOptions& options,
                 std::string& error) {
  jpeg_decompress_struct& info = st.d.info;
  if (setjmp(st.d.err.jump)) return 1;
  if (!openHeader(st.d, data, size, error)) return 2;
  info.out_color_space = JCS_EXT_RGBX; // the layout the strip encoder reads
  jpeg_calc_output_dimensions(&info);
  const int32_t width = int32_t(info.output_width), height = int32_t(info.output_height);
  st.pipeline = std::make_unique<StripPipeline>(width, height, options);
  StripPipeline& pipeline = *st.pipeline;
  if (pipeline.encoder.stripCount() < 1) {
    error = "empty image";
    return 2;
  }
  const size_t rowBytes = size_t(width) * 4;
  if (!pixelBufferAllowed(width, std::min(height, pipeline.encoder.rowsOf(0)) * kStripsInFlight, 4, &error))
    return 2;
  if (!pipeline.allocate(rowBytes * size_t(pipeline.encoder.rowsOf(0)))) {
    error = notEnoughMemoryText(width, height);
    return 2;
  }
  jpeg_start_decompress(&info);
  for (int32_t k = 0; k < pipeline.encoder.stripCount(); ++k) {
    const int index = pipeline.acquire();
    uint8_t* strip = pipeline.buffer(index);
    const JDIMENSION first = JDIMENSION(pipeline.encoder.firstRow(k));
    const JDIMENSION end = first + JDIMENSION(pipeline.encoder.rowsOf(k));
    JDIMENSION made = first; // rows of the picture made so far, while the library makes them
    while (made < end && info.output_scanline == made) {
      JSAMPROW rows[kRowsPerRead];
      const JDIMENSION count = std::min(kRowsPerRead, end - made);
      for (JDIMENSION i = 0; i < count; ++i) rows[i] = strip + rowBytes * (made - first + i);
      const JDIMENSION read = jpeg_read_scanlines(&info, rows, count);
      if (read == 0) break;
      made += read;
    }
    // Rows the library did not make are black, as the decoder leaves them.
    if (made < end) std::memset(strip + rowBytes * (made - first), 0, rowBytes * (end - made));
    pipeline.code(k, index);
  }
  if (info.output_scanline == info.output_height) jpeg_finish_decompress(&info);
  return 0;
}

// The rows of a JPEG decoded one at a time as 8-bit RGB, for the TIFF writer: each call that
// reaches libjpeg sets its own return point, so an error never jumps over the writer's frames.
// 0 when the rows can be read, 1 on a library error (text in d.err), 2 on our own (in error).
int startRows(Decompressor& d, const uint8_t* data, size_t size, std::string& error) {
  if (setjmp(d.err.jump)) return 1;
  if (!openHeader(d, data, size, error)) return 2;
  d.info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d.info);
  return 0;
}

// The next row; false on a library error. A row the library cannot make is black.
bool readRow(Decompressor& d, uint8_t* row) {
  if (setjmp(d.err.jump)) return false;
  JSAMPROW rows[1] = {row};
  if (d.info.output_scanline >= d.info.output_height || jpeg_read_scanlines(&d.info, rows, 1) != 1)
    std::memset(row, 0, size_t(d.info.output_width) * 3);
  return true;
}

bool transcodeToTiff(const uint8_t* data, size_t size, const EncodeOptions& options, EncodeSink& sink,
                     std::string& error) {
  Decompressor d;
  const int started = startRows(d, data, size, error);
  if (started == 1) error = std::string("jpeg decoding failed: ") + d.err.message;
  if (started != 0) return false;
  bool decoded = true;
  const bool ok = detail::encodeTiffRgb8Rows(
      int32_t(d.info.output_width), int32_t(d.info.output_height), options,
      [&](int32_t, uint8_t* row) {
        decoded = readRow(d, row);
        if (!decoded) error = std::string("jpeg decoding failed: ") + d.err.message;
        return decoded;
      },
      sink, error);
  return ok && decoded;
}

bool transcodeToJpeg(const uint8_t* data, size_t size, const EncodeOptions& options, std::string& bytes,
                     std::string& text) {
  const RunningTranscode running;
  TranscodeState st;
  const int result = runTranscode(st, data, size, options, text);
  if (st.pipeline) st.pipeline->drain();
  if (result == 1) {
    text = std::string("jpeg decoding failed: ") + st.d.err.message;
    return false;
  }
  return result == 0 && st.pipeline->encoder.finish(bytes, &text);
}

} // namespace

uint64_t transcodeHeldBytes(int32_t width, uint64_t fileBytes) {
  const JpegStripEncoder plan(std::max(width, 1), std::numeric_limits<int16_t>::max(), EncodeOptions{});
  return uint64_t(kStripsInFlight) * uint64_t(std::max(width, 1)) * 4 * uint64_t(plan.rowsOf(0)) +
         2 * fileBytes;
}

bool transcodeJpeg(const uint8_t* data, size_t size, const EncodeOptions& options, std::string& bytes,
                   std::string* error) {
  bytes.clear();
  std::string text;
  if (!data || size == 0) {
    text = "empty image";
  } else if (options.format == EncodeFormat::tiff) {
    StringSink sink(bytes);
    if (transcodeToTiff(data, size, options, sink, text)) return true;
  } else if (options.format != EncodeFormat::jpeg) {
    text = "only JPEG and TIFF are written as the JPEG decodes";
  } else if (transcodeToJpeg(data, size, options, bytes, text)) {
    return true;
  }
  bytes.clear();
  if (error) *error = text;
  return false;
}

bool transcodeJpeg(const uint8_t* data, size_t size, const EncodeOptions& options, EncodeSink& sink,
                   std::string* error) {
  if (options.format != EncodeFormat::tiff) {
    std::string bytes;
    if (!transcodeJpeg(data, size, options, bytes, error)) return false;
    if (sink.writeAt(0, bytes)) return true;
    if (error) *error = "the file could not be written";
    return false;
  }
  std::string text = "empty image";
  if (data && size > 0 && transcodeToTiff(data, size, options, sink, text)) return true;
  if (error) *error = text;
  return false;
}

} // namespace vxlib::imageio
