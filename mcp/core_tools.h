// SPDX-License-Identifier: GPL-3.0-or-later
// The core tool family: status, description, log, diagnosis, menu bar, key presses and
// preferences; the status record and the helpers other families share; the slots the window
// layer fills. UI thread only.
#pragma once

#include "foundation/json.h"
#include "mcp/provider.h"
#include "win/shell/keys.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::mcp {

// One visible top-level window of this process.
struct WindowFacts {
  std::string title;
  bool key = false; // the active window
  bool main = false;
  std::string windowClass;
};

// One entry of a dynamic submenu's item source.
struct DynamicMenuItem {
  std::string title;
  bool enabled = false;
  std::string reason;
};

// What the window layer lends the core tools; an empty slot answers none (no windows, no key
// target, no dynamic items).
struct CoreWindowHooks {
  std::function<std::vector<WindowFacts>()> windows;
  // Whether a window can take keys now, and one key press (false: none took it).
  std::function<bool()> canTakeKeys;
  std::function<bool(int32_t virtualKey)> pressKey;
  // A Ctrl or Alt combination offered to the window's stage before the menu's commands, as the
  // keyboard offers it (true: the stage took it, as the viewer takes Alt+arrows on a document).
  std::function<bool(int32_t virtualKey, bool ctrl, bool alt, bool shift)> pressKeyBeforeCommands;
  std::function<std::vector<DynamicMenuItem>(const std::string& sourceId)> dynamicItems;
};
void setCoreWindowHooks(CoreWindowHooks hooks);

// The browser's state as the status record shows it; none while the browser is not running.
struct BrowserFacts {
  std::string folder;
  bool available = false;
  int64_t photos = 0;
  int64_t items = 0;
  bool scanning = false;
  bool subfolders = false;
  std::string primary;
  int64_t selected = 0;
};
// Replaces the reading of the browser's services (tests); an empty function restores it.
void setBrowserFactsSource(std::function<std::optional<BrowserFacts>()> source);

class CoreTools : public Provider {
public:
  const char* family() const override { return "core"; }
};

vxjson::JsonValue statusRecord();
std::string jsonTypeName(const vxjson::JsonValue& value);
// A desktop-file id that resolves, or a regular file this user may run.
bool runnableApplication(const std::string& text);

// Helpers of the tools, exposed for their tests.
double parseSince(const vxjson::JsonValue* value);
std::string menuTitleKey(std::string_view text);
// Why a command is not run from MCP (it opens a modal dialog, asks for a confirmation or would end
// the connection); null for every other command.
const char* mcpRefusalReason(const std::string& id);
std::string shortcutKey(std::string_view text);

struct Combo {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  int32_t key = 0;
  std::string text;
};
bool parseCombo(const std::string& text, Combo* combo, std::string* error);
std::string commandForCombo(const Combo& combo);

} // namespace pm::mcp
