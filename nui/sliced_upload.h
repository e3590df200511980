// SPDX-License-Identifier: GPL-3.0-or-later
// A large picture's texture filled a slice of rows at a time over several frames, so that no
// frame spends more than its budget on the upload: an empty texture first, then slices of rows
// sized from the rate the earlier slices went at (one row first, to measure it), then its
// smaller levels in one step. A newer picture
// replaces one still uploading (whose texture is reused when the size and kind match). UI thread
// only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nui {

class SlicedUpload {
public:
  // What the upload drives: the renderer's texture calls and a clock in milliseconds.
  struct Target {
    virtual ~Target() = default;
    virtual int create(int width, int height, bool hdr) = 0; // 0: failed
    virtual bool rows(int image, int y, int count, const void* pixels) = 0;
    virtual bool levels(int image, const void* pixels) = 0;
    virtual void destroy(int image) = 0;
    virtual double nowMs() = 0;
  };
  // A texture whose every row and level is in.
  struct Done {
    std::string name;
    int image = 0;
    int width = 0, height = 0;
    bool hdr = false;
  };

  // Starts on pixels (4 bytes a pixel, 8 for hdr) under name, in place of any picture still
  // uploading. The pixels are copied unless owner holds them (owner.get() == pixels): then the
  // upload keeps owner until it is done, and the bytes must not change meanwhile.
  void start(const std::string& name, const void* pixels, int width, int height, bool hdr,
             std::shared_ptr<const uint8_t> owner = {});
  // Whether a picture is uploading.
  bool active() const { return !name_.empty(); }
  const std::string& name() const { return name_; }
  // One frame's share: slices of rows until budgetMs has gone by or the next slice would pass
  // it (at least one step a call). The picture when its last rows and levels went in; a texture
  // call that fails drops the picture.
  std::optional<Done> step(Target& target, double budgetMs);
  // Drops the picture uploading and its texture.
  void cancel(Target& target);

private:
  void reset();

  std::string name_;
  std::vector<uint8_t> copy_;
  std::shared_ptr<const uint8_t> owner_;
  const uint8_t* pixels_ = nullptr; // copy_'s bytes or owner_'s
  int width_ = 0, height_ = 0;
  bool hdr_ = false;
  int image_ = 0; // the texture being filled (0: none yet)
  int imageWidth_ = 0, imageHeight_ = 0;
  bool imageHdr_ = false;
  int nextRow_ = 0;
  double msPerRow_ = 0; // measured on the slices so far (0: not yet)
};

} // namespace nui
