// SPDX-License-Identifier: GPL-3.0-or-later
// Which long edge a develop on this thread is asked for: the photo's whole frame's (the editor's
// frame and the thumbnails, whose crop is drawn inside the size they ask for) or the developed
// picture's after its crop (an export, which writes the size the photographer chose), and the size
// such a picture is written at. The choice is thread-local; a scope restores what it found. The
// sizing functions are pure.
#pragma once

#include <cstdint>
#include <functional>

namespace pm {

class ScopedPictureEdge {
public:
  // With wanted, the long edge asked is the developed picture's; with a width above 0 as well,
  // the picture is made that wide instead, its long edge at most the one asked.
  explicit ScopedPictureEdge(bool wanted, int32_t width = 0);
  ~ScopedPictureEdge();
  ScopedPictureEdge(const ScopedPictureEdge&) = delete;
  ScopedPictureEdge& operator=(const ScopedPictureEdge&) = delete;

private:
  bool before_;
  int32_t widthBefore_;
};

// True inside a ScopedPictureEdge(true) on this thread.
bool pictureEdgeWanted();
// The width asked inside a ScopedPictureEdge(true, width) on this thread; 0 elsewhere.
int32_t pictureWidthWanted();

struct PictureSize {
  int32_t width = 0, height = 0;
  bool operator==(const PictureSize&) const = default;
};

// The size a crop of cropWidth × cropHeight pixels of the photo at full size is written at: the
// crop fitted to edge on its long side (both sides scaled alike, so a square crop stays square)
// or, with a width above 0, made that wide, its long side then at most edge. Never enlarged; at
// least a pixel each way.
PictureSize croppedPictureSize(int32_t cropWidth, int32_t cropHeight, int32_t edge, int32_t width = 0);

// The smallest side from 1 to full at which cropAt (the size of a picture's crop when the picture
// is fitted to that side) is at least `wanted` both ways, looked for first near guess; full when
// even cropAt(full) falls short. Exact for any fit and crop whose sides move by at most a pixel
// for each pixel of the side, as rounded fits and crops do. The crop found may be a pixel or two
// larger than wanted one way (the two ways round apart): the caller cuts it to wanted.
int32_t sideCoveringCrop(int32_t full, PictureSize wanted, int32_t guess,
                         const std::function<PictureSize(int32_t side)>& cropAt);

} // namespace pm
