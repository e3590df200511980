// SPDX-License-Identifier: GPL-3.0-or-later
// GIF back end over giflib: each image of the file is a frame, delivered at its own size with
// its colour table and transparent index; frames before the wanted one are skipped unread.
#include "foundation/imageio/decode_backend.h"
#include "foundation/imageio/memory_limit.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

namespace vxlib::imageio::backend {
namespace {

// More images than this in one file is taken as a corrupt or hostile file.
constexpr int kMaxFrames = 100000;

// A cursor over the caller's bytes; it owns nothing, and `at` never passes `size`, so the
// subtraction in readGif cannot wrap.
struct GifInput {
  const uint8_t* data;
  size_t size;
  size_t at;
};

// giflib's read callback, reaching the cursor through UserData. Near the end it hands over what is
// left: with 3 bytes remaining and 10 asked for, it copies 3, and giflib takes the short count as
// a read error.
int readGif(GifFileType* gif, GifByteType* out, int length) {
  auto* in = static_cast<GifInput*>(gif->UserData);
  if (length <= 0) return 0;
  const size_t n = std::min(static_cast<size_t>(length), in->size - in->at);
  std::memcpy(out, in->data + in->at, n);
  in->at += n;
  return static_cast<int>(n);
}

// Closes the giflib handle on each return path of decodeGif; a failed open leaves the pointer null
// and nothing to close.
struct GifCloser {
  GifFileType* gif = nullptr;
  ~GifCloser() {
    int error = 0;
    if (gif) DGifCloseFile(gif, &error);
  }
};

std::string gifError(int code) {
  const char* text = GifErrorString(code);
  return codecErrorText("GIF", "decode", text ? text : "unreadable data");
}

} // namespace

// Walks the records in file order, since giflib reads only forwards. `seen` counts the images
// passed so far and `transparent` carries the index from an extension to the image that follows
// it.
bool decodeGif(const Request& rq, Frame& frame, std::string& error) {
  GifInput input{rq.data, rq.size, 0};
  int code = 0;
  GifCloser closer;
  closer.gif = DGifOpen(&input, readGif, &code);
  GifFileType* gif = closer.gif;
  if (!gif) {
    error = gifError(code);
    return false;
  }
  // A negative index would never equal `seen`, so it is turned away before the walk.
  if (rq.frameIndex < 0) {
    error = noFrameText(rq.frameIndex, 1);
    return false;
  }
  int transparent = -1;
  int seen = 0;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) {
      error = gifError(gif->Error);
      return false;
    }
    if (record == TERMINATE_RECORD_TYPE) break;
    if (record == EXTENSION_RECORD_TYPE) {
      int extCode = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &extCode, &ext) == GIF_ERROR) {
        error = gifError(gif->Error);
        return false;
      }
      // ext[0] is the block's byte count, so index 4 is read only when it exists. Flags 0x01 with
      // index 7 give transparent = 7; flags 0x00 give -1, which no pixel index can equal.
      if (extCode == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) transparent = (ext[1] & 1) ? ext[4] : -1;
      // The remaining sub-blocks must be drained until giflib returns null, or the next record
      // type would be read from the middle of this extension.
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) {
          error = gifError(gif->Error);
          return false;
        }
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) {
      error = gifError(gif->Error);
      return false;
    }
    const int w = gif->Image.Width;
    const int h = gif->Image.Height;
    if (seen != rq.frameIndex) {
      // Skip this image's compressed data.
      int size = 0;
      GifByteType* block = nullptr;
      if (DGifGetCode(gif, &size, &block) == GIF_ERROR) {
        error = gifError(gif->Error);
        return false;
      }
      while (block) {
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR) {
          error = gifError(gif->Error);
          return false;
        }
      }
      // A transparent index belongs to the next image only, so it must not leak from a skipped
      // image into the one after it.
      transparent = -1;
      if (++seen > kMaxFrames) break;
      continue;
    }
    frame.sourceWidth = w;
    frame.sourceHeight = h;
    frame.bitsPerSample = 8;
    frame.hasAlpha = transparent >= 0;
    if (rq.headerOnly) return true;
    const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
    if (!allocatePixels(frame, w, h, PixelFormat::rgba8, error)) return false;
    frame.logicalWidth = w;
    frame.logicalHeight = h;
    std::vector<GifPixelType> line(static_cast<size_t>(w));
    // Interlaced images arrive in four passes: rows 0, 8, …; 4, 12, …; 2, 6, …; 1, 3, ….
    std::vector<int> order;
    // Maps arrival order to picture rows. An interlaced image of height 10 gives 0, 8, 4, 2, 6, 1,
    // 3, 5, 7, 9.
    order.reserve(h);
    if (gif->Image.Interlace) {
      static constexpr int kStart[4] = {0, 4, 2, 1};
      static constexpr int kStep[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < h; y += kStep[pass]) order.push_back(y);
    } else {
      for (int y = 0; y < h; ++y) order.push_back(y);
    }
    for (int y : order) {
      if (DGifGetLine(gif, line.data(), w) == GIF_ERROR) {
        error = gifError(gif->Error);
        frame.pixels.clear();
        return false;
      }
      // The cast comes first so that the product is computed in size_t, not int: row 40000 of a
      // 40000-wide image starts at byte 6,400,000,000.
      uint8_t* out = frame.pixels.data() + static_cast<size_t>(y) * w * 4;
      for (int x = 0; x < w; ++x) {
        const int index = line[x];
        // An index beyond the colour table, or an image with no table, leaves the colour bytes as
        // allocatePixels left them; alpha is still written.
        if (map && index < map->ColorCount) {
          out[x * 4] = map->Colors[index].Red;
          out[x * 4 + 1] = map->Colors[index].Green;
          out[x * 4 + 2] = map->Colors[index].Blue;
        }
        out[x * 4 + 3] = index == transparent ? 0 : 255;
      }
    }
    return true;
  }
  error = noFrameText(rq.frameIndex, seen);
  return false;
}

} // namespace vxlib::imageio::backend
