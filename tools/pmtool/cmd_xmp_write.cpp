// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool xmp set-rating|set-label|set-orientation|set-develop: sidecar edits for scripted checks.
#include "tools/pmtool/xmp_command.h"

#include "foundation/path.h"
#include "xmp/develop_settings.h"
#include "xmp/sidecar_edits.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/sidecar_manager.h"
#include "xmp/xmp_metadata.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace pmtool {
namespace {

std::optional<int32_t> parseInt(const std::string& text) {
  int32_t value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// A sidecar written for a photo that is not there, where no sidecar is either, would be a stray
// file (a mistyped name); false then, said on standard error. The writers refuse a path that
// names something other than a file (a folder, a FIFO) themselves, saying what it is.
bool photoThere(const std::string& photo) {
  if (pm::path::exists(photo)) return true;
  if (pm::path::exists(pm::xmp::sidecarPathForWriting(photo))) return true;
  std::fprintf(stderr, "pmtool: no such photo: %s\n", photo.c_str());
  return false;
}

// Prints the outcome: the sidecar path on success, the user-facing message otherwise.
int report(const pm::xmp::SidecarWriteResult& result) {
  if (result.status == 0) {
    if (!result.sidecarPath.empty()) std::printf("%s\n", result.sidecarPath.c_str());
    return 0;
  }
  std::fprintf(stderr, "pmtool: %s\n", result.message.c_str());
  return 1;
}

int setRating(const Args& args) {
  if (args.size() != 2) return usageError("usage: pmtool xmp set-rating PHOTO 0..5");
  const auto rating = parseInt(args[1]);
  if (!rating) return usageError("the rating must be a whole number");
  if (!photoThere(args[0])) return 1;
  return report(pm::xmp::writeSidecarRating(pm::xmp::sharedSidecarManager(), *rating, args[0]));
}

int setLabel(const Args& args) {
  if (args.empty() || args.size() > 2) return usageError("usage: pmtool xmp set-label PHOTO [LABEL]");
  std::optional<std::string> label;
  if (args.size() == 2) label = args[1];
  if (!photoThere(args[0])) return 1;
  return report(pm::xmp::writeSidecarLabel(pm::xmp::sharedSidecarManager(), label, args[0]));
}

int setOrientation(const Args& args) {
  if (args.empty() || args.size() > 2) return usageError("usage: pmtool xmp set-orientation PHOTO [1..8]");
  std::optional<int32_t> orientation;
  if (args.size() == 2) {
    orientation = parseInt(args[1]);
    if (!orientation) return usageError("the orientation must be a whole number");
  }
  if (!photoThere(args[0])) return 1;
  return report(pm::xmp::writeOrientation(orientation, args[0]));
}

int setDevelop(const Args& args) {
  if (args.size() < 2) return usageError("usage: pmtool xmp set-develop PHOTO NAME=VALUE...");
  std::vector<std::pair<std::string, std::string>> settings;
  pm::xmp::CameraRawSettings check;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const auto eq = args[i].find('=');
    if (eq == std::string::npos) return usageError("expected NAME=VALUE, got \"" + args[i] + "\"");
    settings.emplace_back(args[i].substr(0, eq), args[i].substr(eq + 1));
    if (!pm::xmp::applyCameraRawProperty(settings.back().first, settings.back().second, check)) {
      return usageError("unknown develop setting \"" + settings.back().first + "\"");
    }
  }
  if (!photoThere(args[0])) return 1;
  // The record is read under the sidecar's lock, so a rating or label another process sets
  // meanwhile stays.
  return report(
      pm::xmp::updateMetadata(pm::xmp::sharedSidecarManager(), args[0], [&](pm::xmp::XMPMetadata& record) {
        if (!record.cameraRaw) record.cameraRaw.emplace();
        for (const auto& [name, value] : settings)
          pm::xmp::applyCameraRawProperty(name, value, *record.cameraRaw);
      }));
}

PMTOOL_XMP_SUBCOMMAND("set-rating", "PHOTO 0..5: set the rating in the photo's sidecar", setRating);
PMTOOL_XMP_SUBCOMMAND("set-label", "PHOTO [LABEL]: set (or remove) the colour label", setLabel);
PMTOOL_XMP_SUBCOMMAND("set-orientation", "PHOTO [1..8]: set (or remove) tiff:Orientation", setOrientation);
PMTOOL_XMP_SUBCOMMAND("set-develop", "PHOTO NAME=VALUE...: change develop settings (crs names)", setDevelop);

} // namespace
} // namespace pmtool
