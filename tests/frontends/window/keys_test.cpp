// SDL's keyboard events as PC key texts: the keys without characters
// through the scan-code table, typed text as code page 437 bytes, and
// Ctrl and Alt combinations once each.
#include <gtest/gtest.h>

#include <vector>

#include "frontends/window/sdl_keys.hpp"
#include "sdl_events.hpp"

namespace talav::window {
namespace {

using testing::KeyDown;
using testing::KeyUp;
using testing::Text;

KeyText Ext(int scanCode) { return KeyText{'\0', static_cast<char>(scanCode)}; }
KeyText Byte(int code) { return KeyText(1, static_cast<char>(code)); }

TEST(SdlKeys, KeyDownsBecomeThePcKeyTexts) {
  const struct {
    SDL_Keycode key;
    Uint16 mod;
    std::optional<KeyText> text;
  } cases[] = {
      {SDLK_UP, KMOD_NONE, Ext(72)},
      {SDLK_DOWN, KMOD_NONE, Ext(80)},
      {SDLK_LEFT, KMOD_NONE, Ext(75)},
      {SDLK_RIGHT, KMOD_SHIFT, Ext(77)},
      {SDLK_HOME, KMOD_NONE, Ext(71)},
      {SDLK_END, KMOD_NONE, Ext(79)},
      {SDLK_PAGEUP, KMOD_NONE, Ext(73)},
      {SDLK_PAGEDOWN, KMOD_NONE, Ext(81)},
      {SDLK_INSERT, KMOD_NONE, Ext(82)},
      {SDLK_DELETE, KMOD_NONE, Ext(83)},
      {SDLK_F1, KMOD_NONE, Ext(59)},
      {SDLK_F10, KMOD_NONE, Ext(68)},
      {SDLK_F12, KMOD_NONE, Ext(134)},
      {SDLK_KP_8, KMOD_NONE, Ext(72)},
      {SDLK_KP_2, KMOD_NONE, Ext(80)},
      {SDLK_KP_PERIOD, KMOD_NONE, Ext(83)},
      {SDLK_KP_8, KMOD_NUM, std::nullopt},
      {SDLK_RETURN, KMOD_NONE, Byte(13)},
      {SDLK_KP_ENTER, KMOD_NUM, Byte(13)},
      {SDLK_ESCAPE, KMOD_NONE, Byte(27)},
      {SDLK_BACKSPACE, KMOD_NONE, Byte(8)},
      {SDLK_TAB, KMOD_NONE, Byte(9)},
      {SDLK_c, KMOD_LCTRL, Byte(3)},
      {SDLK_a, KMOD_RCTRL, Byte(1)},
      {SDLK_z, KMOD_LCTRL | KMOD_SHIFT, Byte(26)},
      {SDLK_x, KMOD_LALT, Ext(45)},
      {SDLK_a, KMOD_LALT, Ext(30)},
      {SDLK_1, KMOD_LALT, Ext(120)},
      {SDLK_0, KMOD_LALT, Ext(129)},
      {SDLK_q, KMOD_RALT, std::nullopt},  // AltGr: a character comes as text
      {SDLK_a, KMOD_NONE, std::nullopt},
      {SDLK_SPACE, KMOD_NONE, std::nullopt},
      {SDLK_PAUSE, KMOD_LCTRL, std::nullopt},
      {SDLK_LSHIFT, KMOD_NONE, std::nullopt},
      {SDLK_F1, KMOD_LSHIFT, Ext(84)},
      {SDLK_F1, KMOD_RCTRL, Ext(94)},
      {SDLK_F1, KMOD_LALT, Ext(104)},
      {SDLK_F12, KMOD_LALT | KMOD_LCTRL, Ext(140)},
      {SDLK_LEFT, KMOD_LCTRL, Ext(115)},
      {SDLK_KP_4, KMOD_LCTRL, Ext(115)},
      {SDLK_UP, KMOD_LALT, Ext(152)},
      {SDLK_HOME, KMOD_LCTRL, Ext(119)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeyOfKeyDown(c.key, c.mod), c.text) << SDL_GetKeyName(c.key) << " with modifiers " << c.mod;
  }
}

TEST(SdlKeys, EventsBecomeKeysInArrivalOrder) {
  const std::vector<SDL_Event> events = {
      KeyDown(SDLK_a),
      Text("a"),
      KeyUp(SDLK_a),
      KeyDown(SDLK_DOWN),
      KeyUp(SDLK_DOWN),
      Text("\xC3\x85"),               // Å, typed through the desktop's layout
      Text("\xC3\xA9\xE2\x82\xAC!"),  // é, a euro sign (not in code page 437), !
      KeyDown(SDLK_x, KMOD_LALT),
      Text("x"),
      KeyUp(SDLK_x),
      KeyDown(SDLK_c, KMOD_LCTRL),
      KeyUp(SDLK_c),
      Text("y"),
      KeyDown(SDLK_SPACE),
      Text(" "),
      KeyDown(SDLK_RETURN),
  };
  KeyTranslator translator;
  KeyQueue keys;
  for (const SDL_Event& e : events) translator.Translate(e, keys);
  const KeyQueue expected = {Byte('a'), Ext(80), Byte(0x8F), Byte(0x82), Byte('!'),
                             Ext(45),   Byte(3), Byte('y'),  Byte(' '),  Byte(13)};
  EXPECT_EQ(keys, expected);
}

}  // namespace
}  // namespace talav::window
