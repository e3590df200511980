// SPDX-License-Identifier: GPL-3.0-or-later
// The empty sidecar an exported photo gets when it lands beside a picture of the same stem.
//
// "IMG_0001.jpg" written beside "IMG_0001.CR3" would otherwise share "IMG_0001.xmp" with it and
// show the RAW file's rating and develop; its own "IMG_0001.jpg.xmp" keeps the two apart.
#include "export/export_files.h"

#include "foundation/filetypes.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "xmp/sidecar_edits.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/sidecar_writer.h"
#include "xmp/xmp_metadata.h"

#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace pm::exportsvc {

namespace {

// The extensions of pictures whose sidecar an export could be taken for: raster images and
// every RAW kind the browser lists.
bool isPictureExtension(const std::string& lowerExtension) {
  for (const auto* set :
       {&pm::filetypes::imageExtensions(), &pm::filetypes::rawExtensions(),
        &pm::filetypes::secondaryRawExtensions(), &pm::filetypes::previewOnlyRawExtensions()})
    if (set->count(lowerExtension)) return true;
  return false;
}

char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

// The first picture in folder, other than the target itself, whose stem is the target's stem
// in any letter case; empty when there is none.
std::string homonymOf(const std::string& folder, const std::string& targetName, const std::string& stem) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue; // hidden
    if (name == targetName) continue;             // names are bytes: only this exact name is the target
    std::error_code typeError;
    if (it->is_directory(typeError)) continue;
    if (!isPictureExtension(pm::path::lowercaseExtension(name))) continue;
    if (equalsIgnoringAsciiCase(pm::path::stem(name), stem)) return name;
  }
  return {};
}

} // namespace

void writeNeutralSidecar(const std::string& targetPath) {
  const std::string folder = pm::path::parent(targetPath);
  const std::string name = pm::path::lastComponent(targetPath);
  const std::string stem = pm::path::stem(targetPath);
  if (stem.empty() || pm::path::extension(targetPath).empty()) return;

  const std::string homonym = homonymOf(folder.empty() ? std::string(".") : folder, name, stem);
  if (homonym.empty()) return;

  const std::string sidecarName = name + ".xmp";
  const std::string sidecarPath = pm::path::join(folder, sidecarName);
  struct stat st {};
  if (::lstat(sidecarPath.c_str(), &st) == 0) {
    pm::log::write("app", "export: " + name + " — the qualified sidecar " + sidecarName +
                              " already exists: left as it is");
    return;
  }
  // Written to this path as it stands: a write for the photo would look up (and patch) the
  // homonym's "IMG_0001.xmp".
  const std::string text =
      pm::xmp::fillSidecarTemplate(pm::xmp::sidecarPropertyLines(pm::xmp::XMPMetadata{}));
  const pm::xmp::SidecarWriteResult result = pm::xmp::writeTextToSidecar(text, sidecarPath, targetPath);
  if (result.status != pm::xmp::kWriteOk) {
    pm::log::write("app", "export: " + name + " — neutral sidecar " + sidecarName +
                              " not written: " + result.message);
    return;
  }
  pm::xmp::forgetFolderIndex(folder);
  pm::log::write("app", "export: " + name + " — neutral sidecar " + sidecarName +
                            " (homonym next to it: " + homonym + ")");
}

} // namespace pm::exportsvc
