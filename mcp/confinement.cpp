// SPDX-License-Identifier: GPL-3.0-or-later
// The library confinement of tool arguments: roots from the browser, symbolic links followed.
#include "mcp/confinement.h"

#include "browser/services/browser_services.h"
#include "export/quick_export_settings.h"
#include "foundation/filetypes.h"
#include "foundation/path.h"
#include "mcp/args.h"
#include "model/folder_manager.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>

namespace pm::mcp {

namespace {

// Starts in lower case because refusal() puts it inside brackets; PathRefusals::list raises the
// first letter where it stands as a sentence.
constexpr const char* kLibraryRule =
    "an assistant acts only on photos and folders inside a favourite, the folder open in the browser or a "
    "folder opened in it";
constexpr const char* kDestinationRule =
    "new files go only into a folder inside a favourite, the folder open in the browser or a folder opened "
    "in it, or into the Quick Export folder of the settings";

// Guards rootsSource. Both are statics inside functions, so they exist from their first use
// whatever the order in which files are initialized.
std::mutex& sourceLock() {
  static std::mutex m;
  return m;
}
std::function<LibraryRoots()>& rootsSource() {
  static std::function<LibraryRoots()> s;
  return s;
}

// Without a folder model or a running browser all three lists stay empty, and no path passes the
// check.
LibraryRoots browserRoots() {
  LibraryRoots roots;
  if (pm::model::FolderManager* fm = pm::browser::services().folderManager; fm && pm::browser::isRunning()) {
    // A favourite that is a file goes among the photos, where it admits just that file and not its
    // neighbours in the folder.
    for (const pm::model::Favorite& f : fm->favorites())
      (f.isFile ? roots.photos : roots.folders).push_back(f.path);
    if (fm->currentFolder()) roots.folders.push_back(*fm->currentFolder());
    for (const std::string& f : fm->backHistory()) roots.folders.push_back(f);
    for (const std::string& f : fm->forwardHistory()) roots.folders.push_back(f);
    const std::string quick = pm::exportsvc::loadQuickExportSettings().folder;
    if (!quick.empty()) roots.destinations.push_back(quick);
  }
  return roots;
}

// The path with every symbolic link followed; none when some part of it does not exist.
std::optional<std::string> realPath(const std::string& path) {
  // realpath writes up to PATH_MAX bytes into a buffer given to it, so the buffer must not be
  // smaller.
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer)) return std::nullopt;
  return std::string(buffer);
}

// Both sides must already have their links followed; a root still given through a link would not
// match the real path of a file in it.
bool insideAny(const std::string& real, const std::vector<std::string>& folders) {
  for (const std::string& folder : folders)
    if (pm::path::isInside(real, folder, true)) return true;
  return false;
}

bool sameAsAny(const std::string& real, const std::vector<std::string>& files) {
  for (const std::string& file : files)
    if (pm::path::samePath(real, file)) return true;
  return false;
}

// Each root with its links followed; roots that are not there are left out.
std::vector<std::string> realPaths(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const std::string& p : paths)
    if (std::optional<std::string> real = realPath(p)) out.push_back(std::move(*real));
  return out;
}

std::string refusal(const std::string& path, const std::string& why, const char* rule) {
  return "Refused " + path + ": " + why + " (" + rule + ").";
}

} // namespace

LibraryRoots libraryRoots() {
  std::function<LibraryRoots()> source;
  {
    // The source is copied under the lock and called after it is released, so a source that itself
    // calls setLibraryRootsSource can't lock up.
    std::lock_guard<std::mutex> g(sourceLock());
    source = rootsSource();
  }
  return source ? source() : browserRoots();
}

void setLibraryRootsSource(std::function<LibraryRoots()> source) {
  std::lock_guard<std::mutex> g(sourceLock());
  rootsSource() = std::move(source);
}

LibraryRoots resolvedLibraryRoots() {
  LibraryRoots roots = libraryRoots();
  roots.folders = realPaths(roots.folders);
  roots.photos = realPaths(roots.photos);
  roots.destinations = realPaths(roots.destinations);
  return roots;
}

