// SPDX-License-Identifier: GPL-3.0-or-later
// Key codes, characters and modifier flags of key events; parsing of shortcut texts.
#include "win/shell/keys.h"

#include "win/shell/keymap_internal.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <atomic>
#include <vector>

namespace pm::keys {
namespace {

std::atomic<uint64_t> modifierFlags{0};

using detail::kFirstKeycode;

} // namespace

bool KeyCombination::matches(int32_t key) const {
  return matches(key, currentModifierFlags());
}

bool KeyCombination::matches(int32_t key, uint64_t flags) const {
  if (virtualKey == 0 || virtualKey != key) return false;
  return ctrl == bool(flags & kCtrlFlag) && alt == bool(flags & kAltFlag) &&
         shift == bool(flags & kShiftFlag);
}

uint64_t currentModifierFlags() {
  return modifierFlags.load();
}

void setModifierFlags(uint64_t flags) {
  modifierFlags.store(flags & (kCapsLockFlag | kShiftFlag | kAltFlag | kCtrlFlag));
}

uint64_t modifierFlagsOfState(uint32_t state) {
  uint64_t flags = 0;
  if (state & 0x1) flags |= kShiftFlag;
  if (state & 0x2) flags |= kCapsLockFlag;
  if (state & 0x4) flags |= kCtrlFlag;
  if (state & 0x8) flags |= kAltFlag;
  return flags;
}

uint16_t scanCodeToMacKeyCode(int32_t scanCode) {
  static const int16_t kTable[][2] = {
      {2, 18},  {3, 19},  {4, 20},  {5, 21},  {6, 23},  {7, 22},  {8, 26},  {9, 28},  {10, 25}, {11, 29},
      {12, 27}, {13, 24}, {16, 12}, {17, 13}, {18, 14}, {19, 15}, {20, 17}, {21, 16}, {22, 32}, {23, 34},
      {24, 31}, {25, 35}, {26, 33}, {27, 30}, {30, 0},  {31, 1},  {32, 2},  {33, 3},  {34, 5},  {35, 4},
      {36, 38}, {37, 40}, {38, 37}, {39, 41}, {40, 39}, {41, 50}, {43, 42}, {44, 6},  {45, 7},  {46, 8},
      {47, 9},  {48, 11}, {49, 45}, {50, 46}, {51, 43}, {52, 47}, {53, 44}, {86, 10}};
  for (const auto& row : kTable)
    if (row[0] == scanCode) return uint16_t(row[1]);
  return 0xFFFF;
}

uint16_t macKeyCode(int32_t key, int32_t scanCode, bool extended) {
  switch (key) {
  case vk::back:
    return 51;
  case vk::escape:
    return 53;
  case vk::tab:
    return 48;
  case vk::space:
    return 49;
  case vk::enter:
    return extended ? 76 : 36;
  case vk::del:
    return 117;
  case vk::pageUp:
    return 116;
  case vk::pageDown:
    return 121;
  case vk::end:
    return 119;
  case vk::home:
    return 115;
  case vk::left:
    return 123;
  case vk::up:
    return 126;
  case vk::right:
    return 124;
  case vk::down:
    return 125;
  case vk::add:
    return 69;
  case vk::subtract:
    return 78;
  default:
    break;
  }
  if (key >= vk::numpad0 && key <= vk::numpad0 + 9) {
    static const uint16_t kPad[] = {82, 83, 84, 85, 86, 87, 88, 89, 91, 92};
    return kPad[key - vk::numpad0];
  }
  if (key >= vk::f1 && key <= vk::f1 + 11) {
    static const uint16_t kF[] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};
    return kF[key - vk::f1];
  }
  return extended ? 0xFFFF : scanCodeToMacKeyCode(scanCode);
}

