// SPDX-License-Identifier: GPL-3.0-or-later
// Where an assistant may act: the one check every tool runs on a photo, folder or destination
// argument before it reads or writes anything at that path.
//
// A path is taken when, with its symbolic links followed, it is an existing file of a kind the
// browser lists (or a folder, where a folder is asked for) inside the library: a favourite, the
// folder open in the browser or a folder the browser opened this session. Exports may also go to
// the Quick Export folder of the settings. The roots come from the browser's folder model and are
// read on the UI thread, where tool calls run.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::mcp {

enum class PathUse {
  photo,         // an existing photo file
  folder,        // an existing folder
  photoOrFolder, // either
  destination,   // an existing folder new files are written into
};

struct LibraryRoots {
  std::vector<std::string> folders;      // favourite folders, the open folder, folders opened before
  std::vector<std::string> photos;       // favourites that are single photos
  std::vector<std::string> destinations; // folders the user sends exports to
};

// The roots now: from the installed source, else from the browser's folder model (empty while
// there is none, so nothing is taken).
LibraryRoots libraryRoots();
// Replaces where the roots come from (tests); an empty function restores the browser's.
void setLibraryRootsSource(std::function<LibraryRoots()> source);

// Empty when path (absolute) may be used as use says; otherwise the refusal, naming the path and
// the rule it breaks.
std::string confinementRefusal(const std::string& path, PathUse use);
// The same against roots already resolved (resolvedLibraryRoots), for a list of paths.
std::string confinementRefusal(const std::string& path, PathUse use, const LibraryRoots& roots);
// Only the reason of that refusal ("no such file", "a folder, not a photo", "outside the library",
// "it leads to …, outside the library", …), empty when the path is taken.
std::string confinementReason(const std::string& path, PathUse use, const LibraryRoots& roots);
// The rule a refusal for that use states, as a sentence's lower-case middle.
const char* confinementRule(PathUse use);

// A refusal of several paths at once, each named with its reason and the rule stated once.
class PathRefusals {
public:
  // A path refused by the confinement check, with its reason.
  void confined(const std::string& path, const std::string& reason);
  // A path refused for any other reason (the reason says it all, no rule follows).
  void other(const std::string& path, const std::string& reason);
  bool empty() const { return entries_.empty(); }
  // "Refused: A (why); B (why)." and, when the check refused any, the rule as a sentence. A lone
  // path the check refused reads "Refused A: why (rule)." as everywhere else.
  std::string text(PathUse use) const;
  // The entries alone, "A (why); B (why)", and the rule's sentence after them when due.
  std::string list(PathUse use) const;

private:
  std::vector<std::pair<std::string, std::string>> entries_;
  size_t confined_ = 0;
};
// The roots with their symbolic links followed, the ones not there left out.
LibraryRoots resolvedLibraryRoots();

// The argument's text resolved (absolute, ~ or a file URL) and checked; none, with *refusal set,
// when it is not a path or is refused. The path answered is the one given, normalised: the grid
// and the sidecars know a photo by the name it is listed under.
std::optional<std::string> confinedPath(std::string_view text, PathUse use, std::string* refusal);

} // namespace pm::mcp
