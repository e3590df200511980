// SPDX-License-Identifier: GPL-3.0-or-later
// The checks one input goes through, shared by the DCP header fuzz target and its fixed-seed
// mutation test: any bytes are read or refused; the texts kept hold no NUL, no white space at
// their ends and no more than a text tag may carry.
#pragma once

#include "raw/camera_profile_reader.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

namespace pm::raw::fuzz {

inline bool isDcpEdgeSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline void checkDcpHeader(std::string_view data) {
  // The reader takes a path: give it an anonymous in-memory file.
  const int fd = memfd_create("dcp", MFD_CLOEXEC);
  if (fd < 0) return;
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t w = write(fd, data.data() + done, data.size() - done);
    if (w <= 0) break;
    done += size_t(w);
  }
  ProfileFileHeader header;
  if (done == data.size() &&
      CameraProfileReader::readProfileHeader("/proc/self/fd/" + std::to_string(fd), header)) {
    for (const std::string* s :
         {&header.profileName, &header.uniqueCameraModel, &header.copyright, &header.make, &header.model}) {
      if (s->size() > 65536 || s->find('\0') != std::string::npos) std::abort();
      if (!s->empty() && (isDcpEdgeSpace(s->front()) || isDcpEdgeSpace(s->back()))) std::abort();
    }
    (void)CameraProfileReader::profileMakerLabel(header);
  }
  close(fd);
}

} // namespace pm::raw::fuzz