std::u16string keyCharacters(int32_t key, int32_t scanCode, bool applyShiftAndCaps) {
  switch (key) {
  case vk::back:
    return u"\u007F";
  case vk::tab:
    return u"\t";
  case vk::enter:
    return u"\r";
  case vk::escape:
    return u"\u001B";
  case vk::pageUp:
    return u"\uF72C";
  case vk::pageDown:
    return u"\uF72D";
  case vk::end:
    return u"\uF72B";
  case vk::home:
    return u"\uF729";
  case vk::left:
    return u"\uF702";
  case vk::up:
    return u"\uF700";
  case vk::right:
    return u"\uF703";
  case vk::down:
    return u"\uF701";
  case vk::del:
    return u"\uF728";
  default:
    break;
  }
  if (key >= vk::f1 && key <= vk::f24) return std::u16string(1, char16_t(0xF704 + (key - vk::f1)));
  uint32_t keycode = scanCode > 0 ? uint32_t(scanCode) + kFirstKeycode : detail::keycodeOfKey(key);
  if (keycode == 0) return {};
  const uint64_t flags = applyShiftAndCaps ? currentModifierFlags() : 0;
  return detail::charactersOf(keycode, flags & kShiftFlag, flags & kCapsLockFlag);
}

KeyCodes translateKey(uint32_t keyval, uint32_t xkbKeycode) {
  KeyCodes out;
  out.scanCode = xkbKeycode >= kFirstKeycode ? int32_t(xkbKeycode - kFirstKeycode) : 0;
  // Keys of the navigation cluster, keypad Enter and /, right Ctrl and Alt, the logo keys.
  const int32_t e = out.scanCode;
  out.extended = (e >= 96 && e <= 111 && e != 99 && e != 101) || (e >= 125 && e <= 127);
  switch (keyval) {
  case XKB_KEY_BackSpace:
    out.virtualKey = vk::back;
    return out;
  case XKB_KEY_Tab:
  case XKB_KEY_ISO_Left_Tab:
    out.virtualKey = vk::tab;
    return out;
  case XKB_KEY_Return:
    out.virtualKey = vk::enter;
    return out;
  case XKB_KEY_KP_Enter:
    out.virtualKey = vk::enter;
    out.extended = true;
    return out;
  case XKB_KEY_Escape:
    out.virtualKey = vk::escape;
    return out;
  case XKB_KEY_space:
  case XKB_KEY_KP_Space:
    out.virtualKey = vk::space;
    return out;
  case XKB_KEY_Prior:
  case XKB_KEY_KP_Prior:
    out.virtualKey = vk::pageUp;
    return out;
  case XKB_KEY_Next:
  case XKB_KEY_KP_Next:
    out.virtualKey = vk::pageDown;
    return out;
  case XKB_KEY_End:
  case XKB_KEY_KP_End:
    out.virtualKey = vk::end;
    return out;
  case XKB_KEY_Home:
  case XKB_KEY_KP_Home:
    out.virtualKey = vk::home;
    return out;
  case XKB_KEY_Left:
  case XKB_KEY_KP_Left:
    out.virtualKey = vk::left;
    return out;
  case XKB_KEY_Up:
  case XKB_KEY_KP_Up:
    out.virtualKey = vk::up;
    return out;
  case XKB_KEY_Right:
  case XKB_KEY_KP_Right:
    out.virtualKey = vk::right;
    return out;
  case XKB_KEY_Down:
  case XKB_KEY_KP_Down:
    out.virtualKey = vk::down;
    return out;
  case XKB_KEY_Insert:
  case XKB_KEY_KP_Insert:
    out.virtualKey = vk::insert;
    return out;
  case XKB_KEY_Delete:
  case XKB_KEY_KP_Delete:
    out.virtualKey = vk::del;
    return out;
  case XKB_KEY_Shift_L:
  case XKB_KEY_Shift_R:
    out.virtualKey = vk::shift;
    return out;
  case XKB_KEY_Control_L:
  case XKB_KEY_Control_R:
    out.virtualKey = vk::control;
    return out;
  case XKB_KEY_Alt_L:
  case XKB_KEY_Alt_R:
  case XKB_KEY_ISO_Level3_Shift:
    out.virtualKey = vk::alt;
    return out;
  case XKB_KEY_Caps_Lock:
    out.virtualKey = vk::capsLock;
    return out;
  case XKB_KEY_KP_Add:
    out.virtualKey = vk::add;
    return out;
  case XKB_KEY_KP_Subtract:
    out.virtualKey = vk::subtract;
    return out;
  case XKB_KEY_KP_Multiply:
    out.virtualKey = vk::multiply;
    return out;
  case XKB_KEY_KP_Divide:
    out.virtualKey = vk::divide;
    return out;
  case XKB_KEY_KP_Decimal:
  case XKB_KEY_KP_Separator:
    out.virtualKey = vk::decimal;
    return out;
  default:
    break;
  }
  if (keyval >= XKB_KEY_F1 && keyval <= XKB_KEY_F24) {
    out.virtualKey = vk::f1 + int32_t(keyval - XKB_KEY_F1);
    return out;
  }
  if (keyval >= XKB_KEY_KP_0 && keyval <= XKB_KEY_KP_9) {
    out.virtualKey = vk::numpad0 + int32_t(keyval - XKB_KEY_KP_0);
    return out;
  }
  out.virtualKey = virtualKeyOfKeycode(xkbKeycode);
  return out;
}

