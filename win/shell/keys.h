// SPDX-License-Identifier: GPL-3.0-or-later
// Keyboard translation: GDK key values and XKB key codes to the internal key codes, the stages'
// key codes, characters and modifier flags, and shortcut texts to key combinations.
//
// Internal key codes are the classic PC virtual-key numbers (letters 'A'..'Z', digits '0'..'9',
// 0x70 F1, 0xBC comma, ...); scan codes are evdev codes (an XKB key code minus 8). Which key
// gives a letter or punctuation depends on the keyboard layout: the current XKB keymap, which the
// window layer sets from the display (or a default compiled from the environment, "us" when
// unset). Keymap functions belong to the UI thread; the tables are guarded for other readers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pm::keys {

// Modifier flags of key events (the stages' layout).
constexpr uint64_t kCapsLockFlag = 0x10000;
constexpr uint64_t kShiftFlag = 0x20000;
constexpr uint64_t kAltFlag = 0x80000;
constexpr uint64_t kCtrlFlag = 0x100000;

// Internal key codes named by the program.
namespace vk {
constexpr int32_t back = 0x08, tab = 0x09, enter = 0x0D, shift = 0x10, control = 0x11, alt = 0x12,
                  capsLock = 0x14, escape = 0x1B, space = 0x20, pageUp = 0x21, pageDown = 0x22, end = 0x23,
                  home = 0x24, left = 0x25, up = 0x26, right = 0x27, down = 0x28, insert = 0x2D, del = 0x2E,
                  numpad0 = 0x60, multiply = 0x6A, add = 0x6B, subtract = 0x6D, decimal = 0x6E, divide = 0x6F,
                  f1 = 0x70, f10 = 0x79, f11 = 0x7A, f24 = 0x87, oem1 = 0xBA, oemPlus = 0xBB, oemComma = 0xBC,
                  oemMinus = 0xBD, oemPeriod = 0xBE, oem2 = 0xBF, oem3 = 0xC0, oem4 = 0xDB, oem5 = 0xDC,
                  oem6 = 0xDD, oem7 = 0xDE, oem102 = 0xE2;
} // namespace vk

struct KeyCombination {
  int32_t virtualKey = 0; // 0: the text was not a valid combination
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  // The key is this combination's and Ctrl, Alt and Shift are down exactly as it requires
  // (extra modifiers prevent a match). The first form reads currentModifierFlags().
  bool matches(int32_t virtualKey) const;
  bool matches(int32_t virtualKey, uint64_t flags) const;
  bool operator==(const KeyCombination&) const = default;
};

// "Ctrl+Shift+E", "Alt+F4", "Ctrl+,", "Ctrl+↑"; modifier names are case-sensitive. Single
// punctuation characters are looked up in the current keymap.
KeyCombination parseKeyCombination(std::string_view text);

// The modifier state of the latest key or pointer event (the window layer sets it).
uint64_t currentModifierFlags();
void setModifierFlags(uint64_t flags);
// Flags from a GDK/X11 modifier mask (Shift 1, Lock 2, Control 4, Mod1 8).
uint64_t modifierFlagsOfState(uint32_t state);

// The stages' key code of a key, 0xFFFF when none.
uint16_t macKeyCode(int32_t virtualKey, int32_t scanCode, bool extended);
uint16_t scanCodeToMacKeyCode(int32_t scanCode);
// The characters a key gives: fixed private-use characters for navigation and function keys,
// else the keymap's, with Shift and Caps Lock from currentModifierFlags() when asked; never with
// Ctrl or Alt. Empty for dead keys and keys without a character.
std::u16string keyCharacters(int32_t virtualKey, int32_t scanCode, bool applyShiftAndCaps);

// One key event from the window layer in internal terms.
struct KeyCodes {
  int32_t virtualKey = 0; // 0 when the key has none
  int32_t scanCode = 0;   // evdev code
  bool extended = false;  // keys of the navigation cluster, keypad Enter and /, right Ctrl and Alt
};
KeyCodes translateKey(uint32_t keyval, uint32_t xkbKeycode);
// The internal key code of a key position under the current keymap; 0 when none.
int32_t virtualKeyOfKeycode(uint32_t xkbKeycode);

// The key that types a character under the current keymap and whether it needs Shift there (the
// unshifted level is tried first); virtualKey 0 when no key types it.
struct CharacterKey {
  int32_t virtualKey = 0;
  bool shift = false;
};
CharacterKey keyForCharacter(uint32_t character);

// Compiles and installs a keymap from rule names without a display (empty names take the
// environment's defaults). False, with the keymap unchanged, when it does not compile.
bool setKeymap(const std::string& layout, const std::string& variant = {}, const std::string& options = {});
// Installs a keymap from its text (as the display server hands it over).
bool setKeymapFromString(const std::string& keymapText);
// Changes each time the keymap changes; tables derived from it compare this.
uint64_t keymapGeneration();

} // namespace pm::keys
