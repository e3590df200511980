// SPDX-License-Identifier: GPL-3.0-or-later
// The LUT library: the .cube files of the user's "LUTs" folder and the built-in "BaseLUTs"
// folder, and the resolver that turns a develop map's LUT name and path into a file that exists.
//
// Nothing here reads a .cube file: the develop core loads the path it is given. The library
// rescans its folders at most every 5 seconds (there is no file watching), so a file added,
// removed or renamed is seen by the first call 5 s or more after the previous scan. Every
// function may be called from any thread; one mutex serialises the library (held during a scan).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace pm::decode {

class LutLibrary {
public:
  struct Entry {
    std::string name; // the file name without its extension, exactly as on disk
    std::string path; // the folder, "/" and the file name
  };

  // Where a library looks and what time it is; the process's library uses the user's LUT
  // folder, resources("BaseLUTs") and the steady clock. Tests give their own.
  struct Sources {
    std::function<std::string()> userFolder;
    std::function<std::string()> baseFolder;
    std::function<std::chrono::steady_clock::time_point()> clock;
  };

  // The library may rescan this long after its previous scan began.
  static constexpr std::chrono::seconds kRescanInterval{5};

  LutLibrary();
  explicit LutLibrary(Sources sources);
  LutLibrary(const LutLibrary&) = delete;
  LutLibrary& operator=(const LutLibrary&) = delete;

  // The path of the .cube file for a LUT name and path (either may be empty), or "" when none
  // fits: a library name wins over the path, a file at the path that lutFileRefusal accepts wins
  // over a library match by the path's file name, and a moved, deleted or refused path is found
  // again in the library by its file name. A relative path is never taken from the process's
  // current folder (lutPathForPhoto makes it absolute first).
  std::string resolve(const std::string& name, const std::string& path);

  // The entries after a refresh, in ascending order of their lower-cased names.
  std::vector<Entry> list();

private:
  // Rescans both folders unless the last scan began less than kRescanInterval ago.
  void refreshLocked();

  Sources sources_;
  std::mutex mutex_; // guards everything below
  std::vector<Entry> entries_;
  std::map<std::string, std::string> byKey_; // lutKey(name) -> path
  std::chrono::steady_clock::time_point lastScan_{};
  bool scanned_ = false;
};

// The process's library, created on first use and never destroyed.
LutLibrary& lutLibrary();

// The process-wide resolver slot the develop core reads: (name, path) -> path of the .cube file.
// Empty until installLUTResolver runs; written once at start, before any reader, so unlocked.
std::function<std::string(const std::string& name, const std::string& path)>& lutResolverSlot();

// Puts resolveLut into lutResolverSlot, replacing whatever was there.
void installLUTResolver();

// lutLibrary().resolve(name, path).
std::string resolveLut(const std::string& name, const std::string& path);

// The largest LUT read: 65 nodes a side (the largest size LUT makers write), of text at most
// 64 bytes a node, with room for a header and comments.
inline constexpr int32_t kMaxLutNodes = 65;
inline constexpr uint64_t kMaxLutFileBytes =
    uint64_t(kMaxLutNodes) * kMaxLutNodes * kMaxLutNodes * 64 + (1u << 20);

// Why a LUT path is not opened, or "" when it may be: it must be absolute, name (links followed)
// a regular file of the .cube extension of at most kMaxLutFileBytes, and lie outside /proc, /sys
// and /dev. Looks at the path only (stat and realpath); never opens it.
std::string lutFileRefusal(const std::string& path);

// A develop's LUT path as the develop of a photo uses it: a relative path is taken from the folder
// of the photo's sidecar (the photo's own folder); with no photo it stays relative (and is then
// found by its file name in the library only). A path with "\" separators (written on Windows)
// is left as it is.
std::string lutPathForPhoto(const std::string& lutPath, const std::string& photoPath);

// lutLibrary().list().
std::vector<LutLibrary::Entry> listLuts();

// The lookup key of a LUT name or file name: trimmed of spaces, tabs, CR and LF, a final
// ".cube" (any case) removed when something precedes it, then lowerForLookup.
std::string lutKey(const std::string& text);

// The lower-casing of keys and of the library's order: Unicode simple lower case for valid
// UTF-8; a name that is not valid UTF-8 (file names are bytes) has only A-Z lower-cased, so two
// such names never fold into one key.
std::string lowerForLookup(const std::string& text);

// The user's LUT folder ($XDG_CONFIG_HOME/plovermark/LUTs), created when missing; "" when the
// per-user folder is not available.
std::string userLutFolder();

// Adds the .cube files directly inside folder to list and map, skipping names whose key is
// already in map (so the folder scanned first wins, and within a folder the first listed).
// Entries are taken in byte order of their names, so which file wins does not depend on the
// file system's listing order. Symbolic links to regular files count as files.
void scanLutFolder(const std::string& folder, std::vector<LutLibrary::Entry>& list,
                   std::map<std::string, std::string>& map);

} // namespace pm::decode