KeyCombination parseKeyCombination(std::string_view text) {
  std::vector<std::string> tokens;
  std::string token;
  for (char c : text) {
    if (c == '+' && !token.empty()) {
      tokens.push_back(std::move(token));
      token.clear();
    } else {
      token += c;
    }
  }
  if (!token.empty()) tokens.push_back(std::move(token));
  KeyCombination out;
  if (tokens.empty()) return {};
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (tokens[i] == "Ctrl")
      out.ctrl = true;
    else if (tokens[i] == "Alt")
      out.alt = true;
    else if (tokens[i] == "Shift")
      out.shift = true;
    else
      return {};
  }
  const std::string& key = tokens.back();
  auto isAlnum = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  if (key.size() == 1 && isAlnum(key[0])) {
    out.virtualKey = (key[0] >= 'a' && key[0] <= 'z') ? key[0] - 'a' + 'A' : key[0];
  } else if (key.size() > 1 && key[0] == 'F' && key[1] >= '0' && key[1] <= '9') {
    // The number after 'F'; anything but 1 to 24 (or trailing text) is no key.
    int n = 0;
    size_t i = 1;
    while (i < key.size() && key[i] >= '0' && key[i] <= '9' && n < 1000) n = n * 10 + (key[i++] - '0');
    if (i == key.size() && n >= 1 && n <= 24) out.virtualKey = vk::f1 + n - 1;
  } else if (key == "Enter" || key == "Return") {
    out.virtualKey = vk::enter;
  } else if (key == "Del" || key == "Delete") {
    out.virtualKey = vk::del;
  } else if (key == "Backspace") {
    out.virtualKey = vk::back;
  } else if (key == "Tab") {
    out.virtualKey = vk::tab;
  } else if (key == "Space") {
    out.virtualKey = vk::space;
  } else if (key == "Esc") {
    out.virtualKey = vk::escape;
  } else if (key == "Up" || key == "\u2191") {
    out.virtualKey = vk::up;
  } else if (key == "Down" || key == "\u2193") {
    out.virtualKey = vk::down;
  } else if (key == "Left" || key == "\u2190") {
    out.virtualKey = vk::left;
  } else if (key == "Right" || key == "\u2192") {
    out.virtualKey = vk::right;
  } else if (key == "\u2212") {
    out.virtualKey = vk::oemMinus;
  } else if (key.size() == 1) {
    out.virtualKey = detail::keyForCharacter(static_cast<unsigned char>(key[0]));
  }
  if (out.virtualKey == 0) return {};
  return out;
}

} // namespace pm::keys
