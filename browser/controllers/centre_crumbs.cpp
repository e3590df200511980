// SPDX-License-Identifier: GPL-3.0-or-later
// The crumbs of a path: its volume root (named by the volume's label, with an internal or an
// external drive symbol), then one crumb per component below it.
#include "browser/controllers/centre_column.h"

#include "foundation/filetypes.h"
#include "foundation/path.h"
#include "platform/volume.h"

#include <sys/stat.h>

#include <unordered_map>

namespace pm::browser {

namespace centre_crumbs_detail {

// Turns an absolute path into crumbs by finding its volume root and then extending a running path
// by one component at a time, so each crumb carries the full path that a click opens. Root names
// come from shellDisplayName(), which remembers its answers for the life of the process. The last
// component is looked up on disk only when the caller has not said that it is a photo.
bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The components of path below root ("/a/b" below "/" gives a, b).
std::vector<std::string> componentsBelow(const std::string& path, const std::string& root) {
  std::vector<std::string> parts;
  // Expects path to start with root, which buildCrumbs ensures. "/media/usb/a" below "/media/usb"
  // leaves "/a", whose empty piece before the slash is skipped below.
  std::string rest = root == "/" ? path : path.substr(root.size());
  size_t start = 0;
  // When start equals the size, after a trailing slash or with nothing left, one more pass adds
  // nothing and moves start past the end.
  while (start <= rest.size()) {
    size_t slash = rest.find('/', start);
    if (slash == std::string::npos) slash = rest.size();
    if (slash > start) parts.push_back(rest.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

} // namespace centre_crumbs_detail

std::string shellDisplayName(const std::string& path, const std::string& fallback) {
  // Touched on the UI thread only; filled on first use and never emptied.
  static std::unordered_map<std::string, std::string>* names =
      new std::unordered_map<std::string, std::string>;
  if (const auto it = names->find(path); it != names->end()) return it->second;
  const pm::platform::VolumeFacts facts = pm::platform::volumeInfo(path);
  // The label applies only if the path is itself the volume's root; a folder inside would
  // otherwise take the name of its volume.
  std::string name = facts.root == pm::path::normalized(path) ? facts.label : std::string();
  if (name.empty()) name = fallback;
  // The fallback is remembered too, so a later call for the same path with another fallback still
  // gets the first.
  names->emplace(path, name);
  return name;
}

std::vector<Crumb> CentreColumn::buildCrumbs(const std::string& path, bool photo) {
  using namespace centre_crumbs_detail;
  std::vector<Crumb> crumbs;
  if (path.empty() || path.front() != '/') return crumbs;
  const std::string p = pm::path::normalized(path);
  const pm::platform::VolumeFacts facts = pm::platform::volumeInfo(p);
  std::string root = facts.root.empty() ? std::string("/") : facts.root;
  // A root that does not contain the path is replaced by "/", so that cutting it off as a prefix
  // stays valid.
  if (!pm::platform::isAtOrInside(p, root)) root = "/";

  Crumb drive;
  drive.path = root;
  const std::string last = pm::path::lastComponent(root);
  // Without a label, "/media/usb" is titled "usb", and the root "/" keeps its slash.
  drive.title = shellDisplayName(root, root == "/" || last.empty() ? std::string("/") : last);
  // The system volume gets the internal symbol whatever its drive type.
  drive.symbol = facts.isSystemVolume || facts.driveType == pm::platform::kDriveFixed ? "internaldrive"
                                                                                      : "externaldrive.fill";
  drive.clickable = true;
  crumbs.push_back(std::move(drive));

  const std::vector<std::string> parts = componentsBelow(p, root);
  std::string running = root;
  for (size_t i = 0; i < parts.size(); ++i) {
    // The root "/" already ends in a slash: "home" and "pics" give "/home" and "/home/pics", not
    // "//home".
    running = running == "/" ? "/" + parts[i] : running + "/" + parts[i];
    Crumb c;
    c.path = running;
    c.title = parts[i];
    if (i + 1 < parts.size()) {
      c.symbol = "folder.fill";
      c.clickable = true;
    } else if (photo) {
      const bool picture = pm::filetypes::isRasterImageFile(running) || pm::filetypes::isRawFile(running) ||
                           pm::filetypes::isMediaFile(running);
      // The photo's own crumb keeps clickable false, since it names a file and not a folder to
      // open.
      c.symbol = picture ? "photo" : "doc";
    } else if (isDirectory(running)) {
      // Reached only by the last component, and clickable only if stat finds a folder there now.
      c.symbol = "folder.fill";
      c.clickable = true;
    } else {
      c.symbol = "photo";
    }
    crumbs.push_back(std::move(c));
  }
  return crumbs;
}

} // namespace pm::browser
