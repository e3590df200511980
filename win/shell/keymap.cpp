// SPDX-License-Identifier: GPL-3.0-or-later
// The current XKB keymap and the layout-dependent part of key translation.
#include "win/shell/keys.h"

#include "foundation/log.h"
#include "win/shell/keymap_internal.h"

#include <xkbcommon/xkbcommon.h>

#include <atomic>
#include <mutex>

namespace pm::keys {
namespace {

using detail::kFirstKeycode;
using detail::kLastKeycode;

// Holds the process's one keyboard layout and translates between keycodes, characters and the
// program's internal key codes. The layout is compiled on first use or replaced by the two
// setters, and each replacement raises generation so that tables built from the old layout can be
// noticed as stale. The public functions and those in detail take the lock; helpers whose names
// end in Locked expect it to be held, since std::mutex cannot be locked twice by one thread. When
// no layout compiles, translation falls back to key positions.
struct Keymap {
  std::mutex lock;
  xkb_context* context = nullptr;
  xkb_keymap* keymap = nullptr; // null until first use or when nothing compiles
  bool tried = false;
  std::atomic<uint64_t> generation{1};
};

Keymap& km() {
  static Keymap* k = new Keymap; // lives for the whole process
  return *k;
}

// Returns null when the context cannot be created; the next call tries again.
xkb_context* contextLocked(Keymap& k) {
  if (!k.context) k.context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  return k.context;
}

// Takes over the caller's reference to keymap and drops the old one. Raising generation is what
// makes keyCommands rebuild its table.
void replaceLocked(Keymap& k, xkb_keymap* keymap) {
  if (k.keymap) xkb_keymap_unref(k.keymap);
  k.keymap = keymap;
  k.tried = true;
  k.generation.fetch_add(1);
}

// Compiles the library's default layout at most once: tried is set before the attempt, so a
// failure is logged once and not repeated for each key. Generation stays as it is, because lookups
// come through here and none can have used an earlier layout.
xkb_keymap* currentLocked(Keymap& k) {
  if (!k.keymap && !k.tried) {
    k.tried = true;
    if (xkb_context* c = contextLocked(k)) {
      k.keymap = xkb_keymap_new_from_names(c, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
      if (!k.keymap)
        pm::log::write("app", "keys: no keyboard layout could be compiled: keys follow a US layout");
    }
  }
  return k.keymap;
}

// The key-position fallback: the internal code of each evdev code on a US layout.
int32_t usPositionKey(uint32_t evdev) {
  static const char kRows[][2] = {
      {2, '1'},  {3, '2'},  {4, '3'},  {5, '4'},  {6, '5'},  {7, '6'},  {8, '7'},  {9, '8'},  {10, '9'},
      {11, '0'}, {16, 'Q'}, {17, 'W'}, {18, 'E'}, {19, 'R'}, {20, 'T'}, {21, 'Y'}, {22, 'U'}, {23, 'I'},
      {24, 'O'}, {25, 'P'}, {30, 'A'}, {31, 'S'}, {32, 'D'}, {33, 'F'}, {34, 'G'}, {35, 'H'}, {36, 'J'},
      {37, 'K'}, {38, 'L'}, {44, 'Z'}, {45, 'X'}, {46, 'C'}, {47, 'V'}, {48, 'B'}, {49, 'N'}, {50, 'M'}};
  for (const auto& r : kRows)
    if (uint32_t(r[0]) == evdev) return r[1];
  switch (evdev) {
  case 12:
    return vk::oemMinus;
  case 13:
    return vk::oemPlus;
  case 26:
    return vk::oem4;
  case 27:
    return vk::oem6;
  case 39:
    return vk::oem1;
  case 40:
    return vk::oem7;
  case 41:
    return vk::oem3;
  case 43:
    return vk::oem5;
  case 51:
    return vk::oemComma;
  case 52:
    return vk::oemPeriod;
  case 53:
    return vk::oem2;
  case 86:
    return vk::oem102;
  default:
    return 0;
  }
}

// Maps a character to its US punctuation key. Of the shifted characters only ':' and '+' are
// known; others, such as '?', give 0.
int32_t punctuationKey(uint32_t c) {
  switch (c) {
  case ';':
  case ':':
    return vk::oem1;
  case '=':
  case '+':
    return vk::oemPlus;
  case ',':
    return vk::oemComma;
  case '-':
    return vk::oemMinus;
  case '.':
    return vk::oemPeriod;
  case '/':
    return vk::oem2;
  case '`':
    return vk::oem3;
  case '[':
    return vk::oem4;
  case '\\':
    return vk::oem5;
  case ']':
    return vk::oem6;
  case '\'':
    return vk::oem7;
  default:
    return 0;
  }
}

// Reads the first layout group only. A key with no symbol or several at this level gives NoSymbol,
// which converts to character 0 and so matches none of the tests in keyOfKeycodeLocked.
xkb_keysym_t symAt(xkb_keymap* keymap, uint32_t keycode, uint32_t level) {
  const xkb_keysym_t* syms = nullptr;
  const int n = xkb_keymap_key_get_syms_by_level(keymap, keycode, 0, level, &syms);
  return n == 1 ? syms[0] : XKB_KEY_NoSymbol;
}

int32_t keyOfKeycodeLocked(xkb_keymap* keymap, uint32_t keycode) {
  // usPositionKey counts in evdev codes, which start lower than XKB keycodes by this offset.
  const uint32_t evdev = keycode - kFirstKeycode;
  if (!keymap) return usPositionKey(evdev);
  const uint32_t base = xkb_keysym_to_utf32(symAt(keymap, keycode, 0));
  const uint32_t shifted = xkb_keysym_to_utf32(symAt(keymap, keycode, 1));
  // Letters by what the key types, digits by either level (the French number row types digits
  // with Shift), then ASCII punctuation, then the key's position.
  if ((base >= 'a' && base <= 'z') || (base >= 'A' && base <= 'Z')) return int32_t(base & ~0x20u);
  if (base >= '0' && base <= '9') return int32_t(base);
  if (shifted >= '0' && shifted <= '9') return int32_t(shifted);
  if (int32_t p = punctuationKey(base)) return p;
  if (int32_t p = punctuationKey(shifted)) return p;
  // Reached by layouts without Latin letters: on a Russian one evdev 46 types a Cyrillic letter
  // and still gives 'C', so Ctrl+C keeps working there.
  return usPositionKey(evdev);
}

} // namespace

namespace detail {

int32_t keyForCharacter(uint32_t c, bool* shiftLevel) {
  if (shiftLevel) *shiftLevel = false;
  Keymap& k = km();
  std::lock_guard<std::mutex> hold(k.lock);
  xkb_keymap* keymap = currentLocked(k);
  if (!keymap) {
    // Without a layout only punctuation can be resolved here; letters and digits give 0.
    if (int32_t p = punctuationKey(c)) return p;
    return 0;
  }
  // The unshifted level first, so a key that types the character alone wins.
  for (uint32_t level = 0; level < 2; ++level)
    for (uint32_t kc = kFirstKeycode; kc <= kLastKeycode; ++kc)
      if (xkb_keysym_to_utf32(symAt(keymap, kc, level)) == c) {
        // For '?' on a US layout level 0 finds nothing; level 1 finds the slash key, giving
        // vk::oem2 with the shift flag set.
        if (shiftLevel) *shiftLevel = level == 1;
        return keyOfKeycodeLocked(keymap, kc);
      }
  return 0;
}

std::u16string charactersOf(uint32_t keycode, bool shift, bool capsLock) {
  Keymap& k = km();
  std::lock_guard<std::mutex> hold(k.lock);
  xkb_keymap* keymap = currentLocked(k);
  if (!keymap) return {};
  // A fresh state for each call, so no modifier from an earlier key press carries over.
  xkb_state* state = xkb_state_new(keymap);
  if (!state) return {};
  xkb_mod_mask_t depressed = 0, locked = 0;
  if (shift) depressed |= 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
  if (capsLock) locked |= 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_CAPS);
  // Shift is passed as held down and Caps Lock as locked, so the layout itself decides how they
  // combine.
  xkb_state_update_mask(state, depressed, 0, locked, 0, 0, 0);
  const uint32_t c = xkb_state_key_get_utf32(state, keycode);
  xkb_state_unref(state);
  std::u16string out;
  if (c == 0 || c > 0x10FFFF) return out;
  if (c >= 0x10000) {
    // Beyond 16 bits the character becomes a surrogate pair: U+1F600 less 0x10000 is 0xF600,
    // giving 0xD83D and 0xDE00.
    out += char16_t(0xD800 + ((c - 0x10000) >> 10));
    out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
  } else {
    out += char16_t(c);
  }
  return out;
}

// The reverse lookup by trial: the lowest keycode that translates to the key wins. It also works
// without a layout, through the key positions.
uint32_t keycodeOfKey(int32_t virtualKey) {
  Keymap& k = km();
  std::lock_guard<std::mutex> hold(k.lock);
  xkb_keymap* keymap = currentLocked(k);
  for (uint32_t kc = kFirstKeycode; kc <= kLastKeycode; ++kc)
    if (keyOfKeycodeLocked(keymap, kc) == virtualKey) return kc;
  return 0;
}

} // namespace detail

CharacterKey keyForCharacter(uint32_t character) {
  CharacterKey key;
  key.virtualKey = detail::keyForCharacter(character, &key.shift);
  // A key can type the character with Shift yet have no internal code; the flag would then mean
  // nothing.
  if (!key.virtualKey) key.shift = false;
  return key;
}

int32_t virtualKeyOfKeycode(uint32_t xkbKeycode) {
  // Checked first, as a keycode below the range would wrap round in the unsigned subtraction
  // later.
  if (xkbKeycode < kFirstKeycode || xkbKeycode > kLastKeycode) return 0;
  Keymap& k = km();
  std::lock_guard<std::mutex> hold(k.lock);
  return keyOfKeycodeLocked(currentLocked(k), xkbKeycode);
}

// On failure the previous layout and its generation stay in force. An empty argument is passed as
// null, which leaves that choice to the library's default. The names only borrow the argument
// strings, which outlive the compile call.
bool setKeymap(const std::string& layout, const std::string& variant, const std::string& options) {
  Keymap& k = km();
  std::lock_guard<std::mutex> hold(k.lock);
  xkb_context* c = contextLocked(k);
  if (!c) return false;
  xkb_rule_names names{};
  names.rules = "evdev";
  names.model = "pc105";
  names.layout = layout.empty() ? nullptr : layout.c_str();
  names.variant = variant.empty() ? nullptr : variant.c_str();
  names.options = options.empty() ? nullptr : options.c_str();
  xkb_keymap* keymap = xkb_keymap_new_from_names(c, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keymap) return false;
  replaceLocked(k, keymap);
  return true;
}

bool setKeymapFromString(const std::string& keymapText) {
  Keymap& k = km();
  std::lock_guard<std::mutex> hold(k.lock);
  xkb_context* c = contextLocked(k);
  if (!c) return false;
  // The length is passed along, so the text need not end in a null byte.
  xkb_keymap* keymap = xkb_keymap_new_from_buffer(c, keymapText.data(), keymapText.size(),
                                                  XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keymap) return false;
  replaceLocked(k, keymap);
  return true;
}

// Reads the atomic without the lock, so checking for a change on every key press stays cheap.
uint64_t keymapGeneration() {
  return km().generation.load();
}

} // namespace pm::keys
