// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of what the OpenFX host reads of the disk: the list of turned-off plug-ins
// ("OpenFX/turned-off.json") and the plug-in folder the scan walks. The input is the list's text
// and the folder's layout, separated by the first NUL byte; the layout is one entry a line, a
// path below the plug-in folder ("x.bundle/Contents/Linux-x86-64/x.ofx"), a folder when it ends
// with "/", a link when written "path -> target" (a target inside the folder), else a file whose
// text follows a tab. No file is an ELF object (the system's loader is not ours to fuzz), so
// every binary the scan finds fails to load and is reported. Every member of the list with a
// name is turned off with the label it gives, turning one on takes it off the list on disk and
// off again puts it back.
#include "develop/ofx/plugin_scan.h"
#include "develop/ofx/set_aside.h"
#include "foundation/json.h"
#include "tests/fuzz/fuzz_require.h"
#include "tests/fuzz/fuzz_scratch.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

constexpr size_t kMaxInputBytes = 64u << 10;
constexpr size_t kMaxLayoutEntries = 64;

using fuzz_support::require;

// A relative path with no "..", no empty name and no leading "/".
bool insideName(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part == ".." || (part.empty() && end != path.size())) return false;
    start = end + 1;
  }
  return true;
}

void makeLayout(const std::string& root, std::string_view layout) {
  namespace fs = std::filesystem;
  size_t entries = 0;
  for (size_t at = 0; at < layout.size() && entries < kMaxLayoutEntries; ++entries) {
    size_t end = layout.find('\n', at);
    if (end == std::string_view::npos) end = layout.size();
    std::string_view line = layout.substr(at, end - at);
    at = end + 1;
    std::error_code ec;
    const size_t arrow = line.find(" -> ");
    const size_t tab = line.find('\t');
    if (arrow != std::string_view::npos && (tab == std::string_view::npos || arrow < tab)) {
      const std::string_view name = line.substr(0, arrow), target = line.substr(arrow + 4);
      if (!insideName(name) || !insideName(target)) continue;
      const fs::path link = fs::path(root) / std::string(name);
      fs::create_directories(link.parent_path(), ec);
      fs::create_symlink(fs::path(root) / std::string(target), link, ec);
      continue;
    }
    const std::string_view name = line.substr(0, tab);
    if (!insideName(name)) continue;
    const fs::path path = fs::path(root) / std::string(name);
    if (name.back() == '/') {
      fs::create_directories(path, ec);
      continue;
    }
    fs::create_directories(path.parent_path(), ec);
    std::string text(tab == std::string_view::npos ? std::string_view("not a binary") : line.substr(tab + 1));
    if (text.size() >= 4 && text.compare(0, 4,
                                         "\x7F"
                                         "ELF") == 0)
      text[0] = '#';
    fuzz_scratch::writeFile(path.string(), text);
  }
}

void setup(const std::string& scratch) {
  static const bool done = [&] {
    const std::string data = scratch + "/data";
    std::error_code ec;
    std::filesystem::create_directories(data, ec);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    jwofx::detail::setSystemPluginFolderForTesting(scratch + "/plugins");
    return true;
  }();
  (void)done;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  const std::string& scratch = fuzz_scratch::folder("ofx_plugins_fuzz");
  setup(scratch);
  const auto [listText, layout] =
      fuzz_scratch::splitAtNul(std::string_view(reinterpret_cast<const char*>(data), size));

  const std::string list = jwofx::turnedOffFile();
  require(!list.empty());
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(list).parent_path(), ec);
  if (!fuzz_scratch::writeFile(list, listText)) return 0;
  // A time of its own for each input: the host reads the list again only when it changed.
  static int64_t stamp = 0;
  ++stamp;
  const struct timespec times[2] = {{1700000000 + stamp / 1000000000, long(stamp % 1000000000)},
                                    {1700000000 + stamp / 1000000000, long(stamp % 1000000000)}};
  utimensat(AT_FDCWD, list.c_str(), times, 0);

  vxjson::JsonValue root;
  const bool object = vxjson::parse(listText, &root) && root.kind == vxjson::JsonValue::Kind::Object &&
                      listText.size() <= 1024 * 1024;
  size_t named = 0;
  for (const jwofx::SetAsidePlugin& plugin : jwofx::setAsidePlugins()) {
    require(object && plugin.turnedOff && !plugin.identifier.empty());
    const vxjson::JsonValue* entry = root.find(plugin.identifier);
    require(entry != nullptr && plugin.label == entry->getString("label", plugin.identifier));
    require(!jwofx::setAsideLine(plugin).empty());
    ++named;
  }
  if (object) {
    std::string first;
    size_t keys = 0;
    for (const vxjson::JsonMember& m : root.members) {
      if (m.key.empty()) continue;
      if (first.empty()) first = m.key;
      ++keys;
      const std::optional<jwofx::SetAsidePlugin> entry = jwofx::setAsideEntry(m.key);
      require(entry && entry->turnedOff && entry->identifier == m.key);
    }
    require(named == keys);
    if (!first.empty()) {
      require(jwofx::turnOnPlugin(first));
      require(!jwofx::setAsideEntry(first));
      require(jwofx::setAsidePlugins().size() == keys - 1);
      require(jwofx::turnOffPlugin(first, "describe"));
      require(jwofx::setAsideEntry(first).has_value());
    }
  }

  const std::string plugins = scratch + "/plugins";
  std::filesystem::remove_all(plugins, ec);
  std::filesystem::create_directories(plugins, ec);
  makeLayout(plugins, layout);
  require(!jwofx::scanPlugins().empty());
  (void)jwofx::hostListPlugins();
  return 0;
}
