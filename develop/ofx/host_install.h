// SPDX-License-Identifier: GPL-3.0-or-later
// Host installation: the trace switch, the crash handler and the host property set, which tells
// plug-ins what this host can do (RGBA float images in the Filter and General contexts, one whole
// image at a time; no overlays, tiles, multiple resolutions, temporal access, animation, custom
// interacts or GPU rendering).
#pragma once

#include <cstdint>
#include <string>

namespace jwofx {

// The host's name as plug-ins read it ("OfxPropName").
inline constexpr const char* kHostName = "org.plovermark.plovermark";

// Fills the host property set; only the first call in the process does anything (later host
// version texts are not seen). Takes jwofx::hostLock.
void installHost();

struct HostVersion {
  int32_t major = 1;
  int32_t minor = 0;
  int32_t patch = 0;
  std::string label = "1.0.0";
};

// The host version from the host version text: 1.0.0 while it is empty; otherwise its label, and
// the numbers of its first three dot-separated pieces when any of them is above 0.
HostVersion hostVersion();
// The same from a given text.
HostVersion hostVersionFrom(const std::string& text);

} // namespace jwofx
