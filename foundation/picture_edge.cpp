// SPDX-License-Identifier: GPL-3.0-or-later
// The thread's choice of the long edge a develop is asked for.
#include "foundation/picture_edge.h"

namespace pm {

namespace {
thread_local bool pictureEdge = false;
} // namespace

ScopedPictureEdge::ScopedPictureEdge(bool wanted) : before_(pictureEdge) {
  pictureEdge = wanted;
}

ScopedPictureEdge::~ScopedPictureEdge() {
  pictureEdge = before_;
}

bool pictureEdgeWanted() {
  return pictureEdge;
}

} // namespace pm
