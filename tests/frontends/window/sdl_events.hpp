// SDL events made by hand, for feeding the window's key handling in tests.
#pragma once

#include <SDL.h>

namespace talav::window::testing {

inline SDL_Event KeyDown(SDL_Keycode key, Uint16 mod = KMOD_NONE) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = key;
  e.key.keysym.mod = mod;
  return e;
}

inline SDL_Event KeyUp(SDL_Keycode key) {
  SDL_Event e = KeyDown(key);
  e.type = SDL_KEYUP;
  return e;
}

inline SDL_Event Text(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
  return e;
}

}  // namespace talav::window::testing
