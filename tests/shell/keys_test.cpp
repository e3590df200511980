// SPDX-License-Identifier: GPL-3.0-or-later
// Key translation and key combinations under US and French keymaps compiled without a display.
#include "win/shell/keys.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

namespace {

using pm::keys::KeyCombination;
namespace vk = pm::keys::vk;

// XKB key codes (evdev + 8) of a few key positions, named after the US layout.
constexpr uint32_t kKeyQ = 24, kKeyA = 38, kKey2 = 11, kKeyLeftBracket = 34, kKeyM = 58, kKeyComma = 59,
                   kKeySemicolon = 47;

// The parameter is an XKB layout name. A failed ASSERT in SetUp keeps the test body from running,
// so the bodies can rely on the keymap being active.
struct LayoutTest : ::testing::TestWithParam<const char*> {
  void SetUp() override { ASSERT_TRUE(pm::keys::setKeymap(GetParam())) << "xkb-data missing?"; }
};

TEST(Keys, ParsingLayoutIndependentTexts) {
  ASSERT_TRUE(pm::keys::setKeymap("us"));
  // The three flags of an expected combination are Ctrl, Alt and Shift, in that order. Modifier
  // names are case-sensitive ("ctrl+W" is invalid) and may repeat, while a letter key may be lower
  // case. A '+' in key position is the key itself, so "Ctrl++" is valid but "Ctrl+" is not.
  struct Case {
    const char* text;
    KeyCombination expected;
  } cases[] = {
      {"Ctrl+Shift+E", {'E', true, false, true}},
      {"Ctrl+Alt+Shift+V", {'V', true, true, true}},
      {"Shift+Shift+Ctrl+a", {'A', true, false, true}},
      {"w", {'W', false, false, false}},
      {"Ctrl+7", {'7', true, false, false}},
      {"F11", {vk::f11, false, false, false}},
      {"Alt+F4", {vk::f1 + 3, false, true, false}},
      {"F24", {vk::f24, false, false, false}},
      {"Ctrl+Up", {vk::up, true, false, false}},
      {"Ctrl+\u2191", {vk::up, true, false, false}},
      {"Alt+\u2190", {vk::left, false, true, false}},
      {"Ctrl+\u2212", {vk::oemMinus, true, false, false}},
      {"Ctrl+Del", {vk::del, true, false, false}},
      {"Return", {vk::enter, false, false, false}},
      {"Esc", {vk::escape, false, false, false}},
      {"Ctrl++", {vk::oemPlus, true, false, false}},
      {"+", {vk::oemPlus, false, false, false}},
      // Invalid: all zero.
      {"", {}},
      {"F0", {}},
      {"F25", {}},
      {"F1x", {}},
      {"ctrl+W", {}},
      {"Cmd+W", {}},
      {"Ctrl+Escape", {}},
      {"PageUp", {}},
      {"Home", {}},
      {"Ctrl+", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(pm::keys::parseKeyCombination(c.text), c.expected) << c.text;
}

TEST(Keys, MatchingNeedsExactlyTheModifiers) {
  const KeyCombination ctrlZ = pm::keys::parseKeyCombination("Ctrl+Z");
  using namespace pm::keys;
  EXPECT_TRUE(ctrlZ.matches('Z', kCtrlFlag));
  EXPECT_TRUE(ctrlZ.matches('Z', kCtrlFlag | kCapsLockFlag)); // Caps Lock is not a modifier here
  EXPECT_FALSE(ctrlZ.matches('Z', kCtrlFlag | kShiftFlag));
  EXPECT_FALSE(ctrlZ.matches('Z', 0));
  EXPECT_FALSE(ctrlZ.matches('Y', kCtrlFlag));
  // An empty combination, which is what a failed parse returns, must not match even key 0 without
  // modifiers; otherwise an invalid shortcut could fire.
  EXPECT_FALSE(KeyCombination{}.matches(0, 0));
  // The one-argument matches reads the flags set last, so they must be set before it is called.
  setModifierFlags(modifierFlagsOfState(0x4));
  EXPECT_TRUE(ctrlZ.matches('Z'));
  setModifierFlags(modifierFlagsOfState(0x1 | 0x2 | 0x4 | 0x8));
  // The four state bits translate one by one: 0x1 Shift, 0x2 Caps Lock, 0x4 Ctrl and 0x8 Alt. The
  // added Shift and Alt then stop Ctrl+Z from matching.
  EXPECT_EQ(currentModifierFlags(), kShiftFlag | kCapsLockFlag | kCtrlFlag | kAltFlag);
  EXPECT_FALSE(ctrlZ.matches('Z'));
}

TEST(Keys, StageKeyCodes) {
  // Scan code and extended flag separate keys that share a virtual key: enter gives 36 with scan
  // code 28, but 76 with 96 and the extended flag. 0xFFFF stands for no code, because 0 is a real
  // one, that of 'A'.
  struct Case {
    int32_t key, scan;
    bool extended;
    uint16_t code;
  } cases[] = {{vk::pageUp, 104, true, 116},  {vk::enter, 28, false, 36},    {vk::enter, 96, true, 76},
               {vk::back, 14, false, 51},     {vk::escape, 1, false, 53},    {vk::numpad0 + 8, 72, false, 91},
               {vk::f1, 59, false, 122},      {vk::f1 + 11, 88, false, 111}, {'A', 30, false, 0},
               {'Q', 16, false, 12},          {vk::oem102, 86, false, 10},   {vk::insert, 110, true, 0xFFFF},
               {vk::oemComma, 51, false, 43}, {0, 1, false, 0xFFFF}};
  for (const Case& c : cases) EXPECT_EQ(pm::keys::macKeyCode(c.key, c.scan, c.extended), c.code) << c.key;
}

TEST(Keys, TranslatingFixedKeys) {
  struct Case {
    uint32_t keyval, keycode;
    int32_t key;
    bool extended;
  } cases[] = {
      {XKB_KEY_KP_Enter, 104, vk::enter, true},    {XKB_KEY_Return, 36, vk::enter, false},
      {XKB_KEY_Prior, 112, vk::pageUp, true},      {XKB_KEY_KP_Prior, 89, vk::pageUp, false},
      {XKB_KEY_F11, 95, vk::f11, false},           {XKB_KEY_KP_8, 88, vk::numpad0 + 8, false},
      {XKB_KEY_Control_R, 105, vk::control, true}, {XKB_KEY_ISO_Left_Tab, 23, vk::tab, false},
      {XKB_KEY_Delete, 119, vk::del, true},
  };
  for (const Case& c : cases) {
    // The extended flag tells twins apart, though not in one direction: the keypad's Enter is
    // extended and the main one is not, while the keypad's Page Up is not and the separate one is.
    const pm::keys::KeyCodes k = pm::keys::translateKey(c.keyval, c.keycode);
    EXPECT_EQ(k.virtualKey, c.key) << c.keyval;
    EXPECT_EQ(k.extended, c.extended) << c.keyval;
    // An XKB key code is the scan code plus 8 in these rows, for example 104 - 8 = 96 for the
    // keypad's Enter.
    EXPECT_EQ(k.scanCode, int32_t(c.keycode - 8)) << c.keyval;
  }
  EXPECT_EQ(pm::keys::keyCharacters(vk::pageUp, 104, true), u"\uF72C");
  EXPECT_EQ(pm::keys::keyCharacters(vk::f1, 59, true), u"\uF704");
  // The function keys' characters run on without a gap: F1 is U+F704, so F24 is 0xF704 + 23 =
  // U+F71B.
  EXPECT_EQ(pm::keys::keyCharacters(vk::f24, 0, true), u"\uF71B");
  EXPECT_EQ(pm::keys::keyCharacters(vk::back, 14, true), u"\u007F");
}

// The key that types ',' gives the same internal code whether it is parsed from "Ctrl+," or
// pressed, on either layout; letters follow what the key types.
TEST_P(LayoutTest, ShortcutsFollowTheLayout) {
  const bool french = std::string(GetParam()) == "fr";
  // The French layout types ',' at the US M position, ';' at the US comma position and 'M' at the
  // US semicolon position, so the same character is looked for at different key codes below.
  const uint32_t commaKey = french ? kKeyM : kKeyComma;
  const KeyCombination settings = pm::keys::parseKeyCombination("Ctrl+,");
  EXPECT_EQ(settings.virtualKey, vk::oemComma);
  EXPECT_EQ(pm::keys::translateKey(XKB_KEY_comma, commaKey).virtualKey, settings.virtualKey);
  EXPECT_EQ(pm::keys::parseKeyCombination(";").virtualKey,
            pm::keys::virtualKeyOfKeycode(french ? kKeyComma : kKeySemicolon));
  EXPECT_EQ(pm::keys::virtualKeyOfKeycode(kKeyQ), french ? 'A' : 'Q');
  EXPECT_EQ(pm::keys::virtualKeyOfKeycode(kKeyA), french ? 'Q' : 'A');
  EXPECT_EQ(pm::keys::virtualKeyOfKeycode(kKey2), '2'); // French types '2' with Shift
  EXPECT_EQ(pm::keys::virtualKeyOfKeycode(french ? kKeySemicolon : kKeyM), 'M');
}

TEST_P(LayoutTest, CharactersWithShiftAndCapsLock) {
  using namespace pm::keys;
  const bool french = std::string(GetParam()) == "fr";
  const int32_t scanQ = kKeyQ - 8;
  const std::u16string lower = french ? u"a" : u"q", upper = french ? u"A" : u"Q";
  // With apply false the modifiers are ignored, so Shift still gives the lower-case letter. Shift
  // and Caps Lock together cancel out, and Ctrl with Alt leaves the plain letter instead of a
  // control character.
  struct Case {
    uint64_t flags;
    bool apply;
    std::u16string expected;
  } cases[] = {{0, true, lower},           {kCapsLockFlag, true, upper},
               {kShiftFlag, true, upper},  {kShiftFlag | kCapsLockFlag, true, lower},
               {kShiftFlag, false, lower}, {kCtrlFlag | kAltFlag, true, lower}}; // Ctrl+Q types "q"
  for (const Case& c : cases) {
    // The flags are shared by the whole process, so each row sets its own; they are cleared after
    // the loop because the checks there expect unmodified keys.
    setModifierFlags(c.flags);
    EXPECT_EQ(keyCharacters(virtualKeyOfKeycode(kKeyQ), scanQ, c.apply), c.expected) << c.flags;
  }
  setModifierFlags(0);
  // The virtual key stays '2' on both layouts although the French key types U+00E9 without Shift.
  EXPECT_EQ(keyCharacters('2', kKey2 - 8, true), french ? u"\u00E9" : u"2");
  // '^' is a dead key on the French layout: no characters.
  EXPECT_EQ(keyCharacters(vk::oem4, kKeyLeftBracket - 8, true), french ? u"" : u"[");
}

// Keys that type no Latin letter keep the code of their position, so Ctrl+W still closes.
TEST(Keys, NonLatinLayoutsFallBackToKeyPositions) {
  ASSERT_TRUE(pm::keys::setKeymap("ru"));
  EXPECT_EQ(pm::keys::virtualKeyOfKeycode(kKeyQ), 'Q');
  EXPECT_EQ(pm::keys::virtualKeyOfKeycode(kKeyQ + 1), 'W');
  // The keysym is Cyrillic, so the code comes from the position instead: key code 25 is W, the
  // same code that "Ctrl+W" parses to.
  EXPECT_EQ(pm::keys::translateKey(0x6ca /* Cyrillic_tse */, kKeyQ + 1).virtualKey,
            pm::keys::parseKeyCombination("Ctrl+W").virtualKey);
  pm::keys::setModifierFlags(0);
  // Only the virtual key falls back to the position; the characters remain those of the Russian
  // layout.
  EXPECT_EQ(pm::keys::keyCharacters('Q', kKeyQ - 8, true), u"\u0439");
}

// The counter tells holders of derived data, such as the key table, when to rebuild. A layout that
// fails to compile must leave it unchanged, and a successful change must raise it.
TEST(Keys, KeymapChangesAreCounted) {
  ASSERT_TRUE(pm::keys::setKeymap("us"));
  const uint64_t before = pm::keys::keymapGeneration();
  EXPECT_FALSE(pm::keys::setKeymap("no-such-layout-here"));
  EXPECT_EQ(pm::keys::keymapGeneration(), before);
  ASSERT_TRUE(pm::keys::setKeymap("fr"));
  EXPECT_GT(pm::keys::keymapGeneration(), before);
  EXPECT_FALSE(pm::keys::setKeymapFromString("not a keymap"));
}

// Runs each LayoutTest once per layout; the bodies treat a parameter other than "fr" as US, so a
// third layout would need its own expectations.
INSTANTIATE_TEST_SUITE_P(Layouts, LayoutTest, ::testing::Values("us", "fr"));

} // namespace
