// SPDX-License-Identifier: GPL-3.0-or-later
// Which long edge a develop on this thread is asked for: the photo's whole frame's (the editor's
// frame and the thumbnails, whose crop is drawn inside the size they ask for) or the developed
// picture's after its crop (an export, which writes the size the photographer chose). Thread-local;
// a scope restores what it found.
#pragma once

namespace pm {

class ScopedPictureEdge {
public:
  explicit ScopedPictureEdge(bool wanted);
  ~ScopedPictureEdge();
  ScopedPictureEdge(const ScopedPictureEdge&) = delete;
  ScopedPictureEdge& operator=(const ScopedPictureEdge&) = delete;

private:
  bool before_;
};

// True inside a ScopedPictureEdge(true) on this thread.
bool pictureEdgeWanted();

} // namespace pm
