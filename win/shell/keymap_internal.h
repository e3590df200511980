// SPDX-License-Identifier: GPL-3.0-or-later
// Layout lookups shared by the key translation files.
#pragma once

#include <cstdint>
#include <string>

namespace pm::keys::detail {

// XKB key codes are evdev codes plus 8; the keys we look at run up to 255.
inline constexpr uint32_t kFirstKeycode = 8, kLastKeycode = 255;

// The internal key code of the key that types a character (unshifted level first); 0 when none.
// shiftLevel (optional) tells whether the character sits on the Shift level of its key.
int32_t keyForCharacter(uint32_t character, bool* shiftLevel = nullptr);
// The character of an XKB key code with Shift and Caps Lock as given; empty for dead keys.
std::u16string charactersOf(uint32_t xkbKeycode, bool shift, bool capsLock);
// The first XKB key code whose internal key code is the given one; 0 when none.
uint32_t keycodeOfKey(int32_t virtualKey);

} // namespace pm::keys::detail
