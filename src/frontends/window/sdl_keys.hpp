// SDL's keyboard events as PC key texts. Characters come from SDL's text
// input, so that the keyboard layout and dead keys work as the desktop has
// them; keys without a character come from key-down events through the PC
// scan-code table that the terminal uses too.
#pragma once

#include <SDL.h>

#include <optional>

#include "console/frontend.hpp"

namespace talav::window {

// The key text of a key-down that is not a character: Enter, Esc,
// Backspace, Tab, the extended keys (the numeric pad's too while Num Lock
// is off) alone or with Shift, Ctrl or Alt, Ctrl with a letter, left Alt
// with a letter or a digit. Nullopt
// for keys that arrive as text input or mean nothing on a PC.
std::optional<KeyText> KeyOfKeyDown(SDL_Keycode key, Uint16 modifiers);

// Turns a stream of SDL events into key texts in arrival order.
class KeyTranslator {
 public:
  // Appends the key texts that `event` stands for (none for most events).
  void Translate(const SDL_Event& event, KeyQueue& keys);

 private:
  // A Ctrl or Alt combination is its key-down alone; the text that some
  // systems send for it as well (Alt+A: "a") is not typed text.
  bool dropTextOfThisKey_ = false;
};

}  // namespace talav::window
