// SPDX-License-Identifier: GPL-3.0-or-later
// Where the program keeps things: per-user data, settings, caches, resources and fonts.
//
// Every function returns a UTF-8 path without a trailing "/"; an empty result means the folder
// is not available and the caller works without it. Per-user folders are created on demand
// with every missing parent (mode 0700 for the ones made here). Roots follow the XDG rules:
//   local data    $XDG_DATA_HOME/plovermark   (default ~/.local/share/plovermark)
//   roaming data  $XDG_CONFIG_HOME/plovermark (default ~/.config/plovermark)
//   caches        $XDG_CACHE_HOME/plovermark  (default ~/.cache/plovermark)
// Nothing here throws or logs; every function is stateless and safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pm::folders {

// The per-user roots a folder can live under.
enum class Base { localData, roamingData, cache };

// The user's home folder: $HOME when it is absolute, else the password database's entry; empty
// when neither gives an absolute path.
std::string homeFolder();

// The XDG base folder itself ($XDG_DATA_HOME, ...; relative values are ignored as the XDG
// rules say, then $HOME or the password database give the default). Not created.
std::string baseFolder(Base base);

// base/plovermark/sub, created. The sub-folder may use "/" inside; leading and trailing
// separators are dropped (so "/" or "" gives the product folder itself).
std::string appDataFolder(Base base, std::string_view sub);

std::string localData(std::string_view sub);   // $XDG_DATA_HOME/plovermark/sub
std::string roamingData(std::string_view sub); // $XDG_CONFIG_HOME/plovermark/sub
std::string cacheData(std::string_view sub);   // $XDG_CACHE_HOME/plovermark/sub

std::string localDataRoot();   // $XDG_DATA_HOME/plovermark
std::string cache();           // $XDG_CACHE_HOME/plovermark (the thumbnail cache's home)
std::string rawDecodeCache();  // $XDG_CACHE_HOME/plovermark/RawDecode
std::string noiseProfiles();   // $XDG_DATA_HOME/plovermark/NoiseProfiles
std::string roamingDataRoot(); // $XDG_CONFIG_HOME/plovermark
std::string presets();         // $XDG_CONFIG_HOME/plovermark/Presets

// The private folder for this user's sockets and locks: $XDG_RUNTIME_DIR/plovermark (an absolute
// XDG_RUNTIME_DIR only), else /tmp/plovermark-<uid>. Created with mode 0700; used only when it is
// a real folder (not a link) owned by this user, whose mode is narrowed to 0700 when wider. Empty
// when neither can be had.
std::string runtime();

// The folder holding the running executable (from /proc/self/exe), no trailing "/"; empty
// when unknown.
std::string executableFolder();

// executableFolder/Resources/sub, or executableFolder/sub when there is no Resources folder
// beside the executable. Nothing is created; whether sub exists is not asked.
std::string resources(std::string_view sub);
std::string resourcePath(std::string_view sub); // the same as resources

// The program's own font folder: resources("fonts").
std::string appFonts();

// The file of a system font, asked from fontconfig. "segoeui*" names stand for the
// sans-serif face and "consola*" for the monospace face (any match counts); any other file
// name is taken as a family name (without its extension) and must match that family.
// Bold/italic suffixes of the two stand-ins ("segoeuib", "segoeuii", "consolab") ask for
// those styles. Empty when fontconfig has no such font.
std::string systemFontFile(std::string_view fileName);

// The log file ($XDG_DATA_HOME/plovermark/Logs/plovermark.log) and the settings file
// ($XDG_CONFIG_HOME/plovermark/settings.json); empty when their folder is not available.
std::string logFilePath();
std::string settingsFilePath();

// Every folder and file above with a short name ("data", "config", "cache",
// "raw-decode-cache", "presets", "log", "settings", "executable", "resources", "fonts"), in
// that order, for reports such as "plovermark --version". Creates the per-user folders.
std::vector<std::pair<std::string, std::string>> summary();

} // namespace pm::folders