// Resolves all the roots anew on each call; for a list of paths, resolve them once and use the
// other overload.
std::string confinementRefusal(const std::string& path, PathUse use) {
  return confinementRefusal(path, use, resolvedLibraryRoots());
}

const char* confinementRule(PathUse use) {
  return use == PathUse::destination ? kDestinationRule : kLibraryRule;
}

std::string confinementRefusal(const std::string& path, PathUse use, const LibraryRoots& roots) {
  const std::string why = confinementReason(path, use, roots);
  return why.empty() ? std::string() : refusal(path, why, confinementRule(use));
}

// Checks existence first, then the kind, then the place, so the reason names the first thing that
// is wrong. An empty string means the path is taken.
std::string confinementReason(const std::string& path, PathUse use, const LibraryRoots& roots) {
  const std::optional<std::string> real = realPath(path);
  struct stat st {};
  // A photo is a file: the tools say so as they always have.
  if (!real || ::stat(real->c_str(), &st) != 0)
    return use == PathUse::photo ? "no such file" : "no such file or folder";
  const bool folder = S_ISDIR(st.st_mode);
  const bool wantsFolder = use == PathUse::folder || use == PathUse::destination;
  if (wantsFolder && !folder) return "not a folder";
  if (use == PathUse::photo && folder) return "a folder, not a photo";
  if (!folder) {
    // Both the name it is listed under and the file it leads to are of a kind the browser lists.
    if (!S_ISREG(st.st_mode) || !pm::filetypes::isSupportedFile(path) ||
        !pm::filetypes::isSupportedFile(*real))
      return "not a photo of a kind the browser lists";
  }
  // The real path decides, not the one given. With /p as a root, a folder /p/trip that links to
  // /mnt/x is judged as /mnt/x and refused unless a root covers that too. Single photos count only
  // for files, and export folders only for destinations.
  const bool inside = insideAny(*real, roots.folders) || (!folder && sameAsAny(*real, roots.photos)) ||
                      (use == PathUse::destination && insideAny(*real, roots.destinations));
  if (inside) return {};
  // When following links changed the path, the message names where it leads, since the path given
  // may look as if it were inside.
  return pm::path::samePath(*real, path) ? std::string("outside the library")
                                         : "it leads to " + *real + ", outside the library";
}

// Counted apart from the other refusals, because the rule's sentence is due only when the
// confinement check refused something.
void PathRefusals::confined(const std::string& path, const std::string& reason) {
  entries_.emplace_back(path, reason);
  ++confined_;
}

void PathRefusals::other(const std::string& path, const std::string& reason) {
  entries_.emplace_back(path, reason);
}

// Two entries, the first refused by the check, read "A (outside the library); B (reason)." and
// then the rule, written once.
std::string PathRefusals::list(PathUse use) const {
  std::string out;
  for (const auto& [path, reason] : entries_) out += (out.empty() ? "" : "; ") + path + " (" + reason + ")";
  out += ".";
  if (confined_ > 0) {
    std::string rule = confinementRule(use);
    // toupper is undefined for negative values other than EOF, hence the cast.
    rule[0] = char(std::toupper(static_cast<unsigned char>(rule[0])));
    out += " " + rule + ".";
  }
  return out;
}

std::string PathRefusals::text(PathUse use) const {
  if (entries_.empty()) return {};
  // A lone path refused for another reason doesn't take this form, as no rule belongs to it; it
  // reads "Refused: A (reason)."
  if (entries_.size() == 1 && confined_ == 1)
    return refusal(entries_[0].first, entries_[0].second, confinementRule(use));
  return "Refused: " + list(use);
}

// Callers that need no message may pass null for why. It is written only on a refusal.
std::optional<std::string> confinedPath(std::string_view text, PathUse use, std::string* why) {
  const std::optional<std::string> path = resolvePath(text);
  if (!path) {
    if (why) *why = "`" + std::string(text) + "` is not an absolute path (or ~).";
    return std::nullopt;
  }
  std::string refused = confinementRefusal(*path, use);
  if (!refused.empty()) {
    if (why) *why = std::move(refused);
    return std::nullopt;
  }
  return path;
}

} // namespace pm::mcp
