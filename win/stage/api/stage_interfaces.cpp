// SPDX-License-Identifier: GPL-3.0-or-later
// The toolkit's process-wide platform hook table and the accessible role names.
#include "win/stage/api/stage_interfaces.h"

#include <mutex>

namespace nui {

const char* roleName(int32_t role) {
  static const char* const names[] = {"group",      "text",          "image",       "button", "checkbox",
                                      "radio",      "tab",           "tabGroup",    "slider", "popup",
                                      "menuButton", "textField",     "searchField", "row",    "cell",
                                      "link",       "valueIndicator"};
  if (role < 0 || role >= int32_t(sizeof names / sizeof names[0])) return "";
  return names[role];
}

Platform& platform() {
  static Platform table; // created on first use, never destroyed before exit
  return table;
}

void setPlatform(const Platform& table) {
  platform() = table;
}

} // namespace nui
